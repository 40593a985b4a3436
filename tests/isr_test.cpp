// The console interrupt service: sprite motion, sound lists, QUIT, time-out, counters and the
// user interrupt routine, on a machine set up in-process.
#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "core/isr.h"
#include "core/machine.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
uint8_t& scratch(machine& m, uint16_t a) { return m.mem.cpu_mem[scratchpad_index(a)]; }

class ConsoleIsr : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void reset() {
    fresh_machine();
    scoped_cwd in(dir.path());
    sound_init(m);  // tone voices; the noise voices are absent
  }
  void TearDown() override { mixer_unload_all(m.sound.mixer); }
  // Sprite n with velocity and position; returns nothing, read the VDP bytes back.
  static void sprite(int n, uint8_t y, uint8_t x, uint8_t vy, uint8_t vx, uint8_t fy = 0,
                     uint8_t fx = 0) {
    m.vdp.vdp_ram[0x0300 + 4 * n] = y;
    m.vdp.vdp_ram[0x0301 + 4 * n] = x;
    m.vdp.vdp_ram[0x0780 + 4 * n] = vy;
    m.vdp.vdp_ram[0x0781 + 4 * n] = vx;
    m.vdp.vdp_ram[0x0782 + 4 * n] = fy;
    m.vdp.vdp_ram[0x0783 + 4 * n] = fx;
  }
  temp_dir dir;
};

TEST_F(ConsoleIsr, SpriteMotionOverManyFrames) {
  struct {
    uint8_t v, start, frames, pos, frac;  // the same velocity on both axes
    uint8_t x;                            // X ends here (no row skip on X)
  } cases[] = {
      {0x01, 0x10, 15, 0x10, 15, 0x10},  // fifteenths: no carry up to 15
      {0x01, 0x10, 16, 0x11, 1, 0x11},   // 16 carries, leaving 1
      {0x01, 0x10, 31, 0x12, 1, 0x12},   // one pixel every 15 frames
      {0xF0, 0x50, 3, 0x4D, 0, 0x4D},    // up one pixel per frame
      {0xF8, 0x50, 1, 0x4F, 7, 0x4F},    // W 0, R -8: below 0 borrows 15
      {0xF8, 0x50, 3, 0x4E, 6, 0x4E},
      {0x18, 0x20, 2, 0x23, 1, 0x23},    // 1 8/15 pixels per frame
      {0x80, 0x50, 1, 0x48, 0, 0x48},    // -8 pixels
      {0x7F, 0x10, 2, 0x1F, 15, 0x1F},   // one carry per frame at most
      {0x10, 0xBF, 1, 0xE0, 0, 0xC0},    // lands on 0xC0: put at 0xE0
      {0x10, 0xDF, 1, 0x00, 0, 0xE0},    // lands on 0xE0: 0x100 stored as 0x00
      {0xF0, 0xE1, 1, 0xC0, 0, 0xE0},    // moving up onto 0xE0: put at 0xC0
      {0x10, 0xFF, 1, 0x00, 0, 0x00},    // wraps at 256
      {0xF0, 0x00, 1, 0xFF, 0, 0xFF},
  };
  for (const auto& c : cases) {
    sprite(0, c.start, c.start, c.v, c.v);
    scratch(m, 0x837A) = 1;
    for (int f = 0; f < c.frames; f++) console_isr(m);
    EXPECT_EQ(m.vdp.vdp_ram[0x0300], c.pos) << std::hex << "v " << int(c.v) << " from " << int(c.start);
    EXPECT_EQ(m.vdp.vdp_ram[0x0782], c.frac) << std::hex << "v " << int(c.v);
    EXPECT_EQ(m.vdp.vdp_ram[0x0301], c.x) << std::hex << "v " << int(c.v);
    EXPECT_EQ(m.vdp.vdp_ram[0x0783], c.frac) << std::hex << "v " << int(c.v);
  }
}

