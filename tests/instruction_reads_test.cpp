// The reads the debugger expects of an instruction (for read= watches), instruction by
// instruction against a hand-written table of what the processor reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/machine.h"
#include "debug/instruction_reads.h"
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

}  // namespace
