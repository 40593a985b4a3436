// The CRU bus: output bits, the keyboard matrix by column, alpha lock, the reversed joystick
// inputs and the joystick patch.
#include <gtest/gtest.h>

#include "core/host_hooks.h"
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

TEST_F(CruBus, JoystickColumnsReadReversed) {
  // After start all bits are 1: column 7, Escape everywhere.
  EXPECT_EQ(cru_read_bit(m, 3), 1);
  for (int n = 4; n <= 10; n++) EXPECT_EQ(cru_read_bit(m, n), 0) << n;
  m.cru.key_down[0x1B] = 1;
  EXPECT_EQ(cru_read_bit(m, 3), 0);
  for (int n = 4; n <= 10; n++) EXPECT_EQ(cru_read_bit(m, n), 1) << n;
  m.cru.key_down[0x1B] = 0;
  // Column 6: input 4 from Right, 5 Left, 6 Up, 7 Down, each reversed; Tab the fire button.
  select_column(6);
  const struct {
    uint8_t key;
    int input;
  } arrows[] = {{0x27, 4}, {0x25, 5}, {0x26, 6}, {0x28, 7}};
  for (auto a : arrows) {
    m.cru.key_down[a.key] = 1;
    for (int n = 4; n <= 7; n++) EXPECT_EQ(cru_read_bit(m, n), n == a.input ? 1 : 0) << n;
    m.cru.key_down[a.key] = 0;
  }
  EXPECT_EQ(cru_read_bit(m, 3), 1);
  m.cru.key_down[0x09] = 1;
  EXPECT_EQ(cru_read_bit(m, 3), 0);
}

TEST_F(CruBus, JoystickPatchWritesTheDirectionBytes) {
  const struct {
    uint8_t unit;
    std::vector<uint8_t> keys;
    uint8_t y, x;
  } cases[] = {
      {1, {0x26, 0x25}, 0x04, 0xFC},        // Up, Left
      {2, {0x28, 0x27}, 0xFC, 0x04},        // Down, Right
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
}
}  // namespace