// Each axis moves by its own velocity; only Y skips rows 0xC0-0xE0, and a sprite standing in
// those rows with no vertical motion is pushed down out of them. The motion tables sit at
// fixed VDP addresses whatever the sprite attribute table register says.
TEST_F(ConsoleIsr, SpriteAxesMoveIndependentlyAtFixedTables) {
  struct {
    uint8_t y, x, vy, vx;
    uint8_t new_y, new_x;
    bool redraw;
  } cases[] = {
      {0xD0, 0x40, 0x00, 0x00, 0xF0, 0x40, true},   // standing in the band: put below it
      {0xBF, 0x40, 0x00, 0x00, 0xBF, 0x40, false},  // just above the band: untouched
      {0xE1, 0x40, 0x00, 0x00, 0xE1, 0x40, false},  // just below it: untouched
      {0x40, 0xBF, 0x00, 0x10, 0x40, 0xC0, true},   // X has no band
      {0xC1, 0x40, 0xF0, 0x00, 0xA0, 0x40, true},   // moving up onto 0xC0: put at 0xA0
      {0x20, 0x30, 0x10, 0xF0, 0x21, 0x2F, true},   // down and left
      {0x20, 0x30, 0xF0, 0x20, 0x1F, 0x32, true},   // up and right
  };
  m.vdp.vdp_regs[5] = 0x20;  // attribute table at 0x1000, not at 0x0300
  m.vdp.sprite_attr_base = 0x1000;
  for (const auto& c : cases) {
    sprite(0, c.y, c.x, c.vy, c.vx);
    std::memset(&m.vdp.vdp_ram[0x1000], 0x55, 8);
    scratch(m, 0x837A) = 1;
    m.pacing.redraw_needed = 0;
    console_isr(m);
    EXPECT_EQ(m.vdp.vdp_ram[0x0300], c.new_y) << std::hex << int(c.y) << " vy " << int(c.vy);
    EXPECT_EQ(m.vdp.vdp_ram[0x0301], c.new_x) << std::hex << int(c.x) << " vx " << int(c.vx);
    EXPECT_EQ(m.pacing.redraw_needed, c.redraw ? 1 : 0) << std::hex << int(c.y);
    for (int i = 0; i < 8; i++) EXPECT_EQ(m.vdp.vdp_ram[0x1000 + i], 0x55);
  }
}

// Every velocity byte against a reference that splits the signed velocity by division:
// whole = v / 16 and fraction = v % 16, both truncating toward zero, with fifteenths carried.
TEST_F(ConsoleIsr, SpriteMotionForEveryVelocityMatchesReference) {
  auto reference = [](uint8_t velocity, uint8_t position, uint8_t fraction, bool vertical,
                      uint8_t& new_position, uint8_t& new_fraction) {
    int v = static_cast<int8_t>(velocity);
    int f = fraction + v % 16, p = position + v / 16;
    if (f > 15) f -= 15, p += 1;
    if (f < 0) f += 15, p -= 1;
    p &= 0xFF;
    if (vertical && p >= 0xC0 && p <= 0xE0) p += v < 0 ? -0x20 : 0x20;
    new_position = static_cast<uint8_t>(p);
    new_fraction = static_cast<uint8_t>(f);
  };
  const uint8_t positions[] = {0x00, 0x07, 0x7F, 0xBA, 0xC5, 0xDE, 0xE3, 0xFC};
  for (int v = 0; v < 256; v++) {
    for (int k = 0; k < 8; k++) {
      // Sprites 0-7 at once: different positions and fractions, the other axis moving back.
      const uint8_t vy = static_cast<uint8_t>(v), vx = static_cast<uint8_t>(255 - v);
      const uint8_t y = positions[k], x = positions[7 - k];
      const uint8_t fy = static_cast<uint8_t>((v + 2 * k) % 16), fx = static_cast<uint8_t>((3 * k) % 16);
      sprite(k, y, x, vy, vx, fy, fx);
    }
    scratch(m, 0x837A) = 8;
    console_isr(m);
    for (int k = 0; k < 8; k++) {
      uint8_t y, fy, x, fx;
      reference(static_cast<uint8_t>(v), positions[k], static_cast<uint8_t>((v + 2 * k) % 16), true,
                y, fy);
      reference(static_cast<uint8_t>(255 - v), positions[7 - k], static_cast<uint8_t>((3 * k) % 16),
                false, x, fx);
      ASSERT_EQ(m.vdp.vdp_ram[0x0300 + 4 * k], y) << "vy " << v << " sprite " << k;
      ASSERT_EQ(m.vdp.vdp_ram[0x0782 + 4 * k], fy) << "vy " << v << " sprite " << k;
      ASSERT_EQ(m.vdp.vdp_ram[0x0301 + 4 * k], x) << "vx " << 255 - v << " sprite " << k;
      ASSERT_EQ(m.vdp.vdp_ram[0x0783 + 4 * k], fx) << "vx " << 255 - v << " sprite " << k;
    }
  }
}

