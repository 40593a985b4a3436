#include <gtest/gtest.h>

#include "core/machine.h"
#include "cpu/memory_access.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
class MemoryMap : public ::testing::Test {
 protected:
  void SetUp() override { fresh_machine(); }
};

TEST_F(MemoryMap, ScratchpadMirrorsFoldOntoOneCopy) {
  m.mem.cpu_mem[0x8000] = 0x5A;
  for (uint16_t a : {0x8000, 0x8100, 0x8200, 0x8300}) EXPECT_EQ(read_cpu_byte(m, a), 0x5A) << a;
  write_cpu_byte(m, 0x83FF, 0x77);
  EXPECT_EQ(m.mem.cpu_mem[0x80FF], 0x77);
  EXPECT_EQ(m.mem.cpu_mem[0x83FF], 0);
  write_cpu_word(m, 0x8102, 0x1234);
  EXPECT_EQ(m.mem.cpu_mem[0x8002], 0x12);
  EXPECT_EQ(read_cpu_word(m, 0x8302), 0x1234);
}

TEST_F(MemoryMap, WordAccessForcesEvenAddressBigEndian) {
  m.mem.cpu_mem[0x2000] = 0xAB;
  m.mem.cpu_mem[0x2001] = 0xCD;
  EXPECT_EQ(read_cpu_word(m, 0x2001), 0xABCD);
  write_cpu_word(m, 0x3001, 0x1234);
  EXPECT_EQ(m.mem.cpu_mem[0x3000], 0x12);
  EXPECT_EQ(m.mem.cpu_mem[0x3001], 0x34);
  EXPECT_EQ(m.mem.cpu_mem[0x3002], 0);
}

TEST_F(MemoryMap, ProtectedBytesIgnoreWritesEverywhere) {
  m.mem.rom_protect[0x1000] = 1;
  m.mem.cpu_mem[0x1000] = 0x11;
  write_cpu_byte(m, 0x1000, 0x99);
  EXPECT_EQ(m.mem.cpu_mem[0x1000], 0x11);
  write_cpu_byte(m, 0x2000, 0x99);
  EXPECT_EQ(m.mem.cpu_mem[0x2000], 0x99);
  // Protection is tested on the unfolded address: a protected 0x8300 blocks the scratchpad.
  m.mem.rom_protect[0x8300] = 1;
  write_cpu_byte(m, 0x8300, 0x42);
  EXPECT_EQ(m.mem.cpu_mem[0x8000], 0);
  write_cpu_byte(m, 0x8100, 0x42);
  EXPECT_EQ(m.mem.cpu_mem[0x8000], 0x42);
}

TEST_F(MemoryMap, BankSwitchNeedsSecondBankAndProtection) {
  for (int a = 0x6000; a < 0x8000; a++) m.mem.rom_protect[a] = 1;
  m.mem.cpu_mem[0x6000] = 0x01;
  m.mem.cpu_mem[0x7FFF] = 0x02;
  m.mem.cart_bank2[0x0000] = 0xB1;
  m.mem.cart_bank2[0x1FFF] = 0xB2;
  // Without a loaded second bank, nothing switches.
  write_cpu_byte(m, 0x6002, 0);
  EXPECT_EQ(read_cpu_byte(m, 0x6000), 0x01);
  m.mem.bank2_loaded = 1;
  write_cpu_byte(m, 0x6002, 0xFF);
  EXPECT_EQ(read_cpu_byte(m, 0x6000), 0xB1);
  EXPECT_EQ(read_cpu_byte(m, 0x7FFF), 0xB2);
  write_cpu_byte(m, 0x6001, 0);  // bit 1 clear: first bank
  EXPECT_EQ(read_cpu_byte(m, 0x6000), 0x01);
  write_cpu_byte(m, 0x6006, 0);
  EXPECT_EQ(read_cpu_byte(m, 0x6000), 0xB1);
  write_cpu_byte(m, 0x6004, 0);
  EXPECT_EQ(read_cpu_byte(m, 0x7FFF), 0x02);
  EXPECT_EQ(m.mem.cpu_mem[0x6000], 0x01);
  EXPECT_EQ(m.mem.cart_bank2[0], 0xB1);
}

TEST_F(MemoryMap, UnprotectedCartridgeSpaceIsRam) {
  m.mem.bank2_loaded = 1;
  write_cpu_byte(m, 0x6002, 0x55);
  EXPECT_EQ(m.mem.cpu_mem[0x6002], 0x55);
  EXPECT_EQ(m.mem.bank2_selected, 0);
}

TEST_F(MemoryMap, DevicePortsReadZeroWithoutSideEffects) {
  for (uint16_t a : {0x8400, 0x87FF, 0x9000, 0x97FF, 0x9C00, 0x9C02, 0x9FFE}) {
    m.mem.cpu_mem[a] = 0xEE;
    EXPECT_EQ(read_cpu_byte(m, a), 0) << std::hex << a;
  }
  EXPECT_EQ(m.grom.grom_addr, 0);
  EXPECT_EQ(m.grom.grom_write_count, 0);
}

