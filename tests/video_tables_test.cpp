// Table bases, picture size, palette and pens.
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/machine.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
// Checks what video register writes leave behind in the machine: table bases and sizes, picture
// size, and pens. Each test of the fixture starts from a fresh machine with a reset palette, sends
// values through vdp_write_register and reads the derived fields of m.vdp straight afterwards.
// Pens need one more step, as rebuild_pens works them out from registers, video memory and
// palette. The machine m is shared, so a register keeps its value until it is written again.
class VideoTables : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    reset_palette(m);
  }
  // Writes in list order; a register left out keeps what an earlier call gave it, which PensByMode
  // uses to change mode in steps.
  static void regs(std::initializer_list<std::pair<int, uint8_t>> values) {
    for (auto [n, v] : values) vdp_write_register(m, n, v);
  }
};

// Compares colours, not palette positions, so two entries with equal components count as the same.
bool same(vdp_colour a, vdp_colour b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST_F(VideoTables, TableBasesByChipAndMode) {
  // Bases are a register value times the table's unit, cut to the chip's address width. TMS: R#2
  // 0x0E * 0x400 = 0x3800; 0xFF * 0x400 = 0x3FC00 keeps 14 bits, 0x3C00. V9938 Graphics 1: R#10
  // 0x07 << 14 plus R#3 0xFF * 0x40 gives 0x1FFC0. Text 2 drops the low three bits of R#3: 0x2F
  // becomes 0x28, times 0x40 is 0x0A00.
  struct bases_case {
    const char* what;
    int v9938;
    std::initializer_list<std::pair<int, uint8_t>> regs;
    int name, color, pattern, sprite_attr, sprite_pattern;
  } cases[] = {
      {"TMS Graphics 1", 0, {{1, 0x40}, {2, 0x0E}, {3, 0x0F}, {4, 0x01}, {5, 0x7F}, {6, 0x07}},
       0x3800, 0x03C0, 0x0800, 0x3F80, 0x3800},
      {"TMS Graphics 2 thirds at 8 KiB", 0, {{0, 0x02}, {1, 0x40}, {3, 0xFF}, {4, 0x03}},
       0x0000, 0x2000, 0x0000, 0x0000, 0x0000},
      {"TMS keeps 14 bits", 0, {{2, 0xFF}, {5, 0xFF}}, 0x3C00, 0, 0, 0x3F80, 0},
      {"V9938 Text 2", 1, {{0, 0x04}, {1, 0x50}, {2, 0x03}, {3, 0x2F}, {10, 0x00}},
       0x0000, 0x0A00, 0, 0, 0},
      {"V9938 Graphics 1 high bits", 1, {{1, 0x40}, {3, 0xFF}, {10, 0x07}, {5, 0xFF}, {11, 0x03}},
       0x0000, 0x1FFC0, 0, 0x1FF80, 0},
      {"V9938 Graphics 3 masks", 1, {{0, 0x04}, {1, 0x40}, {3, 0xFF}, {10, 0x03}, {4, 0x3F}},
       0x0000, 0xE000, 0x1E000, 0, 0},
      {"V9938 Graphics 4 page", 1, {{0, 0x06}, {1, 0x40}, {2, 0x3F}, {5, 0xFF}}, 0x08000, 0, 0,
       0x7C00, 0},
      {"V9938 Graphics 7 page 1", 1, {{0, 0x0E}, {1, 0x40}, {2, 0x3F}}, 0x10000, 0, 0, 0, 0},
      {"V9938 Graphics 7 page 0", 1, {{0, 0x0E}, {1, 0x40}, {2, 0x1F}}, 0x00000, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts each row afresh, or registers a row doesn't list would carry over from the row
    // before.
    SetUp();
    m.config.v9938_enabled = c.v9938;
    m.cpu.pc = 0xA000;  // code in expansion memory: values are stored as written
    regs(c.regs);
    EXPECT_EQ(m.vdp.name_base, c.name) << c.what;
    EXPECT_EQ(m.vdp.color_base, c.color) << c.what;
    EXPECT_EQ(m.vdp.pattern_base, c.pattern) << c.what;
    EXPECT_EQ(m.vdp.sprite_attr_base, c.sprite_attr) << c.what;
    EXPECT_EQ(m.vdp.sprite_pattern_base, c.sprite_pattern) << c.what;
  }
}

TEST_F(VideoTables, WatchedSizesByMode) {
  m.config.v9938_enabled = 1;
  // Sizes are in bytes. Names: 32 x 24 = 768, 40 x 24 = 960, and 80 x 27 = 2160 for Text 2, whose
  // colour table has one bit per character, 270. Bitmaps cover 212 lines: 128 * 212 = 0x6A00 and
  // 256 * 212 = 0xD400. Zero means the mode has no such table to watch.
  struct size_case {
    uint8_t r0, r1;
    int name, color, pattern, sprite_attr, sprite_pattern;
  } cases[] = {
      {0x00, 0x40, 768, 32, 2048, 128, 1024},    {0x00, 0x48, 768, 32, 2048, 128, 1024},
      {0x00, 0x50, 960, 0, 2048, 0, 0},          {0x02, 0x40, 768, 6144, 6144, 128, 1024},
      {0x04, 0x50, 2160, 270, 2048, 0, 0},       {0x06, 0x40, 0x6A00, 0, 0, 0, 0},
      {0x08, 0x40, 0x6A00, 0, 0, 0, 0},          {0x0E, 0x40, 0xD400, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    regs({{0, c.r0}, {1, c.r1}});
    EXPECT_EQ(m.vdp.name_size, c.name) << int(c.r0) << "/" << int(c.r1);
    EXPECT_EQ(m.vdp.color_size, c.color) << int(c.r0) << "/" << int(c.r1);
    EXPECT_EQ(m.vdp.pattern_size, c.pattern) << int(c.r0) << "/" << int(c.r1);
    EXPECT_EQ(m.vdp.sprite_attr_size, c.sprite_attr) << int(c.r0) << "/" << int(c.r1);
    EXPECT_EQ(m.vdp.sprite_pattern_size, c.sprite_pattern) << int(c.r0) << "/" << int(c.r1);
  }
}

TEST_F(VideoTables, ScreenSizeByModeLinesAndDebug) {
  m.config.v9938_enabled = 1;
  struct size_case {
    uint8_t r0, r1, r9;
    int debug;
    int w, h, vw, vh;
  } cases[] = {
      {0x04, 0x50, 0x80, 0, 512, 424, 640, 480}, {0x04, 0x50, 0x00, 1, 512, 384, 1024, 768},
      {0x08, 0x40, 0x00, 0, 512, 384, 640, 480}, {0x00, 0x40, 0x00, 0, 256, 192, 320, 200},
      {0x00, 0x40, 0x80, 0, 256, 212, 320, 240}, {0x06, 0x40, 0x80, 1, 256, 212, 640, 480},
  };
  for (const auto& c : cases) {
    // Set before the registers, as no later call would bring the sizes up to date.
    m.config.debug_mode = c.debug;
    regs({{0, c.r0}, {1, c.r1}, {9, c.r9}});
    EXPECT_EQ(m.vdp.screen_width, c.w);
    EXPECT_EQ(m.vdp.screen_height, c.h);
    EXPECT_EQ(m.vdp.view_width, c.vw);
    EXPECT_EQ(m.vdp.view_height, c.vh);
  }
}

TEST_F(VideoTables, PensByMode) {
  // Graphics 1: colour byte 0xF4 of group 3 gives pen 3 = entry 4 and pen 131 = entry 15.
  regs({{1, 0x40}, {3, 0x10}});
  m.vdp.vdp_ram[0x0400 + 3] = 0xF4;
  rebuild_pens(m);
  EXPECT_TRUE(same(m.vdp.pens[3], m.vdp.palette[4]));
  EXPECT_TRUE(same(m.vdp.pens[131], m.vdp.palette[15]));
  EXPECT_TRUE(same(m.vdp.pens[41 + 9], m.vdp.palette[9]));
  // Each component is 56, and 56 * 4 = 0xE0.
  EXPECT_EQ(m.vdp.pen_image[131], 0xE0E0E0u);
  EXPECT_EQ(m.pacing.palette_dirty, 0);

  // Text 1 and Text 2 take R#7 and R#12.
  regs({{1, 0x50}, {7, 0x4F}});
  rebuild_pens(m);
  EXPECT_TRUE(same(m.vdp.pens[0], m.vdp.palette[15]));
  EXPECT_TRUE(same(m.vdp.pens[128], m.vdp.palette[4]));
  m.config.v9938_enabled = 1;
  // R#1 still holds 0x50, so this makes Text 2. The low nibble is the background: 0x2D gives pens
  // 0 and 1 entries 13 and 2, 0x8A gives pens 2 and 3 entries 10 and 8.
  regs({{0, 0x04}, {7, 0x2D}, {12, 0x8A}});
  rebuild_pens(m);
  EXPECT_TRUE(same(m.vdp.pens[0], m.vdp.palette[13]));
  EXPECT_TRUE(same(m.vdp.pens[1], m.vdp.palette[2]));
  EXPECT_TRUE(same(m.vdp.pens[2], m.vdp.palette[10]));
  EXPECT_TRUE(same(m.vdp.pens[3], m.vdp.palette[8]));

  // Graphics 7: fixed GGGRRRBB colours.
  regs({{0, 0x0E}, {1, 0x40}});
  rebuild_pens(m);
  // Green and red have three bits, times 8; blue has two, times 16: 7 * 8 = 56 and 3 * 16 = 48.
  EXPECT_TRUE(same(m.vdp.pens[0xFF], vdp_colour{56, 56, 48}));
  EXPECT_TRUE(same(m.vdp.pens[0x1C], vdp_colour{56, 0, 0}));
  EXPECT_TRUE(same(m.vdp.pens[0xE0], vdp_colour{0, 56, 0}));

  // Multicolor keeps whatever the pens held, and still repaints the pen image.
  vdp_colour before = m.vdp.pens[0x80];
  regs({{0, 0x00}, {1, 0x48}});
  rebuild_pens(m);
  EXPECT_TRUE(same(m.vdp.pens[0x80], before));
  EXPECT_EQ(m.vdp.pen_image[0x80], image_colour(before));
}

TEST_F(VideoTables, ResetPaletteSetsUnsetPensThatShowBlack) {
  regs({{1, 0x40}});
  reset_palette(m);
  for (int i = 0; i < 16; i++) EXPECT_TRUE(same(m.vdp.pens[41 + i], default_palette[i]));
  // Grey 128 marks a pen nobody has set; 128 * 4 = 512 wraps to 0, hence black on screen.
  EXPECT_TRUE(same(m.vdp.pens[200], vdp_colour{128, 128, 128}));
  EXPECT_EQ(image_colour(m.vdp.pens[200]), 0u);
  EXPECT_TRUE(same(m.vdp.pens[5], vdp_colour{128, 128, 128}));
  reset_palette(m, true);  // the Reset command's form also sets pens 0-15
  EXPECT_TRUE(same(m.vdp.pens[5], default_palette[5]));
}

TEST(ImageColour, ComponentsTimesFourWrapAtOneByte) {
  EXPECT_EQ(image_colour({0, 0, 0}), 0x000000u);
  EXPECT_EQ(image_colour({56, 8, 1}), 0xE02004u);
  EXPECT_EQ(image_colour({63, 63, 63}), 0xFCFCFCu);
  // 64 * 4 = 256 wraps to 0, 65 * 4 = 260 to 4, and no carry reaches the neighbouring component.
  EXPECT_EQ(image_colour({64, 65, 128}), 0x000400u);
}
}  // namespace