TEST_F(ConsoleIsr, SpriteCountUsesTheLowFiveBitsAndMotionRequestsRedraw) {
  for (int n = 0; n < 32; n++) sprite(n, 0x10, 0x20, 0x10, 0x00);
  scratch(m, 0x837A) = 32;  // 32 AND 0x1F = 0
  m.pacing.redraw_needed = 0;
  console_isr(m);
  EXPECT_EQ(m.vdp.vdp_ram[0x0300], 0x10);
  EXPECT_EQ(m.pacing.redraw_needed, 0);
  scratch(m, 0x837A) = 31;
  console_isr(m);
  for (int n = 0; n < 31; n++) EXPECT_EQ(m.vdp.vdp_ram[0x0300 + 4 * n], 0x11) << n;
  EXPECT_EQ(m.vdp.vdp_ram[0x0300 + 4 * 31], 0x10);
  EXPECT_EQ(m.pacing.redraw_needed, 1);
  // Velocity 0x01: only the fraction moves, which needs no redraw.
  for (int n = 0; n < 31; n++) sprite(n, 0x10, 0x20, 0x01, 0x00);
  m.pacing.redraw_needed = 0;
  console_isr(m);
  EXPECT_EQ(m.vdp.vdp_ram[0x0782], 1);
  EXPECT_EQ(m.pacing.redraw_needed, 0);
}

TEST_F(ConsoleIsr, ControlFlagsSkipTheirWork) {
  struct {
    uint8_t flags;
    bool moved, list, quit;
  } cases[] = {{0x00, true, true, true},  {0x80, false, false, false},
               {0x40, false, true, true}, {0x20, true, false, true},
               {0x10, true, true, false}, {0x70, false, false, false}};
  for (const auto& c : cases) {
    reset();
    m.mem.cpu_mem[0x0000] = 0x83;  // reset vector: workspace 0x8300, program 0x0024
    m.mem.cpu_mem[0x0001] = 0x00;
    m.mem.cpu_mem[0x0003] = 0x24;
    m.cpu.pc = 0x6000;
    m.cpu.wp = 0x8300;
    m.cpu.st = 0x0002;
    scratch(m, 0x83C2) = c.flags;
    sprite(0, 0x10, 0x10, 0x10, 0x10);
    scratch(m, 0x837A) = 1;
    const uint8_t block[] = {1, 0x91, 0};
    std::memcpy(&m.grom.grom_mem[0x2000], block, sizeof block);
    write_cpu_word(m, 0x83CC, 0x2000);
    scratch(m, 0x83CE) = 1;
    m.cru.key_down[0x12] = m.cru.key_down[0xBB] = 1;
    write_cpu_word(m, 0x83D6, 0x1000);
    scratch(m, 0x8379) = 7;
    m.vdp.vdp_status[0].store(0x9F);
    m.pacing.int_pending.store(1);
    write_cpu_word(m, 0x83C4, 0x6400);  // a user routine runs whatever the flags say

    console_isr(m);
    EXPECT_EQ(m.vdp.vdp_ram[0x0300] == 0x11, c.moved) << std::hex << int(c.flags);
    EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[0]) == -500, c.list) << std::hex << int(c.flags);
    EXPECT_EQ(scratch(m, 0x83CE), c.list ? 0 : 1) << std::hex << int(c.flags);
    // The routine saved the program counter as QUIT left it.
    EXPECT_EQ(read_cpu_word(m, 0x83DC), c.quit ? 0x0024 : 0x6000) << std::hex << int(c.flags);
    EXPECT_EQ(m.cpu.pc, 0x6400) << std::hex << int(c.flags);
    EXPECT_EQ(m.cpu.wp, 0x83E0) << std::hex << int(c.flags);
    // Always: time-out, frame counter, status copy; the status register keeps its bits.
    EXPECT_EQ(read_cpu_word(m, 0x83D6), 0x1002);
    EXPECT_EQ(scratch(m, 0x8379), 8);
    EXPECT_EQ(scratch(m, 0x837B), 0x9F);
    EXPECT_EQ(m.vdp.vdp_status[0].load(), 0x9F);
    EXPECT_EQ(m.pacing.int_pending.load(), 0);
  }
}

