// The CRU bus: output bits are stored; inputs 3-10 answer from the keyboard matrix and the
// two joysticks, input 2 (the VDP interrupt line) is always active.
#include "core/host_hooks.h"
#include "core/input.h"
#include "core/machine.h"

namespace {
constexpr uint8_t ESC = 0x1B;
}  // namespace

// Host virtual-key code by keyboard column (CRU bits 18-20) and input bit 3-10.
const uint8_t key_matrix[6][8] = {
    {0xBB, 0x20, 0x0D, ESC, 0x12, 0x10, 0x11, ESC},   // = Space Enter - Fctn Shift Ctrl -
    {0xBE, 'L', 'O', '9', '2', 'S', 'W', 'X'},
    {0xBC, 'K', 'I', '8', '3', 'D', 'E', 'C'},
    {'M', 'J', 'U', '7', '4', 'F', 'R', 'V'},
    {'N', 'H', 'Y', '6', '5', 'G', 'T', 'B'},
    {0xBF, 0xBA, 'P', '0', '1', 'A', 'Q', 'Z'},
};

void cru_write_bit(machine& m, uint16_t bit, int value) {
  unsigned n = bit & 0xFFF;
  m.cru.cru_bits[n] = value ? 1 : 0;
  if (n >= 18 && n <= 20) keyboard_column_selected(m.input);
}

int cru_read_bit(machine& m, uint16_t bit) {
  unsigned n = bit & 0xFFF;
  if (n == 2) return 0;
  if (n < 3 || n > 10) return 1;
  console_input& in = m.input;
  const uint8_t* cru_bits = m.cru.cru_bits;
  // Alpha lock reads released while text is typed, so that letters keep their case.
  if (n == 7 && cru_bits[21] == 0) return !in.typing && m.host.caps_lock_on(m) ? 0 : 1;
  unsigned column = (cru_bits[18] ? 1 : 0) + (cru_bits[19] ? 2 : 0) + (cru_bits[20] ? 4 : 0);
  unsigned input = n - 3;
  unsigned mask = 1u << input;
  bool down;
  if (column >= 6) {
    // Joystick 1 on column 6, joystick 2 on column 7: fire, left, right, down, up.
    down = (joystick_lines(m, static_cast<int>(column - 6)) & mask) != 0;
  } else {
    down = (m.cru.key_down[key_matrix[column][input]] && !(in.hidden[column] & mask)) ||
           (in.forced[column] & mask);
    if (in.typing) typing_saw(in, column, input, down);
  }
  return down ? 0 : 1;
}

void joystick_patch(machine& m) {
  uint8_t unit = m.mem.cpu_mem[scratchpad_index(0x8374)];
  if (unit != 1 && unit != 2) return;
  uint8_t lines = joystick_lines(m, unit - 1);
  uint8_t* ram = m.mem.cpu_mem;
  if (lines & JOY_UP) ram[scratchpad_index(0x8376)] = 0x04;
  if (lines & JOY_DOWN) ram[scratchpad_index(0x8376)] = 0xFC;
  if (lines & JOY_LEFT) ram[scratchpad_index(0x8377)] = 0xFC;
  if (lines & JOY_RIGHT) ram[scratchpad_index(0x8377)] = 0x04;
}
