// The reads the debugger expects of an instruction (for read= watches): instruction by
// instruction against a hand-written table, and against what the processor itself reads of
// the GROM data port (each byte read there advances the GROM address).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/machine.h"
#include "debug/instruction_reads.h"
#include "cpu_rig.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {

// "ADDR/SIZE ..." of the reads of the instruction assembled at >A000.
std::string reads_of(const std::string& instruction) {
  fresh_machine();
  asm_output prog = assemble_or_fail("       AORG >A000\n       " + instruction + "\n");
  load_program(prog);
  m.cpu.wp = 0x8300;
  const uint16_t regs[16] = {0x0000, 0xA100, 0xA200, 0x0010, 0x0000, 0x0000, 0, 0,
                             0,      0,      0,      0xA0F0, 0x1100, 0,      0, 0};
  for (unsigned n = 0; n < 16; n++) {
    m.mem.cpu_mem[scratchpad_index(static_cast<uint16_t>(0x8300 + 2 * n))] = static_cast<uint8_t>(regs[n] >> 8);
    m.mem.cpu_mem[scratchpad_index(static_cast<uint16_t>(0x8301 + 2 * n))] = static_cast<uint8_t>(regs[n]);
  }
  instruction_reads r;
  find_instruction_reads(m, peek_cpu_word(m, 0xA000), 0xA002, r);
  std::string text;
  for (int i = 0; i < r.count; i++) {
    char item[16];
    std::snprintf(item, sizeof item, "%s%04X/%d", i ? " " : "", r.address[i], r.size[i]);
    text += item;
  }
  return text;
}

TEST(InstructionReads, OperandsRegistersVectorsButNotTheInstructionsOwnWords) {
  // Registers: wp >8300, R1 >A100, R2 >A200, R3 >0010, R11 >A0F0, R12 >1100, others 0.
  struct read_case {
    const char* instruction;
    const char* reads;
  };
  const read_case cases[] = {
      // Two operands: the source, then the destination unless MOV only writes it.
      {"MOV  @>A050,R1", "A050/2"},
      {"MOV  R1,@>A050", "8302/2"},
      {"A    @>A050,@>A052", "A050/2 A052/2"},
      {"C    *R1,*R2", "8302/2 8304/2 A100/2 A200/2"},
      // The same register auto-incremented twice: the destination is the next word.
      {"A    *R1+,*R1+", "8302/2 8302/2 A100/2 A102/2"},
      {"MOVB *R2+,*R2+", "8304/2 8304/2 A200/1"},
      {"MOVB *R2+,@>10(R3)", "8304/2 8306/2 A200/1"},
      {"CB   R1,@>A051", "8302/1 A051/1"},
      {"SOCB @>A051(R3),R4", "8306/2 A061/1 8308/1"},
      // One operand: the read-modify-write ones read it; CLR, SETO, B and BL do not.
      {"INC  @>A000(R3)", "8306/2 A010/2"},
      {"SWPB R3", "8306/2"},
      {"CLR  @>A050", ""},
      {"SETO *R1", "8302/2"},
      {"B    *R11", "8316/2"},
      {"BL   @>A050", ""},
      {"BLWP @>A020", "A020/2 A022/2"},
      {"X    R1", "8302/2"},
      {"XOP  @>A050,2", "0048/2 004A/2"},
      // A workspace register as the second operand.
      {"COC  @>A050,R2", "A050/2 8304/2"},
      {"MPY  R3,R4", "8306/2 8308/2"},
      {"DIV  R3,R4", "8306/2 8308/2 830A/2"},  // >10 above 0: the low word is read
      {"DIV  R0,R4", "8300/2 8308/2"},         // a divisor of 0 overflows first
      // Immediates, shifts, the CRU, the context return, jumps.
      {"LI   R1,5", ""},
      {"AI   R1,5", "8302/2"},
      {"CI   R3,5", "8306/2"},
      {"STWP R5", ""},
      {"SRA  R1,3", "8302/2"},
      {"SLA  R1,0", "8300/2 8302/2"},  // the count from R0
      {"TB   3", "8318/2"},
      {"LDCR @>A051,8", "A051/1 8318/2"},
      {"LDCR *R1+,16", "8302/2 A100/2 8318/2"},  // 16 bits: a word
      {"STCR *R1,4", "8302/2 8318/2"},
      {"RTWP", "831E/2 831C/2 831A/2"},
      {"JMP  $", ""},
      {"LIMI 2", ""},
  };
  for (const read_case& c : cases) EXPECT_EQ(reads_of(c.instruction), c.reads) << c.instruction;
}

