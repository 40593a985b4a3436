// zelk4: the program entry. Parses the command line and runs the machine in a window or
// headless.
#include <cstdio>
#include <memory>
#include <string>

#include "core/machine.h"
#include "host/session.h"
#include "host/system.h"
#ifdef ZELK4_HAVE_SDL
#include "host/sdl/window.h"
#endif

int main(int argc, char** argv) {
  static session_options options;
  std::string message;
  switch (parse_command_line(argc, argv, options, message)) {
    case parse_outcome::done:
      std::fputs(message.c_str(), stdout);
      return 0;
    case parse_outcome::bad:
      std::fputs(message.c_str(), stderr);
      return 2;
    case parse_outcome::run:
      break;
  }
  int status = 0;
  if (!prepare_system(options, message, status)) {
    std::fprintf(stderr, "zelk4: %s\n", message.c_str());
    return status;
  }
  // The one machine of this process; it lives until the process ends.
  static std::unique_ptr<machine> the_machine = std::make_unique<machine>();
  machine& m = *the_machine;
  if (!session_begin(m, options, message)) {
    std::fprintf(stderr, "zelk4: %s\n", message.c_str());
    return 2;
  }
  if (options.check) return run_check(m, options);
#ifdef ZELK4_HAVE_SDL
  if (!options.headless) run_window(m, options);
#endif
  run_headless(m, options);
}
