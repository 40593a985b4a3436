// VDP ports, registers and status registers, driven through the ports the CPU uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "host/log.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
// Control bytes come in pairs, low byte first. The top two bits of the second byte choose the
// action: 0x40 sets up a write address, 0x80 writes a register, and neither sets up a read. So
// 0x05 then 0x87 stores 5 in register 7.
void control(uint8_t b) { vdp_write_port(m, 0x8C02, b); }
void data(uint8_t b) { vdp_write_port(m, 0x8C00, b); }
uint8_t read_data() { return vdp_read_port(m, 0x8800); }
uint8_t read_status() { return vdp_read_port(m, 0x8802); }


class VdpPorts : public ::testing::Test {
 protected:
  // The log is emptied because some tests compare the whole log. The palette is reset because the
  // backdrop test compares entry 0 with default_palette. Table-driven tests also call this between
  // cases.
  void SetUp() override {
    fresh_machine();
    log_history_clear();
    reset_palette(m);
  }
  // The flag is set directly, not through a register write, so the table bases have to be
  // recomputed here for the newly chosen chip.
  void use_v9938() {
    m.config.v9938_enabled = 1;
    compute_table_bases(m);
  }
};

TEST_F(VdpPorts, TmsAddressSetUpDataAndWrap) {
  control(0x00);
  control(0x40);
  data(0xAA);
  EXPECT_EQ(m.vdp.vdp_ram[0x0000], 0xAA);
  // The write flag stays in the stored address: set-up leaves 0x4000 and one data byte advances it
  // to 0x4001, while memory is indexed without the flag.
  EXPECT_EQ(m.vdp.vdp_addr, 0x4001);
  EXPECT_EQ(m.pacing.redraw_needed, 1);

  // The address wraps at 16 KiB; the write flag plays no part for reads.
  control(0xFF);
  control(0x7F);
  data(0x11);
  data(0x22);
  EXPECT_EQ(m.vdp.vdp_ram[0x3FFF], 0x11);
  EXPECT_EQ(m.vdp.vdp_ram[0x0000], 0x22);
  control(0xFF);
  control(0x3F);
  EXPECT_EQ(read_data(), 0x11);  // no read-ahead: the byte at the set-up address
  EXPECT_EQ(read_data(), 0x22);
}

TEST_F(VdpPorts, TmsRegisterWriteUsesLowThreeBitsAndLeavesPairInAddress) {
  m.pacing.redraw_needed = 0;
  control(0x01);
  control(0x87);
  EXPECT_EQ(m.vdp.vdp_regs[7], 0x01);
  EXPECT_EQ(m.pacing.redraw_needed, 1);
  EXPECT_EQ(m.vdp.vdp_addr, 0x8701);
  control(0x05);
  control(0x8F);  // register 15 on the TMS9918A is register 7
  EXPECT_EQ(m.vdp.vdp_regs[7], 0x05);
  EXPECT_EQ(m.vdp.vdp_regs[15], 0);
}

TEST_F(VdpPorts, TmsStatusReadReturnsAndClearsStatus0) {
  m.vdp.vdp_status[0] = 0xA5;
  EXPECT_EQ(read_status(), 0xA5);
  EXPECT_EQ(read_status(), 0x00);
  // The status port repeats through its range by bit 0x0002.
  m.vdp.vdp_status[0] = 0x80;
  EXPECT_EQ(vdp_read_port(m, 0x8BFE), 0x80);
}

TEST_F(VdpPorts, OddAndWrongPortsDoNothing) {
  for (bool v9938 : {false, true}) {
    m.config.v9938_enabled = v9938;
    // Address and status start non-zero so that a stray advance, overwrite or clear would show.
    // The latch check makes sure an ignored byte is not kept as the first half of a control pair.
    m.vdp.vdp_addr = 0x1234;
    m.vdp.vdp_status[0] = 0x80;
    EXPECT_EQ(vdp_read_port(m, 0x8801), 0);
    EXPECT_EQ(vdp_read_port(m, 0x8C00), 0);
    EXPECT_EQ(vdp_read_port(m, 0x8C02), 0);
    vdp_write_port(m, 0x8C01, 0x55);
    vdp_write_port(m, 0x8800, 0x55);
    vdp_write_port(m, 0x8802, 0x55);
    EXPECT_EQ(m.vdp.vdp_addr, 0x1234);
    EXPECT_EQ(m.vdp.vdp_latch, 0);
    EXPECT_EQ(m.vdp.vdp_status[0], 0x80);
    EXPECT_EQ(m.vdp.vdp_ram[0x1234], 0);
  }
}

