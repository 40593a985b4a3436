#include "core/host_hooks.h"

#include <cstdio>
#include <cstdlib>

namespace {
void no_op() {}
void no_title(const char*) {}
bool always_in_front() { return true; }
bool caps_off() { return false; }
void plain_exit(const char*, const char*, int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}
}  // namespace

host_hooks host;

void host_hooks_defaults() {
  host.signal_redraw = no_op;
  host.signal_blit = no_op;
  host.set_title = no_title;
  host.window_in_front = always_in_front;
  host.caps_lock_on = caps_off;
  host.end_run = plain_exit;
}

namespace {
// Hooks are valid from the first instruction on, even before a host installs its own.
struct install_defaults {
  install_defaults() { host_hooks_defaults(); }
} install_defaults_at_start;
}  // namespace
