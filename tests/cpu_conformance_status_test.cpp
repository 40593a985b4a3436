// Status bits of every instruction that changes them, as tables: each case runs once with st
// all clear and once with st all set, so the bits an instruction must keep are checked as well
// as those it must set or clear.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "cpu_rig.h"

using namespace rig;

namespace {

// Runs small programs on the shared machine `m` and compares the result and the whole status word
// with values worked out by hand. Tables of `status_case` go through `run_status_cases`, which
// loads, sets registers and st, steps to a stop label and compares. The STCR and jump tests have
// loops of their own, since they need R12 and the CRU bits, or check pc instead of a register. In
// each loop st is written after the program is loaded and just before stepping, so the expected
// value can be computed from the start value alone.
constexpr uint16_t L = 0x8000, A = 0x4000, E = 0x2000, C = 0x1000, O = 0x0800, P = 0x0400;
// After a result is compared with zero, three patterns are possible: E for zero, L and A for
// nonzero with a clear sign bit, L alone for nonzero with the sign bit set. C and CI compare two
// operands instead, L unsigned and A signed, so there A can also stand alone.
constexpr uint16_t ZC = L | A | E;            // the zero compare
// P is left out because word instructions must keep it; the byte tables add it as ARITH | P.
constexpr uint16_t ARITH = L | A | E | C | O;  // add and subtract

// The tables fill this by position, so a reordered or inserted field shifts the numbers of each
// row without a compile error wherever the types still fit.
struct status_case {
  // Pasted after "START " on the same source line. A sequence needs its own newlines and may take
  // at most four steps to reach STOP.
  const char* code;   // one instruction (or a short sequence) on R0-R3
  uint16_t r0, r1, r2, r3;
  // One register per row, so an instruction with two result words, such as MPY or DIV, gets a row
  // for each.
  uint16_t check_reg;  // register holding the result
  uint16_t want;       // its value afterwards
  // A 0 here demands that st comes out exactly as it went in, as for MPY, SWPB, CLR and SETO.
  uint16_t affected;   // bits the instruction sets or clears
  // Must be a subset of `affected`: the expected st ORs these bits in, so a bit missing from
  // `affected` would be demanded as set even though the row calls it unaffected.
  uint16_t flags;      // of those, the bits that end up set
};

// Runs the case's code from >A000 with the workspace at >8300 and both start values of st.
void run_status_cases(const status_case* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const status_case& c = cases[i];
    // From 0 a bit set by mistake shows up; from >FFFF a bit cleared by mistake, or one that
    // should have been cleared and was not.
    for (uint16_t st0 : {uint16_t{0x0000}, uint16_t{0xFFFF}}) {
      SCOPED_TRACE(std::string(c.code) + (st0 ? " (st all set)" : " (st clear)"));
      // The program is loaded again for each start value, and the registers are set again below,
      // because the first run has already overwritten its operands. STOP gives the loop an address
      // at which the case is over.
      auto p = load(std::string("       AORG >A000\nSTART ") + c.code + "\nSTOP   JMP STOP\n");
      uint16_t stop = label(p, "STOP");
      set_reg(m, 0, c.r0);
      set_reg(m, 1, c.r1);
      set_reg(m, 2, c.r2);
      set_reg(m, 3, c.r3);
      m.cpu.st = st0;
      // The limit of four makes a case that never arrives at STOP fail at the check below instead
      // of looping forever.
      for (int n = 0; n < 4 && m.cpu.pc != stop; n++) execute_step(m);
      // ASSERT leaves this function, so the remaining rows of the table are not run; the EXPECT
      // checks below let the loop go on.
      ASSERT_EQ(m.cpu.pc, stop);
      EXPECT_EQ(reg(m, c.check_reg), c.want);
      // For "A R1,R2" giving >8000, affected is >F800 and flags are L | O = >8800. Starting from
      // 0, st must be >8800; starting from >FFFF it must be >07FF | >8800 = >8FFF, with the low
      // eleven bits untouched.
      EXPECT_EQ(m.cpu.st, static_cast<uint16_t>((st0 & ~c.affected) | c.flags))
          << std::hex << "st " << m.cpu.st;
    }
  }
}