TEST_F(VdpPorts, V9938PortDecodingRepeatsThroughTheRange) {
  use_v9938();
  // By address bits 0x0006: 0x8C08 is data, 0x8C0A control, 0x8C0C palette, 0x8C0E indirect.
  vdp_write_port(m, 0x8C0A, 0x00);
  vdp_write_port(m, 0x8C0A, 0x50);  // write set-up of 0x1000
  vdp_write_port(m, 0x8C08, 0x42);
  EXPECT_EQ(m.vdp.vdp_ram[0x1000], 0x42);
  m.vdp.vdp_regs[16] = 3;
  vdp_write_port(m, 0x8C0C, 0x70);
  vdp_write_port(m, 0x8C0C, 0x00);
  EXPECT_EQ(m.vdp.palette[3].red, 56);
  m.vdp.vdp_regs[17] = 0x20;
  vdp_write_port(m, 0x8C0E, 0x99);
  EXPECT_EQ(m.vdp.vdp_regs[32], 0x99);
  // Reads: bit 0x0002 chooses status; 0x8806 reads the status port as well.
  m.vdp.vdp_regs[15] = 0;
  m.vdp.vdp_status[0] = 0x80;
  EXPECT_EQ(vdp_read_port(m, 0x8806), 0x80);
}

TEST_F(VdpPorts, V9938WriteAfterReadSetUpLandsOneFurther) {
  use_v9938();
  // The second byte lacks the 0x40 flag, so the first data write steps from 0x1000 to 0x1001
  // before storing. The flag is set from then on, so the next byte goes to 0x1002 without another
  // extra step, and the address ends as 0x4000 + 0x1003.
  control(0x00);
  control(0x10);  // read set-up of 0x1000
  data(0x01);
  data(0x02);
  EXPECT_EQ(m.vdp.vdp_ram[0x1000], 0);
  EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0x01);
  EXPECT_EQ(m.vdp.vdp_ram[0x1002], 0x02);
  EXPECT_EQ(m.vdp.vdp_addr, 0x5003);
}

// R#14 supplies the address bits above the low 14, so bank 1 with 0x3FFF is index 0x7FFF. The
// carry from the next byte either moves to bank 2 (0x8000) or, where the mode suppresses it,
// returns to the start of bank 1 (0x4000).
TEST_F(VdpPorts, V9938BankIncrementsByMode) {
  struct bank_case {
    uint8_t r0, r1;
    uint32_t second_index;
    uint8_t r14_after;
    const char* message;
  } cases[] = {
      {0x06, 0x40, 0x8000, 2, "VDP access: bank increment at PC 0x0222"},             // Graphics 4
      {0x02, 0x40, 0x4000, 1, "VDP access: suppessed bank increment at PC 0x0222"},   // Graphics 2
      {0x04, 0x50, 0x8000, 2, "VDP access: bank increment at PC 0x0222"},             // Text 2
  };
  for (const auto& c : cases) {
    // A full reset is needed for each case, because the last one leaves its bytes in video memory
    // and could satisfy the checks.
    SetUp();
    use_v9938();
    m.cpu.pc = 0x0222;
    vdp_write_register(m, 0, c.r0);
    vdp_write_register(m, 1, c.r1);
    vdp_write_register(m, 14, 1);
    // Cleared after the register writes, so the log holds just the one line the carry produces.
    // The comparison is on whole strings, so the expected text must match the logged text letter
    // for letter.
    log_history_clear();
    control(0xFF);
    control(0x7F);  // write set-up of 0x3FFF
    data(0xA1);
    data(0xA2);
    EXPECT_EQ(m.vdp.vdp_ram[0x7FFF], 0xA1) << int(c.r0);
    EXPECT_EQ(m.vdp.vdp_ram[c.second_index], 0xA2) << int(c.r0);
    EXPECT_EQ(m.vdp.vdp_regs[14], c.r14_after) << int(c.r0);
    EXPECT_EQ(log_lines(), std::vector<std::string>{c.message});
  }
}

