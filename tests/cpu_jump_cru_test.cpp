// Jump conditions and displacements, CRU single-bit instructions, LDCR and STCR.
#include <gtest/gtest.h>

#include "core/input.h"
#include "cpu_rig.h"

using namespace rig;

namespace {
constexpr uint16_t L = 0x8000, A = 0x4000, E = 0x2000, C = 0x1000, O = 0x0800, P = 0x0400;

TEST(CpuJumps, ConditionsByStatus) {
  const struct {
    uint16_t base;
    const char* name;
    uint16_t jumps_with[3];
    uint16_t stays_with[3];
  } cases[] = {
      {0x1000, "JMP", {0, L | A | E, C | O | P}, {}},
      {0x1100, "JLT", {0, L, C}, {A, E, A | E}},
      {0x1200, "JLE", {0, E, L | E}, {L, L | A, L | C}},
      {0x1300, "JEQ", {E, E | L, E | C}, {0, L, A}},
      {0x1400, "JHE", {L, E, L | E}, {0, A, C}},
      {0x1500, "JGT", {A, A | L, A | E}, {0, L, E}},
      {0x1600, "JNE", {0, L, A}, {E, E | L, E | C}},
      {0x1700, "JNC", {0, L, O}, {C, C | L, C | E}},
      {0x1800, "JOC", {C, C | L, C | E}, {0, L, O}},
      {0x1900, "JNO", {0, L, C}, {O, O | L, O | C}},
      {0x1A00, "JL", {0, A, C}, {L, E, L | E}},
      {0x1B00, "JH", {L, L | A, L | C}, {0, E, L | E}},
      {0x1C00, "JOP", {P, P | L, P | E}, {0, L, E}},
  };
  for (const auto& c : cases) {
    for (int taken = 0; taken < 2; taken++) {
      for (uint16_t status : taken ? c.jumps_with : c.stays_with) {
        if (!taken && status == 0 && c.base == 0x1000) continue;  // JMP has no stay case
        start({jump(c.base, 3)});
        m.cpu.st = status;
        steps(1);
        EXPECT_EQ(m.cpu.pc, taken ? CODE + 8 : CODE + 2) << c.name << " st " << std::hex << status;
        EXPECT_EQ(m.cpu.st, status);
      }
    }
  }
}

TEST(CpuJumps, DisplacementsAreSignedWordsFromTheNextInstruction) {
  const struct {
    uint16_t at;
    int displacement;
    uint16_t target;
  } cases[] = {
      {0xA100, 0xFF, 0xA100},  // jumps to itself
      {0xA100, 0x80, 0xA100 - 254},
      {0xA100, 0x7F, 0xA100 + 256},
      {0xFFFE, 0x01, 0x0002},  // wraps
  };
  for (auto c : cases) {
    start({jump(0x1000, c.displacement)}, c.at);
    steps(1);
    EXPECT_EQ(m.cpu.pc, c.target) << std::hex << c.at;
  }
}

TEST(CpuJumps, JumpToItselfIsPacedByTheBudget) {
  start({0x10FF});
  m.config.ipf = m.config.max_ipf = 10;
  steps(100);
  EXPECT_EQ(m.cpu.pc, CODE);
  EXPECT_EQ(m.pacing.instr_total, 100);
  EXPECT_EQ(m.pacing.frame_instr, 100);  // counted, but only 9 executed
}

TEST(CpuCru, SingleBitNumbersFromR12AndDisplacement) {
  const struct {
    uint16_t r12;
    int displacement;
    unsigned bit;
  } cases[] = {{0x0006, 8, 11}, {0x0000, 0xFF, 0xFFF}, {0x0024, -3, 0x0F}, {0x2000, 0x10, 0x010}};
  for (auto c : cases) {
    // SBZ then TB: EQ follows the bit just written (an output bit reads back only where the
    // CRU has no input; use bits outside 2-10).
    start({jump(0x1E00, c.displacement), jump(0x1F00, c.displacement), jump(0x1D00, c.displacement),
           jump(0x1F00, c.displacement)});
    set_reg(m, 12, c.r12);
    steps(1);
    EXPECT_EQ(m.cru.cru_bits[c.bit], 0) << std::hex << c.bit;
    steps(3);
    EXPECT_EQ(m.cru.cru_bits[c.bit], 1);
    EXPECT_TRUE(m.cpu.st & E);  // inputs other than 2-10 read 1
  }
  // R12 = 6 and displacement 2 test bit 5: after start the column is 7, joystick 2, whose
  // input 5 is right, active low.
  start({jump(0x1F00, 2), jump(0x1F00, 2)});
  set_reg(m, 12, 6);
  steps(1);
  EXPECT_TRUE(m.cpu.st & E);
  m.input.controller[1] = JOY_RIGHT;
  steps(1);
  EXPECT_FALSE(m.cpu.st & E);
  // TB of the VDP interrupt input (bit 2) clears EQ and touches nothing else.
  start({jump(0x1F00, 2)});
  set_reg(m, 12, 0);
  m.cpu.st = L | E | C | P;
  steps(1);
  EXPECT_EQ(m.cpu.st, L | C | P);
}

TEST(CpuCru, LdcrSendsLowBitFirstWithItsSize) {
  // LDCR R1,8 sends the register's high byte; the base is R12/2 = 0x100.
  start({regop(0x3000, 0, 1, 8)});
  set_reg(m, 1, 0xA5FF);
  set_reg(m, 12, 0x0200);
  steps(1);
  for (int i = 0; i < 8; i++) EXPECT_EQ(m.cru.cru_bits[0x100 + i], (0xA5 >> i) & 1) << i;
  EXPECT_EQ(m.cru.cru_bits[0x108], 1);  // untouched (all bits start at 1)
  EXPECT_EQ(m.cpu.st, L);  // 0xA5 as a byte: negative; four bits set, so even parity
}

TEST(CpuCru, LdcrAndStcrTable) {
  const struct {
    const char* what;
    uint16_t word;
    uint16_t r2_before, r2_after;  // operand register (R2 used by *R2+ forms)
    uint16_t st_after;
  } cases[] = {
      // LDCR *R2+ with 8 bits steps the pointer by 1, with 9 bits by 2.
      {"ldcr 8 *R2+", regop(0x3000, 3, 2, 8), 0xB000, 0xB001, L | A},
      {"ldcr 9 *R2+", regop(0x3000, 3, 2, 9), 0xB000, 0xB002, L | A},
      // 12 bits of a word with bit 15 set: A> clear although bit 15 is not sent.
      {"ldcr 12 sign", regop(0x3000, 1, 2, 12), 0xB010, 0xB010, L},
      // Count 0 means 16.
      {"ldcr 16", regop(0x3000, 1, 2, 0), 0xB010, 0xB010, L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start({c.word});
    put_word(0xB000, 0x1234);
    put_word(0xB010, 0x8FF0);
    set_reg(m, 2, c.r2_before);
    set_reg(m, 12, 0x0400);  // base bit 0x200
    steps(1);
    EXPECT_EQ(reg(m, 2), c.r2_after);
    EXPECT_EQ(m.cpu.st, c.st_after) << std::hex << m.cpu.st;
  }
  // The 16 bits of >8FF0 went out bit 0 first.
  for (int i = 0; i < 16; i++) EXPECT_EQ(m.cru.cru_bits[0x200 + i], (0x8FF0 >> i) & 1) << i;
}

TEST(CpuCru, StcrReadsLowBitFirstAndStoresItsSize) {
  // Bits 0x30-0x33 read 1, 0, 1, 1 (outputs read back as 1 outside inputs 2-10; so use the
  // keyboard: column 0 (bits 18-20 = 0), inputs 3-6 = '=', Space, Enter, (Escape)).
  start({regop(0x3400, 0, 1, 4)});
  m.cru.cru_bits[18] = m.cru.cru_bits[19] = m.cru.cru_bits[20] = 0;
  m.cru.key_down[0x20] = 1;  // Space down: input 4 reads 0
  set_reg(m, 1, 0x5555);
  set_reg(m, 12, 3 * 2);  // base bit 3
  steps(1);
  EXPECT_EQ(reg(m, 1), 0x0D55);  // the byte 0x0D into the high byte only
  EXPECT_EQ(m.cpu.st, L | A | P);
  // 16 bits that all read 1 (bits 0x400-0x40F): >FFFF, L> without A>, OP unchanged.
  start({regop(0x3400, 0, 1, 0)});
  set_reg(m, 12, 0x0800);
  m.cpu.st = 0;
  steps(1);
  EXPECT_EQ(reg(m, 1), 0xFFFF);
  EXPECT_EQ(m.cpu.st, L);
  // STCR *R2+ of 9 bits stores a word and steps by 2; reading R12 again for every bit.
  start({regop(0x3400, 3, 2, 9)});
  set_reg(m, 2, 0xB001);
  set_reg(m, 12, 0x0800);
  steps(1);
  EXPECT_EQ(reg(m, 2), 0xB003);
  EXPECT_EQ(get_word(0xB000), 0x01FF);
}
}  // namespace
