// Radix-100 conversions, exactly as the console's floating-point speed-ups need them.
#include "speedup/radix.h"

#include <cmath>

#include "core/machine.h"

namespace {
inline uint8_t& mem(machine& m, uint32_t index) { return m.mem.cpu_mem[index & 0xFFFF]; }
}  // namespace

double radix_to_double(machine& m, uint32_t index) {
  int w = static_cast<int16_t>((mem(m, index) << 8) | mem(m, index + 1));
  if (w == 0) return 0.0;
  double sign = 1.0;
  if (w < 0) {
    sign = -1.0;
    w = -w;
  }
  int k = (w >> 8) * 2 - 140;
  double x = w & 0xFF;
  for (uint32_t i = 2; i < 8; i++) x = 100.0 * x + mem(m, index + i);
  return std::pow(10.0, k) * (sign * x);
}

void double_to_radix(machine& m, double x, uint32_t index) {
  uint8_t& status = m.mem.cpu_mem[scratchpad_index(GPL_STATUS_ADDRESS)];
  uint8_t& error = m.mem.cpu_mem[scratchpad_index(FP_ERROR_ADDRESS)];
  error = 0;
  // The console routine's comparison also takes a not-a-number for zero. Zero writes the
  // first word only: the remaining digit bytes keep whatever they held.
  if (x == 0.0 || std::isnan(x)) {
    mem(m, index) = 0;
    mem(m, index + 1) = 0;
    status = 0x20;
    return;
  }
  bool negative = x < 0;
  if (negative) x = -x;

  // The logarithm is truncated toward zero, then halved toward minus infinity: numbers
  // below 1 with an even truncated logarithm get a first digit of 0. The clamp keeps an
  // infinity representable; it then saturates like any other overflow.
  double lg = std::trunc(std::log10(x));
  if (lg > 100000.0) lg = 100000.0;
  int e = static_cast<int>(lg) >> 1;
  x = x / std::pow(10.0, 2 * e);
  x = x + 5e-13;  // half a unit of the last digit pair
  if (x >= 100.0) {
    x = x / 100.0;
    e = e + 1;
  }
  int exponent = e + 64;
  if (exponent < 0) {  // underflow gives zero
    mem(m, index) = 0;
    mem(m, index + 1) = 0;
    status = 0x20;
    return;
  }
  if (exponent > 127) {  // overflow saturates at the largest magnitude
    exponent = 127;
    x = 99.0;
    error = 1;
  }
  uint16_t w = static_cast<uint16_t>((exponent << 8) | (static_cast<int>(x) & 0xFF));
  if (negative) {
    w = static_cast<uint16_t>(-w);
    status = 0x00;
  } else {
    status = 0x40;
  }
  mem(m, index) = static_cast<uint8_t>(w >> 8);
  mem(m, index + 1) = static_cast<uint8_t>(w & 0xFF);
  for (uint32_t i = 2; i < 8; i++) {
    x = (x - std::trunc(x)) * 100.0;
    mem(m, index + i) = static_cast<uint8_t>(static_cast<int>(x));
  }
}
