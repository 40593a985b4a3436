// The bitmap renderers through the real frame path: registers written as the ports do, VDP
// memory filled, a frame captured and rendered, back-buffer pixels compared with the pens.
#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "core/machine.h"
#include "support/machine_fixture.h"
#include "video/image.h"
#include "video/render.h"
#include "video/render_bitmap.h"
#include "video/snapshot.h"
#include "video/vdp.h"

namespace {
class V9938Render : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    vdp_power_on(m);
    m.config.v9938_enabled = 1;
    m.cpu.pc = 0x2000;  // register writes from expansion memory are stored unchanged
    video_prepare(m);
  }
  // R#0 and R#1 for the mode, then the page register R#2 and R#9.
  void set_mode(int mode, uint8_t r2, uint8_t r9) {
    const uint8_t r0 = mode == MODE_GRAPHICS4 ? 0x06 : mode == MODE_GRAPHICS6 ? 0x0A : 0x0E;
    vdp_write_register(m, 0, r0);
    vdp_write_register(m, 1, 0x40);
    vdp_write_register(m, 2, r2);
    vdp_write_register(m, 9, r9);
    ASSERT_EQ(m.vdp.screen_mode, mode);
  }
  static void draw() {
    video_capture_snapshot(m);
    render_frame();
  }
  static pixel at(int x, int y) { return back_buffer.at(x, y); }
  static pixel palette_pixel(int entry) { return image_colour(m.vdp.palette[entry]); }
};

TEST_F(V9938Render, Graphics4TwoPixelsAByteFromThePageOfR2) {
  struct page_case {
    uint8_t r2;
    uint32_t page;
  } cases[] = {{0x1F, 0x00000}, {0x3F, 0x08000}, {0x7F, 0x18000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r2);
    SetUp();
    set_mode(MODE_GRAPHICS4, c.r2, 0x80);
    m.vdp.vdp_ram[c.page] = 0x5A;
    m.vdp.vdp_ram[c.page + 128 * 211 + 127] = 0x3C;  // last byte of the 212-line page
    m.vdp.vdp_ram[c.page ^ 0x08000] = 0x77;          // another page must not show
    draw();
    EXPECT_EQ(at(32, 4), palette_pixel(5));
    EXPECT_EQ(at(33, 4), palette_pixel(10));
    EXPECT_EQ(at(34, 4), palette_pixel(0));
    EXPECT_EQ(at(32 + 254, 4 + 211), palette_pixel(3));
    EXPECT_EQ(at(32 + 255, 4 + 211), palette_pixel(12));
    EXPECT_EQ(at(32, 5), palette_pixel(0));
  }
}

TEST_F(V9938Render, Graphics6DrawsEachLineOnTwoRowsAndInterleavesPages) {
  struct interleave_case {
    const char* name;
    uint8_t r2, r9;
    uint8_t first_row, second_row;  // the bytes the two rows of line 0 show
  } cases[] = {
      {"bit clear, first page", 0x1F, 0x80, 0x12, 0x12},
      {"bit clear, second page", 0x3F, 0x80, 0x34, 0x34},
      {"second page, odd rows from the first", 0x3F, 0x81, 0x34, 0x12},
      {"first page, no page below: the same line again", 0x1F, 0x81, 0x12, 0x12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_mode(MODE_GRAPHICS6, c.r2, c.r9);
    m.vdp.vdp_ram[0x00000] = 0x12;
    m.vdp.vdp_ram[0x10000] = 0x34;
    m.vdp.vdp_ram[0x00000 + 256 * 211 + 255] = 0x56;  // last pixel pair of line 211 of each page
    m.vdp.vdp_ram[0x10000 + 256 * 211 + 255] = 0x56;
    draw();
    EXPECT_EQ(at(32, 4), palette_pixel(c.first_row >> 4));
    EXPECT_EQ(at(33, 4), palette_pixel(c.first_row & 0x0F));
    EXPECT_EQ(at(32, 5), palette_pixel(c.second_row >> 4));
    EXPECT_EQ(at(33, 5), palette_pixel(c.second_row & 0x0F));
    EXPECT_EQ(at(32 + 510, 4 + 422), palette_pixel(5));
    EXPECT_EQ(at(32 + 511, 4 + 423), palette_pixel(6));
  }
}

TEST_F(V9938Render, Graphics7FixedColoursAsTwoByTwoBlocks) {
  set_mode(MODE_GRAPHICS7, 0x1F, 0x80);
  const struct {
    int x;
    uint8_t value;
    pixel image;
  } cases[] = {
      {0, 0xE0, 0x00E000},  // green 56
      {1, 0xFF, 0xE0E0C0},  // red 56, green 56, blue 48
      {2, 0x1C, 0xE00000},  // pure red 56
      {3, 0x03, 0x0000C0},  // blue 48
      {4, 0x2D, 0x602040},  // GGGRRRBB 001 011 01
  };
  for (const auto& c : cases) m.vdp.vdp_ram[c.x] = c.value;
  m.vdp.vdp_ram[256 * 211 + 255] = 0xE0;
  draw();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    for (int dy = 0; dy < 2; dy++)
      for (int dx = 0; dx < 2; dx++) EXPECT_EQ(at(32 + 2 * c.x + dx, 4 + dy), c.image);
  }
  EXPECT_EQ(at(32 + 511, 4 + 423), 0x00E000u);
}

TEST_F(V9938Render, Graphics7InterleaveTakesOddRowsFromTheFirstPage) {
  set_mode(MODE_GRAPHICS7, 0x3F, 0x81);
  m.vdp.vdp_ram[0x10000 + 256 + 7] = 0x1C;  // line 1, pixel 7 of the displayed page
  m.vdp.vdp_ram[0x00000 + 256 + 7] = 0x03;  // the same place one page below
  draw();
  EXPECT_EQ(at(32 + 14, 4 + 2), 0xE00000u);
  EXPECT_EQ(at(32 + 15, 4 + 2), 0xE00000u);
  EXPECT_EQ(at(32 + 14, 4 + 3), 0x0000C0u);
  EXPECT_EQ(at(32 + 15, 4 + 3), 0x0000C0u);
}

// The renderers clip what they are asked to draw to the mode's largest picture.
TEST_F(V9938Render, RectanglesBeyondThePictureAreClipped) {
  set_mode(MODE_GRAPHICS7, 0x3F, 0x81);
  draw();
  const pixel outside = at(32 + 512, 4);
  const pixel below = at(32, 4 + 424);
  render_graphics4(-10, -10, 5000, 5000);
  render_graphics6(-10, -10, 5000, 5000);
  render_graphics7(-11, -11, 5000, 5000);
  EXPECT_EQ(at(32 + 512, 4), outside);
  EXPECT_EQ(at(32, 4 + 424), below);
}
}  // namespace
