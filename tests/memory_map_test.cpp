#include <gtest/gtest.h>

#include "core/machine.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
class MemoryMap : public ::testing::Test {
 protected:
  void SetUp() override { fresh_machine(); }
};

TEST_F(MemoryMap, ScratchpadMirrorsFoldOntoOneCopy) {
  cpu_mem[0x8000] = 0x5A;
  for (uint16_t a : {0x8000, 0x8100, 0x8200, 0x8300}) EXPECT_EQ(read_cpu_byte(a), 0x5A) << a;
  write_cpu_byte(0x83FF, 0x77);
  EXPECT_EQ(cpu_mem[0x80FF], 0x77);
  EXPECT_EQ(cpu_mem[0x83FF], 0);
  write_cpu_word(0x8102, 0x1234);
  EXPECT_EQ(cpu_mem[0x8002], 0x12);
  EXPECT_EQ(read_cpu_word(0x8302), 0x1234);
}

TEST_F(MemoryMap, WordAccessForcesEvenAddressBigEndian) {
  cpu_mem[0x2000] = 0xAB;
  cpu_mem[0x2001] = 0xCD;
  EXPECT_EQ(read_cpu_word(0x2001), 0xABCD);
  write_cpu_word(0x3001, 0x1234);
  EXPECT_EQ(cpu_mem[0x3000], 0x12);
  EXPECT_EQ(cpu_mem[0x3001], 0x34);
  EXPECT_EQ(cpu_mem[0x3002], 0);
}

TEST_F(MemoryMap, ProtectedBytesIgnoreWritesEverywhere) {
  rom_protect[0x1000] = 1;
  cpu_mem[0x1000] = 0x11;
  write_cpu_byte(0x1000, 0x99);
  EXPECT_EQ(cpu_mem[0x1000], 0x11);
  write_cpu_byte(0x2000, 0x99);
  EXPECT_EQ(cpu_mem[0x2000], 0x99);
  // Protection is tested on the unfolded address: a protected 0x8300 blocks the scratchpad.
  rom_protect[0x8300] = 1;
  write_cpu_byte(0x8300, 0x42);
  EXPECT_EQ(cpu_mem[0x8000], 0);
  write_cpu_byte(0x8100, 0x42);
  EXPECT_EQ(cpu_mem[0x8000], 0x42);
}

TEST_F(MemoryMap, BankSwitchNeedsSecondBankAndProtection) {
  for (int a = 0x6000; a < 0x8000; a++) rom_protect[a] = 1;
  cpu_mem[0x6000] = 0x01;
  cpu_mem[0x7FFF] = 0x02;
  cart_bank2[0x0000] = 0xB1;
  cart_bank2[0x1FFF] = 0xB2;
  // Without a loaded second bank, nothing switches.
  write_cpu_byte(0x6002, 0);
  EXPECT_EQ(read_cpu_byte(0x6000), 0x01);
  bank2_loaded = 1;
  write_cpu_byte(0x6002, 0xFF);
  EXPECT_EQ(read_cpu_byte(0x6000), 0xB1);
  EXPECT_EQ(read_cpu_byte(0x7FFF), 0xB2);
  write_cpu_byte(0x6001, 0);  // bit 1 clear: first bank
  EXPECT_EQ(read_cpu_byte(0x6000), 0x01);
  write_cpu_byte(0x6006, 0);
  EXPECT_EQ(read_cpu_byte(0x6000), 0xB1);
  write_cpu_byte(0x6004, 0);
  EXPECT_EQ(read_cpu_byte(0x7FFF), 0x02);
  EXPECT_EQ(cpu_mem[0x6000], 0x01);
  EXPECT_EQ(cart_bank2[0], 0xB1);
}

TEST_F(MemoryMap, UnprotectedCartridgeSpaceIsRam) {
  bank2_loaded = 1;
  write_cpu_byte(0x6002, 0x55);
  EXPECT_EQ(cpu_mem[0x6002], 0x55);
  EXPECT_EQ(bank2_selected, 0);
}

TEST_F(MemoryMap, DevicePortsReadZeroWithoutSideEffects) {
  for (uint16_t a : {0x8400, 0x87FF, 0x9000, 0x97FF, 0x9C00, 0x9C02, 0x9FFE}) {
    cpu_mem[a] = 0xEE;
    EXPECT_EQ(read_cpu_byte(a), 0) << std::hex << a;
  }
  EXPECT_EQ(grom_addr, 0);
  EXPECT_EQ(grom_write_count, 0);
}

TEST_F(MemoryMap, PlainRangesAreRamIncludingConsoleRomArea) {
  for (uint16_t a : {0x0000, 0x1FFF, 0x4000, 0x5FFF, 0xA000, 0xFFFF}) {
    write_cpu_byte(a, 0x3C);
    EXPECT_EQ(read_cpu_byte(a), 0x3C) << std::hex << a;
  }
}

TEST_F(MemoryMap, WordWritesReachDevicesHighByteFirst) {
  // Two VDP control bytes from one word: low byte of the address first on the port, so a
  // word 0x0040 sends 0x00 then 0x40, a write set-up of address 0.
  write_cpu_word(0x8C02, 0x0040);
  write_cpu_byte(0x8C00, 0xAA);
  EXPECT_EQ(vdp_ram[0], 0xAA);
}

TEST_F(MemoryMap, PeekNeverTouchesDevices) {
  grom_write_count = 2;
  write_cpu_byte(0x9C02, 0x60);
  write_cpu_byte(0x9C02, 0x00);
  uint16_t before = grom_addr;
  EXPECT_EQ(peek_cpu_word(0x9800), 0);
  EXPECT_EQ(peek_cpu_byte(0x8800), 0);
  EXPECT_EQ(grom_addr, before);
  cpu_mem[0x8010] = 0x12;
  cpu_mem[0x8011] = 0x34;
  EXPECT_EQ(peek_cpu_word(0x8311), 0x1234);
}
}  // namespace
