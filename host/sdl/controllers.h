// Game controllers as the console's joysticks: the first controller plugged in drives
// joystick 1, the second joystick 2 (a controller that comes when both are taken waits for a
// free one). The d-pad and the left stick (outside a dead zone) are the directions, A and B
// fire. Controllers come and go while the machine runs.
#pragma once
#include <SDL2/SDL_events.h>

#include "core/input.h"

// How far the left stick must lean (of 32767) before it counts as a direction.
constexpr int STICK_DEAD_ZONE = 12000;

// The joystick lines (JOY_ bits) of a controller's state.
uint8_t controller_lines(bool up, bool down, bool left, bool right, bool fire, int stick_x,
                         int stick_y);

// Starts SDL's controller support (main thread); controllers already plugged in arrive as
// device-added events. False, with a log line, when SDL has none.
bool controllers_start();
// Handles a controller event (added, removed, button, axis) into in.controller; false for
// any other event.
bool controllers_handle_event(const SDL_Event& e, console_input& in);
// Closes every controller and clears the joystick lines they held.
void controllers_stop(console_input& in);