// S computes R2 - R1 and sets C when there is no borrow: 5 - 5 sets it, 0 - 1 does not. O means
// the signed result does not fit: >7FFF - >FFFF is 32767 + 1, which gives >8000. C takes R1 as the
// left side, so >0001 against >FFFF is lower unsigned but greater signed, and A stands alone.
TEST(CpuConformanceStatus, TwoOperandWords) {
  const status_case cases[] = {
      {"A R1,R2", 0, 0x0001, 0x7FFF, 0, 2, 0x8000, ARITH, L | O},
      {"A R1,R2", 0, 0x0001, 0xFFFF, 0, 2, 0x0000, ARITH, E | C},
      {"A R1,R2", 0, 0x8000, 0x8000, 0, 2, 0x0000, ARITH, E | C | O},
      {"A R1,R2", 0, 0x1234, 0x1111, 0, 2, 0x2345, ARITH, L | A},
      {"S R1,R2", 0, 0x0005, 0x0005, 0, 2, 0x0000, ARITH, E | C},
      {"S R1,R2", 0, 0x0001, 0x0000, 0, 2, 0xFFFF, ARITH, L},
      {"S R1,R2", 0, 0x0001, 0x8000, 0, 2, 0x7FFF, ARITH, L | A | C | O},
      {"S R1,R2", 0, 0x0000, 0x1234, 0, 2, 0x1234, ARITH, L | A | C},
      {"S R1,R2", 0, 0xFFFF, 0x7FFF, 0, 2, 0x8000, ARITH, L | O},
      {"C R1,R2", 0, 0x0001, 0xFFFF, 0, 2, 0xFFFF, ZC, A},
      {"C R1,R2", 0, 0xFFFF, 0x0001, 0, 2, 0x0001, ZC, L},
      {"C R1,R2", 0, 0x0005, 0x0005, 0, 2, 0x0005, ZC, E},
      {"C R1,R2", 0, 0x8000, 0x7FFF, 0, 2, 0x7FFF, ZC, L},
      {"C R1,R2", 0, 0x7FFF, 0x8000, 0, 2, 0x8000, ZC, A},
      {"SOC R1,R2", 0, 0x00F0, 0x0F00, 0, 2, 0x0FF0, ZC, L | A},
      {"SOC R1,R2", 0, 0x0000, 0x0000, 0, 2, 0x0000, ZC, E},
      {"SZC R1,R2", 0, 0x00FF, 0xFFFF, 0, 2, 0xFF00, ZC, L},
      {"SZC R1,R2", 0, 0xFFFF, 0x1234, 0, 2, 0x0000, ZC, E},
      {"MOV R1,R2", 0, 0x0000, 0x5555, 0, 2, 0x0000, ZC, E},
      {"MOV R1,R2", 0, 0x8000, 0x5555, 0, 2, 0x8000, ZC, L},
      {"MOV R1,R2", 0, 0x0001, 0x5555, 0, 2, 0x0001, ZC, L | A},
  };
  run_status_cases(cases, std::size(cases));
}

