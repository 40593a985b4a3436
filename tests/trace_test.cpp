// The instruction trace: its line format, and that tracing leaves the machine untouched.
#include <gtest/gtest.h>

#include <string>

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
  pc = 0x2100;
  wp = 0x8300;
  st = 0xC00F;
  char line[96];
  format_trace_line(line, 0x2100, 0xC820);
  EXPECT_STREQ(line, "2100  c820 8300 8302  mov  @>8300,@>8302            wp=>8300 st=>c00f");

  // The target of an X is traced at the X's address; its extension words follow the X and
  // a jump counts from there.
  pc = 0x2004;
  format_trace_line(line, 0x2000, 0x0201);
  EXPECT_STREQ(line, "2000  0201 1234       li   R1,>1234                 wp=>8300 st=>c00f");
  format_trace_line(line, 0x2000, 0x10FF);
  EXPECT_STREQ(line, "2000  10ff            jmp  >2002                    wp=>8300 st=>c00f");
}

TEST(Trace, UsesTheFetchedWordAndPeeksAtDevicePorts) {
  fresh_machine();
  // An instruction fetched from a device port: the trace shows the word the processor got
  // and reads its extension word through the peek (0), leaving the VDP and GROM alone.
  grom_addr = 0x4567;
  uint16_t vdp_before = vdp_addr;
  pc = 0x9800;
  char line[96];
  format_trace_line(line, 0x9800, 0x0200);
  EXPECT_STREQ(line, "9800  0200 0000       li   R0,>0000                 wp=>0000 st=>0000");
  EXPECT_EQ(grom_addr, 0x4567);
  EXPECT_EQ(vdp_addr, vdp_before);
}

}  // namespace
