// X, branches, context switches (BLWP, RTWP, XOP) and the workspace and status instructions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu_rig.h"
#include "host/log.h"

using namespace rig;

namespace {

TEST(CpuControl, XRunsTheTargetWithPcPastTheX) {
  // X of R5 holding INC R0: R0 goes up and execution continues after the X.
  auto p = load(R"(
       AORG >A000
START  LI   R5,>0580
       X    R5
AFTER  JMP  AFTER
)");
  steps(2);
  EXPECT_EQ(reg(m, 0), 1);
  EXPECT_EQ(m.cpu.pc, label(p, "AFTER"));
  // A target's immediate comes from the word after the X (and after X's own extension word).
  p = load(R"(
       AORG >A000
START  X    @TARGET
       DATA >4321
AFTER  JMP  AFTER
TARGET LI   R3,>9999
)");
  steps(1);
  EXPECT_EQ(reg(m, 3), 0x4321);
  EXPECT_EQ(m.cpu.pc, label(p, "AFTER"));
  // A jump executed by X is relative to the pc after the X.
  p = load(R"(
       AORG >A000
START  X    @TARGET
       NOP
       NOP
AFTER  JMP  AFTER
TARGET JMP  $+6
)");
  steps(1);
  EXPECT_EQ(m.cpu.pc, label(p, "AFTER"));
}

TEST(CpuControl, XCountsItsTargetAsOneMoreInstruction) {
  load(" AORG >A000\nSTART LI R5,>0580\n X R5\n");
  steps(2);
  EXPECT_EQ(m.pacing.frame_instr, 3);  // LI, X and its target
  EXPECT_EQ(m.pacing.instr_total, 3);
  EXPECT_EQ(m.cpu.x_active, 0);
}

TEST(CpuControl, RecursiveXStops) {
  load(" AORG >A000\nSTART LI R5,>0485\n X R5\n");  // X R5 executing X R5
  steps(1);
  EXPECT_EQ(expect_fatal([] { steps(1); }), "Recursive X instruction!!!!!");
}

TEST(CpuControl, BlSavesTheReturnPastExtensionWords) {
  auto p = load(R"(
       AORG >A000
START  BL   @SUB
BACK   JMP  BACK
SUB    B    *R11
)");
  steps(1);
  EXPECT_EQ(reg(m, 11), label(p, "BACK"));
  EXPECT_EQ(m.cpu.pc, label(p, "SUB"));
  steps(1);
  EXPECT_EQ(m.cpu.pc, label(p, "BACK"));
}

TEST(CpuControl, BlwpAndRtwpSwitchContext) {
  auto p = load(R"(
       AORG >A000
START  LI   R0,>83C0
       LI   R1,SUB
       MOV  R0,@VECTOR
       MOV  R1,@VECTOR+2
       LIMI 2
       BLWP @VECTOR
BACK   JMP  BACK
SUB    RTWP
VECTOR DATA 0,0
)");
  steps(5);
  uint16_t st_before = m.cpu.st;
  steps(1);
  EXPECT_EQ(m.cpu.wp, 0x83C0);
  EXPECT_EQ(m.cpu.pc, label(p, "SUB"));
  EXPECT_EQ(get_word(0x83DA), WS);
  EXPECT_EQ(get_word(0x83DC), label(p, "BACK"));
  EXPECT_EQ(get_word(0x83DE), st_before);
  EXPECT_EQ(m.cpu.st, st_before);
  // RTWP restores the old context and clears X.
  put_word(0x83DE, static_cast<uint16_t>(st_before | 0x0200));
  steps(1);
  EXPECT_EQ(m.cpu.wp, WS);
  EXPECT_EQ(m.cpu.pc, label(p, "BACK"));
  EXPECT_EQ(m.cpu.st, st_before);
}

TEST(CpuControl, XopEntersItsVectorWithXSet) {
  auto p = load(R"(
       AORG >A000
START  LIMI 1
       XOP  @>B000,1
BACK   JMP  BACK
SUB    RTWP
)");
  put_word(0x0044, 0x8340);
  put_word(0x0046, label(p, "SUB"));
  log_history_clear();
  steps(2);
  EXPECT_EQ(m.cpu.wp, 0x8340);
  EXPECT_EQ(m.cpu.pc, label(p, "SUB"));
  EXPECT_EQ(get_word(0x8340 + 22), 0xB000);  // the source's effective address
  EXPECT_EQ(get_word(0x8340 + 26), WS);
  EXPECT_EQ(get_word(0x8340 + 28), label(p, "BACK"));
  EXPECT_EQ(get_word(0x8340 + 30), 0x0201);  // X set, mask kept
  EXPECT_EQ(m.cpu.st, 0x0201);
  char lines[LOG_LINES][LOG_LINE_BYTES];
  log_history_copy(lines);
  EXPECT_EQ(std::string(lines[LOG_LINES - 1]).substr(0, 14), "Executing XOP ");
  EXPECT_EQ(std::string(lines[LOG_LINES - 2]).find("Executing XOP"), std::string::npos);
  steps(1);
  EXPECT_EQ(m.cpu.st, 0x0001);  // RTWP clears X
  EXPECT_EQ(m.cpu.wp, WS);
}

TEST(CpuControl, WorkspaceAndStatusInstructions) {
  load(R"(
       AORG >A000
START  LIMI >FFF3
       STST R1
       STWP R2
       LWPI >8320
       STWP R0
)");
  m.cpu.st = 0x81F0;
  steps(3);
  EXPECT_EQ(m.cpu.st, 0x81F3);
  EXPECT_EQ(reg(m, 1), 0x81F3);  // all sixteen bits, the unused ones too
  EXPECT_EQ(reg(m, 2), WS);
  steps(2);
  EXPECT_EQ(m.cpu.wp, 0x8320);
  EXPECT_EQ(reg(m, 0), 0x8320);
}

TEST(CpuControl, ZeroWordStopsWithIllegalOpcodeAfterFallingThrough) {
  load(" AORG >A000\nSTART LI R1,1\n");
  steps(1);
  EXPECT_EQ(expect_fatal([] { steps(1); }), "Illegal opcode!");
}
}  // namespace
