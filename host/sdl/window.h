// The SDL2 window shell.
#pragma once
#include <SDL2/SDL_events.h>

#include "host/session.h"

// Runs the machine in a window. Never returns; falls back to a headless run when no
// window can be opened.
[[noreturn]] void run_window(const session_options& options);

// Handles one window event as the emulation loop does between two steps: keys into key_down
// (Alt+F4 ends the run, shortcut keys run their menu commands), the mouse, the menu bar, the
// window's size, exposure and focus.
void window_handle_event(const SDL_Event& e);

// Emulation-loop steps between two looks at the window's events when no timer tick came
// between them (a tick always brings a look). Polling costs a system call, stepping none.
constexpr unsigned EVENT_POLL_STEPS = 65536;
