// X and its nested step, the context switches, the workspace and status instructions, the
// instructions that stop the system, the CB frame-counter rule and the decode table's ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.h"
#include "cpu_rig.h"
#include "host/debug_keys.h"
#include "host/log.h"

using namespace rig;

namespace {

TEST(CpuConformanceControl, XRunsItsTargetWithThePcAfterItself) {
  const struct {
    const char* what;
    const char* source;
    uint16_t r5;
    uint16_t want_pc, want_r0, want_r1, want_r11;
  } cases[] = {
      {"INC R0", "START X R5\n", 0x0580, 0xA002, 1, 0, 0},
      // The target's immediate is the word after the X.
      {"LI R1", "START X R5\n DATA >1234\n", 0x0201, 0xA004, 0, 0x1234, 0},
      // After X's own extension word.
      {"symbolic X, LI R1", "START X @>B000\n DATA >5678\n", 0, 0xA006, 0, 0x5678, 0},
      // A jump is relative to the pc after the X.
      {"JMP +2", "START X R5\n", 0x1002, 0xA006, 0, 0, 0},
      // BL's symbolic address follows the X; R11 gets the word after it.
      {"BL @>B100", "START X R5\n DATA >B100\n", 0x06A0, 0xB100, 0, 0, 0xA004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(std::string("       AORG >A000\n") + c.source);
    set_reg(m, 5, c.r5);
    put_word(0xB000, 0x0201);  // LI R1
    steps(1);
    EXPECT_EQ(m.cpu.pc, c.want_pc);
    EXPECT_EQ(reg(m, 0), c.want_r0);
    EXPECT_EQ(reg(m, 1), c.want_r1);
    EXPECT_EQ(reg(m, 11), c.want_r11);
    EXPECT_EQ(m.cpu.x_active, 0);
    EXPECT_EQ(m.pacing.frame_instr, 2);  // the X and its target
  }
}

TEST(CpuConformanceControl, XTargetRunsWhateverTheBudgetSays) {
  // The X is the last instruction of the budget: its target still runs, nothing after it.
  load("       AORG >A000\nSTART X R5\n INC R1\n");
  set_reg(m, 5, 0x0580);
  m.config.ipf = 2;
  steps(1);
  EXPECT_EQ(reg(m, 0), 1);
  steps(3);
  EXPECT_EQ(reg(m, 1), 0);
  EXPECT_EQ(m.cpu.pc, 0xA002);

  // Paused, F2 lets one instruction through: an X with its target.
  load("       AORG >A000\nSTART X R5\n INC R1\n");
  set_reg(m, 5, 0x0580);
  m.config.ipf = 0;
  host_key(m, 0x71, 1);
  steps(3);
  EXPECT_EQ(reg(m, 0), 1);
  EXPECT_EQ(reg(m, 1), 0);

  // An X at >FFFE: its target's step sees pc 0, the stop address, pauses, and still runs it.
  start({0x0485}, 0xFFFE);  // X R5
  set_reg(m, 5, 0x0580);
  steps(1);
  EXPECT_EQ(reg(m, 0), 1);
  EXPECT_EQ(m.config.ipf, 0);
  EXPECT_EQ(m.cpu.pc, 0x0000);
}

// The target's step makes the step's usual checks at the pc after the X: an X just before a
// disk controller entry point runs the trap there, which returns through R11, and the target
// is not executed.
TEST(CpuConformanceControl, XTargetStepRunsTheTrapsAtItsPc) {
  start({0x0485}, 0x480E);  // X R5, then the power-up entry point at >4810
  set_reg(m, 5, 0x0580);       // INC R0
  set_reg(m, 11, 0xA000);
  steps(1);
  EXPECT_EQ(reg(m, 0), 0);
  EXPECT_EQ(m.cpu.pc, 0xA000);
  EXPECT_EQ(m.cpu.x_active, 0);
  EXPECT_EQ(m.pacing.frame_instr, 1);  // the X only
}

TEST(CpuConformanceControl, RecursiveXStopsBeforeTheInnerTarget) {
  const char* sources[] = {
      "START X R5\n",      // X R6 in R5
      "START X @>B000\n",  // X R6 at >B000
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    load(std::string("       AORG >A000\n") + source);
    set_reg(m, 5, 0x0486);  // X R6
    put_word(0xB000, 0x0486);
    set_reg(m, 6, 0x0580);  // INC R0
    EXPECT_EQ(expect_fatal([] { steps(1); }), "Recursive X instruction!!!!!");
    EXPECT_EQ(reg(m, 0), 0);
  }
}

TEST(CpuConformanceControl, InstructionsThatStopTheSystem) {
  const struct {
    uint16_t word;
    const char* message;
  } cases[] = {
      {0x0340, "IDLE instruction encountered!"},
      {0x035F, "IDLE instruction encountered!"},
      {0x0360, "ReSET instruction encountered!"},
      {0x037F, "ReSET instruction encountered!"},
      {0x03A0, "ClocK ON instruction encountered!"},
      {0x03BF, "ClocK ON instruction encountered!"},
      {0x03C0, "ClocK OFf instruction encountered!"},
      {0x03DF, "ClocK OFf instruction encountered!"},
      {0x03E0, "Load or REstart eXecution instruction encountered!"},
      {0x03FF, "Load or REstart eXecution instruction encountered!"},
      {0x0000, "Illegal opcode!"},
      {0x01FF, "Illegal opcode!"},
      {0x0320, "Illegal opcode!"},
      {0x033F, "Illegal opcode!"},
      {0x0780, "Illegal opcode!"},
      {0x07C0, "Illegal opcode!"},
      {0x07FF, "Illegal opcode!"},
      {0x0C00, "Illegal opcode!"},
      {0x0FFF, "Illegal opcode!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Also as the target of an X: the same stop.
    for (bool through_x : {false, true}) {
      start(through_x ? std::vector<uint16_t>{0x0485, 0x0580} : std::vector<uint16_t>{c.word, 0x0580});
      set_reg(m, 5, c.word);
      uint16_t st_before = m.cpu.st = 0x1234;
      EXPECT_EQ(expect_fatal([] { steps(2); }), c.message) << std::hex << c.word;
      EXPECT_EQ(reg(m, 0), 0);  // nothing after it ran
      EXPECT_EQ(m.cpu.st, st_before);
    }
  }
}

TEST(CpuConformanceControl, BlwpAndRtwpRoundTrip) {
  load("       AORG >A000\nSTART BLWP @>B000\n INC R0\n");
  put_words(0xB000, {0x83C0, 0x0900});
  put_word(0x0900, 0x0380);  // RTWP
  m.cpu.st = 0x1203;
  steps(1);
  EXPECT_EQ(m.cpu.wp, 0x83C0);
  EXPECT_EQ(m.cpu.pc, 0x0900);
  EXPECT_EQ(get_word(0x83DA), WS);
  EXPECT_EQ(get_word(0x83DC), 0xA004);
  EXPECT_EQ(get_word(0x83DE), 0x1203);
  EXPECT_EQ(m.cpu.st, 0x1203);  // BLWP keeps st, X included
  steps(1);
  EXPECT_EQ(m.cpu.wp, WS);
  EXPECT_EQ(m.cpu.pc, 0xA004);
  EXPECT_EQ(m.cpu.st, 0x1003);  // X cleared on return
  // 0x0390 is RTWP as well, and the vector word at an odd operand address is the even one.
  load("       AORG >A000\nSTART BLWP @>B001\n");
  put_words(0xB000, {0x83C0, 0x0900});
  put_word(0x0900, 0x0390);
  steps(2);
  EXPECT_EQ(m.cpu.wp, WS);
  EXPECT_EQ(m.cpu.pc, 0xA004);
}

TEST(CpuConformanceControl, XopSavesStWithXAndLogs) {
  const struct {
    const char* code;
    int n;
    uint16_t r1, want_r11;
  } cases[] = {
      {"XOP @>B000,1", 1, 0, 0xB000},
      {"XOP R1,15", 15, 0, WS + 2},       // register mode: the register's address
      {"XOP *R1+,2", 2, 0xB010, 0xB010},  // the address before the increment (by 2)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    load(std::string("       AORG >A000\nSTART ") + c.code + "\n");
    set_reg(m, 1, c.r1);
    put_words(static_cast<uint16_t>(0x40 + 4 * c.n), {0x8340, 0xA200});
    m.cpu.st = 0x8005;
    log_history_clear();
    steps(1);
    EXPECT_EQ(m.cpu.wp, 0x8340);
    EXPECT_EQ(m.cpu.pc, 0xA200);
    EXPECT_EQ(m.cpu.st, 0x8205);
    EXPECT_EQ(get_word(0x8340 + 22), c.want_r11);
    EXPECT_EQ(get_word(0x8340 + 26), WS);
    EXPECT_EQ(get_word(0x8340 + 30), 0x8205);
    if (c.r1) {
      EXPECT_EQ(get_word(WS + 2), c.r1 + 2);
    }
    char lines[LOG_LINES][LOG_LINE_BYTES];
    log_history_copy(lines);
    EXPECT_NE(std::string(lines[LOG_LINES - 1]).find("Executing XOP"), std::string::npos);
  }
}

TEST(CpuConformanceControl, WorkspaceAndStatusInstructions) {
  const struct {
    const char* code;
    uint16_t st_before;
    uint16_t want_st, want_wp, want_pc;
    uint16_t check_at, want;
  } cases[] = {
      {"LIMI >FFF3", 0xFFF0, 0xFFF3, WS, 0xA004, 0, 0},
      {"LIMI >0000", 0xFFFF, 0xFFF0, WS, 0xA004, 0, 0},
      {"LIMI >0005", 0x2408, 0x2405, WS, 0xA004, 0, 0},
      {"STST R3", 0xABCD, 0xABCD, WS, 0xA002, WS + 6, 0xABCD},
      {"STST R3", 0x01F7, 0x01F7, WS, 0xA002, WS + 6, 0x01F7},
      {"STWP R4", 0xFFFF, 0xFFFF, WS, 0xA002, WS + 8, WS},
      {"LWPI >8320", 0xFFFF, 0xFFFF, 0x8320, 0xA004, 0, 0},
      {"LWPI >A001", 0x0000, 0x0000, 0xA001, 0xA004, 0, 0},
      // Bit 4 of the immediate instructions' words is not part of the register number.
      {"DATA >0214,>5555", 0x0000, 0xC000, WS, 0xA004, WS + 8, 0x5555},  // LI R4
      {"DATA >02B3", 0x0000, 0x0000, WS, 0xA002, WS + 6, WS},            // STWP R3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    load(std::string("       AORG >A000\nSTART ") + c.code + "\nSTOP JMP STOP\n");
    m.cpu.st = c.st_before;
    steps(1);
    EXPECT_EQ(m.cpu.st, c.want_st);
    EXPECT_EQ(m.cpu.wp, c.want_wp);
    EXPECT_EQ(m.cpu.pc, c.want_pc);
    if (c.check_at) {
      EXPECT_EQ(get_word(c.check_at), c.want);
    }
  }
}

// CB reports "equal" as well as "greater" when its source is the frame counter at >8379.
TEST(CpuConformanceControl, CbFrameCounterRule) {
  const struct {
    const char* code;
    uint16_t r2;  // index register
    uint8_t source, dest;
    uint16_t want;  // L>, A>, EQ
  } cases[] = {
      {"CB @>8379,R1", 0, 5, 3, 0xE000},
      {"CB @>8300(R2),R1", 0x79, 5, 3, 0xE000},  // the effective address counts
      {"CB @>8379,R1", 0, 3, 5, 0x0000},         // not greater: no rule
      {"CB @>8379,R1", 0, 5, 5, 0x2000},
      {"CB @>8379,R1", 0, 0x85, 3, 0xA000},      // greater unsigned only: L> and EQ
      {"CB @>8079,R1", 0, 5, 3, 0xC000},         // the same byte by another address
      {"CB @>B001,R1", 0, 5, 3, 0xC000},
      {"CB R1,@>8379", 0, 5, 3, 0xC000},         // the destination does not count
      {"CB @>8400(R2),R1", 0xFF79, 5, 3, 0xE000},  // an indexed sum that wraps to >8379
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    load(std::string("       AORG >A000\nSTART ") + c.code + "\n");
    bool reversed = std::string(c.code).rfind("CB R1", 0) == 0;
    m.mem.cpu_mem[0x8079] = reversed ? c.dest : c.source;
    m.mem.cpu_mem[0xB001] = c.source;
    set_reg(m, 1, static_cast<uint16_t>((reversed ? c.source : c.dest) << 8));
    set_reg(m, 2, c.r2);
    m.cpu.st = 0;
    steps(1);
    EXPECT_EQ(m.cpu.st & 0xE000, c.want) << std::hex << m.cpu.st;
  }
}

// An odd pc fetches the word at the even address below it, reads extension words the same
// way and stays odd.
TEST(CpuConformanceControl, OddProgramCounter) {
  start({0x0201, 0x1234, 0x0460, 0xA201}, 0xA100);  // LI R1,>1234; B @>A201
  put_words(0xA200, {0x1001, 0x0000, 0x0582});       // JMP +1; (skipped); INC R2
  m.cpu.pc = 0xA101;
  steps(1);
  EXPECT_EQ(reg(m, 1), 0x1234);
  EXPECT_EQ(m.cpu.pc, 0xA105);
  steps(1);
  EXPECT_EQ(m.cpu.pc, 0xA201);
  steps(2);
  EXPECT_EQ(reg(m, 2), 1);
  EXPECT_EQ(m.cpu.pc, 0xA207);
}

// SBO, SBZ and TB address half of R12 plus the signed displacement, modulo 4096.
TEST(CpuConformanceControl, CruBitInstructionsAddressing) {
  const struct {
    uint16_t r12;
    int displacement;
    uint16_t bit;
  } cases[] = {
      {0x0000, 0, 0x000},  {0x0006, 2, 0x005},  {0x0006, -1, 0x002}, {0x0000, -1, 0xFFF},
      {0x0020, 127, 0x08F}, {0x0020, -128, 0xF90}, {0x1FFE, 1, 0x000}, {0x2004, 0, 0x002},
      {0x0031, 0, 0x018},  // R12's bit 0 is not part of the number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "R12 " << c.r12 << " displacement "
                                    << std::dec << c.displacement);
    for (uint16_t base : {0x1D00, 0x1E00}) {  // SBO, SBZ
      start({jump(base, c.displacement)});
      uint8_t before = base == 0x1D00 ? 0 : 1;
      std::memset(m.cru.cru_bits, before, 4096);
      set_reg(m, 12, c.r12);
      m.cpu.st = 0x1234;
      steps(1);
      for (int b = 0; b < 4096; b++)
        ASSERT_EQ(m.cru.cru_bits[b], b == c.bit ? 1 - before : before) << "bit " << b;
      EXPECT_EQ(m.cpu.st, 0x1234);
    }
    // TB: with keyboard column 0 selected and no key down only bit 2 reads 0 (of these).
    for (uint16_t st0 : {uint16_t{0x0000}, uint16_t{0xFFF0}}) {
      start({jump(0x1F00, c.displacement)});
      m.cru.cru_bits[18] = m.cru.cru_bits[19] = m.cru.cru_bits[20] = 0;
      set_reg(m, 12, c.r12);
      m.cpu.st = st0;
      steps(1);
      bool one = c.bit != 2;
      EXPECT_EQ(m.cpu.st, one ? (st0 | 0x2000) : (st0 & ~0x2000));
    }
  }
}

// An indexed sum past >FFFF wraps in every use of the effective address.
TEST(CpuConformanceControl, WrappedIndexedAddressesInEveryUse) {
  const struct {
    const char* code;
    uint16_t r2, b000;  // index register, the word at >B000
    uint16_t want_pc, check_at, want;
  } cases[] = {
      {"B @>FFF0(R2)", 0x0020, 0, 0x0010, 0, 0},
      {"BL @>FFF0(R2)", 0x0020, 0, 0x0010, WS + 22, 0xA004},
      {"XOP @>FFF0(R2),1", 0x0020, 0, 0xA200, 0x8340 + 22, 0x0010},
      {"BLWP @>FFFC(R2)", 0x0002, 0, 0xA200, 0x8340 + 28, 0xA004},  // vector >FFFE, >0000
      {"MOV @>FFFF(R2),R3", 0xB002, 0xB00B, 0xA004, WS + 6, 0xB00B},  // the word at >B000
      {"MOVB @>FFFF(R2),R3", 0xB002, 0xB00B, 0xA004, WS + 6, 0x0B00},  // the byte at >B001
      {"X @>FFFF(R2)", 0xB002, 0x0580, 0xA004, WS, 0x0001},           // INC R0 at >B000
      {"INC @>FFFF(R2)", 0xB004, 0, 0xA004, 0xB002, 0x0001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    load(std::string("       AORG >A000\nSTART ") + c.code + "\n");
    set_reg(m, 2, c.r2);
    put_words(0x0044, {0x8340, 0xA200});  // XOP 1
    put_word(0xFFFE, 0x8340);
    put_word(0x0000, 0xA200);
    put_words(0xB000, {c.b000, 0x0000});
    steps(1);
    EXPECT_EQ(m.cpu.pc, c.want_pc);
    if (c.check_at) {
      EXPECT_EQ(get_word(c.check_at), c.want);
    }
  }
}

TEST(CpuConformanceControl, DecodeRangesAtEveryBoundary) {
  fresh_machine();
  const struct {
    uint16_t word;
    const char* mnemonic;
  } cases[] = {
      {0x01FF, "ill"},  {0x0200, "li"},    {0x0210, "li"},    {0x021F, "li"},
      {0x0220, "ai"},   {0x0240, "andi"},  {0x0260, "ori"},   {0x0280, "ci"},
      {0x02A0, "stwp"}, {0x02C0, "stst"},  {0x02E0, "lwpi"},  {0x02FF, "lwpi"},
      {0x0300, "limi"}, {0x031F, "limi"},  {0x0320, "ill"},   {0x0340, "idle"},
      {0x0360, "rset"}, {0x0380, "rtwp"},  {0x0390, "rtwp"},  {0x03A0, "ckon"},
      {0x03C0, "ckof"}, {0x03E0, "lrex"},  {0x0400, "blwp"},  {0x0440, "b"},
      {0x0480, "x"},    {0x04C0, "clr"},   {0x0500, "neg"},   {0x0540, "inv"},
      {0x0580, "inc"},  {0x05C0, "inct"},  {0x0600, "dec"},   {0x0640, "dect"},
      {0x0680, "bl"},   {0x06C0, "swpb"},  {0x0700, "seto"},  {0x0740, "abs"},
      {0x077F, "abs"},  {0x0780, "ill"},   {0x0800, "sra"},   {0x0900, "srl"},
      {0x0A00, "sla"},  {0x0B00, "src"},   {0x0BFF, "src"},   {0x0C00, "ill"},
      {0x0FFF, "ill"},  {0x1000, "jmp"},   {0x1100, "jlt"},   {0x1200, "jle"},
      {0x1300, "jeq"},  {0x1400, "jhe"},   {0x1500, "jgt"},   {0x1600, "jne"},
      {0x1700, "jnc"},  {0x1800, "joc"},   {0x1900, "jno"},   {0x1A00, "jl"},
      {0x1B00, "jh"},   {0x1C00, "jop"},   {0x1D00, "sbo"},   {0x1E00, "sbz"},
      {0x1F00, "tb"},   {0x2000, "coc"},   {0x2400, "czc"},   {0x2800, "xor"},
      {0x2C00, "xop"},  {0x3000, "ldcr"},  {0x3400, "stcr"},  {0x3800, "mpy"},
      {0x3C00, "div"},  {0x4000, "szc"},   {0x5000, "szcb"},  {0x6000, "s"},
      {0x7000, "sb"},   {0x8000, "c"},     {0x9000, "cb"},    {0xA000, "a"},
      {0xB000, "ab"},   {0xC000, "mov"},   {0xD000, "movb"},  {0xE000, "soc"},
      {0xF000, "socb"}, {0xFFFF, "socb"},
  };
  for (const auto& c : cases) {
    const char* m = opcode_mnemonic(c.word);
    EXPECT_STREQ(m ? m : "(none)", c.mnemonic) << std::hex << c.word;
  }
  int illegal = 0;
  for (uint32_t w = 0; w < 0x10000; w++) {
    ASSERT_NE(opcode_table[w], nullptr);
    if (opcode_table[w] == &op_ill) illegal++;
  }
  EXPECT_EQ(illegal, 1696);
}

}  // namespace
