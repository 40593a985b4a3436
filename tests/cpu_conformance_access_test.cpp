// Which memory accesses each instruction makes, and in which order, seen through device ports.
// GROM: a byte read of >9800 or >9801 (the data port) returns a byte and advances the GROM
// address, a write there is ignored; a byte write to >9C02 or >9C03 (the address port) shifts
// the byte into the address and counts down the pending address writes, a read there returns
// 0 and changes nothing. So a word access to either port is two byte accesses to it.
// VDP: only even addresses answer. A read of >8800 returns a byte of video memory and
// advances the VDP address, >8802 returns and clears status register 0; writes below >8C00
// are ignored. A write to >8C00 stores a byte and advances the address, one to >8C02 is a
// control byte. A word access touches the port once, with its high byte.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "cpu_rig.h"
#include "video/vdp.h"

using namespace rig;

namespace {

constexpr uint16_t GROM_START = 0x1000;
constexpr uint16_t VDP_START = 0x0100;

// GROM reads return >10, >00, >00, ... (the latch, then grom_mem from >1000): a NOP first.
void reset_grom_reads() {
  m.grom.grom_addr = GROM_START;
  m.grom.grom_latch = 0x10;
  for (int i = 0; i < 64; i++) m.grom.grom_mem[GROM_START + i] = 0;
}
int grom_reads() { return m.grom.grom_addr - GROM_START; }
void reset_grom_writes() {
  m.grom.grom_addr = 0;
  m.grom.grom_write_count = 0x80;
}
int grom_writes() { return 0x80 - m.grom.grom_write_count; }

void reset_vdp_counter() {
  m.vdp.vdp_addr = VDP_START;
  m.vdp.vdp_latch = 0;
}
int vdp_moves() { return m.vdp.vdp_addr - VDP_START; }

std::string with_port(std::string code, const char* port) {
  for (size_t at; (at = code.find("PORT")) != std::string::npos;) code.replace(at, 4, port);
  return code;
}

// Loads one instruction at >A000 (workspace >8300, R1 = >1234, the word at >B000 = >1234).
void load_one(const std::string& code) {
  load("       AORG >A000\nSTART " + code + "\n");
  set_reg(m, 1, 0x1234);
  put_word(0xB000, 0x1234);
  // Keyboard column 0 with no key down: CRU input bit 2 reads 0, the others read 1.
  m.cru.cru_bits[18] = m.cru.cru_bits[19] = m.cru.cru_bits[20] = 0;
}

TEST(CpuConformanceAccess, OperandReadsAndWritesOfEachInstruction) {
  const struct {
    const char* code;
    int reads;   // byte reads of the operand at PORT
    int writes;  // byte writes to it
    std::vector<uint8_t> written;
  } cases[] = {
      // Moves and clears never read their destination.
      {"MOV R1,@PORT", 0, 2, {0x12, 0x34}},
      {"MOVB R1,@PORT", 0, 1, {0x12}},
      {"CLR @PORT", 0, 2, {0x00, 0x00}},
      {"SETO @PORT", 0, 2, {0xFF, 0xFF}},
      // The others read it first (the write port reads as 0).
      {"A R1,@PORT", 2, 2, {0x12, 0x34}},
      {"AB R1,@PORT", 1, 1, {0x12}},
      {"S R1,@PORT", 2, 2, {0xED, 0xCC}},
      {"SB R1,@PORT", 1, 1, {0xEE}},
      {"SOC R1,@PORT", 2, 2, {0x12, 0x34}},
      {"SOCB R1,@PORT", 1, 1, {0x12}},
      {"SZC R1,@PORT", 2, 2, {0x00, 0x00}},
      {"SZCB R1,@PORT", 1, 1, {0x00}},
      {"C R1,@PORT", 2, 0, {}},
      {"CB R1,@PORT", 1, 0, {}},
      {"INC @PORT", 2, 2, {0x00, 0x01}},
      {"INCT @PORT", 2, 2, {0x00, 0x02}},
      {"DEC @PORT", 2, 2, {0xFF, 0xFF}},
      {"DECT @PORT", 2, 2, {0xFF, 0xFE}},
      {"NEG @PORT", 2, 2, {0x00, 0x00}},
      {"INV @PORT", 2, 2, {0xFF, 0xFF}},
      {"ABS @PORT", 2, 2, {0x00, 0x00}},  // written back although unchanged
      {"SWPB @PORT", 2, 2, {0x00, 0x00}},
      // Source operands are read once, by their size.
      {"MOV @PORT,R2", 2, 0, {}},
      {"MOVB @PORT,R2", 1, 0, {}},
      {"COC @PORT,R2", 2, 0, {}},
      {"CZC @PORT,R2", 2, 0, {}},
      {"XOR @PORT,R2", 2, 0, {}},
      {"MPY @PORT,R2", 2, 0, {}},
      {"DIV @PORT,R2", 2, 0, {}},
      // CRU transfers: a byte for 1 to 8 bits, a word for 9 to 16.
      {"LDCR @PORT,8", 1, 0, {}},
      {"LDCR @PORT,9", 2, 0, {}},
      {"LDCR @PORT,16", 2, 0, {}},
      {"STCR @PORT,1", 0, 1, {0x01}},
      {"STCR @PORT,8", 0, 1, {0xFB}},
      {"STCR @PORT,9", 0, 2, {0x01, 0xFB}},
      {"STCR @PORT,16", 0, 2, {0xFF, 0xFB}},
      // Branches and XOP use the operand's address, not its content.
      {"B @PORT", 0, 0, {}},
      {"BL @PORT", 0, 0, {}},
      {"XOP @PORT,1", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    load_one(with_port(c.code, ">9800"));
    reset_grom_reads();
    steps(1);
    EXPECT_EQ(grom_reads(), c.reads) << "reads";
    load_one(with_port(c.code, ">9C02"));
    reset_grom_writes();
    steps(1);
    EXPECT_EQ(grom_writes(), c.writes) << "writes";
    unsigned shifted = 0;  // the last two bytes written, the first one high
    for (uint8_t b : c.written) shifted = ((shifted << 8) | b) & 0xFFFF;
    EXPECT_EQ(m.grom.grom_addr, shifted);
  }
}

TEST(CpuConformanceAccess, BlwpReadsTheVectorAndXReadsItsTarget) {
  // BLWP reads its vector's second word at the operand address + 2: with the vector at >97FE
  // (speech, reads 0) the new pc comes from the GROM data port, two bytes.
  load("       AORG >A000\nSTART BLWP @>97FE\n");
  reset_grom_reads();
  m.grom.grom_latch = 0xA1;
  m.grom.grom_mem[GROM_START] = 0x00;
  steps(1);
  EXPECT_EQ(grom_reads(), 2);
  EXPECT_EQ(m.cpu.wp, 0x0000);
  EXPECT_EQ(m.cpu.pc, 0xA100);
  EXPECT_EQ(get_word(0x001A), 0x8300);  // old wp in the new R13

  // X reads one word, its target (INC R0, >0580), and runs it.
  load("       AORG >A000\nSTART X @>9800\n");
  reset_grom_reads();
  m.grom.grom_latch = 0x05;
  m.grom.grom_mem[GROM_START] = 0x80;
  steps(1);
  EXPECT_EQ(grom_reads(), 2);
  EXPECT_EQ(reg(m, 0), 1);
  EXPECT_EQ(m.cpu.pc, 0xA004);
}

// With the workspace at >9800, the even registers are the GROM data port: every read of one
// of them consumes two GROM bytes.
TEST(CpuConformanceAccess, RegisterReadsOfEachInstruction) {
  const struct {
    const char* code;
    int reads;
  } cases[] = {
      {"LI R0,>1234", 0},      {"AI R0,1", 2},           {"ANDI R0,1", 2},
      {"ORI R0,1", 2},         {"CI R0,1", 2},           {"STWP R0", 0},
      {"STST R0", 0},          {"LWPI >8300", 0},        {"LIMI 2", 0},
      {"CLR R0", 0},           {"SETO R0", 0},           {"INC R0", 2},
      {"MOV R2,R0", 2},        {"MOVB R2,R0", 1},        {"A R2,R0", 4},
      {"AB R2,R0", 2},         {"MOV *R2,R4", 2},        {"MOV *R2+,R4", 2},
      {"MOVB *R2+,R4", 2},     {"MOV @>B000(R2),R4", 2}, {"MOV @>B000,R4", 0},
      {"SRL R2,1", 2},         {"SRL R2,0", 4},          {"SBO 0", 2},
      {"SBZ 0", 2},            {"TB 0", 2},              {"JMP $+2", 0},
      {"BL @>B000", 0},        {"COC @>B000,R2", 2},     {"XOR @>B000,R2", 2},
      {"MPY @>B000,R2", 2},
      // R12 is read again for every bit.
      {"LDCR @>B000,8", 16},   {"LDCR @>B000,16", 32},   {"STCR @>B000,4", 8},
      {"LDCR *R2+,3", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    load(std::string("       AORG >A000\nSTART ") + c.code + "\n");
    m.cpu.wp = 0x9800;
    put_word(0xB000, 0x0000);
    reset_grom_reads();
    steps(1);
    EXPECT_EQ(grom_reads(), c.reads);
  }
}

// MPY never reads the low word of its register pair; DIV reads it only when it divides.
TEST(CpuConformanceAccess, SecondWordOfThePairReadOnlyByADivisionThatHappens) {
  const struct {
    const char* code;
    uint16_t divisor;
    bool second_word_read;
  } cases[] = {
      {"MPY @>B000,R2", 5, false},
      {"DIV @>B000,R2", 0, false},  // high word 0 (read from the data port): overflow
      {"DIV @>B000,R2", 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    load(std::string("       AORG >A000\nSTART ") + c.code + "\n");
    m.cpu.wp = 0x8800;  // R2 on the data port, R3 on the status port
    put_word(0xB000, c.divisor);
    reset_vdp_counter();
    m.vdp.vdp_status[0].store(0x80);
    m.cpu.st = 0;
    steps(1);
    EXPECT_EQ(vdp_moves(), 1);  // R2 read once (its high byte from the port)
    EXPECT_EQ(m.vdp.vdp_status[0].load(), c.second_word_read ? 0x00 : 0x80);
  }
  // And in RAM: the overflowing DIV writes nothing.
  load("       AORG >A000\nSTART DIV @>B000,R2\n");
  put_word(0xB000, 0x0003);
  set_reg(m, 2, 0x0003);
  set_reg(m, 3, 0xBEEF);
  steps(1);
  EXPECT_EQ(reg(m, 2), 0x0003);
  EXPECT_EQ(reg(m, 3), 0xBEEF);
  EXPECT_TRUE(m.cpu.st & 0x0800);
}

// The order of the reads, where swapping them would change the result.
TEST(CpuConformanceAccess, ReadOrderSeenThroughThePorts) {
  // C: source word first, then the destination word: >0100 compared with >0200.
  load("       AORG >A000\nSTART C @>8800,@>8800\n");
  m.vdp.vdp_ram[VDP_START] = 0x01;
  m.vdp.vdp_ram[VDP_START + 1] = 0x02;
  reset_vdp_counter();
  m.cpu.st = 0;
  steps(1);
  EXPECT_EQ(vdp_moves(), 2);
  EXPECT_EQ(m.cpu.st & 0xE000, 0);  // neither greater nor equal

  // Shift with count 0: R0 (count 4) before the shifted register (>8000), both from GROM.
  load("       AORG >A000\nSTART SRL R2,0\n");
  m.cpu.wp = 0x9800;  // R0 = >9800, R2 = >9804
  reset_grom_reads();
  m.grom.grom_latch = 0x00;
  m.grom.grom_mem[GROM_START] = 0x04;
  m.grom.grom_mem[GROM_START + 1] = 0x80;
  m.grom.grom_mem[GROM_START + 2] = 0x00;
  m.cpu.st = 0;
  steps(1);
  EXPECT_EQ(grom_reads(), 4);
  EXPECT_EQ(m.cpu.st & 0xF000, 0xC000);  // >0800: L> and A>, no carry

  // RTWP: R15 (st), then R14 (pc, from the status port), then R13 (wp).
  load("       AORG >A000\nSTART RTWP\n");
  m.cpu.wp = 0x87E6;  // R13 = >8800, R14 = >8802, R15 = >8804
  m.vdp.vdp_ram[VDP_START] = 0x12;
  m.vdp.vdp_ram[VDP_START + 1] = 0x83;
  reset_vdp_counter();
  m.vdp.vdp_status[0].store(0xA2);
  steps(1);
  EXPECT_EQ(m.cpu.st, 0x1000);  // >1200 with X cleared
  EXPECT_EQ(m.cpu.pc, 0xA200);
  EXPECT_EQ(m.cpu.wp, 0x8300);

  // LDCR: R12 is read again for each bit, so each bit goes to the base read for it.
  load("       AORG >A000\nSTART LDCR @>B000,2\n");
  m.cpu.wp = 0x8800 - 24;  // R12 = >8800: >0100 (base >80), then >0200 (base >100)
  put_word(0xB000, 0x0000);
  m.vdp.vdp_ram[VDP_START] = 0x01;
  m.vdp.vdp_ram[VDP_START + 1] = 0x02;
  reset_vdp_counter();
  steps(1);
  EXPECT_EQ(m.cru.cru_bits[0x080], 0);
  EXPECT_EQ(m.cru.cru_bits[0x101], 0);
  EXPECT_EQ(m.cru.cru_bits[0x081], 1);
  EXPECT_EQ(m.cru.cru_bits[0x100], 1);
}

// BLWP writes R13, R14, R15 of the new workspace in that order; XOP writes R11 first. With the
// new workspace over the VDP write ports, R11, R13 and R15 put their high bytes into the
// control port (the address register shifts right by a byte and takes the byte on top) and
// R14 its high byte into the data port (stored at the address, which then advances).
TEST(CpuConformanceAccess, ContextSwitchWriteOrderSeenThroughTheVdp) {
  // BLWP: old wp >2050 makes the address >2000, the return pc's >A0 is stored there, then
  // st's >12 shifts in: >1220.
  load("       AORG >A000\nSTART BLWP @>B000\n");
  m.cpu.wp = 0x2050;
  put_words(0xB000, {0x8BE8, 0xA100});  // R13 = >8C02, R14 = >8C04, R15 = >8C06
  m.cpu.st = 0x1234;
  m.vdp.vdp_addr = 0;
  m.vdp.vdp_latch = 0;
  steps(1);
  EXPECT_EQ(m.vdp.vdp_ram[0x2000], 0xA0);
  EXPECT_EQ(m.vdp.vdp_addr, 0x1220);
  EXPECT_EQ(m.vdp.vdp_latch, 0);
  EXPECT_EQ(m.cpu.wp, 0x8BE8);
  EXPECT_EQ(m.cpu.pc, 0xA100);
  EXPECT_EQ(m.cpu.st, 0x1234);

  // XOP 1: R11 (operand address >7140) then R13 (old wp >2050) complete the address >2071;
  // R14 stores >A0 there; R15 shifts in st with X set, >12.
  load("       AORG >A000\nSTART XOP @>7140,1\n");
  m.cpu.wp = 0x2050;
  put_words(0x0044, {0x8BEC, 0xA100});  // R11 = >8C02, R13 = >8C06, R14 = >8C08, R15 = >8C0A
  m.cpu.st = 0x1034;
  m.vdp.vdp_addr = 0;
  m.vdp.vdp_latch = 0;
  steps(1);
  EXPECT_EQ(m.vdp.vdp_ram[0x2071], 0xA0);
  EXPECT_EQ(m.vdp.vdp_addr, 0x1220);
  EXPECT_EQ(m.vdp.vdp_latch, 1);
  EXPECT_EQ(m.cpu.wp, 0x8BEC);
  EXPECT_EQ(m.cpu.pc, 0xA100);
  EXPECT_EQ(m.cpu.st, 0x1234);
}

// The new pc is read after the three (four) register writes: a new workspace whose R15 is the
// vector's second word makes the saved st the new pc.
TEST(CpuConformanceAccess, NewPcReadAfterTheRegisterWrites) {
  load("       AORG >A000\nSTART BLWP @>B000\n");
  put_words(0xB000, {0xAFE4, 0xA100});  // R14 = >B000, R15 = >B002
  m.cpu.st = 0x5678;
  steps(1);
  EXPECT_EQ(m.cpu.wp, 0xAFE4);
  EXPECT_EQ(get_word(0xB000), 0xA004);  // return pc over the vector's first word
  EXPECT_EQ(m.cpu.pc, 0x5678);

  load("       AORG >A000\nSTART XOP @>1234,1\n");
  put_words(0x0044, {0x0028, 0xA100});  // R14 = >0044, R15 = >0046
  m.cpu.st = 0x1004;
  steps(1);
  EXPECT_EQ(m.cpu.wp, 0x0028);
  EXPECT_EQ(get_word(0x003E), 0x1234);  // R11: the operand address
  EXPECT_EQ(get_word(0x0042), 0x8300);  // R13: old wp
  EXPECT_EQ(m.cpu.pc, 0x1204);                // the saved st, X set
  EXPECT_EQ(m.cpu.st, 0x1204);
}

TEST(CpuConformanceAccess, AutoIncrementBySize) {
  const struct {
    const char* code;
    uint16_t r1_after;
  } cases[] = {
      {"MOVB *R1+,R2", 0xB001},  {"MOV *R1+,R2", 0xB002},  {"CB *R1+,*R1+", 0xB002},
      {"C *R1+,*R1+", 0xB004},   {"AB R2,*R1+", 0xB001},   {"COC *R1+,R2", 0xB002},
      {"MPY *R1+,R2", 0xB002},   {"DIV *R1+,R2", 0xB002},  {"INC *R1+", 0xB002},
      {"CLR *R1+", 0xB002},      {"SWPB *R1+", 0xB002},    {"B *R1+", 0xB002},
      {"LDCR *R1+,8", 0xB001},   {"LDCR *R1+,9", 0xB002},  {"STCR *R1+,1", 0xB001},
      {"STCR *R1+,16", 0xB002},  {"X *R1+", 0xB002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    load(std::string("       AORG >A000\nSTART ") + c.code + "\n");
    set_reg(m, 1, 0xB000);
    put_word(0xB000, 0x1000);  // a NOP for X
    steps(1);
    EXPECT_EQ(reg(m, 1), c.r1_after);
  }
  // The increment is written before the destination: MOV *R1+,R1 leaves the moved word.
  load("       AORG >A000\nSTART MOV *R1+,R1\n");
  set_reg(m, 1, 0xB000);
  put_word(0xB000, 0x4321);
  steps(1);
  EXPECT_EQ(reg(m, 1), 0x4321);
}

TEST(CpuConformanceAccess, OddAddressesAndRegisterBytes) {
  // Byte operands touch exactly their byte; word operands the even word below.
  load("       AORG >A000\nSTART AB @>B001,@>B003\n INC @>B005\n MOVB @>B001,R2\n"
       " SWPB @>B007\n");
  put_words(0xB000, {0x1102, 0x3304, 0x00FF, 0x1234});
  set_reg(m, 2, 0x5566);
  steps(4);
  EXPECT_EQ(get_word(0xB002), 0x3306);
  EXPECT_EQ(get_word(0xB004), 0x0100);
  EXPECT_EQ(reg(m, 2), 0x0266);
  EXPECT_EQ(get_word(0xB006), 0x3412);
  // A byte written to an odd register address changes that byte only.
  load("       AORG >A000\nSTART MOVB R1,@>8305\n");
  set_reg(m, 1, 0xAB00);
  set_reg(m, 2, 0x1122);
  steps(1);
  EXPECT_EQ(reg(m, 2), 0x11AB);
}

}  // namespace