// Byte reads of the GROM data port (>9800 and its mirrors at even word addresses) that the
// debugger expects of the instruction at pc, and those the processor makes when it runs it.
bool data_port(unsigned a) { return a >= 0x9800 && a < 0x9C00 && !(a & 2); }
std::pair<int, int> port_reads(uint16_t wp) {
  m.cpu.wp = wp;
  m.grom.grom_addr = 0x1000;
  m.grom.grom_latch = 0x10;  // reads >10, >00, ...: an indirect register there points at >1000
  instruction_reads r;
  find_instruction_reads(m, peek_cpu_word(m, m.cpu.pc), static_cast<uint16_t>(m.cpu.pc + 2), r);
  int expected = 0;
  for (int i = 0; i < r.count; i++)
    for (int k = 0; k < r.size[i]; k++) expected += data_port(r.address[i] + k);
  rig::steps(1);
  return {expected, m.grom.grom_addr - 0x1000};
}

TEST(InstructionReads, AgreeWithTheProcessorsOwnReadsOfADevicePort) {
  // The operand on the port, or a workspace that puts a register there: R8 with wp >97F0,
  // R12 with >97E8, R15 with >97E2 (RTWP), R0 and R2 with >9800 (a shift count from R0). The
  // registers below >9800 read as 0 (speech); none of these reads the GROM address port.
  const struct {
    const char* code;
    uint16_t wp;
    bool per_bit = false;  // LDCR and STCR read R12 for every bit; the debugger lists it once
  } cases[] = {
      {"A @>9800,R1", 0x8300},    {"A R1,@>9800", 0x8300},    {"MOV R1,@>9800", 0x8300},
      {"MOVB @>9800,R1", 0x8300}, {"CB R1,@>9801", 0x8300},   {"SWPB @>9804", 0x8300},
      {"CLR @>9800", 0x8300},     {"X @>9800", 0x8300},       {"LDCR @>9800,4", 0x8300},
      {"LDCR @>9800,12", 0x8300}, {"STCR @>9800,4", 0x8300},  {"COC @>9800,R1", 0x8300},
      {"B @>9800", 0x8300},       {"XOP @>9800,1", 0x8300},   {"MPY @>9800,R1", 0x8300},
      {"A R8,R1", 0x97F0},        {"A R1,R8", 0x97F0},        {"MOV R1,R8", 0x97F0},
      {"MOVB R8,R1", 0x97F0},     {"MOVB R1,R8", 0x97F0},     {"SB R1,R8", 0x97F0},
      {"INC R8", 0x97F0},         {"SETO R8", 0x97F0},        {"MOV *R8,R1", 0x97F0},
      {"MOV @2(R8),R1", 0x97F0},  {"MOV *R8+,R1", 0x97F0},    {"MOVB *R8+,*R8+", 0x97F0},
      {"AI R8,1", 0x97F0},        {"CI R8,1", 0x97F0},        {"LI R8,1", 0x97F0},
      {"STWP R8", 0x97F0},        {"SRA R8,1", 0x97F0},       {"COC R1,R8", 0x97F0},
      {"XOR R1,R8", 0x97F0},      {"MPY R1,R8", 0x97F0},      {"DIV R1,R8", 0x97F0},
      {"X R8", 0x97F0},           {"B *R8", 0x97F0},          {"BL *R8", 0x97F0},
      {"TB 0", 0x97E8},           {"SBO 1", 0x97E8},          {"LDCR R1,4", 0x97E8, true},
      {"STCR R1,12", 0x97E8, true}, {"RTWP", 0x97E2},         {"SRA R2,0", 0x9800},
      {"SLA R2,3", 0x9800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    rig::load("       AORG >A000\nSTART " + std::string(c.code) + "\n");
    auto [expected, made] = port_reads(c.wp);
    if (c.per_bit)
      EXPECT_TRUE(expected == 2 && made > expected) << expected << " " << made;
    else
      EXPECT_EQ(expected, made);
  }
}

}  // namespace
