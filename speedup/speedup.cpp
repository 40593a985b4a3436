// Native replacements for the console's floating-point entry points and for the three
// inner loops of a fractal-drawing program.
#include "speedup/speedup.h"

#include <cmath>

#include "core/machine.h"
#include "speedup/radix.h"

namespace {
inline uint16_t reg(machine& m, int k) { return read_cpu_word(m, static_cast<uint16_t>(m.cpu.wp + 2 * k)); }
inline void set_reg(machine& m, int k, uint16_t v) { write_cpu_word(m, static_cast<uint16_t>(m.cpu.wp + 2 * k), v); }

// Two's-complement wrap-around arithmetic on 32 bits, without signed overflow.
inline int32_t wrap32(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t add32(int32_t a, int32_t b) {
  return wrap32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b) {
  return wrap32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b) {
  return wrap32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The floating-point loop: z = z^2 - c from z = 0 on Radix-100 inputs, escaping at |z|^2 >= 100.
void fractal_float(machine& m) {
  double a = radix_to_double(m, 0xF64E), b = radix_to_double(m, 0xF65E);
  double c = radix_to_double(m, scratchpad_index(0x8340)), d = radix_to_double(m, scratchpad_index(0x8338));
  double e = radix_to_double(m, scratchpad_index(0x8380)), f = radix_to_double(m, scratchpad_index(0x8388));
  double cr = c * e + a, ci = d * f + b;
  uint32_t limit = reg(m, 7);
  uint32_t n = 0;
  double x = 0.0, y = 0.0;
  for (;;) {
    n++;
    double x2 = x * x, y2 = y * y;
    if (n > limit) break;
    y = 2.0 * x * y - ci;
    x = x2 - y2 - cr;
    if (!(x2 + y2 < 100.0)) break;  // the magnitude before this update
  }
  set_reg(m, 6, static_cast<uint16_t>(n));
  m.cpu.pc = reg(m, 11);
}

// The 16-bit fixed-point loop: 12 fraction bits, z = z^2 + c from z = c, escaping at 4.0.
void fractal_fixed16(machine& m) {
  int32_t p = static_cast<int16_t>(reg(m, 0)), q = static_cast<int16_t>(reg(m, 1));
  uint32_t limit = reg(m, 6);
  uint32_t n = 0;
  int32_t x = p, y = q;
  for (;;) {
    int32_t x2 = mul32(x, x) >> 12, y2 = mul32(y, y) >> 12;
    if (add32(x2, y2) >= 0x4000) break;
    n++;
    if (n >= limit) break;
    y = add32(q, mul32(x, y) >> 11);
    x = sub32(add32(p, x2), y2);
  }
  set_reg(m, 6, static_cast<uint16_t>(n));
  m.cpu.pc = static_cast<uint16_t>(m.cpu.pc + 4);
}

// The 32-bit fixed-point loop: 28 fraction bits with 64-bit products; the real part comes
// from registers 2 and 3, the imaginary part from 0 and 1, both taken as magnitudes.
void fractal_fixed32(machine& m) {
  auto magnitude = [](uint16_t high, uint16_t low) {
    uint32_t v = (static_cast<uint32_t>(high) << 16) | low;
    return wrap32(static_cast<int32_t>(v) < 0 ? 0u - v : v);
  };
  int32_t p = magnitude(reg(m, 2), reg(m, 3)), q = magnitude(reg(m, 0), reg(m, 1));
  uint32_t limit = reg(m, 6);
  uint32_t n = 0;
  int32_t x = p, y = q;
  for (;;) {
    int64_t xx = static_cast<int64_t>(x) * x, yy = static_cast<int64_t>(y) * y;
    int32_t x2 = wrap32(static_cast<uint32_t>(xx >> 28));
    int32_t y2 = wrap32(static_cast<uint32_t>(yy >> 28));
    if (static_cast<int64_t>(x2) + y2 >= 0x40000000) break;
    n++;
    if (n >= limit) break;
    int32_t xy = wrap32(static_cast<uint32_t>((static_cast<int64_t>(x) * y) >> 27));
    y = add32(q, xy);
    x = sub32(add32(p, x2), y2);
  }
  set_reg(m, 6, static_cast<uint16_t>(n));
  m.cpu.pc = static_cast<uint16_t>(m.cpu.pc + 4);
}

// Low 16 bits of x truncated toward zero, for any finite x (the remainder is exact).
uint16_t truncated_low16(double x) {
  double r = std::fmod(std::trunc(x), 65536.0);
  if (!(r == r)) return 0;  // not a number
  if (r < 0) r += 65536.0;
  return static_cast<uint16_t>(static_cast<uint32_t>(r));
}
}  // namespace

bool speedup_fractal_step(machine& m) {
  if (m.cpu.pc == 0xBCD8 && m.mem.cpu_mem[m.cpu.pc] == 0xC8) {
    fractal_float(m);
    return true;
  }
  if (m.cpu.pc == 0xD198 && m.mem.cpu_mem[m.cpu.pc] == 0x04) {
    fractal_fixed16(m);
    return true;
  }
  if (m.cpu.pc == 0xD28A && m.mem.cpu_mem[m.cpu.pc] == 0x04) {
    fractal_fixed32(m);
    return true;
  }
  return false;
}

bool speedup_float_step(machine& m) {
  if (m.cpu.pc != 0x0D80 && m.cpu.pc != 0x0D7C && m.cpu.pc != 0x0E88 && m.cpu.pc != 0x0FF4 && m.cpu.pc != 0x12B8) return false;
  const uint32_t fac = scratchpad_index(FAC_ADDRESS), arg = scratchpad_index(ARG_ADDRESS);
  double a = radix_to_double(m, fac), b = radix_to_double(m, arg);
  switch (m.cpu.pc) {
    case 0x0D80: double_to_radix(m, a + b, fac); break;
    case 0x0D7C: double_to_radix(m, b - a, fac); break;
    case 0x0E88: double_to_radix(m, a * b, fac); break;
    case 0x0FF4:
      if (a != 0.0) {
        double_to_radix(m, b / a, fac);
      } else {
        double_to_radix(m, m.mem.cpu_mem[arg] >= 0x80 ? -9.9e128 : 9.9e-126, fac);
        m.mem.cpu_mem[scratchpad_index(FP_ERROR_ADDRESS)] = 2;
      }
      break;
    default: write_cpu_word(m, FAC_ADDRESS, truncated_low16(a)); break;
  }
  m.cpu.pc = reg(m, 11);  // the ROM routines are entered by a branch-and-link
  return true;
}