TEST_F(MemoryMap, PlainRangesAreRamIncludingConsoleRomArea) {
  for (uint16_t a : {0x0000, 0x1FFF, 0x4000, 0x5FFF, 0xA000, 0xFFFF}) {
    write_cpu_byte(m, a, 0x3C);
    EXPECT_EQ(read_cpu_byte(m, a), 0x3C) << std::hex << a;
  }
}

TEST_F(MemoryMap, WordWritesReachDevicesHighByteFirst) {
  // Two VDP control bytes from one word: low byte of the address first on the port, so a
  // word 0x0040 sends 0x00 then 0x40, a write set-up of address 0.
  write_cpu_word(m, 0x8C02, 0x0040);
  write_cpu_byte(m, 0x8C00, 0xAA);
  EXPECT_EQ(m.vdp.vdp_ram[0], 0xAA);
}

TEST_F(MemoryMap, PeekNeverTouchesDevices) {
  m.grom.grom_write_count = 2;
  write_cpu_byte(m, 0x9C02, 0x60);
  write_cpu_byte(m, 0x9C02, 0x00);
  uint16_t before = m.grom.grom_addr;
  EXPECT_EQ(peek_cpu_word(m, 0x9800), 0);
  EXPECT_EQ(peek_cpu_byte(m, 0x8800), 0);
  EXPECT_EQ(m.grom.grom_addr, before);
  m.mem.cpu_mem[0x8010] = 0x12;
  m.mem.cpu_mem[0x8011] = 0x34;
  EXPECT_EQ(peek_cpu_word(m, 0x8311), 0x1234);
}
// The instructions' inline accesses answer every plain address exactly as the map does: the
// same byte read, the same byte written (or not, where protected on the unfolded address),
// the same bank selected. Device ports are left out: both hand them to the map.
TEST_F(MemoryMap, InstructionFastPathsAgreeWithTheMap) {
  auto is_device = [](unsigned a) { return a >= 0x8400 && a <= 0x9FFF; };
  auto fold = [](unsigned a) { return (a & 0xFC00) == 0x8000 ? (a & 0xF0FF) : a; };
  const struct {
    int loaded, selected;
  } banks[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (auto b : banks) {
    SCOPED_TRACE(testing::Message() << "bank2 loaded " << b.loaded << " selected " << b.selected);
    fresh_machine();
    for (unsigned a = 0; a < 0x10000; a++) m.mem.cpu_mem[a] = static_cast<uint8_t>(a * 7 + 1);
    for (unsigned a = 0; a < 0x2000; a++) m.mem.cart_bank2[a] = static_cast<uint8_t>(a * 5 + 3);
    for (unsigned a = 0x6000; a < 0x7000; a++) m.mem.rom_protect[a] = 1;  // half the cartridge window
    for (unsigned a : {0x0001u, 0x2000u, 0x8301u, 0x8102u, 0xA001u, 0xFFFEu}) m.mem.rom_protect[a] = 1;
    m.mem.bank2_loaded = b.loaded;
    m.mem.bank2_selected = b.selected;
    for (unsigned a = 0; a < 0x10000; a++) {
      if (is_device(a)) continue;
      auto at = static_cast<uint16_t>(a);
      ASSERT_EQ(mem::rb(m, a), read_cpu_byte(m, at)) << std::hex << a;
      ASSERT_EQ(mem::rw(m, a), read_cpu_word(m, at)) << std::hex << a;
    }
    // Writes: one through each path from the same state, compared on the bytes they may touch.
    for (unsigned a = 0; a < 0x10000; a++) {
      if (is_device(a)) continue;
      auto at = static_cast<uint16_t>(a);
      unsigned even = a & 0xFFFE;
      const unsigned touched[] = {fold(a), fold(even), fold(even + 1)};
      uint8_t before[3], by_map[3];
      for (int i = 0; i < 3; i++) before[i] = m.mem.cpu_mem[touched[i]];
      int selected_before = m.mem.bank2_selected;
      for (int word = 0; word < 2; word++) {
        if (word) write_cpu_word(m, at, 0xC3A5); else write_cpu_byte(m, at, 0x5C);
        for (int i = 0; i < 3; i++) by_map[i] = m.mem.cpu_mem[touched[i]];
        int selected_by_map = m.mem.bank2_selected;
        for (int i = 0; i < 3; i++) m.mem.cpu_mem[touched[i]] = before[i];
        m.mem.bank2_selected = selected_before;
        if (word) mem::ww(m, a, 0xC3A5); else mem::wb(m, a, 0x5C);
        for (int i = 0; i < 3; i++)
          ASSERT_EQ(m.mem.cpu_mem[touched[i]], by_map[i]) << std::hex << a << (word ? " word" : " byte");
        ASSERT_EQ(m.mem.bank2_selected, selected_by_map) << std::hex << a;
        for (int i = 0; i < 3; i++) m.mem.cpu_mem[touched[i]] = before[i];
        m.mem.bank2_selected = selected_before;
      }
    }
  }
}
}  // namespace