// Flags come from the high byte alone. In the first row >01 + >7F = >80: two positive bytes give a
// negative one, so O is set, and its single 1 bit is an odd count, so P is set. In the SOCB row
// with >00FF the register is not zero, yet E is expected because its high byte is.
TEST(CpuConformanceStatus, TwoOperandBytesWorkOnHighBytesWithParity) {
  const status_case cases[] = {
      // The low byte of the destination register stays.
      {"AB R1,R2", 0, 0x0155, 0x7F22, 0, 2, 0x8022, ARITH | P, L | O | P},
      {"AB R1,R2", 0, 0xFF00, 0x0133, 0, 2, 0x0033, ARITH | P, E | C},
      {"AB R1,R2", 0, 0x0300, 0x0400, 0, 2, 0x0700, ARITH | P, L | A | P},
      {"AB R1,R2", 0, 0x8000, 0x8000, 0, 2, 0x0000, ARITH | P, E | C | O},
      {"SB R1,R2", 0, 0x0100, 0x0000, 0, 2, 0xFF00, ARITH | P, L},
      {"SB R1,R2", 0, 0x0100, 0x8011, 0, 2, 0x7F11, ARITH | P, L | A | C | O | P},
      {"SB R1,R2", 0, 0x4200, 0x4200, 0, 2, 0x0000, ARITH | P, E | C},
      // CB: parity of the source byte.
      {"CB R1,R2", 0, 0x8000, 0x7F00, 0, 2, 0x7F00, ZC | P, L | P},
      {"CB R1,R2", 0, 0x0300, 0x0355, 0, 2, 0x0355, ZC | P, E},
      {"CB R1,R2", 0, 0x7F00, 0x8000, 0, 2, 0x8000, ZC | P, A | P},
      {"CB R1,R2", 0, 0x0100, 0xFF00, 0, 2, 0xFF00, ZC | P, A | P},
      {"MOVB R1,R2", 0, 0x80FF, 0x1234, 0, 2, 0x8034, ZC | P, L | P},
      {"MOVB R1,R2", 0, 0x00FF, 0x1234, 0, 2, 0x0034, ZC | P, E},
      {"MOVB R1,R2", 0, 0x0300, 0x1234, 0, 2, 0x0334, ZC | P, L | A},
      {"SOCB R1,R2", 0, 0x0100, 0x0200, 0, 2, 0x0300, ZC | P, L | A},
      {"SOCB R1,R2", 0, 0x0000, 0x00FF, 0, 2, 0x00FF, ZC | P, E},
      {"SZCB R1,R2", 0, 0x0F00, 0xFF00, 0, 2, 0xF000, ZC | P, L},
      {"SZCB R1,R2", 0, 0x0E00, 0x0F12, 0, 2, 0x0112, ZC | P, L | A | P},
  };
  run_status_cases(cases, std::size(cases));
}

// COC sets E when each 1 bit of R1 is also 1 in R2, CZC when each is 0 there, so a zero source
// always satisfies COC. The DIV rows by >FFFF reach the largest quotient that fits: >FFFEFFFF =
// >FFFF * >FFFF + >FFFE. With the divisor no larger than the high word, the quotient would need
// more than 16 bits.
TEST(CpuConformanceStatus, RegisterOperandInstructions) {
  const status_case cases[] = {
      {"COC R1,R2", 0, 0x0F00, 0xFF00, 0, 2, 0xFF00, E, E},
      {"COC R1,R2", 0, 0x0F01, 0xFF00, 0, 2, 0xFF00, E, 0},
      {"COC R1,R2", 0, 0x0000, 0x0000, 0, 2, 0x0000, E, E},
      {"CZC R1,R2", 0, 0x00F0, 0xFF00, 0, 2, 0xFF00, E, E},
      {"CZC R1,R2", 0, 0x01F0, 0xFF00, 0, 2, 0xFF00, E, 0},
      {"XOR R1,R2", 0, 0xFF00, 0x0F0F, 0, 2, 0xF00F, ZC, L},
      {"XOR R1,R2", 0, 0x1234, 0x1234, 0, 2, 0x0000, ZC, E},
      {"XOR R1,R2", 0, 0x0001, 0x0100, 0, 2, 0x0101, ZC, L | A},
      // MPY and DIV: R2 high word, R3 low word; MPY changes no status bit.
      {"MPY R1,R2", 0, 0xFFFF, 0xFFFF, 0x1111, 2, 0xFFFE, 0, 0},
      {"MPY R1,R2", 0, 0xFFFF, 0xFFFF, 0x1111, 3, 0x0001, 0, 0},
      {"MPY R1,R2", 0, 0x0000, 0x1234, 0x1111, 3, 0x0000, 0, 0},
      {"DIV R1,R2", 0, 0x0002, 0x0001, 0x0000, 2, 0x8000, O, 0},
      {"DIV R1,R2", 0, 0x0002, 0x0001, 0x0000, 3, 0x0000, O, 0},
      {"DIV R1,R2", 0, 0x0002, 0x0000, 0x0007, 2, 0x0003, O, 0},
      {"DIV R1,R2", 0, 0x0002, 0x0000, 0x0007, 3, 0x0001, O, 0},
      {"DIV R1,R2", 0, 0xFFFF, 0xFFFE, 0xFFFF, 2, 0xFFFF, O, 0},
      {"DIV R1,R2", 0, 0xFFFF, 0xFFFE, 0xFFFF, 3, 0xFFFE, O, 0},
      // Overflow: a divisor equal to or below the high word, or 0; both words stay.
      {"DIV R1,R2", 0, 0x0001, 0x0001, 0x5678, 2, 0x0001, O, O},
      {"DIV R1,R2", 0, 0x0001, 0x0001, 0x5678, 3, 0x5678, O, O},
      {"DIV R1,R2", 0, 0x0000, 0x0000, 0x5678, 3, 0x5678, O, O},
      {"DIV R1,R2", 0, 0x1000, 0x2000, 0x5678, 2, 0x2000, O, O},
  };
  run_status_cases(cases, std::size(cases));
}