TEST_F(ConsoleIsr, SoundListBlocksAndJumps) {
  // GROM 0x3000: count 3, duration 0: three bytes sent and the list stops.
  const uint8_t stop_block[] = {3, 0x8E, 0x0F, 0x92, 0};
  std::memcpy(&m.grom.grom_mem[0x3000], stop_block, sizeof stop_block);
  write_cpu_word(m, 0x83CC, 0x3000);
  scratch(m, 0x83CE) = 1;
  console_isr(m);
  EXPECT_EQ(mixer_rate(m.sound.mixer, tone_voices[0]), 17559u);
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[0]), -1000);
  EXPECT_EQ(scratch(m, 0x83CE), 0);
  EXPECT_EQ(read_cpu_word(m, 0x83CC), 0x3005);
  sound_write_byte(m, 0x9F);
  console_isr(m);  // no list playing: nothing sent
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[0]), -7500);

  // A duration of 3 waits three calls; a 0x00 jump stays in GROM; a 0xFF jump switches to
  // VDP RAM, read at the address itself on the TMS9918A.
  const uint8_t grom_list[] = {1, 0x90, 3, 0x00, 0x40, 0x00};
  std::memcpy(&m.grom.grom_mem[0x3100], grom_list, sizeof grom_list);
  const uint8_t jump_to_vdp[] = {0xFF, 0x12, 0x34};
  std::memcpy(&m.grom.grom_mem[0x4000], jump_to_vdp, sizeof jump_to_vdp);
  const uint8_t vdp_list[] = {1, 0xB4, 1, 0xFF, 0x41, 0x00};
  std::memcpy(&m.vdp.vdp_ram[0x1234], vdp_list, sizeof vdp_list);
  const uint8_t back_in_grom[] = {1, 0xD2, 0};
  std::memcpy(&m.grom.grom_mem[0x4100], back_in_grom, sizeof back_in_grom);
  write_cpu_word(m, 0x83CC, 0x3100);
  scratch(m, 0x83CE) = 1;
  console_isr(m);  // block at 0x3100
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[0]), 0);
  EXPECT_EQ(scratch(m, 0x83CE), 3);
  console_isr(m);
  console_isr(m);
  EXPECT_EQ(read_cpu_word(m, 0x83CC), 0x3103);
  console_isr(m);  // the 0x00 jump
  EXPECT_EQ(read_cpu_word(m, 0x83CC), 0x4000);
  EXPECT_EQ(scratch(m, 0x83CE), 1);
  EXPECT_EQ(scratch(m, 0x83FD) & 1, 0);
  console_isr(m);  // the 0xFF jump: source becomes VDP RAM
  EXPECT_EQ(read_cpu_word(m, 0x83CC), 0x1234);
  EXPECT_EQ(scratch(m, 0x83FD) & 1, 1);
  console_isr(m);  // block in VDP RAM
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[1]), -2000);
  console_isr(m);  // 0xFF again: back to GROM
  EXPECT_EQ(scratch(m, 0x83FD) & 1, 0);
  console_isr(m);
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[2]), -1000);
  EXPECT_EQ(scratch(m, 0x83CE), 0);
}