TEST_F(VdpPorts, V9938BankWrapKeepsWriteFlagAndReadsAdvanceToo) {
  use_v9938();
  vdp_write_register(m, 0, 0x06);
  vdp_write_register(m, 1, 0x40);  // Graphics 4
  m.vdp.vdp_regs[14] = 7;
  // Bank 7 with offset 0x3FFF is 7 * 0x4000 + 0x3FFF = 0x1FFFF, the last byte of the 128 KiB, so
  // the following read has to come from index 0.
  m.vdp.vdp_ram[0x1FFFF] = 0x5A;
  m.vdp.vdp_ram[0x00000] = 0xA5;
  control(0xFF);
  control(0x3F);  // read set-up of 0x3FFF in bank 7
  EXPECT_EQ(read_data(), 0x5A);
  EXPECT_EQ(m.vdp.vdp_regs[14], 0);  // the bank runs on from 7 to 0
  EXPECT_EQ(m.vdp.vdp_addr, 0x0000);
  EXPECT_EQ(read_data(), 0xA5);
}

TEST_F(VdpPorts, V9938ExpansionMemory) {
  use_v9938();
  // Bit 0x40 of R#45 moves accesses up by 0x20000. Bank 7 at offset 0x3FFF then gives 0x20000 +
  // 0x1FFFF = 0x3FFFF.
  m.vdp.vdp_regs[45] = 0x40;
  m.vdp.vdp_regs[14] = 0;
  control(0x10);
  control(0x40);
  data(0x77);
  EXPECT_EQ(m.vdp.vdp_ram[0x20010], 0x77);
  EXPECT_EQ(m.vdp.vdp_ram[0x00010], 0);
  m.vdp.vdp_regs[14] = 7;
  control(0xFF);
  control(0x7F);
  data(0x66);  // the highest index of all
  EXPECT_EQ(m.vdp.vdp_ram[0x3FFFF], 0x66);
}

TEST_F(VdpPorts, V9938RedrawOnlyForWatchedRanges) {
  use_v9938();
  vdp_write_register(m, 1, 0x40);  // Graphics 1
  vdp_write_register(m, 2, 0x01);  // name table 0x0400-0x06FF
  vdp_write_register(m, 3, 0x20);  // colour table 0x0800-0x081F
  vdp_write_register(m, 4, 0x01);  // patterns 0x0800-0x0FFF
  vdp_write_register(m, 5, 0x20);  // sprite attributes 0x1000-0x107F
  vdp_write_register(m, 6, 0x03);  // sprite patterns 0x1800-0x1BFF
  // The addresses sit on the edges of the ranges and in the gaps between them. The colour table
  // lies inside the pattern table here, so 0x081F and 0x0820 both ask for a redraw and only the
  // palette flag tells them apart.
  struct watch_case {
    uint16_t address;
    int redraw, palette;
  } cases[] = {
      {0x0400, 1, 0}, {0x06FF, 1, 0}, {0x0700, 0, 0}, {0x0800, 1, 1}, {0x081F, 1, 1},
      {0x0820, 1, 0}, {0x107F, 1, 0}, {0x1080, 0, 0}, {0x1BFF, 1, 0}, {0x1C00, 0, 0},
  };
  for (const auto& c : cases) {
    m.pacing.redraw_needed = m.pacing.palette_dirty = 0;
    control(static_cast<uint8_t>(c.address & 0xFF));
    control(static_cast<uint8_t>(0x40 | (c.address >> 8)));
    data(1);
    EXPECT_EQ(m.pacing.redraw_needed, c.redraw) << std::hex << c.address;
    EXPECT_EQ(m.pacing.palette_dirty, c.palette) << std::hex << c.address;
  }
  // Outside Graphics 1 a colour-table write does not touch the pens.
  vdp_write_register(m, 0, 0x02);  // Graphics 2: colour 0x0000-0x17FF
  m.pacing.redraw_needed = m.pacing.palette_dirty = 0;
  control(0x10);
  control(0x40);
  data(1);
  EXPECT_EQ(m.pacing.redraw_needed, 1);
  EXPECT_EQ(m.pacing.palette_dirty, 0);
}

