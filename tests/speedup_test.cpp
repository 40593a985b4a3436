// The floating-point and fractal speed-ups, reached through the execution step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "core/config.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "speedup/radix.h"
#include "support/machine_fixture.h"

namespace {
// Base of the register workspace; register k is the word at WP + 2 * k, so R6 is at 0x830C and R11
// at 0x8316.
constexpr uint16_t WP = 0x8300;
// The traps that end like a subroutine leave through R11, so a pc equal to this value tells them
// apart from a step that merely fetched a word.
constexpr uint16_t RETURN = 0x2468;
// These are indexes into cpu_mem, while FAC_ADDRESS and ARG_ADDRESS are CPU addresses; word reads
// through read_cpu_word need the latter.
const uint32_t FAC = scratchpad_index(FAC_ADDRESS), ARG = scratchpad_index(ARG_ADDRESS);

uint16_t reg(machine& m, int k) { return read_cpu_word(m, static_cast<uint16_t>(WP + 2 * k)); }
void set_reg(machine& m, int k, uint16_t v) { write_cpu_word(m, static_cast<uint16_t>(WP + 2 * k), v); }
uint8_t status_byte() { return m.mem.cpu_mem[scratchpad_index(GPL_STATUS_ADDRESS)]; }
uint8_t error_byte() { return m.mem.cpu_mem[scratchpad_index(FP_ERROR_ADDRESS)]; }

// Stays 0 when a speed-up takes the step over, and becomes 1 when the step dispatches the word at
// pc as usual.
int fetched;  // instructions that reached dispatch
void counting_handler(machine&) { fetched++; }

// A machine whose every instruction word is counted instead of executed.
void machine_for_traps() {
  fresh_machine();
  // With each opcode replaced, the tests need no real program at the entry points: whatever word
  // lies there just raises the counter.
  for (auto& h : opcode_table) h = counting_handler;
  fetched = 0;
  m.cpu.wp = WP;
  set_reg(m, 11, RETURN);
}

// ---- Floating point ------------------------------------------------------------------------

struct float_case {
  const char* name;
  // The CPU address put in pc, which selects the operation.
  uint16_t entry;
  double fac, arg;
  // The first byte is a power of 100 plus 0x40 and the others are base-100 digits: 2.5 is 40 02
  // 32, that is 2 and 50 hundredths. A negative number has its first word negated: 8 is 4008, so
  // -8 is BFF8.
  std::array<uint8_t, 8> result;
  // In these cases status is 0x40 for a positive result, 0x20 for zero and 0x00 for a negative
  // one; error is 1 for overflow and 2 for a zero divisor.
  uint8_t status, error;
};

// The argument is the left operand: subtraction gives arg - fac (10 - 2 = 8) and division arg /
// fac (10 / 4 = 2.5). In add_overflow, 9e127 is 90 times 100 to the 63rd, so the sum needs power
// 64, past the 63 that a first byte of 0x7F stands for.
const float_case float_cases[] = {
    {"add", 0x0D80, 2.0, 3.0, {0x40, 0x05, 0, 0, 0, 0, 0, 0}, 0x40, 0},
    {"add_to_zero", 0x0D80, -7.0, 7.0, {0, 0, 0, 0, 0, 0, 0, 0}, 0x20, 0},
    {"subtract_argument_minus_accumulator", 0x0D7C, 2.0, 10.0, {0x40, 0x08, 0, 0, 0, 0, 0, 0}, 0x40, 0},
    {"subtract_negative", 0x0D7C, 10.0, 2.0, {0xBF, 0xF8, 0, 0, 0, 0, 0, 0}, 0x00, 0},
    {"multiply", 0x0E88, 1.5, -4.0, {0xBF, 0xFA, 0, 0, 0, 0, 0, 0}, 0x00, 0},
    {"multiply_overflow", 0x0E88, 1e100, 1e100, {0x7F, 0x63, 0, 0, 0, 0, 0, 0}, 0x40, 1},
    {"divide_argument_by_accumulator", 0x0FF4, 4.0, 10.0, {0x40, 0x02, 0x32, 0, 0, 0, 0, 0}, 0x40, 0},
    {"divide_by_zero", 0x0FF4, 0.0, 5.0, {0x01, 0x09, 0x5A, 0, 0, 0, 0, 0}, 0x40, 2},
    {"divide_negative_by_zero", 0x0FF4, 0.0, -5.0, {0x80, 0x9D, 0, 0, 0, 0, 0, 0}, 0x00, 2},
    {"divide_zero_by_zero", 0x0FF4, 0.0, 0.0, {0x01, 0x09, 0x5A, 0, 0, 0, 0, 0}, 0x40, 2},
    {"divide_zero_by_number", 0x0FF4, 4.0, 0.0, {0, 0, 0, 0, 0, 0, 0, 0}, 0x20, 0},
    {"add_overflow", 0x0D80, 9e127, 9e127, {0x7F, 0x63, 0, 0, 0, 0, 0, 0}, 0x40, 1},
    {"subtract_overflow_negative", 0x0D7C, 9e127, -9e127, {0x80, 0x9D, 0, 0, 0, 0, 0, 0}, 0x00, 1},
};

class FloatTrap : public ::testing::TestWithParam<float_case> {
 protected:
  void SetUp() override { machine_for_traps(); }
};

TEST_P(FloatTrap, ComputesIntoAccumulatorAndReturnsThroughR11) {
  const float_case& c = GetParam();
  double_to_radix(m, c.fac, FAC);
  double_to_radix(m, c.arg, ARG);
  if (c.result[0] == 0)  // a zero result leaves the old digits: clear them for the comparison
    for (int i = 2; i < 8; i++) m.mem.cpu_mem[FAC + i] = 0;
  // Both bytes are written by the operation, whatever they held.
  m.mem.cpu_mem[scratchpad_index(GPL_STATUS_ADDRESS)] = 0x55;
  m.mem.cpu_mem[scratchpad_index(FP_ERROR_ADDRESS)] = 0x55;
  m.config.speedup_float = 1;
  m.cpu.pc = c.entry;
  // The trap must not be charged to the frame's instruction count, so the count is compared across
  // the step.
  int before = m.pacing.frame_instr;
  // One step has to do the whole operation: result, status, error and the return.
  execute_step(m);
  EXPECT_EQ(m.cpu.pc, RETURN);
  EXPECT_EQ(fetched, 0);
  EXPECT_EQ(m.pacing.frame_instr, before);
  std::array<uint8_t, 8> got;
  for (int i = 0; i < 8; i++) got[i] = m.mem.cpu_mem[FAC + i];
  EXPECT_EQ(got, c.result);
  EXPECT_EQ(status_byte(), c.status);
  EXPECT_EQ(error_byte(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatTrap, ::testing::ValuesIn(float_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 65537.9 truncates to 65537, or 0x10001, and keeps 0x0001; -2.7 becomes -2, or 0xFFFE. 1e100 is a
// multiple of 65536, so its low word is 0.
TEST(FloatTrapInteger, TruncatesTowardZeroKeepingLow16BitsAndLeavesStatus) {
  struct {
    double value;
    uint16_t word;
  } cases[] = {{65537.9, 0x0001}, {-2.7, 0xFFFE}, {0.9, 0x0000}, {-65536.0, 0x0000},
               {1234.5, 0x04D2}, {1e100, 0x0000}};
  for (const auto& c : cases) {
    machine_for_traps();
    double_to_radix(m, c.value, FAC);
    // Arbitrary marks that the conversion has to leave alone, unlike the arithmetic entries, which
    // write both bytes.
    m.mem.cpu_mem[scratchpad_index(GPL_STATUS_ADDRESS)] = 0x77;
    m.mem.cpu_mem[scratchpad_index(FP_ERROR_ADDRESS)] = 0x66;
    m.config.speedup_float = 1;
    m.cpu.pc = 0x12B8;
    execute_step(m);
    // The integer replaces the first word of the accumulator.
    EXPECT_EQ(read_cpu_word(m, FAC_ADDRESS), c.word) << c.value;
    EXPECT_EQ(status_byte(), 0x77);
    EXPECT_EQ(error_byte(), 0x66);
    EXPECT_EQ(m.cpu.pc, RETURN);
  }
}

TEST(FloatTrapOff, EntryPointsRunAsEmulatedCode) {
  for (uint16_t entry : {0x0D80, 0x0D7C, 0x0E88, 0x0FF4, 0x12B8}) {
    machine_for_traps();
    double_to_radix(m, 2.0, FAC);
    double_to_radix(m, 3.0, ARG);
    m.cpu.pc = entry;
    execute_step(m);
    // The step went to the opcode table, pc moved past one word, and the accumulator still holds
    // the digit 2 of its 2.0.
    EXPECT_EQ(fetched, 1) << entry;
    EXPECT_EQ(m.cpu.pc, entry + 2);
    EXPECT_EQ(m.mem.cpu_mem[FAC + 1], 0x02);
  }
}

// ---- Fractal loops: straightforward references ----------------------------------------------

int ref_float(double a, double b, double c, double d, double e, double f, int limit) {
  double cr = c * e + a, ci = d * f + b;
  double x = 0, y = 0;
  int n = 0;
  while (true) {
    n = n + 1;
    double x2 = x * x, y2 = y * y;
    if (n > limit) return n;
    double ny = 2.0 * x * y - ci;
    double nx = x2 - y2 - cr;
    x = nx;
    y = ny;
    if (x2 + y2 >= 100.0) return n;
  }
}

// 32-bit wrap of a 64-bit value.
int32_t low32(int64_t v) {
  // The upper half of the unsigned range is moved down by 2 to the 32nd before narrowing, so
  // 0xFFFFFFFF becomes -1 without converting an out-of-range value.
  uint64_t u = static_cast<uint64_t>(v) & 0xFFFFFFFFull;
  return u >= 0x80000000ull ? static_cast<int32_t>(static_cast<int64_t>(u) - 0x100000000ll)
                            : static_cast<int32_t>(u);
}

// Numbers have 12 fraction bits: 0x1000 is 1.0 and the escape bound 0x4000 is 4.0. The loop starts
// at the point itself and tests escape before counting, so p = 0x2000 gives a square of 0x4000 and
// returns 0 whatever the limit.
int ref_fixed16(int16_t p, int16_t q, int limit) {
  int32_t x = p, y = q;
  int n = 0;
  while (true) {
    // The product is cut to 32 bits before the shift; ref_fixed32 shifts the 64-bit product first.
    // Swapping the order changes the counts of large inputs.
    int32_t x2 = low32(int64_t{x} * x) >> 12;
    int32_t y2 = low32(int64_t{y} * y) >> 12;
    if (low32(int64_t{x2} + y2) >= 0x4000) return n;
    n++;
    if (n >= limit) return n;
    // Shifting by 11 instead of 12 doubles the product, giving 2xy. The old x is needed here, so x
    // is replaced afterwards.
    int32_t ny = low32(int64_t{q} + (low32(int64_t{x} * y) >> 11));
    x = low32(int64_t{p} + x2 - y2);
    y = ny;
  }
}

// The same loop with 28 fraction bits, where 0x20000000 is 2.0, run on the magnitudes of p and q.
// The parameters are 64 bits wide so that negating -0x80000000 cannot overflow.
int ref_fixed32(int64_t p, int64_t q, int limit) {
  if (p < 0) p = -p;
  if (q < 0) q = -q;
  int32_t x = low32(p), y = low32(q);
  int n = 0;
  while (true) {
    int32_t x2 = low32((int64_t{x} * x) >> 28);
    int32_t y2 = low32((int64_t{y} * y) >> 28);
    // This sum is compared in 64 bits and does not wrap, unlike the one in ref_fixed16.
    if (int64_t{x2} + int64_t{y2} >= 0x40000000) return n;
    n++;
    if (n >= limit) return n;
    int32_t ny = low32(int64_t{low32(q)} + low32((int64_t{x} * y) >> 27));
    x = low32(int64_t{low32(p)} + x2 - y2);
    y = ny;
  }
}

class Fractal : public ::testing::Test {
 protected:
  // The tests also call this at the start of each case in their loops, so that a case does not
  // inherit registers or the fetch counter from the one before.
  void SetUp() override {
    machine_for_traps();
    m.config.speedup_fr213 = 1;
  }
  // A loop is recognised by its address together with the byte found there, so the byte is planted
  // before the single step.
  void run_at(uint16_t address, uint8_t first_byte) {
    m.mem.cpu_mem[address] = first_byte;
    m.cpu.pc = address;
    execute_step(m);
  }
  // The loop combines these as c * e + a and d * f + b.
  void set_float_inputs(double a, double b, double c, double d, double e, double f) {
    double_to_radix(m, a, 0xF64E);
    double_to_radix(m, b, 0xF65E);
    double_to_radix(m, c, scratchpad_index(0x8340));
    double_to_radix(m, d, scratchpad_index(0x8338));
    double_to_radix(m, e, scratchpad_index(0x8380));
    double_to_radix(m, f, scratchpad_index(0x8388));
  }
};

TEST_F(Fractal, FloatingPointLoopMatchesReference) {
  struct {
    double a, b, c, d, e, f;
    int limit;
    int expect;  // -1: whatever the reference says
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 50, 51},        // never escapes: limit + 1
      {20, 0, 0, 0, 0, 0, 50, 2},        // the first iterate escapes
      {0, 0, 0, 0, 0, 0, 0, 1},          // limit 0
      {-0.25, 0.1, 0.5, 0.25, 1.5, -2.0, 200, -1},
      {0.3, -0.7, 0.02, 0.03, 10, 10, 1000, -1},
      {1.2, 0.4, 0, 0, 0, 0, 65535, -1},
      {0, 0, 0, 0, 0, 0, 65535, 0},      // 65536 counts stored as its low 16 bits
  };
  for (const auto& c : cases) {
    SetUp();
    set_float_inputs(c.a, c.b, c.c, c.d, c.e, c.f);
    set_reg(m, 7, static_cast<uint16_t>(c.limit));
    // A mark that shows up in the comparison if the loop fails to store its count.
    set_reg(m, 6, 0xAAAA);
    run_at(0xBCD8, 0xC8);
    // The reference gets the numbers read back from the machine, so rounding in the conversion to
    // radix form affects both sides alike.
    int want = ref_float(radix_to_double(m, 0xF64E), radix_to_double(m, 0xF65E),
                         radix_to_double(m, scratchpad_index(0x8340)),
                         radix_to_double(m, scratchpad_index(0x8338)),
                         radix_to_double(m, scratchpad_index(0x8380)),
                         radix_to_double(m, scratchpad_index(0x8388)), c.limit);
    // A known count checks the reference itself; the comparison below then checks the emulator
    // against it.
    if (c.expect >= 0) {
      EXPECT_EQ(want & 0xFFFF, c.expect) << c.a << "," << c.b;
    }
    EXPECT_EQ(reg(m, 6), want & 0xFFFF) << c.a << "," << c.b;
    EXPECT_EQ(m.cpu.pc, RETURN);
    EXPECT_EQ(fetched, 0);
  }
}

TEST_F(Fractal, SixteenBitLoopMatchesReference) {
  struct {
    int16_t p, q;
    uint16_t limit;
    int expect;
  } cases[] = {
      {0, 0, 100, 100},        // never escapes
      {0x2000, 0, 100, 0},     // 2.0: escapes before counting
      {0, 0, 0, 1},            // limit 0 still counts one
      {0x2000, 0, 0, 0},       // ... unless the start escapes
      {-0x2000, 0x0800, 500, -1},
      {-0x0C00, 0x0400, 1000, -1},
      {0x0100, -0x0A00, 1000, -1},
      {0x1000, 0x1000, 300, -1},
      {0x7FFF, 0x7FFF, 10, -1},   // products wrap around 32 bits
      {-0x8000, -0x8000, 10, -1},
  };
  for (const auto& c : cases) {
    SetUp();
    set_reg(m, 0, static_cast<uint16_t>(c.p));
    set_reg(m, 1, static_cast<uint16_t>(c.q));
    // R6 carries the limit in and the count out; the floating-point loop takes its limit from R7
    // instead.
    set_reg(m, 6, c.limit);
    run_at(0xD198, 0x04);
    int want = ref_fixed16(c.p, c.q, c.limit);
    if (c.expect >= 0) {
      EXPECT_EQ(want, c.expect) << c.p << "," << c.q;
    }
    EXPECT_EQ(reg(m, 6), want & 0xFFFF) << c.p << "," << c.q;
    // The fixed-point loops continue 4 bytes further on instead of returning through R11.
    EXPECT_EQ(m.cpu.pc, 0xD198 + 4);
    EXPECT_EQ(fetched, 0);
  }
}

TEST_F(Fractal, ThirtyTwoBitLoopMatchesReference) {
  struct {
    uint16_t r0, r1, r2, r3, limit;
    int expect;
  } cases[] = {
      {0, 0, 0, 0, 100, 100},
      {0, 0, 0x2000, 0, 100, 0},            // real part 2.0 from registers 2 and 3
      {0x2000, 0, 0, 0, 100, 0},            // imaginary part 2.0 from registers 0 and 1
      {0xFFFF, 0xF000, 0, 0, 100, -1},      // negative: used as its magnitude 0x1000
      {0x0400, 0x1234, 0xF800, 0x0000, 2000, -1},
      {0x0100, 0, 0x0300, 0x8000, 2000, -1},
      {0x7FFF, 0xFFFF, 0x7FFF, 0xFFFF, 50, -1},  // sums wrap around 32 bits
      {0x8000, 0x0000, 0x8000, 0x0000, 50, -1},  // the most negative number keeps its bits
  };
  for (const auto& c : cases) {
    SetUp();
    set_reg(m, 0, c.r0);
    set_reg(m, 1, c.r1);
    set_reg(m, 2, c.r2);
    set_reg(m, 3, c.r3);
    set_reg(m, 6, c.limit);
    run_at(0xD28A, 0x04);
    // The high word comes from the lower-numbered register, and the cast to 32 bits gives the sign
    // before widening: FFFF and F000 make -0x1000.
    int64_t p = static_cast<int32_t>((uint32_t{c.r2} << 16) | c.r3);
    int64_t q = static_cast<int32_t>((uint32_t{c.r0} << 16) | c.r1);
    int want = ref_fixed32(p, q, c.limit);
    if (c.expect >= 0) {
      EXPECT_EQ(want, c.expect);
    }
    EXPECT_EQ(reg(m, 6), want & 0xFFFF) << c.r0 << "," << c.r2;
    EXPECT_EQ(m.cpu.pc, 0xD28A + 4);
  }
  // The magnitude rule: registers 0 and 1 = -0x1000 behave exactly like +0x1000.
  SetUp();
  set_reg(m, 1, 0x1000);
  set_reg(m, 6, 100);
  run_at(0xD28A, 0x04);
  // Read now, because the next SetUp starts a new machine.
  uint16_t positive = reg(m, 6);
  SetUp();
  set_reg(m, 0, 0xFFFF);
  set_reg(m, 1, 0xF000);
  set_reg(m, 6, 100);
  run_at(0xD28A, 0x04);
  EXPECT_EQ(reg(m, 6), positive);
}

// The third case puts the floating-point loop's byte at a fixed-point address, so a byte counts
// only at its own address.
TEST_F(Fractal, OtherByteOrOptionOffRunsEmulatedCode) {
  struct {
    uint16_t address;
    uint8_t byte;
    int option;
  } cases[] = {{0xBCD8, 0xC9, 1}, {0xD198, 0x05, 1}, {0xD28A, 0xC8, 1},
               {0xBCD8, 0xC8, 0}, {0xD198, 0x04, 0}, {0xD28A, 0x04, 0}};
  for (const auto& c : cases) {
    SetUp();
    m.config.speedup_fr213 = c.option;
    // As R6 is where the loops store their count, finding this value again shows that none of them
    // ran.
    set_reg(m, 6, 0x1234);
    set_reg(m, 7, 5);
    run_at(c.address, c.byte);
    EXPECT_EQ(fetched, 1) << c.address;
    EXPECT_EQ(m.cpu.pc, c.address + 2);
    EXPECT_EQ(reg(m, 6), 0x1234);
  }
}
}  // namespace
