/*
 * Records key state as 1 or 0 by virtual-key code and mirrors four of the codes into request
 * fields, so a release clears the request its press set.
 */
#include "host/debug_keys.h"

#include "core/machine.h"

void host_key(machine& m, int vk, bool down) {
  if (vk < 0 || vk > 255) return;
  uint8_t value = down ? 1 : 0;
  m.cru.key_down[vk] = value;
  switch (vk) {
    case VK_END: m.requests.hide_overlay = value; break;
    case VK_HOME: m.requests.show_overlay = value; break;
    case VK_F1: m.requests.pause = value; break;
    case VK_F2: m.requests.step = value; break;
    default: break;
  }
}

const char* pause_title(bool paused) {
  return paused ? "Zelk4 - Paused. F1 to Continue, F2 to Step" : "Zelk4";
}