// DEC and DECT set C as if >FFFF or >FFFE were added, so it is clear only when the value wraps
// below zero: DECT of 2 gives 0 with C, DECT of 1 gives >FFFF without. ABS of >FFFF stores 1 but
// expects L without A, since the operand was negative.
TEST(CpuConformanceStatus, SingleOperandInstructions) {
  const status_case cases[] = {
      {"INC R1", 0, 0xFFFF, 0, 0, 1, 0x0000, ARITH, E | C},
      {"INC R1", 0, 0x7FFF, 0, 0, 1, 0x8000, ARITH, L | O},
      {"INC R1", 0, 0x0001, 0, 0, 1, 0x0002, ARITH, L | A},
      {"INCT R1", 0, 0xFFFF, 0, 0, 1, 0x0001, ARITH, L | A | C},
      {"INCT R1", 0, 0xFFFE, 0, 0, 1, 0x0000, ARITH, E | C},
      {"INCT R1", 0, 0x7FFE, 0, 0, 1, 0x8000, ARITH, L | O},
      {"INCT R1", 0, 0x7FFF, 0, 0, 1, 0x8001, ARITH, L | O},
      {"DEC R1", 0, 0x0000, 0, 0, 1, 0xFFFF, ARITH, L},
      {"DEC R1", 0, 0x8000, 0, 0, 1, 0x7FFF, ARITH, L | A | C | O},
      {"DEC R1", 0, 0x0001, 0, 0, 1, 0x0000, ARITH, E | C},
      {"DECT R1", 0, 0x8001, 0, 0, 1, 0x7FFF, ARITH, L | A | C | O},
      {"DECT R1", 0, 0x8000, 0, 0, 1, 0x7FFE, ARITH, L | A | C | O},
      {"DECT R1", 0, 0x0005, 0, 0, 1, 0x0003, ARITH, L | A | C},
      {"DECT R1", 0, 0x0001, 0, 0, 1, 0xFFFF, ARITH, L},
      {"DECT R1", 0, 0x0000, 0, 0, 1, 0xFFFE, ARITH, L},
      {"DECT R1", 0, 0x0002, 0, 0, 1, 0x0000, ARITH, E | C},
      // NEG and ABS keep C; ABS describes the operand before the operation.
      {"NEG R1", 0, 0x8000, 0, 0, 1, 0x8000, ZC | O, L | O},
      {"NEG R1", 0, 0x0000, 0, 0, 1, 0x0000, ZC | O, E},
      {"NEG R1", 0, 0x0001, 0, 0, 1, 0xFFFF, ZC | O, L},
      {"NEG R1", 0, 0xFFFF, 0, 0, 1, 0x0001, ZC | O, L | A},
      {"ABS R1", 0, 0xFFFF, 0, 0, 1, 0x0001, ZC | O, L},
      {"ABS R1", 0, 0x0005, 0, 0, 1, 0x0005, ZC | O, L | A},
      {"ABS R1", 0, 0x8000, 0, 0, 1, 0x8000, ZC | O, L | O},
      {"ABS R1", 0, 0x0000, 0, 0, 1, 0x0000, ZC | O, E},
      {"INV R1", 0, 0xFFFF, 0, 0, 1, 0x0000, ZC, E},
      {"INV R1", 0, 0x00FF, 0, 0, 1, 0xFF00, ZC, L},
      {"INV R1", 0, 0x8000, 0, 0, 1, 0x7FFF, ZC, L | A},
      {"SWPB R1", 0, 0x12AB, 0, 0, 1, 0xAB12, 0, 0},
      {"CLR R1", 0, 0x12AB, 0, 0, 1, 0x0000, 0, 0},
      {"SETO R1", 0, 0x12AB, 0, 0, 1, 0xFFFF, 0, 0},
  };
  run_status_cases(cases, std::size(cases));
}

