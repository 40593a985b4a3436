// The CRU bus: output bits are stored; inputs 3-10 answer from the keyboard matrix and the
// first joystick, input 2 (the VDP interrupt line) is always active.
#include "core/host_hooks.h"
#include "core/machine.h"

namespace {
constexpr uint8_t ESC = 0x1B;
// Host virtual-key code by keyboard column (CRU bits 18-20) and input bit 3-10.
constexpr uint8_t key_matrix[8][8] = {
    {0xBB, 0x20, 0x0D, ESC, 0x12, 0x10, 0x11, ESC},   // = Space Enter - Fctn Shift Ctrl -
    {0xBE, 'L', 'O', '9', '2', 'S', 'W', 'X'},
    {0xBC, 'K', 'I', '8', '3', 'D', 'E', 'C'},
    {'M', 'J', 'U', '7', '4', 'F', 'R', 'V'},
    {'N', 'H', 'Y', '6', '5', 'G', 'T', 'B'},
    {0xBF, 0xBA, 'P', '0', '1', 'A', 'Q', 'Z'},
    {0x09, 0x27, 0x25, 0x26, 0x28, ESC, ESC, ESC},   // joystick 1: fire, then reversed directions
    {ESC, ESC, ESC, ESC, ESC, ESC, ESC, ESC},        // joystick 2: no keys
};
}  // namespace

void cru_write_bit(machine& m, uint16_t bit, int value) { m.cru.cru_bits[bit & 0xFFF] = value ? 1 : 0; }

int cru_read_bit(machine& m, uint16_t bit) {
  unsigned n = bit & 0xFFF;
  if (n == 2) return 0;
  if (n < 3 || n > 10) return 1;
  if (n == 7 && m.cru.cru_bits[21] == 0) return m.host.caps_lock_on(m) ? 0 : 1;
  unsigned column = (m.cru.cru_bits[18] ? 1 : 0) + (m.cru.cru_bits[19] ? 2 : 0) + (m.cru.cru_bits[20] ? 4 : 0);
  int down = m.cru.key_down[key_matrix[column][n - 3]] != 0;
  // The joystick columns read their direction inputs reversed: active while the key is up.
  if (column >= 6 && n >= 4) return down ? 1 : 0;
  return down ? 0 : 1;
}

void joystick_patch(machine& m) {
  uint8_t unit = m.mem.cpu_mem[scratchpad_index(0x8374)];
  if (unit != 1 && unit != 2) return;
  if (m.cru.key_down[0x26]) m.mem.cpu_mem[scratchpad_index(0x8376)] = 0x04;  // up
  if (m.cru.key_down[0x28]) m.mem.cpu_mem[scratchpad_index(0x8376)] = 0xFC;  // down
  if (m.cru.key_down[0x25]) m.mem.cpu_mem[scratchpad_index(0x8377)] = 0xFC;  // left
  if (m.cru.key_down[0x27]) m.mem.cpu_mem[scratchpad_index(0x8377)] = 0x04;  // right
}