TEST_F(ConsoleIsr, SoundListReadsStayInsideTheArrays) {
  // GROM wraps at 64 KiB: count at 0xFFFE, bytes at 0xFFFF and 0x0000, duration at 0x0001.
  m.grom.grom_mem[0xFFFE] = 2;
  m.grom.grom_mem[0xFFFF] = 0x93;
  m.grom.grom_mem[0x0000] = 0xB6;
  m.grom.grom_mem[0x0001] = 5;
  write_cpu_word(m, 0x83CC, 0xFFFE);
  scratch(m, 0x83CE) = 1;
  console_isr(m);
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[0]), -1500);
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[1]), -3000);
  EXPECT_EQ(scratch(m, 0x83CE), 5);
  EXPECT_EQ(read_cpu_word(m, 0x83CC), 0x0002);

  // VDP RAM on the V9938: the bank from R#14 and the low 14 bits of the address.
  m.config.v9938_enabled = 1;
  m.vdp.vdp_regs[14] = 0x0A;  // bank 2
  const uint8_t block[] = {1, 0xD7, 0};
  std::memcpy(&m.vdp.vdp_ram[0x8000 + 0x0123], block, sizeof block);
  scratch(m, 0x83FD) = 1;
  write_cpu_word(m, 0x83CC, 0xC123);
  scratch(m, 0x83CE) = 1;
  console_isr(m);
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[2]), -3500);
  // The highest TMS9918A address: read unmasked, still inside vdp_ram.
  m.config.v9938_enabled = 0;
  m.vdp.vdp_ram[0xFFFF] = 1;
  m.vdp.vdp_ram[0x10000] = 0x9A;
  m.vdp.vdp_ram[0x10001] = 0;
  scratch(m, 0x83CC) = 0xFF;
  scratch(m, 0x83CD) = 0xFF;
  scratch(m, 0x83CE) = 1;
  console_isr(m);
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[0]), -5000);
}

