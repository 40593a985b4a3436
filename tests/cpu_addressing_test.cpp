// Operand addressing: the order of extension words and register updates, wrap-around, odd
// addresses, byte operands on registers, and the memory accesses devices see.
#include <gtest/gtest.h>

#include "cpu_rig.h"

using namespace rig;

namespace {

TEST(CpuAddressing, SymbolicOperandsReadSourceWordFirst) {
  auto p = load(R"(
       AORG >A000
START  MOV  @SRC,@DST
NEXT   JMP  NEXT
SRC    DATA >1234
DST    DATA 0
)");
  steps(1);
  EXPECT_EQ(get_word(label(p, "DST")), 0x1234);
  EXPECT_EQ(m.cpu.pc, label(p, "NEXT"));  // three words
}

TEST(CpuAddressing, ModesResolveAsTheProcessorDoes) {
  const struct {
    const char* what;
    const char* code;
    uint16_t r1, r2;  // before
    uint16_t result_at, result;
    uint16_t r1_after, r2_after;
  } cases[] = {
      // Symbolic ignores R0's content.
      {"symbolic", " LI R0,>1000\n MOV @>B000,R3", 0, 0, 0x8306, 0xB00B, 0, 0},
      // Indexed wraps: >FFFE + 4 = >0002.
      {"indexed wraps", " MOV @>FFFE(R1),R3", 4, 0, 0x8306, 0x0203, 4, 0},
      // Auto-increment of a word operand wraps >FFFE to 0.
      {"word increment wraps", " MOV *R1+,R3", 0xFFFE, 0, 0x8302, 0x0000, 0x0000, 0},
      // Byte auto-increment steps by 1 and wraps >FFFF to 0.
      {"byte increment wraps", " MOVB *R1+,R3", 0xFFFF, 0, 0x8302, 0x0000, 0x0000, 0},
      // Same register both sides: the destination sees the source's increment.
      {"same register twice", " MOV *R1+,*R1+", 0xB000, 0, 0xB002, 0xB00B, 0xB004, 0},
      // A word operand at an odd address acts on the even word below it.
      {"odd word operand", " MOV @>B001,R3", 0, 0, 0x8306, 0xB00B, 0, 0},
      // A byte operand at an odd address is that byte.
      {"odd byte operand", " MOVB @>B001,R3", 0, 0x5555, 0x8306, 0x0B00, 0, 0x5555},
      // Byte instructions on a register use its high byte only.
      {"byte into register", " MOVB R1,R2", 0xAB12, 0x3456, 0x8304, 0xAB56, 0xAB12, 0xAB56},
      // Indirect.
      {"indirect", " MOV *R1,R3", 0xB000, 0, 0x8306, 0xB00B, 0xB000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(std::string("       AORG >A000\nSTART\n") + c.code + "\nSTOP JMP STOP\n");
    put_word(0xB000, 0xB00B);
    put_word(0x0002, 0x0203);
    set_reg(m, 1, c.r1);
    set_reg(m, 2, c.r2);
    // Everything up to STOP.
    for (int i = 0; i < 4 && get_word(m.cpu.pc) != 0x10FF; i++) steps(1);
    EXPECT_EQ(get_word(c.result_at), c.result);
    EXPECT_EQ(reg(m, 1), c.r1_after);
    if (c.r2_after) {
      EXPECT_EQ(reg(m, 2), c.r2_after);
    }
  }
}

TEST(CpuAddressing, WorkspaceWrapsAtTheTopOfMemory) {
  load(R"(
       AORG >A000
START  LWPI >FFF0
       LI   R8,>4242
)");
  steps(2);
  EXPECT_EQ(m.mem.cpu_mem[0x0000], 0x42);
  EXPECT_EQ(m.mem.cpu_mem[0x0001], 0x42);
}

TEST(CpuAddressing, IncrementFollowsEachInstructionsOwnSize) {
  load(R"(
       AORG >A000
START  LI   R1,>B000
       MOVB *R1+,R2
       MOV  *R1+,R3
)");
  steps(3);
  EXPECT_EQ(reg(m, 1), 0xB003);  // +1 then +2
}

// Devices see exactly the accesses of the instruction: MOV and MOVB never read their
// destination; A reads it (two GROM bytes for a word) before writing.
TEST(CpuAddressing, DeviceAccessesAreTheInstructionsOwn) {
  // Data reads at >9800 consume GROM bytes; writes there change nothing.
  for (int a = 0; a < 8; a++) m.grom.grom_mem[0x1000 + a] = static_cast<uint8_t>(0x10 + a);
  auto setup = [] {
    m.grom.grom_write_count = 2;
    grom_write_byte(m, 0x9C02, 0x10);
    grom_write_byte(m, 0x9C02, 0x00);  // latch = >10, addr = >1001
  };
  load(" AORG >A000\nSTART MOV R1,@>9800\n MOVB R1,@>9800\n A R1,@>9800\n");
  setup();
  steps(2);
  EXPECT_EQ(m.grom.grom_addr, 0x1001);  // neither move read the port
  steps(1);
  EXPECT_EQ(m.grom.grom_addr, 0x1003);  // A read a word: two GROM bytes
  // One MOVB is one byte write to the address port; a MOV is two, high byte first.
  load(" AORG >A000\nSTART LI R1,>2000\n MOVB R1,@>9C02\n LI R1,>4567\n MOV R1,@>9C02\n");
  m.grom.grom_write_count = 2;
  steps(2);
  EXPECT_EQ(m.grom.grom_write_count, 1);
  steps(2);
  // Three address bytes went in: >20, >45, >67; the pair completed on >45 (count 1 -> 0).
  EXPECT_EQ(m.grom.grom_write_count, 1);
  EXPECT_EQ(m.grom.grom_addr & 0xFF, 0x67);
}

TEST(CpuAddressing, ProtectedRomIgnoresInstructionWrites) {
  load(" AORG >A000\nSTART LI R1,>1234\n MOV R1,@>2000\n MOVB R1,@>2003\n");
  m.mem.rom_protect[0x2000] = m.mem.rom_protect[0x2003] = 1;
  m.mem.cpu_mem[0x2000] = 0xEE;
  steps(3);
  EXPECT_EQ(m.mem.cpu_mem[0x2000], 0xEE);  // the protected byte stays
  EXPECT_EQ(m.mem.cpu_mem[0x2001], 0x34);  // its neighbour is RAM
  EXPECT_EQ(m.mem.cpu_mem[0x2003], 0x00);
}

TEST(CpuAddressing, CartridgeBankSwitchingSeenByInstructions) {
  load(" AORG >A000\nSTART MOV @>6000,R1\n CLR @>6002\n MOV @>6000,R2\n CLR @>6000\n MOV @>6000,R3\n");
  for (int a = 0x6000; a < 0x8000; a++) m.mem.rom_protect[a] = 1;
  m.mem.bank2_loaded = 1;
  put_word(0x6000, 0x1111);
  m.mem.cart_bank2[0] = 0x22;
  m.mem.cart_bank2[1] = 0x22;
  steps(5);
  EXPECT_EQ(reg(m, 1), 0x1111);
  EXPECT_EQ(reg(m, 2), 0x2222);
  EXPECT_EQ(reg(m, 3), 0x1111);
  EXPECT_EQ(get_word(0x6000), 0x1111);
}
// Registers are memory: a workspace over the GROM read port reads GROM bytes, and an
// instruction fetched from the port consumes them too.
TEST(CpuAddressing, WorkspaceAndCodeOnADevicePortBehaveAsThePort) {
  fresh_machine();
  for (int a = 0; a < 16; a++) m.grom.grom_mem[0x2000 + a] = static_cast<uint8_t>(0xA0 + a);
  m.grom.grom_write_count = 2;
  write_cpu_byte(m, 0x9C02, 0x20);
  write_cpu_byte(m, 0x9C02, 0x00);  // latch >A0, next >2001
  put_word(0xA000, 0xC040);      // MOV R0,R1 with R0 and R1 on the port
  m.cpu.pc = 0xA000;
  m.cpu.wp = 0x9800;
  steps(1);
  EXPECT_EQ(m.grom.grom_addr, 0x2003);  // R0 read as two data bytes; the write to R1 is ignored
  // Code on the port: the fetch takes the next two GROM bytes as the instruction word.
  m.cpu.wp = 0xA100;
  m.cpu.pc = 0x9800;
  steps(1);
  EXPECT_EQ(m.cpu.opcode, 0xA2A3);
}

// Instructions are fetched from the selected cartridge bank, and from the scratchpad
// (folded) and odd pcs like any other word.
TEST(CpuAddressing, FetchesFollowTheMap) {
  fresh_machine();
  for (int a = 0x6000; a < 0x8000; a++) m.mem.rom_protect[a] = 1;
  m.mem.bank2_loaded = 1;
  put_word(0x6000, 0x0581);         // bank 1: INC R1
  m.mem.cart_bank2[0] = 0x05;             // bank 2: INC R2
  m.mem.cart_bank2[1] = 0x82;
  m.cpu.wp = WS;
  m.cpu.pc = 0x6000;
  steps(1);
  m.mem.bank2_selected = 1;
  m.cpu.pc = 0x6001;                      // an odd pc fetches the even word
  steps(1);
  EXPECT_EQ(reg(m, 1), 1);
  EXPECT_EQ(reg(m, 2), 1);
  EXPECT_EQ(m.cpu.pc, 0x6003);
  put_word(0x8340, 0x0583);         // INC R3 in the scratchpad, fetched through a mirror
  m.cpu.pc = 0x8140;
  steps(1);
  EXPECT_EQ(reg(m, 3), 1);
  EXPECT_EQ(m.cpu.pc, 0x8142);
}
}  // namespace
