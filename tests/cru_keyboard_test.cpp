// The CRU bus: output bits, the keyboard matrix by column, alpha lock, the joystick columns
// and the joystick patch.
#include <gtest/gtest.h>

#include "core/host_hooks.h"
#include "core/input.h"
#include "core/machine.h"
#include "cpu_rig.h"

namespace {
bool caps_on = false;
bool caps(machine&) { return caps_on; }

class CruBus : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    caps_on = false;
    m.host.caps_lock_on = caps;
  }
  static void select_column(int k) {
    cru_write_bit(m, 18, k & 1);
    cru_write_bit(m, 19, (k >> 1) & 1);
    cru_write_bit(m, 20, (k >> 2) & 1);
  }
};

TEST_F(CruBus, OutputBitsAreStoredModulo4096) {
  cru_write_bit(m, 0x1123, 0);
  EXPECT_EQ(m.cru.cru_bits[0x123], 0);
  cru_write_bit(m, 0x0123, 7);
  EXPECT_EQ(m.cru.cru_bits[0x123], 1);
  cru_write_bit(m, 0xFFFF, 0);
  EXPECT_EQ(m.cru.cru_bits[0xFFF], 0);
}

TEST_F(CruBus, FixedInputs) {
  EXPECT_EQ(cru_read_bit(m, 2), 0);  // the VDP interrupt line is always active
  for (uint16_t bit : {0, 1, 11, 0x123, 0xFFF}) EXPECT_EQ(cru_read_bit(m, bit), 1) << bit;
  cru_write_bit(m, 0x123, 0);
  EXPECT_EQ(cru_read_bit(m, 0x123), 1);  // outputs are not read back
  // Modulo 4096: 0x1003 reads as 3.
  select_column(3);
  m.cru.key_down['M'] = 1;
  EXPECT_EQ(cru_read_bit(m, 0x1003), 0);
}

// Every matrix position of columns 0-5 reads 0 while its key is down and 1 otherwise.
TEST_F(CruBus, KeyboardMatrix) {
  const uint8_t E = 0x1B;
  const uint8_t matrix[6][8] = {
      {0xBB, 0x20, 0x0D, E, 0x12, 0x10, 0x11, E},
      {0xBE, 'L', 'O', '9', '2', 'S', 'W', 'X'},
      {0xBC, 'K', 'I', '8', '3', 'D', 'E', 'C'},
      {'M', 'J', 'U', '7', '4', 'F', 'R', 'V'},
      {'N', 'H', 'Y', '6', '5', 'G', 'T', 'B'},
      {0xBF, 0xBA, 'P', '0', '1', 'A', 'Q', 'Z'},
  };
  for (int k = 0; k < 6; k++) {
    select_column(k);
    for (int n = 3; n <= 10; n++) {
      uint8_t key = matrix[k][n - 3];
      EXPECT_EQ(cru_read_bit(m, n), 1) << k << "," << n;
      m.cru.key_down[key] = 1;
      EXPECT_EQ(cru_read_bit(m, n), 0) << k << "," << n;
      // Another column does not see it (Escape fills several positions).
      select_column((k + 1) % 6);
      if (key != E) {
        EXPECT_EQ(cru_read_bit(m, n), 1) << k << "," << n;
      }
      select_column(k);
      m.cru.key_down[key] = 0;
    }
  }
}

TEST_F(CruBus, AlphaLockReadsCapsLockOnInput7) {
  select_column(5);  // input 7 of column 5 is the 1 key
  cru_write_bit(m, 21, 0);
  EXPECT_EQ(cru_read_bit(m, 7), 1);
  caps_on = true;
  EXPECT_EQ(cru_read_bit(m, 7), 0);
  m.cru.key_down['1'] = 1;
  caps_on = false;
  EXPECT_EQ(cru_read_bit(m, 7), 1);  // the column does not matter
  EXPECT_EQ(cru_read_bit(m, 6), 1);  // nor is any other input affected
  cru_write_bit(m, 21, 1);
  EXPECT_EQ(cru_read_bit(m, 7), 0);  // back to the matrix
}