// CI leaves its register alone, so `want` repeats the start value there. With >8000 against 0 the
// register is higher unsigned but lower signed, hence L without A.
TEST(CpuConformanceStatus, ImmediateInstructions) {
  const status_case cases[] = {
      {"LI R1,0", 0, 0x1234, 0, 0, 1, 0x0000, ZC, E},
      {"LI R1,>8000", 0, 0x1234, 0, 0, 1, 0x8000, ZC, L},
      {"AI R1,1", 0, 0x7FFF, 0, 0, 1, 0x8000, ARITH, L | O},
      {"AI R1,>FFFF", 0, 0x0001, 0, 0, 1, 0x0000, ARITH, E | C},
      {"AI R1,>8000", 0, 0x8000, 0, 0, 1, 0x0000, ARITH, E | C | O},
      {"ANDI R1,>0F0F", 0, 0xFFFF, 0, 0, 1, 0x0F0F, ZC, L | A},
      {"ANDI R1,>0F0F", 0, 0xF0F0, 0, 0, 1, 0x0000, ZC, E},
      {"ORI R1,>8000", 0, 0x0000, 0, 0, 1, 0x8000, ZC, L},
      // CI compares the register with the immediate.
      {"CI R1,0", 0, 0x8000, 0, 0, 1, 0x8000, ZC, L},
      {"CI R1,>8000", 0, 0x0000, 0, 0, 1, 0x0000, ZC, A},
      {"CI R1,5", 0, 0x0005, 0, 0, 1, 0x0005, ZC, E},
      {"CI R1,>FFFF", 0, 0x0001, 0, 0, 1, 0x0001, ZC, A},
  };
  run_status_cases(cases, std::size(cases));
}

// C holds the last bit shifted out: SRA of >7FF8 by 4 drops 0, 0, 0 and then 1, so C is set. A
// count field of 0 takes the count from R0. In the last row R0 is both count and operand, so the
// count 4 must be read before the rotated >4000 is written back.
TEST(CpuConformanceStatus, ShiftsWithCountsFromTheWordAndFromR0) {
  const status_case cases[] = {
      {"SRA R1,1", 0, 0x8001, 0, 0, 1, 0xC000, ZC | C, L | C},
      {"SRA R1,4", 0, 0x7FF8, 0, 0, 1, 0x07FF, ZC | C, L | A | C},
      {"SRA R1,0", 0, 0x8000, 0, 0, 1, 0xFFFF, ZC | C, L | C},  // R0 = 0: 16 places
      {"SRA R1,0", 0x0010, 0x7FFF, 0, 0, 1, 0x0000, ZC | C, E},
      {"SRL R1,0", 0x0010, 0x8000, 0, 0, 1, 0x0000, ZC | C, E | C},
      {"SRL R1,0", 0x0013, 0x0008, 0, 0, 1, 0x0001, ZC | C, L | A},    // low 4 bits of R0: 3
      {"SRL R1,0", 0xFFF2, 0x0003, 0, 0, 1, 0x0000, ZC | C, E | C},    // 2
      {"SRL R1,15", 0, 0x8000, 0, 0, 1, 0x0001, ZC | C, L | A},
      {"SLA R1,1", 0, 0x4000, 0, 0, 1, 0x8000, ZC | C | O, L | O},
      {"SLA R1,2", 0, 0x4000, 0, 0, 1, 0x0000, ZC | C | O, E | C},
      {"SLA R1,2", 0, 0xC000, 0, 0, 1, 0x0000, ZC | C | O, E | C | O},
      // The sign changes and changes back: no overflow.
      {"SLA R1,2", 0, 0xA000, 0, 0, 1, 0x8000, ZC | C | O, L},
      {"SLA R1,0", 0, 0x0003, 0, 0, 1, 0x0000, ZC | C | O, E | C},  // 16 places
      {"SLA R1,0", 0x0001, 0x0001, 0, 0, 1, 0x0002, ZC | C | O, L | A},
      {"SRC R1,1", 0, 0x0001, 0, 0, 1, 0x8000, ZC | C, L | C},
      {"SRC R1,4", 0, 0x1234, 0, 0, 1, 0x4123, ZC | C, L | A},
      {"SRC R1,0", 0, 0x8001, 0, 0, 1, 0x8001, ZC | C, L | C},  // 16 places
      {"SRC R1,0", 0, 0x1234, 0, 0, 1, 0x1234, ZC | C, L | A},
      {"SRC R1,0", 0x0008, 0x00F0, 0, 0, 1, 0xF000, ZC | C, L | C},
      {"SRC R0,0", 0x0004, 0, 0, 0, 0, 0x4000, ZC | C, L | A},  // R0 counts itself
  };
  run_status_cases(cases, std::size(cases));
}