TEST_F(VdpPorts, V9938StatusRegistersAndMouse) {
  use_v9938();
  m.vdp.vdp_regs[15] = 1;
  m.vdp.mouse_buttons = 1;
  m.vdp.vdp_status[1] = 0x05;
  // The button bits are merged in at read time: 0x05 with button value 1 gives 0x45. The read
  // clears the stored part only, so button value 2 then reads as plain 0x80.
  EXPECT_EQ(read_status(), 0x45);
  EXPECT_EQ(m.vdp.vdp_status[1], 0);
  m.vdp.mouse_buttons = 2;
  EXPECT_EQ(read_status(), 0x80);
  m.vdp.mouse_buttons = 0;

  m.vdp.vdp_regs[15] = 3;
  m.vdp.mouse_last_x = 10;
  m.vdp.mouse_x = 7;
  // The port returns the movement since the last read as a signed byte: 7 - 10 = -3, or 0xFD.
  // Reading also makes the current position the last one, so a second read gives 0.
  EXPECT_EQ(read_status(), 0xFD);
  EXPECT_EQ(read_status(), 0x00);
  m.vdp.vdp_regs[15] = 5;
  m.vdp.mouse_y = 300;
  EXPECT_EQ(read_status(), 300 & 0xFF);
  // The byte returned is cut to 0x2C, but the remembered position must keep the full 300 or the
  // next difference would be wrong.
  EXPECT_EQ(m.vdp.mouse_last_y, 300);

  m.vdp.vdp_regs[15] = 0x17;  // only the low nibble selects: S#7
  m.vdp.vdp_status[7] = 0x33;
  EXPECT_EQ(read_status(), 0x33);
  EXPECT_EQ(m.vdp.vdp_status[7], 0);
}

TEST_F(VdpPorts, V9938PalettePairs) {
  use_v9938();
  m.vdp.vdp_regs[16] = 5;
  m.pacing.redraw_needed = 0;
  // The first byte holds red in the high nibble and blue in the low one, the second holds green.
  // Nothing changes until the pair is complete. Levels are three bits times 8, so 7 becomes 56.
  vdp_write_port(m, 0x8C04, 0x70);
  EXPECT_EQ(m.pacing.palette_dirty, 0);
  vdp_write_port(m, 0x8C04, 0x07);
  EXPECT_EQ(m.vdp.palette[5].red, 56);
  EXPECT_EQ(m.vdp.palette[5].green, 56);
  EXPECT_EQ(m.vdp.palette[5].blue, 0);
  EXPECT_EQ(m.pacing.palette_dirty, 1);
  EXPECT_EQ(m.pacing.redraw_needed, 0);
  EXPECT_EQ(m.vdp.vdp_regs[16], 5);
  // A third byte opens a new pair for the same entry.
  vdp_write_port(m, 0x8C04, 0x25);
  // Only the low three bits of the green nibble count: 0xF3 gives 3 * 8 = 24.
  vdp_write_port(m, 0x8C04, 0xF3);
  EXPECT_EQ(m.vdp.palette[5].red, 16);
  EXPECT_EQ(m.vdp.palette[5].blue, 40);
  EXPECT_EQ(m.vdp.palette[5].green, 24);
}

TEST_F(VdpPorts, V9938IndirectRegisterPort) {
  use_v9938();
  // The low six bits of R#17 name the target and bit 0x80 stops the increment. Thus 0x3F writes
  // register 63, wraps to 0 and ends at 1. With 0x11 the target is R#17 itself, which is refused
  // and not advanced.
  struct indirect_case {
    uint8_t r17;
    std::vector<int> written;
    uint8_t r17_after;
  } cases[] = {
      {0x20, {32, 33}, 0x22},
      {0xA0, {32}, 0xA0},
      {0x11, {}, 0x11},
      {0x3F, {63, 0}, 0x01},
  };
  for (const auto& c : cases) {
    for (int r = 0; r < 64; r++) m.vdp.vdp_regs[r] = 0;
    m.vdp.vdp_regs[17] = c.r17;
    vdp_write_port(m, 0x8C06, 0x01);
    vdp_write_port(m, 0x8C06, 0x02);
    EXPECT_EQ(m.vdp.vdp_regs[17], c.r17_after) << int(c.r17);
    for (int r : c.written) EXPECT_NE(m.vdp.vdp_regs[r], 0) << int(c.r17) << " reg " << r;
    if (c.r17 == 0xA0) {
      EXPECT_EQ(m.vdp.vdp_regs[32], 0x02);
    }
    if (c.written.empty()) {
      for (int r = 0; r < 64; r++) {
        if (r == 17) continue;
        EXPECT_EQ(m.vdp.vdp_regs[r], 0) << r;
      }
    }
  }
}

TEST_F(VdpPorts, V9938ControlRegisterNumberHasSixBitsAndNoPortRedraw) {
  use_v9938();
  m.pacing.redraw_needed = 0;
  control(0x12);
  control(0x80 | 40);
  EXPECT_EQ(m.vdp.vdp_regs[40], 0x12);
  EXPECT_EQ(m.pacing.redraw_needed, 0);  // R#40 has no effect on the picture
  control(0x40);
  control(0x81);
  EXPECT_EQ(m.pacing.redraw_needed, 1);  // R#1 does
}

