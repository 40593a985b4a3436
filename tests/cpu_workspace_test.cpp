// Workspaces at the edges of the memory regions: every register access behaves as the map's
// access at wp + 2n, wherever the workspace lies (folded scratchpad, device ports, the
// cartridge window, protected bytes, the wrap past 0xFFFF, an odd wp).
#include <gtest/gtest.h>

#include "cpu_rig.h"

namespace {

struct workspace_case {
  const char* what;
  uint16_t ws;
  void (*setup)();
  const char* program;
  void (*check)();
};

void nothing() {}

const workspace_case CASES[] = {
    {"a scratchpad workspace crossing a 256-byte stretch folds onto its start", 0x80F0, nothing,
     R"(LI R8,>1234
        MOV R8,R1
        INC R8)",
     [] {
       EXPECT_EQ(m.mem.cpu_mem[0x8000], 0x12);
       EXPECT_EQ(m.mem.cpu_mem[0x8001], 0x35);
       EXPECT_EQ(rig::get_word(0x80F2), 0x1234);
     }},
    {"registers on the sound port write the sound chip and read 0", 0x83F0, nothing,
     R"(LI R0,>5555
        MOV R8,R0
        LI R1,>9FBF
        MOV R1,R9)",
     [] {
       EXPECT_EQ(rig::get_word(0x83F0), 0x0000);
       EXPECT_EQ(rig::get_word(0x83F2), 0x9FBF);
     }},
    {"registers in the cartridge window read the selected bank", 0x5FF0,
     [] {
       m.mem.bank2_loaded = 1;
       m.mem.bank2_selected = 1;
       m.mem.cart_bank2[0] = 0xBE;
       m.mem.cart_bank2[1] = 0xEF;
     },
     R"(MOV R8,R0
        SWPB R8)",
     [] {
       EXPECT_EQ(rig::get_word(0x5FF0), 0xBEEF);
       EXPECT_EQ(rig::get_word(0x6000), 0xEFBE);  // written to the first bank, read from the second
       EXPECT_EQ(m.mem.cart_bank2[0], 0xBE);
     }},
    {"a protected register byte keeps its value, the other byte is written", 0xA000,
     [] {
       m.mem.rom_protect[0xA004] = 1;
       m.mem.cpu_mem[0xA004] = 0x77;
     },
     R"(LI R2,>1234
        MOVB R2,R3
        A R2,R2)",
     [] {
       EXPECT_EQ(m.mem.cpu_mem[0xA004], 0x77);
       EXPECT_EQ(m.mem.cpu_mem[0xA005], 0x68);
       EXPECT_EQ(m.mem.cpu_mem[0xA006], 0x77);
     }},
    {"a workspace at 0xFFF0 has register 8 at 0x0000", 0xFFF0, nothing,
     R"(LI R8,>4321
        MOV R8,R7
        DEC R8)",
     [] {
       EXPECT_EQ(rig::get_word(0x0000), 0x4320);
       EXPECT_EQ(rig::get_word(0xFFFE), 0x4321);
     }},
    {"an odd workspace reaches words at the even address and bytes at the odd one", 0xA101,
     nothing,
     R"(LI R1,>1234
        MOVB R1,R2
        SLA R1,4)",
     [] {
       EXPECT_EQ(rig::get_word(0xA102), 0x2340);
       EXPECT_EQ(m.mem.cpu_mem[0xA105], 0x34);
       EXPECT_EQ(m.mem.cpu_mem[0xA104], 0x00);
     }},
};

TEST(CpuWorkspace, RegistersBehaveAsTheMapAtEveryEdge) {
  for (const workspace_case& c : CASES) {
    SCOPED_TRACE(c.what);
    std::string source = std::string("       AORG >A200\nSTART  ") + c.program + "\nEND    JMP END\n";
    rig::load(source);
    m.cpu.wp = c.ws;
    c.setup();
    m.cpu.opcode = 0;
    for (int i = 0; i < 20 && m.cpu.opcode != 0x10FF; i++) execute_step(m);  // up to JMP END
    EXPECT_EQ(m.cpu.opcode, 0x10FF);
    c.check();
  }
}

}  // namespace
