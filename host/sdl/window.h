// The SDL2 window shell.
#pragma once
#include "host/session.h"

// Runs the machine in a window. Never returns; falls back to a headless run when no
// window can be opened.
[[noreturn]] void run_window(const session_options& options);

// Emulation-loop steps between two looks at the window's events when no timer tick came
// between them (a tick always brings a look). Polling costs a system call, stepping none.
constexpr unsigned EVENT_POLL_STEPS = 16384;