// Jumps read their address from the block's own source; the list is read straight from the
// arrays, so neither the VDP address nor the GROM address counter moves.
TEST_F(ConsoleIsr, SoundListJumpsFromEitherSourceLeaveThePortsAlone) {
  struct {
    const char* what;
    bool in_vdp;
    int v9938;
    uint8_t r14;
    uint16_t list;     // word at 0x83CC
    uint32_t index;    // where the block lies in its array
    uint8_t count;     // 0x00 or 0xFF
    bool ends_in_vdp;  // bit 0x01 of 0x83FD afterwards
  } cases[] = {
      {"VDP 0x00 stays in VDP RAM", true, 0, 0, 0x2000, 0x2000, 0x00, true},
      {"VDP 0xFF goes to GROM", true, 0, 0, 0x2000, 0x2000, 0xFF, false},
      {"V9938 bank from R#14", true, 1, 0x01, 0xE000, 0x6000, 0xFF, false},
      {"GROM 0x00 stays in GROM", false, 0, 0, 0x5000, 0x5000, 0x00, false},
      {"GROM ignores R#14", false, 1, 0x03, 0x5000, 0x5000, 0xFF, true},
  };
  for (const auto& c : cases) {
    reset();
    m.config.v9938_enabled = c.v9938;
    m.vdp.vdp_regs[14] = c.r14;
    uint8_t* at = c.in_vdp ? &m.vdp.vdp_ram[c.index] : &m.grom.grom_mem[c.index];
    at[0] = c.count;
    at[1] = 0x43;
    at[2] = 0x21;
    // The decoy: the same bytes in the other array would send a jump elsewhere.
    uint8_t* other = c.in_vdp ? &m.grom.grom_mem[c.list] : &m.vdp.vdp_ram[c.list];
    other[0] = 0x00;
    other[1] = 0x66;
    other[2] = 0x66;
    scratch(m, 0x83FD) = c.in_vdp ? 0x81 : 0x80;
    write_cpu_word(m, 0x83CC, c.list);
    scratch(m, 0x83CE) = 1;
    m.vdp.vdp_addr = 0x1357;
    m.vdp.vdp_latch = 1;
    m.grom.grom_addr = 0x2468;
    m.grom.grom_latch = 1;
    console_isr(m);
    EXPECT_EQ(read_cpu_word(m, 0x83CC), 0x4321) << c.what;
    EXPECT_EQ(scratch(m, 0x83CE), 1) << c.what;
    EXPECT_EQ(scratch(m, 0x83FD), c.ends_in_vdp ? 0x81 : 0x80) << c.what;
    EXPECT_EQ(m.vdp.vdp_addr, 0x1357) << c.what;
    EXPECT_EQ(m.vdp.vdp_latch, 1) << c.what;
    EXPECT_EQ(m.grom.grom_addr, 0x2468) << c.what;
    EXPECT_EQ(m.grom.grom_latch, 1) << c.what;
  }
}

TEST_F(ConsoleIsr, QuitResetsTheConsoleWhileTheKeysAreHeld) {
  struct {
    uint8_t alt, ctrl, equals, flags;
    bool reset;
  } cases[] = {{1, 0, 1, 0, true},  {0, 1, 1, 0, true},  {1, 1, 1, 0, true}, {1, 0, 0, 0, false},
               {0, 0, 1, 0, false}, {1, 0, 1, 0x10, false}, {0, 1, 1, 0x80, false}};
  for (const auto& c : cases) {
    reset();
    write_cpu_word(m, 0x0000, 0x83E0);
    write_cpu_word(m, 0x0002, 0x0024);
    m.cpu.pc = 0x6A00;
    m.cpu.wp = 0x8300;
    m.cpu.st = 0x8C07;
    m.grom.grom_write_count = 2;
    m.vdp.vdp_latch = 1;
    m.cru.key_down[0x12] = c.alt;
    m.cru.key_down[0x11] = c.ctrl;
    m.cru.key_down[0xBB] = c.equals;
    scratch(m, 0x83C2) = c.flags;
    m.pacing.int_pending.store(1);
    console_isr(m);
    if (c.reset) {
      EXPECT_EQ(m.cpu.pc, 0x0024);
      EXPECT_EQ(m.cpu.wp, 0x83E0);
      EXPECT_EQ(m.cpu.st, 0x8C00);
      EXPECT_EQ(read_cpu_word(m, 0x83FA), 0xFFFF);
      EXPECT_EQ(read_cpu_word(m, 0x83FC), 0x6A00);
      EXPECT_EQ(read_cpu_word(m, 0x83FE), 0x8C00);
      EXPECT_EQ(m.grom.grom_write_count, 0);
      EXPECT_EQ(m.vdp.vdp_latch, 0);
      // Held keys reset again on the next call.
      m.cpu.pc = 0x7000;
      console_isr(m);
      EXPECT_EQ(m.cpu.pc, 0x0024);
      EXPECT_EQ(read_cpu_word(m, 0x83FC), 0x7000);
    } else {
      EXPECT_EQ(m.cpu.pc, 0x6A00);
      EXPECT_EQ(m.cpu.wp, 0x8300);
      EXPECT_EQ(m.cpu.st, 0x8C07);
      EXPECT_EQ(m.grom.grom_write_count, 2);
      EXPECT_EQ(m.vdp.vdp_latch, 1);
    }
    EXPECT_EQ(m.pacing.int_pending.load(), 0);
  }
}

