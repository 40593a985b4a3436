// The few things the emulation core asks of whatever hosts it (a window shell, the headless
// runner or a test). The core reaches its host only through these functions; each has a
// harmless default so that a bare core runs on its own.
#pragma once

struct host_hooks {
  void (*signal_redraw)();                // a frame is due: render the picture and present it
  void (*signal_blit)();                  // present the picture again (debug overlay refresh)
  void (*set_title)(const char* title);   // main window title
  bool (*window_in_front)();              // the main window is the foreground/focused window
  bool (*caps_lock_on)();                 // host Caps Lock toggle state
  // Ends the run: the exit report has been composed and logged. Shows it if the host can,
  // then ends the process with status; it must not return. Tests replace it with one that throws.
  void (*end_run)(const char* message, const char* report, int status);
};

extern host_hooks host;

// Restores every hook to its default.
void host_hooks_defaults();