// Column 6 is joystick 1, column 7 joystick 2: input 3 fire, 4 left, 5 right, 6 down, 7 up,
// each 0 while held; inputs 8-10 read 1. Joystick 1 comes from the arrow keys with Tab as
// fire, and from its controller; joystick 2 only from its controller.
TEST_F(CruBus, JoystickColumns) {
  // After start all bits are 1: column 7, joystick 2, nothing held.
  for (int n = 3; n <= 10; n++) EXPECT_EQ(cru_read_bit(m, n), 1) << n;
  const struct {
    uint8_t key;
    uint8_t line;
    int input;
  } sources[] = {{0x09, JOY_FIRE, 3}, {0x25, JOY_LEFT, 4}, {0x27, JOY_RIGHT, 5},
                 {0x28, JOY_DOWN, 6}, {0x26, JOY_UP, 7}};
  auto read_column = [](int k) {
    select_column(k);
    int bits = 0;
    for (int n = 3; n <= 10; n++) bits |= cru_read_bit(m, n) << (n - 3);
    return bits;
  };
  for (auto s : sources) {
    m.cru.key_down[s.key] = 1;
    EXPECT_EQ(read_column(6), 0xFF & ~(1 << (s.input - 3))) << s.input;
    EXPECT_EQ(read_column(7), 0xFF) << s.input;  // the keys are joystick 1's only
    m.cru.key_down[s.key] = 0;
    EXPECT_EQ(read_column(6), 0xFF);
    for (int j = 0; j < 2; j++) {
      m.input.controller[j] = s.line;
      EXPECT_EQ(read_column(6 + j), 0xFF & ~(1 << (s.input - 3))) << j << "," << s.input;
      EXPECT_EQ(read_column(7 - j), 0xFF) << j << "," << s.input;
      m.input.controller[j] = 0;
    }
  }
  // Keys and controller together; the direction keys are not console keys elsewhere.
  m.cru.key_down[0x25] = 1;
  m.input.controller[0] = JOY_UP | JOY_FIRE;
  EXPECT_EQ(read_column(6), 0xFF & ~0x01 & ~0x02 & ~0x10);
  for (int k = 0; k < 6; k++) EXPECT_EQ(read_column(k), 0xFF) << k;
  // The arrow keys off as a joystick (PC keys): only the controller remains.
  m.input.arrows_are_joystick = false;
  EXPECT_EQ(read_column(6), 0xFF & ~0x01 & ~0x10);
  m.input.controller[0] = 0;
  EXPECT_EQ(read_column(6), 0xFF);
}

TEST_F(CruBus, JoystickPatchWritesTheDirectionBytes) {
  const struct {
    uint8_t unit;
    std::vector<uint8_t> keys;
    uint8_t y, x;
  } cases[] = {
      {1, {0x26, 0x25}, 0x04, 0xFC},        // Up, Left
      {1, {0x28, 0x27}, 0xFC, 0x04},        // Down, Right
      {2, {0x26, 0x25}, 0x11, 0x22},        // the keys are joystick 1's
      {1, {0x26, 0x28, 0x25, 0x27}, 0xFC, 0x04},  // both of a pair: Down and Right win
      {1, {}, 0x11, 0x22},                  // no key: bytes kept
      {0, {0x26, 0x25}, 0x11, 0x22},        // other units: nothing
      {3, {0x26, 0x25}, 0x11, 0x22},
  };
  for (const auto& c : cases) {
    fresh_machine();
    m.mem.cpu_mem[scratchpad_index(0x8374)] = c.unit;
    m.mem.cpu_mem[scratchpad_index(0x8376)] = 0x11;
    m.mem.cpu_mem[scratchpad_index(0x8377)] = 0x22;
    for (uint8_t k : c.keys) m.cru.key_down[k] = 1;
    joystick_patch(m);
    EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x8376)], c.y) << int(c.unit);
    EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x8377)], c.x) << int(c.unit);
  }
  // Each unit reads its own joystick's controller.
  for (int unit = 1; unit <= 2; unit++) {
    fresh_machine();
    m.input.controller[unit - 1] = JOY_DOWN | JOY_LEFT;
    m.input.controller[2 - unit] = JOY_UP | JOY_RIGHT;
    m.mem.cpu_mem[scratchpad_index(0x8374)] = static_cast<uint8_t>(unit);
    joystick_patch(m);
    EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x8376)], 0xFC) << unit;
    EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x8377)], 0xFC) << unit;
  }
}
}  // namespace
