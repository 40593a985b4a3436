// MOV *Rs+,*Rd+, the block copy: plain memory, the scratchpad copy, protected bytes, the
// second cartridge bank, device ports, and copies through the workspace itself.
#include <gtest/gtest.h>

#include "cpu_rig.h"

using namespace rig;

namespace {
constexpr uint16_t MOV_BASE = 0xC000;
constexpr uint16_t STATUS_BITS = 0xE000;  // L> A> EQ

struct move_case {
  const char* name;
  uint16_t ws;
  int sreg, dreg;
  uint16_t sval, dval;         // register values before
  uint16_t src_word;           // put at sval before the step (unless 0xFFFF pre-set below)
  uint16_t expect_sreg, expect_dreg;
  uint16_t check_at, expect_word;  // the destination word after
  uint16_t expect_st;
};

TEST(CpuBlockMove, IndirectIncrementPairsBehaveAsTheMap) {
  const move_case cases[] = {
      {"low to high expansion", 0x8300, 1, 2, 0x2000, 0xB000, 0x1234, 0x2002, 0xB002, 0xB000,
       0x1234, 0xC000},
      {"zero sets EQ", 0x8300, 1, 2, 0x2000, 0xB000, 0x0000, 0x2002, 0xB002, 0xB000, 0x0000,
       0x2000},
      {"negative sets L> only", 0x8300, 1, 2, 0x2000, 0xB000, 0x8001, 0x2002, 0xB002, 0xB000,
       0x8001, 0x8000},
      {"scratchpad mirrors fold", 0x8300, 3, 4, 0x8110, 0x8220, 0x4321, 0x8112, 0x8222, 0x8320,
       0x4321, 0xC000},
      {"workspace in expansion RAM", 0x2000, 14, 15, 0x3000, 0xFFFE, 0x0102, 0x3002, 0x0000,
       0xFFFE, 0x0102, 0xC000},
      {"same register twice", 0x8300, 5, 5, 0xB000, 0xB000, 0x7777, 0xB004, 0xB004, 0xB002,
       0x7777, 0xC000},
      // The source is register 2 itself: both increments happen before the source read.
      {"source is the destination register", 0x8300, 1, 2, 0x8304, 0xB000, 0xB000, 0x8306,
       0xB002, 0xB000, 0xB002, 0x8000},
      // The destination is register 1: the copy lands on it after its increment.
      {"destination is the source register", 0x8300, 1, 2, 0xB000, 0x8302, 0x5555, 0x5555,
       0x8304, 0x8302, 0x5555, 0xC000},
      {"odd addresses use the even word", 0x8300, 1, 2, 0x2001, 0xB003, 0x2468, 0x2003, 0xB005,
       0xB002, 0x2468, 0xC000},
      {"wraps past the top of memory", 0x8300, 1, 2, 0xFFFE, 0xA000, 0x1357, 0x0000, 0xA002,
       0xA000, 0x1357, 0xC000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({two(MOV_BASE, 3, c.sreg, 3, c.dreg)}, CODE, c.ws);
    m.cpu.st = 0;
    set_reg(m, c.sreg, c.sval);
    if (c.dreg != c.sreg) set_reg(m, c.dreg, c.dval);
    put_word(c.sval, c.src_word);
    steps(1);
    EXPECT_EQ(reg(m, c.sreg), c.expect_sreg);
    EXPECT_EQ(reg(m, c.dreg), c.expect_dreg);
    EXPECT_EQ(get_word(c.check_at), c.expect_word);
    EXPECT_EQ(m.cpu.st & STATUS_BITS, c.expect_st);
    EXPECT_EQ(m.cpu.pc, CODE + 2);
  }
}

TEST(CpuBlockMove, ProtectedBytesAndBanksAreHonoured) {
  // A protected destination keeps its bytes; the registers still step and the status is set.
  start({two(MOV_BASE, 3, 1, 3, 2)});
  set_reg(m, 1, 0x2000);
  set_reg(m, 2, 0x3000);
  put_word(0x2000, 0xABCD);
  put_word(0x3000, 0x1111);
  m.mem.rom_protect[0x3001] = 1;
  steps(1);
  EXPECT_EQ(get_word(0x3000), 0xAB11);  // only the unprotected byte changed
  EXPECT_EQ(reg(m, 1), 0x2002);
  EXPECT_EQ(reg(m, 2), 0x3002);
  EXPECT_EQ(m.cpu.st & STATUS_BITS, 0x8000);

  // A protected register is not stepped; the copy still happens.
  start({two(MOV_BASE, 3, 1, 3, 2)}, CODE, 0x2000);
  set_reg(m, 1, 0x3000);
  set_reg(m, 2, 0xB000);
  put_word(0x3000, 0x0246);
  m.mem.rom_protect[0x2002] = m.mem.rom_protect[0x2003] = 1;
  steps(1);
  EXPECT_EQ(reg(m, 1), 0x3000);
  EXPECT_EQ(reg(m, 2), 0xB002);
  EXPECT_EQ(get_word(0xB000), 0x0246);

  // The cartridge window reads the selected second bank, and without one cpu_mem.
  for (int selected = 0; selected < 2; selected++) {
    SCOPED_TRACE(selected);
    start({two(MOV_BASE, 3, 1, 3, 2)});
    set_reg(m, 1, 0x6010);
    set_reg(m, 2, 0xB000);
    put_word(0x6010, 0x1111);
    m.mem.cart_bank2[0x10] = 0x22;
    m.mem.cart_bank2[0x11] = 0x33;
    m.mem.bank2_loaded = 1;
    m.mem.bank2_selected = selected;
    steps(1);
    EXPECT_EQ(get_word(0xB000), selected ? 0x2233 : 0x1111);
    EXPECT_EQ(reg(m, 1), 0x6012);
  }
}

TEST(CpuBlockMove, DevicePortsSeeTheirAccesses) {
  // A source on the GROM read port consumes two GROM bytes; a destination on the GROM
  // address port takes two address bytes, high byte first.
  for (int a = 0; a < 4; a++) m.grom.grom_mem[0x1000 + a] = static_cast<uint8_t>(0x10 + a);
  start({two(MOV_BASE, 3, 1, 3, 2)});
  set_reg(m, 1, 0x9800);
  set_reg(m, 2, 0xB000);
  m.grom.grom_write_count = 2;
  grom_write_byte(m, 0x9C02, 0x10);
  grom_write_byte(m, 0x9C02, 0x00);
  uint16_t before = m.grom.grom_addr;
  steps(1);
  EXPECT_EQ(m.grom.grom_addr, static_cast<uint16_t>(before + 2));
  EXPECT_EQ(reg(m, 1), 0x9802);
  EXPECT_EQ(reg(m, 2), 0xB002);

  start({two(MOV_BASE, 3, 1, 3, 2)});
  set_reg(m, 1, 0x2000);
  set_reg(m, 2, 0x9C02);
  put_word(0x2000, 0x4567);
  m.grom.grom_write_count = 2;
  steps(1);
  EXPECT_EQ(m.grom.grom_addr, 0x4568);  // >4567 set, then the read-ahead
  EXPECT_EQ(reg(m, 2), 0x9C04);
}
}  // namespace
