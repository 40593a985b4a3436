// The SDL2 window shell.
#pragma once
#include <SDL2/SDL_events.h>

#include "host/session.h"

struct machine;

// Runs the machine in a window. Never returns; falls back to a headless run when no
// window can be opened.
[[noreturn]] void run_window(machine& m, const session_options& options);

// Handles one window event as the emulation loop does between two steps: keys into key_down
// (Alt+F4 ends the run, shortcut keys run their menu commands), the mouse, the menu bar, the
// window's size, exposure and focus.
void window_handle_event(machine& m, const SDL_Event& e);

// The emulation loop runs its steps in batches; after each it looks whether a timer tick came
// (an atomic read) and then at the window's events, which costs a system call: at every tick
// and after EVENT_POLL_BATCHES batches without one. After an event it looks again after one
// step, so a burst drains one event per step.
constexpr long long EVENT_BATCH_STEPS = 8192;
// The fast-forward key (Keypad +): held, the processor runs flat out whatever its speed.
constexpr int VK_FAST_FORWARD = 0x6B;
constexpr unsigned EVENT_POLL_BATCHES = 8;