// Up to 8 bits the operand is the high byte of R1 and P is affected; from 9 bits on it is the
// whole word. In the 4-bit row the byte is >70, whose four transferred low bits are all 0, yet L,
// A and P are expected from the full byte.
TEST(CpuConformanceStatus, CruTransfersCompareTheWholeValue) {
  const status_case cases[] = {
      // R12 = 0; CRU output bits accept anything.
      {"LDCR R1,8", 0, 0x8012, 0, 0, 1, 0x8012, ZC | P, L | P},
      {"LDCR R1,8", 0, 0x0012, 0, 0, 1, 0x0012, ZC | P, E},
      {"LDCR R1,4", 0, 0x7000, 0, 0, 1, 0x7000, ZC | P, L | A | P},  // bits beyond 4 count
      {"LDCR R1,12", 0, 0x8000, 0, 0, 1, 0x8000, ZC, L},             // word: OP stays
      {"LDCR R1,16", 0, 0x0001, 0, 0, 1, 0x0001, ZC, L | A},
  };
  run_status_cases(cases, std::size(cases));
}

// STCR reads CRU input bits: with keyboard column 0 selected and no key down, bit 2 reads 0
// and every other bit below 11 and above reads 1.
TEST(CpuConformanceStatus, StcrStoresAndComparesTheBitsRead) {
  const struct {
    const char* code;
    // R12 holds twice the number of the first CRU bit, so 2 starts at bit 1 and >200 at bit >100.
    // The first bit read becomes the lowest bit of the value: 1, 0, 1, 1 gives >D, stored in the
    // high byte as >0D.
    uint16_t r12, r1, want;
    uint16_t affected, flags;
  } cases[] = {
      {"STCR R1,4", 2, 0x0055, 0x0D55, ZC | P, L | A | P},  // 1, 0, 1, 1 from bit 1
      {"STCR R1,8", 0, 0x1234, 0xFB34, ZC | P, L | P},      // only the high byte changes
      {"STCR R1,1", 4, 0x1234, 0x0034, ZC | P, E},          // bit 2 alone
      {"STCR R1,16", 0x200, 0x1234, 0xFFFF, ZC, L},          // 16 ones: OP stays
      {"STCR R1,9", 0, 0x1234, 0x01FB, ZC, L | A},
  };
  for (const auto& c : cases) {
    for (uint16_t st0 : {uint16_t{0x0000}, uint16_t{0xFFFF}}) {
      SCOPED_TRACE(c.code);
      load(std::string("       AORG >A000\nSTART ") + c.code + "\n");
      // Output bits 18 to 20 select the keyboard column. They are cleared after the load in each
      // run, because the expected values assume column 0.
      m.cru.cru_bits[18] = m.cru.cru_bits[19] = m.cru.cru_bits[20] = 0;
      set_reg(m, 12, c.r12);
      set_reg(m, 1, c.r1);
      m.cpu.st = st0;
      // Exactly one instruction is executed, so this program needs no stop label.
      steps(1);
      EXPECT_EQ(reg(m, 1), c.want);
      EXPECT_EQ(m.cpu.st, static_cast<uint16_t>((st0 & ~c.affected) | c.flags)) << std::hex << m.cpu.st;
    }
  }
}

