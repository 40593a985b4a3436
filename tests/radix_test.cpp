// Radix-100 conversions: the stored bytes, the status and error bytes, and the read-back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/machine.h"
#include "speedup/radix.h"
#include "support/machine_fixture.h"

namespace {
constexpr uint32_t AT = 0x8040;  // scratchpad 0x8340
uint8_t& status_byte() { return m.mem.cpu_mem[scratchpad_index(GPL_STATUS_ADDRESS)]; }
uint8_t& error_byte() { return m.mem.cpu_mem[scratchpad_index(FP_ERROR_ADDRESS)]; }

using bytes8 = std::array<uint8_t, 8>;
bytes8 stored() {
  bytes8 b;
  for (int i = 0; i < 8; i++) b[i] = m.mem.cpu_mem[AT + i];
  return b;
}

struct radix_case {
  const char* name;
  double value;
  bytes8 bytes;
  uint8_t status, error;
  bool exact;  // reads back as exactly the value
};

const radix_case cases[] = {
    {"one", 1.0, {0x40, 0x01, 0, 0, 0, 0, 0, 0}, 0x40, 0, true},
    {"minus_one", -1.0, {0xBF, 0xFF, 0, 0, 0, 0, 0, 0}, 0x00, 0, true},
    {"hundred", 100.0, {0x41, 0x01, 0, 0, 0, 0, 0, 0}, 0x40, 0, true},
    {"ninety_nine", 99.0, {0x40, 0x63, 0, 0, 0, 0, 0, 0}, 0x40, 0, true},
    {"digits", 123456.789, {0x42, 0x0C, 0x22, 0x38, 0x4E, 0x5A, 0, 0}, 0x40, 0, false},
    {"negative_digits", -123456.789, {0xBD, 0xF4, 0x22, 0x38, 0x4E, 0x5A, 0, 0}, 0x00, 0, false},
    {"pi", 3.14159265358979, {0x40, 0x03, 0x0E, 0x0F, 0x5C, 0x41, 0x23, 0x5A}, 0x40, 0, false},
    // Truncated logarithm even (0, -2): first digit 0, the value in the following digits.
    {"half", 0.5, {0x40, 0x00, 0x32, 0, 0, 0, 0, 0}, 0x40, 0, true},
    {"minus_half", -0.5, {0xC0, 0x00, 0x32, 0, 0, 0, 0, 0}, 0x00, 0, true},
    {"five_thousandths", 0.005, {0x3F, 0x00, 0x32, 0, 0, 0, 0, 0}, 0x40, 0, true},
    {"twelve_ten_thousandths", 0.0012, {0x3F, 0x00, 0x0C, 0, 0, 0, 0, 0}, 0x40, 0, false},
    // Truncated logarithm odd (-1, -3): a normal first digit.
    {"five_hundredths", 0.05, {0x3F, 0x05, 0, 0, 0, 0, 0, 0}, 0x40, 0, true},
    {"minus_five_hundredths", -0.05, {0xC0, 0xFB, 0, 0, 0, 0, 0, 0}, 0x00, 0, true},
    {"minus_five_thousandths", -0.005, {0xC1, 0x00, 0x32, 0, 0, 0, 0, 0}, 0x00, 0, true},
    {"twelve_hundred_thousandths", 0.00012, {0x3E, 0x01, 0x14, 0, 0, 0, 0, 0}, 0x40, 0, false},
    // Largest and smallest magnitudes.
    {"largest_exponent", 1e127, {0x7F, 0x0A, 0, 0, 0, 0, 0, 0}, 0x40, 0, false},
    {"largest", 99.99999999999e126, {0x7F, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x5A}, 0x40, 0, false},
    // Fourteen nines: the half-unit rounding carries into a 100th power and overflows.
    {"largest_rounds_over", 99.999999999999e126, {0x7F, 0x63, 0, 0, 0, 0, 0, 0}, 0x40, 1, false},
    {"smallest", 1e-128, {0x00, 0x01, 0, 0, 0, 0, 0, 0}, 0x40, 0, false},
    {"negative_smallest", -1e-128, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 0x00, 0, false},
    // Overflow saturates at the largest magnitude with error 1.
    {"overflow", 1e200, {0x7F, 0x63, 0, 0, 0, 0, 0, 0}, 0x40, 1, false},
    {"negative_overflow", -1e200, {0x80, 0x9D, 0, 0, 0, 0, 0, 0}, 0x00, 1, false},
    {"infinity", std::numeric_limits<double>::infinity(), {0x7F, 0x63, 0, 0, 0, 0, 0, 0}, 0x40, 1, false},
};

class Radix : public ::testing::TestWithParam<radix_case> {
 protected:
  void SetUp() override { fresh_machine(); }
};

TEST_P(Radix, StoresBytesStatusAndErrorAndReadsBack) {
  const radix_case& c = GetParam();
  error_byte() = 0x55;
  status_byte() = 0x55;
  double_to_radix(m, c.value, AT);
  EXPECT_EQ(stored(), c.bytes);
  EXPECT_EQ(status_byte(), c.status);
  EXPECT_EQ(error_byte(), c.error);
  if (c.error) return;  // saturated: the value is not what was stored
  double back = radix_to_double(m, AT);
  if (c.exact)
    EXPECT_EQ(back, c.value);
  else
    EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, Radix, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Zero, a not-a-number and underflow write the first word only and report a zero result.
TEST(RadixZero, WritesTwoBytesOnlyAndStatusZero) {
  for (double v : {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1e-129, -1e-140}) {
    fresh_machine();
    for (int i = 0; i < 8; i++) m.mem.cpu_mem[AT + i] = 0x11;
    error_byte() = 0x55;
    double_to_radix(m, v, AT);
    EXPECT_EQ(stored(), (bytes8{0, 0, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11})) << v;
    EXPECT_EQ(status_byte(), 0x20) << v;
    EXPECT_EQ(error_byte(), 0) << v;
    EXPECT_EQ(radix_to_double(m, AT), 0.0) << v;
  }
}

// Reading: the first word decides sign and exponent; a first word of 0 ignores the digits.
TEST(RadixRead, DecodesSignExponentAndDigits) {
  struct {
    bytes8 bytes;
    double value;
  } reads[] = {
      {{0x00, 0x00, 0x12, 0x34, 0, 0, 0, 0}, 0.0},
      {{0x40, 0x01, 0x02, 0x03, 0, 0, 0, 0}, 1.0203},
      {{0xBF, 0xFE, 0x32, 0, 0, 0, 0, 0}, -2.5},
      {{0x43, 0x01, 0, 0, 0, 0, 0, 0}, 1e6},
      {{0x01, 0x09, 0x5A, 0, 0, 0, 0, 0}, 9.9e-126},
      {{0x80, 0x9D, 0, 0, 0, 0, 0, 0}, -99e126},
  };
  fresh_machine();
  for (const auto& r : reads) {
    for (int i = 0; i < 8; i++) m.mem.cpu_mem[AT + i] = r.bytes[i];
    EXPECT_NEAR(radix_to_double(m, AT), r.value, std::fabs(r.value) * 1e-13) << r.value;
  }
}
}  // namespace
