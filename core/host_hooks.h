// What the emulation core asks of whatever hosts a machine (a window shell, the headless
// runner or a test). The core reaches its host only through these hooks, member `host` of the
// machine; each has a harmless default, so that a bare core runs on its own. They are not
// machine state: a save state leaves them out.
#pragma once

struct machine;

// The log history the debug overlay shows: 30 lines of up to 99 characters.
constexpr int LOG_LINES = 30;
constexpr int LOG_LINE_BYTES = 100;

struct host_hooks {
  void* owner;                                       // the host's own context, for its hooks
  void (*signal_redraw)(machine& m);                 // a frame is due: render and present it
  void (*signal_blit)(machine& m);                   // present the picture again (overlay refresh)
  void (*set_title)(machine& m, const char* title);  // main window title (the host's own use)
  void (*pause_changed)(machine& m, bool paused);    // the pause request paused or resumed
  bool (*window_in_front)(machine& m);               // the main window is the focused window
  bool (*caps_lock_on)(machine& m);                  // host Caps Lock toggle state
  void (*log)(machine& m, const char* line);         // one line of the debug log
  // Copies the newest log lines (line LOG_LINES - 1 the newest; unused lines empty).
  void (*log_history)(machine& m, char out[LOG_LINES][LOG_LINE_BYTES]);
  void (*avi_frame)(machine& m);                     // a frame was drawn while recording
};

// Every hook at its default: no picture, in front, Caps Lock off, the log to standard error
// with no history, nothing recorded.
void host_hooks_defaults(host_hooks& hooks);
