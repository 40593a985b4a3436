// The instruction trace: its line format, and that tracing leaves the machine untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "debug/trace.h"
#include "support/machine_fixture.h"
#include "support/program.h"
#include "video/vdp.h"

namespace {

TEST(Trace, LineShowsAddressWordsDisassemblyAndRegisters) {
  fresh_machine();
  load_program(assemble_or_fail(
      "       AORG >2000\n"
      "       X    @>2100\n"      // the X, with its extension word
      "       DATA >1234\n"       // the target's immediate follows the X
      "       AORG >2100\n"
      "       MOV  @>8300,@>8302\n"));
  m.cpu.pc = 0x2100;
  m.cpu.wp = 0x8300;
  m.cpu.st = 0xC00F;
  char line[TRACE_LINE];
  format_trace_line(m, line, 0x2100, 0xC820);
  EXPECT_STREQ(line, "2100  c820 8300 8302  mov  @>8300,@>8302            wp=>8300 st=>c00f");

  // The target of an X is traced at the X's address; its extension words follow the X and
  // a jump counts from there.
  m.cpu.pc = 0x2004;
  format_trace_line(m, line, 0x2000, 0x0201);
  EXPECT_STREQ(line, "2000  0201 1234       li   R1,>1234                 wp=>8300 st=>c00f");
  format_trace_line(m, line, 0x2000, 0x10FF);
  EXPECT_STREQ(line, "2000  10ff            jmp  >2002                    wp=>8300 st=>c00f");
}

TEST(Trace, UsesTheFetchedWordAndPeeksAtDevicePorts) {
  fresh_machine();
  // An instruction fetched from a device port: the trace shows the word the processor got
  // and reads its extension word through the peek (0), leaving the VDP and GROM alone.
  m.grom.grom_addr = 0x4567;
  uint16_t vdp_before = m.vdp.vdp_addr;
  m.cpu.pc = 0x9800;
  char line[TRACE_LINE];
  format_trace_line(m, line, 0x9800, 0x0200);
  EXPECT_STREQ(line, "9800  0200 0000       li   R0,>0000                 wp=>0000 st=>0000");
  EXPECT_EQ(m.grom.grom_addr, 0x4567);
  EXPECT_EQ(m.vdp.vdp_addr, vdp_before);
}

}  // namespace

namespace {

// Sets VDP and GROM addresses, writes and reads both, executes a word read from the VDP data
// port through X and an instruction fetched from the GROM data port, then loops.
const char* const PORT_PROGRAM =
    "       AORG >0000\n"
    "       DATA >8300,START\n"
    "START  LI   R1,>4000       VDP write address >0000\n"
    "       SWPB R1\n"
    "       MOVB R1,@>8C02\n"
    "       SWPB R1\n"
    "       MOVB R1,@>8C02\n"
    "       LI   R2,>0581\n"
    "       MOVB R2,@>8C00      bytes >05 >81 into VDP memory\n"
    "       SWPB R2\n"
    "       MOVB R2,@>8C00\n"
    "       CLR  R1\n"
    "       MOVB R1,@>8C02      VDP read address >0000\n"
    "       MOVB R1,@>8C02\n"
    "       X    @>8800         runs the word the data port gives\n"
    "       MOVB @>8802,R3      VDP status\n"
    "       MOVB @>9802,R6      a first port read arms the GROM address\n"
    "       LI   R4,>1000\n"
    "       MOVB R4,@>9C02      GROM address >1000\n"
    "       SWPB R4\n"
    "       MOVB R4,@>9C02\n"
    "       BL   @>9800         runs B *R11 from the GROM data port\n"
    "       MOVB @>9800,R5      GROM data\n"
    "       MOVB @>9802,R6      GROM address\n"
    "       MOVB @>8800,R7\n"
    "LOOP   INC  R8\n"
    "       JMP  LOOP\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(Trace, LeavesTheMachineAsARunWithoutIt) {
  asm_output out = assemble_or_fail(PORT_PROGRAM);
  temp_dir dir;
  dir.write("grom.bin", "\x04\x5B");  // B *R11 at GROM >1000
  std::string folder = write_rom_set(dir, out, 0, 0x2000, image_line('G', 0x1000, 2, "grom.bin"));
  std::string plain = (dir / "plain.json").string(), traced = (dir / "traced.json").string();
  auto a = run_zelk4({"--headless", "--steps", "40", "--dump", plain, folder});
  auto b = run_zelk4({"--headless", "--steps", "40", "--dump", traced, "--trace", (dir / "t.txt").string(), folder});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(read_file(plain), read_file(traced));

  // One line per executed instruction, in order; the X's target (the VDP data port gave
  // >0500) is traced at the X's address.
  std::vector<std::string> trace = lines_of(read_file(dir / "t.txt"));
  ASSERT_EQ(trace.size(), 41u);  // 40 steps; the X and its target share one
  EXPECT_EQ(trace[0], "0004  0201 4000       li   R1,>4000                 wp=>8300 st=>0000");
  EXPECT_EQ(trace[2], "000a  d801 8c02       movb R1,@>8c02                wp=>8300 st=>c000");
  EXPECT_EQ(trace[12], "002c  04a0 8800       x    @>8800                   wp=>8300 st=>2000");
  EXPECT_EQ(trace[13], "002c  0500            neg  R0                       wp=>8300 st=>2000");
  EXPECT_EQ(trace[14], "0030  d0e0 8802       movb @>8802,R3                wp=>8300 st=>2000");
  EXPECT_EQ(trace[20], "0046  06a0 9800       bl   @>9800                   wp=>8300 st=>2000");
  EXPECT_EQ(trace[21], "9800  045b            b    *R11                     wp=>8300 st=>2000");
  EXPECT_EQ(trace[25], "0056  0588            inc  R8                       wp=>8300 st=>8000");
  EXPECT_EQ(trace[26], "0058  10fe            jmp  >0056                    wp=>8300 st=>c000");
  EXPECT_EQ(trace[40], "0058  10fe            jmp  >0056                    wp=>8300 st=>c000");
}

}  // namespace
