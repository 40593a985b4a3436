// The SDL2 window shell.
#pragma once
#include "host/session.h"

// Runs the machine in a window. Never returns; falls back to a headless run when no
// window can be opened.
[[noreturn]] void run_window(const session_options& options);