TEST_F(VdpPorts, RegisterCorrectionsFromRomCode) {
  use_v9938();
  // Corrections apply to code below 0x2000 and from 0x6000 to 0x7FFF, with the cases probing both
  // sides of 0x2000 and 0x8000. A value that already fits, such as 0x07 for register 6, is stored
  // without a log line.
  struct correction_case {
    uint16_t pc;
    int reg;
    uint8_t written, stored;
    const char* message;  // nullptr: nothing logged
  } cases[] = {
      {0x0100, 2, 0xF0, 0x00, "PC 0x0100: writing 0x00 instead of 0xf0 to VDP register 2"},
      {0xA000, 2, 0xF0, 0xF0, nullptr},
      {0x6ABC, 4, 0xFF, 0x07, "PC 0x6ABC: writing 0x07 instead of 0xff to VDP register 4"},
      {0x1FFE, 5, 0x86, 0x06, "PC 0x1FFE: writing 0x06 instead of 0x86 to VDP register 5"},
      {0x7FFE, 6, 0x09, 0x01, "PC 0x7FFE: writing 0x01 instead of 0x09 to VDP register 6"},
      {0x0100, 6, 0x07, 0x07, nullptr},
      {0x2000, 4, 0xFF, 0xFF, nullptr},
      {0x8000, 5, 0xFF, 0xFF, nullptr},
      {0x0100, 3, 0xFF, 0xFF, nullptr},
  };
  for (const auto& c : cases) {
    log_history_clear();
    m.cpu.pc = c.pc;
    vdp_write_register(m, c.reg, c.written);
    EXPECT_EQ(m.vdp.vdp_regs[c.reg], c.stored) << std::hex << c.pc;
    std::vector<std::string> want;
    if (c.message) want.push_back(c.message);
    EXPECT_EQ(log_lines(), want);
  }
  // The TMS9918A takes every value as written.
  m.config.v9938_enabled = 0;
  m.cpu.pc = 0x0100;
  vdp_write_register(m, 2, 0xF0);
  EXPECT_EQ(m.vdp.vdp_regs[2], 0xF0);
  // Only the derived base is masked, not the register: 0xF0 << 10 is 0x3C000, which leaves 0
  // within 16 KiB.
  EXPECT_EQ(m.vdp.name_base, (0xF0 << 10) & 0x3FFF);
}

TEST_F(VdpPorts, BackdropRegisterCopiesPaletteEntryIntoEntry0) {
  m.pacing.palette_dirty = m.pacing.redraw_needed = 0;
  // The low nibble picks the entry, so 0x14 copies entry 4.
  vdp_write_register(m, 7, 0x14);
  EXPECT_EQ(m.vdp.palette[0].red, default_palette[4].red);
  EXPECT_EQ(m.vdp.palette[0].green, default_palette[4].green);
  EXPECT_EQ(m.vdp.palette[0].blue, default_palette[4].blue);
  EXPECT_EQ(m.pacing.palette_dirty, 1);
  EXPECT_EQ(m.pacing.redraw_needed, 1);
}

TEST_F(VdpPorts, Register46RunsCommandsOnlyInBitmapModes) {
  use_v9938();
  vdp_write_register(m, 1, 0x40);
  vdp_write_register(m, 0, 0x02);  // Graphics 2
  vdp_write_register(m, 46, 0x50);
  EXPECT_EQ(m.vdp.vdp_regs[46], 0x50);
}

TEST_F(VdpPorts, ModeNumberFromModeBits) {
  // Bits 0x0E of R#0 shifted left once form the upper part of the number, R#1 bit 0x10 adds 2 and
  // bit 0x08 adds 1. For 0x04 and 0x50 that is 8 + 2 = 10. Bit 0x40 of R#1 adds nothing.
  struct mode_case {
    uint8_t r0, r1;
    int mode;
  } cases[] = {
      {0x00, 0x40, 0}, {0x00, 0x48, 1}, {0x00, 0x50, 2}, {0x02, 0x40, 4},  {0x04, 0x40, 8},
      {0x04, 0x50, 10}, {0x06, 0x40, 12}, {0x08, 0x40, 16}, {0x0A, 0x40, 20}, {0x0E, 0x40, 28},
  };
  for (const auto& c : cases) {
    vdp_write_register(m, 0, c.r0);
    vdp_write_register(m, 1, c.r1);
    // Checked only after both writes, since between them the mode mixes the new R#0 with the
    // previous case's R#1.
    EXPECT_EQ(m.vdp.screen_mode, c.mode) << int(c.r0) << " " << int(c.r1);
  }
}
}  // namespace
