#include "core/host_hooks.h"

#include <cstdio>
#include <cstring>

namespace {
void no_frame(machine&) {}
void no_title(machine&, const char*) {}
void no_pause_change(machine&, bool) {}
bool always_in_front(machine&) { return true; }
bool caps_off(machine&) { return false; }
void log_to_stderr(machine&, const char* line) { std::fprintf(stderr, "%s\n", line); }
// The size is spelled out because out is a pointer here, so sizeof would not cover the rows.
void no_history(machine&, char out[LOG_LINES][LOG_LINE_BYTES]) {
  std::memset(out, 0, LOG_LINES * LOG_LINE_BYTES);
}
}  // namespace

void host_hooks_defaults(host_hooks& h) {
  h.owner = nullptr;
  h.signal_redraw = no_frame;
  h.signal_blit = no_frame;
  h.set_title = no_title;
  h.pause_changed = no_pause_change;
  h.window_in_front = always_in_front;
  h.caps_lock_on = caps_off;
  h.log = log_to_stderr;
  h.log_history = no_history;
  h.avi_frame = no_frame;
}
