// Stand-in window shell until the real one lands: runs headless.
#include "host/sdl/window.h"

#include "host/log.h"

void run_window(const session_options& options) {
  log_message("No window shell in this build; running headless");
  run_headless(options);
}
