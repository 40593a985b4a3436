/*
 * Keeps up to two open SDL controllers in slots and turns their state into the joystick lines of
 * the console input. Device events open and close slots; button and axis events find their slot by
 * instance id and read the whole controller again, so the lines never depend on an earlier event.
 * controllers_start must come first, since it starts the SDL subsystem and its events.
 */
#include "host/sdl/controllers.h"

#include <SDL2/SDL.h>

#include "host/log.h"

namespace {
struct slot {
  SDL_GameController* pad = nullptr;
  // The instance id stays the same while the controller is connected, unlike a device index, which
  // can shift when another one goes.
  SDL_JoystickID id = -1;
};
// A null pad marks a free slot, which is why slot_of tests pad before comparing ids.
slot slots[2];  // joystick 1 and 2

int slot_of(SDL_JoystickID id) {
  for (int j = 0; j < 2; j++)
    if (slots[j].pad && slots[j].id == id) return j;
  return -1;
}

uint8_t read_lines(SDL_GameController* pad) {
  auto button = [pad](SDL_GameControllerButton b) {
    return SDL_GameControllerGetButton(pad, b) != 0;
  };
  return controller_lines(
      button(SDL_CONTROLLER_BUTTON_DPAD_UP), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
      button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
      button(SDL_CONTROLLER_BUTTON_A) || button(SDL_CONTROLLER_BUTTON_B),
      SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX),
      SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
}

void open_device(int device_index, console_input& in) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
  if (slot_of(id) >= 0) return;  // told twice (at start-up SDL may announce it again)
  int free_slot = !slots[0].pad ? 0 : !slots[1].pad ? 1 : -1;
  if (free_slot < 0) {
    log_format("Controller %s: both joysticks are taken",
               SDL_GameControllerNameForIndex(device_index));
    return;
  }
  SDL_GameController* pad = SDL_GameControllerOpen(device_index);
  if (!pad) {
    log_format("Can't open controller: %s", SDL_GetError());
    return;
  }
  slots[free_slot] = {pad, SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))};
  // Read at once, so a button already held counts without waiting for its next event.
  in.controller[free_slot] = read_lines(pad);
  const char* name = SDL_GameControllerName(pad);
  log_format("Controller %s is joystick %d", name ? name : "(no name)", free_slot + 1);
}

void close_slot(int j, console_input& in) {
  if (slots[j].pad) SDL_GameControllerClose(slots[j].pad);
  slots[j] = {};
  in.controller[j] = 0;
}
}  // namespace

uint8_t controller_lines(bool up, bool down, bool left, bool right, bool fire, int stick_x,
                         int stick_y) {
  uint8_t lines = 0;
  // SDL's y axis is negative upwards: -20000 sets JOY_UP, while exactly -12000 is still inside the
  // dead zone. The d-pad and stick add up, so opposite lines can both be set.
  if (up || stick_y < -STICK_DEAD_ZONE) lines |= JOY_UP;
  if (down || stick_y > STICK_DEAD_ZONE) lines |= JOY_DOWN;
  if (left || stick_x < -STICK_DEAD_ZONE) lines |= JOY_LEFT;
  if (right || stick_x > STICK_DEAD_ZONE) lines |= JOY_RIGHT;
  if (fire) lines |= JOY_FIRE;
  return lines;
}

bool controllers_start() {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    log_format("No game controllers: %s", SDL_GetError());
    return false;
  }
  SDL_GameControllerEventState(SDL_ENABLE);
  return true;
}

bool controllers_handle_event(const SDL_Event& e, console_input& in) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // For this event which is a device index; for the removal and the input events below it is
      // an instance id.
      open_device(e.cdevice.which, in);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
      int j = slot_of(e.cdevice.which);
      if (j >= 0) {
        close_slot(j, in);
        log_format("Controller of joystick %d removed", j + 1);
        // One that waited for a free joystick takes it.
        for (int d = 0; d < SDL_NumJoysticks(); d++)
          if (SDL_IsGameController(d) && slot_of(SDL_JoystickGetDeviceInstanceID(d)) < 0) {
            open_device(d, in);
            // Just one slot came free, so one waiting controller is enough.
            break;
          }
      }
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION: {
      SDL_JoystickID id = e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which;
      int j = slot_of(id);
      // Input from a controller without a slot is taken but changes nothing.
      if (j >= 0) in.controller[j] = read_lines(slots[j].pad);
      return true;
    }
    default:
      return false;
  }
}

void controllers_stop(console_input& in) {
  // Empty slots are fine here: close_slot closes a pad only when there is one, and clears the
  // lines either way.
  for (int j = 0; j < 2; j++) close_slot(j, in);
}