TEST_F(ConsoleIsr, TimeOutBlanksTheScreenWhenTheCounterWraps) {
  struct {
    uint16_t counter;
    uint16_t after;
    bool blanked;
  } cases[] = {{0xFFFE, 0x0000, true}, {0xFFFF, 0x0001, false}, {0x0000, 0x0002, false},
               {0xFFFC, 0xFFFE, false}};
  for (const auto& c : cases) {
    m.vdp.vdp_regs[1] = 0xE2;
    scratch(m, 0x83D4) = 0xC3;
    write_cpu_word(m, 0x83D6, c.counter);
    m.pacing.redraw_needed = 0;
    m.vdp.vdp_addr = 0x0ABC;  // the register is set directly, not through the write port
    m.vdp.vdp_latch = 1;
    console_isr(m);
    EXPECT_EQ(read_cpu_word(m, 0x83D6), c.after);
    EXPECT_EQ(m.vdp.vdp_regs[1], c.blanked ? 0xA3 : 0xE2) << std::hex << c.counter;
    EXPECT_EQ(m.vdp.vdp_addr, 0x0ABC);
    EXPECT_EQ(m.vdp.vdp_latch, 1);
    EXPECT_EQ(m.pacing.redraw_needed, c.blanked ? 1 : 0);
  }
}

TEST_F(ConsoleIsr, FrameCounterWrapsAndStatusIsCopied) {
  scratch(m, 0x8379) = 0xFF;
  m.vdp.vdp_status[0].store(0x80);
  console_isr(m);
  EXPECT_EQ(scratch(m, 0x8379), 0x00);
  EXPECT_EQ(scratch(m, 0x837B), 0x80);
  EXPECT_EQ(m.vdp.vdp_status[0].load(), 0x80);
}

TEST_F(ConsoleIsr, UserRoutineGetsControlWithTheSavedContext) {
  m.cpu.pc = 0x6123;
  m.cpu.wp = 0x8300;
  m.cpu.st = 0x4C0F;
  console_isr(m);  // no routine: the program goes on untouched
  EXPECT_EQ(m.cpu.pc, 0x6123);
  EXPECT_EQ(m.cpu.wp, 0x8300);
  EXPECT_EQ(m.cpu.st, 0x4C0F);

  write_cpu_word(m, 0x83C4, 0x6400);
  console_isr(m);
  EXPECT_EQ(m.cpu.pc, 0x6400);
  EXPECT_EQ(m.cpu.wp, 0x83E0);
  EXPECT_EQ(m.cpu.st, 0x4C00);
  EXPECT_EQ(read_cpu_word(m, 0x83DA), 0x8300);
  EXPECT_EQ(read_cpu_word(m, 0x83DC), 0x6123);
  EXPECT_EQ(read_cpu_word(m, 0x83DE), 0x4C0F);
  EXPECT_EQ(read_cpu_word(m, 0x83F6), 0x0AB8);

  // QUIT on the same call: the routine saves the reset context.
  write_cpu_word(m, 0x0000, 0x83C0);
  write_cpu_word(m, 0x0002, 0x0024);
  m.cru.key_down[0x11] = m.cru.key_down[0xBB] = 1;
  m.cpu.pc = 0x6200;
  m.cpu.st = 0x0003;
  console_isr(m);
  EXPECT_EQ(read_cpu_word(m, 0x83DA), 0x83C0);
  EXPECT_EQ(read_cpu_word(m, 0x83DC), 0x0024);
  EXPECT_EQ(read_cpu_word(m, 0x83DE), 0x0000);
  EXPECT_EQ(m.cpu.pc, 0x6400);
  EXPECT_EQ(m.cpu.wp, 0x83E0);
}
}  // namespace