// Every jump against every combination of the six condition bits.
TEST(CpuConformanceStatus, JumpConditionsOverAllFlagCombinations) {
  const struct {
    // The low byte is 0 here; the loop below fills in the displacement.
    uint16_t word;
    // The arguments follow the bit order of st from the top, L to P. The lambdas capture nothing,
    // which lets them convert to this plain function pointer.
    bool (*taken)(bool l, bool a, bool e, bool c, bool o, bool p);
  } jumps[] = {
      {0x1000, [](bool, bool, bool, bool, bool, bool) { return true; }},
      {0x1100, [](bool, bool a, bool e, bool, bool, bool) { return !a && !e; }},
      {0x1200, [](bool l, bool, bool e, bool, bool, bool) { return !l || e; }},
      {0x1300, [](bool, bool, bool e, bool, bool, bool) { return e; }},
      {0x1400, [](bool l, bool, bool e, bool, bool, bool) { return l || e; }},
      {0x1500, [](bool, bool a, bool, bool, bool, bool) { return a; }},
      {0x1600, [](bool, bool, bool e, bool, bool, bool) { return !e; }},
      {0x1700, [](bool, bool, bool, bool c, bool, bool) { return !c; }},
      {0x1800, [](bool, bool, bool, bool c, bool, bool) { return c; }},
      {0x1900, [](bool, bool, bool, bool, bool o, bool) { return !o; }},
      {0x1A00, [](bool l, bool, bool e, bool, bool, bool) { return !l && !e; }},
      {0x1B00, [](bool l, bool, bool e, bool, bool, bool) { return l && !e; }},
      {0x1C00, [](bool, bool, bool, bool, bool, bool p) { return p; }},
  };
  for (const auto& j : jumps) {
    for (unsigned bits = 0; bits < 64; bits++) {
      // The shift puts bit 0 of the counter on P (>0400) and bit 5 on L (>8000), so 64 values
      // cover the six flags without touching the bits below them.
      uint16_t s = static_cast<uint16_t>((bits << 10) | 0x0205);  // plus X and a mask
      // The displacement counts words from the one after the jump: >10 words are >20 bytes, so a
      // taken jump ends at CODE + >22 and an untaken one at CODE + 2.
      start({static_cast<uint16_t>(j.word | 0x10)});
      m.cpu.st = s;
      steps(1);
      bool want = j.taken(s & L, s & A, s & E, s & C, s & O, s & P);
      EXPECT_EQ(m.cpu.pc, want ? CODE + 2 + 0x20 : CODE + 2) << std::hex << j.word << " st " << s;
      EXPECT_EQ(m.cpu.st, s);
    }
  }
}

// The low byte is a signed word count added to the address after the jump. >FF is -1, so from
// >A100 the target is >A102 - 2 = >A100; >7F gives >A102 + >FE = >A200. The last row goes below
// zero: >0004 - >0100 wraps to >FF04.
TEST(CpuConformanceStatus, JumpDisplacementsAndWrap) {
  const struct {
    uint16_t at, word, want_pc;
  } cases[] = {
      {0xA100, 0x10FF, 0xA100},  // onto itself
      {0xA100, 0x1380, 0xA002},  // -128 words from the next word
      {0xA100, 0x137F, 0xA200},
      {0xFFFE, 0x1001, 0x0002},  // pc wraps
      {0x0002, 0x1080, 0xFF04},
  };
  for (const auto& c : cases) {
    start({c.word}, c.at);
    // The >13xx words jump only when E is set; the >10xx words jump regardless of st.
    m.cpu.st = E;
    steps(1);
    EXPECT_EQ(m.cpu.pc, c.want_pc) << std::hex << c.word << " at " << c.at;
  }
}

}  // namespace
