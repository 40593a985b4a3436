// Stand-in renderer until the real one lands.
#include "video/render.h"
#include "host/log.h"

void render_frame() {}
void video_start_headless() {}

bool write_screenshot(const char* path) {
  log_message("Screenshots are not available in this build");
  (void)path;
  return false;
}
