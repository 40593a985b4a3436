// Stand-in recorder until the real one lands.
#include "host/avi.h"
#include "host/log.h"

int avi_start() {
  log_message("Can't open AVI file");
  return 1;
}
void avi_stop() {}
void avi_capture_frame() {}
