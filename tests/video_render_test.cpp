// Frame rendering from snapshots: the character and text modes, sprites, blanking, mode
// changes and their log lines, the presented rectangle and screenshots.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "host/log.h"
#include "support/machine_fixture.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {
constexpr pixel MARKER = 0x123456;

pixel colour(int entry) { return image_colour(default_palette[entry]); }
pixel at(int x, int y) { return back_buffer.at(x, y); }


class VideoRender : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    video_prepare(m);
    log_history_clear();
    fill_rect(back_buffer, 0, 0, BACK_BUFFER_SIZE, BACK_BUFFER_SIZE, MARKER);
  }
  static void regs(std::initializer_list<std::pair<int, uint8_t>> values) {
    for (auto [n, v] : values) vdp_write_register(m, n, v);
  }
  // What the frame pacing and the video thread do for one frame.
  static void frame() {
    if (m.pacing.palette_dirty) rebuild_pens(m);
    video_capture_snapshot(m);
    render_frame();
  }
};

TEST_F(VideoRender, Graphics1CharacterPenGroupsAndBackdrop) {
  // Name table 0, colours 0x0400, patterns 0x0800; backdrop entry 7.
  regs({{1, 0x40}, {3, 0x10}, {4, 0x01}, {7, 0x07}});
  m.vdp.vdp_ram[0] = 0x41;
  m.vdp.vdp_ram[0x0800 + 8 * 0x41] = 0x80;
  m.vdp.vdp_ram[0x0400 + 8] = 0x4A;  // group 8: foreground 4, background 10
  m.vdp.vdp_ram[1] = 0x02;           // group 0, colour byte 0: both pens show the backdrop
  frame();
  EXPECT_EQ(at(32, 4), colour(4));
  for (int x = 33; x < 40; x++) EXPECT_EQ(at(x, 4), colour(10)) << x;
  EXPECT_EQ(at(40, 4), colour(7));
  // The last cell (row 23, column 31) ends at (287, 195).
  m.vdp.vdp_ram[767] = 0x41;
  frame();
  EXPECT_EQ(at(280, 188), colour(4));
  EXPECT_EQ(at(287, 195), colour(10));
  EXPECT_EQ(at(288, 196), MARKER);
}

TEST_F(VideoRender, Graphics2ThirdsUseTheirOwnPatternsAndColours) {
  regs({{0, 0x02}, {1, 0x40}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}});  // colours 0x2000, patterns 0
  for (int t : {0, 1, 2}) m.vdp.vdp_ram[0x3800 + 256 * t] = 5;
  m.vdp.vdp_ram[0x0000 + 40] = 0xFF;
  m.vdp.vdp_ram[0x2000 + 40] = 0x2F;
  m.vdp.vdp_ram[0x0800 + 40] = 0x0F;
  m.vdp.vdp_ram[0x2800 + 40] = 0x3E;
  m.vdp.vdp_ram[0x1000 + 40] = 0x80;
  m.vdp.vdp_ram[0x3000 + 40] = 0xD4;
  frame();
  EXPECT_EQ(at(32, 4), colour(2));
  EXPECT_EQ(at(39, 4), colour(2));
  EXPECT_EQ(at(32, 68), colour(14));
  EXPECT_EQ(at(36, 68), colour(3));
  EXPECT_EQ(at(32, 132), colour(13));
  EXPECT_EQ(at(33, 132), colour(4));
}

TEST_F(VideoRender, Text1MarginsAndLastColumn) {
  regs({{1, 0x50}, {4, 0x01}, {7, 0xF4}});  // white text on entry 4
  m.vdp.vdp_ram[39] = 1;
  m.vdp.vdp_ram[0x0800 + 8] = 0xFC;
  frame();
  for (int x = 274; x < 280; x++) EXPECT_EQ(at(x, 4), colour(15)) << x;
  EXPECT_EQ(at(274, 5), colour(4));
  struct fill_case {
    int x, y;
    pixel want;
  } cases[] = {{0, 0, colour(4)},   {39, 199, colour(4)}, {280, 0, colour(4)},
               {319, 199, colour(4)}, {320, 0, MARKER},   {0, 200, MARKER},
               {40, 4, colour(4)}};
  for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(VideoRender, Text2BlinkColoursAndRowCount) {
  for (uint8_t r9 : {0x80, 0x00}) {
    SetUp();
    m.config.v9938_enabled = 1;
    regs({{0, 0x04}, {1, 0x50}, {2, 0x03}, {3, 0x2F}, {4, 0x01}, {7, 0xF4}, {9, r9}, {12, 0x8A}});
    m.vdp.vdp_ram[0x0800 + 8] = 0xFC;
    m.vdp.vdp_ram[9] = m.vdp.vdp_ram[10] = 1;
    m.vdp.vdp_ram[26 * 80] = 1;
    m.vdp.vdp_ram[0x0A00 + 1] = 0x40;  // cell 9 blinks
    frame();
    EXPECT_EQ(at(40 + 6 * 9, 4), colour(8));   // blink text
    EXPECT_EQ(at(40 + 6 * 9, 6), colour(10));  // blink background
    EXPECT_EQ(at(40 + 6 * 10, 4), colour(15));
    EXPECT_EQ(at(40 + 6 * 10, 5), colour(15));
    EXPECT_EQ(at(40 + 6 * 10, 6), colour(4));
    // Row 26 exists only with 212 lines.
    EXPECT_EQ(at(40, 420), r9 ? colour(15) : colour(4));
    EXPECT_EQ(at(40, 421), r9 ? colour(15) : colour(4));
  }
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Entering Text 2 mode", "debug off\n"}));
}

TEST_F(VideoRender, SpritesOrderTerminatorPositionAndSize) {
  struct sprite { uint8_t y, x, pattern, attr; };
  struct probe { int x, y; pixel want; };
  struct sprite_case {
    const char* what;
    uint8_t r1;
    std::vector<sprite> table;  // from entry 0; a terminator is written after the last
    bool terminate;
    std::vector<probe> probes;
  };
  const pixel none = colour(0);
  std::vector<sprite_case> cases = {
      {"terminator at entry 0", 0x40, {{0xD0, 0, 1, 0x08}, {0, 0, 1, 0x08}}, false, {{32, 5, none}}},
      {"Y = 0xFF is line 0", 0x40, {{0xFF, 0, 1, 0x08}}, true, {{32, 4, colour(8)}, {32, 3, MARKER}}},
      {"line 192 and beyond draw nothing", 0x40, {{0xBF, 0, 1, 0x08}, {0xE0, 8, 1, 0x08}}, true,
       {{32, 196, MARKER}, {40, 229, MARKER}}},
      // Early clock moves a sprite 32 pixels left; what falls left of the picture is cut.
      {"early clock", 0x40, {{0xFF, 0x1C, 1, 0x8F}, {0x0F, 0x10, 1, 0x1F}}, true,
       {{31, 4, MARKER}, {32, 4, colour(15)}, {35, 4, colour(15)}, {36, 4, none},
        {48, 20, colour(15)}, {47, 20, none}}},
      {"early clock entirely left of the picture", 0x40, {{0xFF, 0x10, 1, 0x8F}}, true,
       {{16, 4, MARKER}, {23, 4, MARKER}}},
      // Sprites are cut at the picture's right and bottom edges too.
      {"cut at the right and the bottom", 0x41, {{0xB7, 0xF8, 1, 0x0B}}, true,
       {{280, 188, colour(11)}, {287, 195, colour(11)}, {288, 188, MARKER}, {280, 196, MARKER},
        {295, 203, MARKER}}},
      {"entry 0 covers entry 1", 0x40, {{0, 0, 1, 0x02}, {0, 0, 1, 0x08}}, true, {{32, 5, colour(2)}}},
      {"colour 0 draws nothing", 0x40, {{0, 0, 1, 0x00}}, true, {{32, 5, none}}},
      {"8 x 8 unmagnified", 0x40, {{0, 0, 1, 0x04}}, true,
       {{32, 5, colour(4)}, {39, 5, colour(4)}, {40, 5, none}, {32, 12, colour(4)}, {32, 13, none}}},
      {"8 x 8 magnified", 0x41, {{0, 0, 1, 0x04}}, true,
       {{47, 20, colour(4)}, {48, 5, none}, {32, 21, none}}},
      {"16 x 16 magnified quarters, pattern AND 0xFC", 0x43, {{0, 0, 7, 0x06}}, true,
       {{32, 5, colour(6)}, {33, 6, colour(6)}, {34, 5, none}, {32, 21, colour(6)},
        {48, 5, colour(6)}, {62, 21, colour(6)}, {63, 22, colour(6)}, {61, 21, none}}},
  };
  for (const auto& c : cases) {
    SetUp();
    regs({{1, c.r1}, {3, 0x10}, {5, 0x20}, {6, 0x03}});  // attributes 0x1000, patterns 0x1800
    std::memset(&m.vdp.vdp_ram[0x1800 + 8], 0xFF, 8);          // pattern 1: a full 8 x 8 block
    m.vdp.vdp_ram[0x1800 + 32] = 0x80;                         // pattern 4 (16 x 16): top-left
    m.vdp.vdp_ram[0x1800 + 40] = 0x80;                         // bottom-left
    m.vdp.vdp_ram[0x1800 + 48] = 0x80;                         // top-right
    m.vdp.vdp_ram[0x1800 + 56] = 0x01;                         // bottom-right, last column
    for (size_t s = 0; s < c.table.size(); s++) {
      uint8_t* e = &m.vdp.vdp_ram[0x1000 + 4 * s];
      e[0] = c.table[s].y;
      e[1] = c.table[s].x;
      e[2] = c.table[s].pattern;
      e[3] = c.table[s].attr;
    }
    if (c.terminate) m.vdp.vdp_ram[0x1000 + 4 * c.table.size()] = 0xD0;
    frame();
    for (const auto& p : c.probes) EXPECT_EQ(at(p.x, p.y), p.want) << c.what << " at " << p.x << "," << p.y;
  }
}

TEST_F(VideoRender, AllThirtyTwoSpritesWithoutTerminator) {
  regs({{1, 0x40}, {3, 0x10}, {5, 0x20}, {6, 0x03}});
  std::memset(&m.vdp.vdp_ram[0x1800], 0xFF, 8);
  for (int s = 0; s < 32; s++) {
    uint8_t* e = &m.vdp.vdp_ram[0x1000 + 4 * s];
    e[0] = 0x0F;
    e[1] = static_cast<uint8_t>(8 * s);
    e[2] = 0;
    e[3] = static_cast<uint8_t>(1 + s % 15);
  }
  frame();
  for (int s = 0; s < 32; s++) EXPECT_EQ(at(32 + 8 * s, 20), colour(1 + s % 15)) << s;
}

TEST_F(VideoRender, BlankDisplayByChip) {
  // V9938: (0, 0, 296, 232) in the backdrop, nothing else, no mode change noticed.
  m.config.v9938_enabled = 1;
  regs({{1, 0x00}, {7, 0x05}});
  m.pacing.redraw_needed = 1;
  frame();
  EXPECT_EQ(at(0, 0), colour(5));
  EXPECT_EQ(at(295, 231), colour(5));
  EXPECT_EQ(at(296, 0), MARKER);
  EXPECT_EQ(at(0, 232), MARKER);
  EXPECT_EQ(m.pacing.redraw_needed, 1);
  EXPECT_TRUE(log_lines().empty());

  // TMS9918A: (0, 0, 320, 200) in palette entry 0, the redraw request stays.
  SetUp();
  regs({{1, 0x00}, {7, 0x0C}});
  m.pacing.redraw_needed = 1;
  frame();
  EXPECT_EQ(at(319, 199), colour(12));
  EXPECT_EQ(at(320, 199), MARKER);
  EXPECT_EQ(at(319, 200), MARKER);
  EXPECT_EQ(m.pacing.redraw_needed, 1);
  // Turning the display on draws the picture and consumes the request.
  regs({{1, 0x40}});
  frame();
  EXPECT_EQ(m.pacing.redraw_needed, 0);
}

TEST_F(VideoRender, ModeChangesLogAndClearTheView) {
  m.config.v9938_enabled = 1;
  regs({{1, 0x40}, {7, 0x06}});
  frame();
  frame();  // no change: nothing logged
  m.config.debug_mode = 1;
  frame();
  m.config.debug_mode = 0;
  regs({{0, 0x0A}});  // Graphics 6
  frame();
  regs({{0, 0x0C}});  // mode 24 has no name
  frame();
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "Entering Graphics 1 mode", "debug off\n",
                             "Entering Graphics 1 mode", "debug on\n",
                             "Entering Graphics 6 mode", "debug off\n",
                             "Entering unknown 0x18 mode", "debug off\n"}));
  // The last change cleared (0, 0, 320, 200) with the backdrop; beyond it the Graphics 6
  // clear (640 x 480) is left.
  EXPECT_EQ(at(0, 0), colour(6));
  EXPECT_EQ(at(600, 400), colour(6));
  EXPECT_EQ(at(700, 100), MARKER);
}

TEST_F(VideoRender, FrameIsDrawnFromTheCapturedState) {
  regs({{1, 0x40}, {3, 0x10}, {4, 0x01}});
  m.vdp.vdp_ram[0x0800] = 0xFF;
  m.vdp.vdp_ram[0x0400] = 0xF0;
  video_capture_snapshot(m);
  m.vdp.vdp_ram[0x0400] = 0x20;  // changed after the capture
  render_frame();
  EXPECT_EQ(at(32, 4), colour(15));
  // The change is in the next capture, pens included.
  m.pacing.palette_dirty = 1;
  frame();
  EXPECT_EQ(at(32, 4), colour(2));
}

TEST_F(VideoRender, ModeChangeInASkippedFrameStillClears) {
  m.config.v9938_enabled = 1;
  regs({{0, 0x04}, {1, 0x50}, {7, 0x03}});  // Text 2: clears 640 x 480
  video_capture_snapshot(m);
  regs({{0, 0x00}, {1, 0x40}});  // Graphics 1 before the renderer took the Text 2 frame
  video_capture_snapshot(m);
  render_frame();
  EXPECT_EQ(at(600, 400), colour(3));
}

TEST_F(VideoRender, PresentedSourceByModeAndDebug) {
  struct source_case {
    int v9938, debug;
    std::initializer_list<std::pair<int, uint8_t>> regs;
    rect want;
  } cases[] = {
      {0, 0, {{1, 0x40}}, {32, 4, 288, 196}},
      {1, 0, {{0, 0x04}, {1, 0x50}, {9, 0x80}}, {32, 4, 544, 428}},
      {1, 1, {{0, 0x0E}, {1, 0x40}}, {0, 0, 768, 768}},
      {1, 1, {{1, 0x40}}, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) {
    SetUp();
    m.config.v9938_enabled = c.v9938;
    m.config.debug_mode = c.debug;
    regs(c.regs);
    frame();
    rect r = presented_source();
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
}

TEST_F(VideoRender, ScreenshotIsThePresentedRectangle) {
  regs({{1, 0x40}, {3, 0x10}, {4, 0x01}});
  m.vdp.vdp_ram[0x0800] = 0x80;
  m.vdp.vdp_ram[0x0400] = 0xF4;
  frame();
  temp_dir dir;
  auto path = dir / "shot.png";
  ASSERT_TRUE(write_screenshot(path.c_str()));
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
  img.format = PNG_FORMAT_RGB;
  EXPECT_EQ(img.width, 256u);
  EXPECT_EQ(img.height, 192u);
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(rgb[0], 0xE0);  // (32, 4) of the back buffer: white
  EXPECT_EQ(rgb[3], 0x20);  // then entry 4: 8, 8, 56
  EXPECT_EQ(rgb[5], 0xE0);
  EXPECT_FALSE(write_screenshot((dir / "no-such-folder" / "x.png").c_str()));
}

// Where the character modes read their shapes on the V9938, whose table bases reach 128 KiB:
// Graphics 1, Text 1 and Text 2 read patterns at their address modulo 65536; Graphics 2 and 3
// read patterns and colours at their address AND 0x3FFF, as on the TMS9918A. Each case puts
// a decoy at the unreduced address.
TEST_F(VideoRender, V9938CharacterModesReduceTheirShapeAddresses) {
  struct shape_case {
    const char* what;
    std::initializer_list<std::pair<int, uint8_t>> regs;
    int pattern, decoy_pattern;  // addresses of the first line of character 1
    int colour, decoy_colour;    // its colour byte (Graphics 2 and 3), or -1
    int x;                       // back-buffer column of the character's first pixel
  } cases[] = {
      {"Graphics 1", {{1, 0x40}, {3, 0x10}, {4, 0x3F}}, 0xF808, 0x1F808, -1, -1, 32},
      {"Text 1", {{1, 0x50}, {4, 0x3F}, {7, 0x4A}}, 0xF808, 0x1F808, -1, -1, 40},
      {"Text 2", {{0, 0x04}, {1, 0x50}, {3, 0x2F}, {4, 0x3F}, {7, 0x4A}}, 0xF808, 0x1F808, -1, -1,
       40},
      {"Graphics 3, tables at 0x12000 and 0x14000",
       {{0, 0x04}, {1, 0x40}, {3, 0x7F}, {4, 0x27}, {10, 0x05}}, 0x2008, 0x12008, 0x0008,
       0x14008, 32},
  };
  for (const auto& c : cases) {
    SetUp();
    m.config.v9938_enabled = 1;
    m.cpu.pc = 0xA000;  // values stored as written
    regs(c.regs);
    m.vdp.vdp_ram[0] = 1;  // cell 0 shows character 1
    m.vdp.vdp_ram[c.pattern] = 0x80;
    m.vdp.vdp_ram[c.decoy_pattern] = 0x7C;
    if (c.colour >= 0) {
      m.vdp.vdp_ram[c.colour] = 0x4A;
      m.vdp.vdp_ram[c.decoy_colour] = 0x2C;
    } else if (c.x == 32) {
      m.vdp.vdp_ram[0x0400] = 0x4A;  // Graphics 1: colour byte of group 0
    }
    frame();
    EXPECT_EQ(at(c.x, 4), colour(4)) << c.what;
    EXPECT_EQ(at(c.x + 1, 4), colour(10)) << c.what;
    EXPECT_EQ(at(c.x + 5, 4), colour(10)) << c.what;
  }
}
}  // namespace

namespace {
// The emulation thread writes the VDP and captures while another thread renders: no data race
// (the ThreadSanitizer build checks), and the last frame shows the last capture.
TEST_F(VideoRender, CaptureAndRenderOnTwoThreads) {
  regs({{1, 0x40}, {3, 0x10}, {4, 0x01}});
  m.vdp.vdp_ram[0x0800] = 0xFF;
  std::atomic<bool> stop{false};
  std::thread renderer([&] {
    while (!stop.load()) render_frame();
  });
  for (int i = 0; i < 200; i++) {
    vdp_write_port(m, 0x8C02, 0x00);
    vdp_write_port(m, 0x8C02, 0x44);  // colour byte of group 0
    vdp_write_port(m, 0x8C00, static_cast<uint8_t>((i % 15 + 1) << 4));
    video_capture_snapshot(m);
  }
  stop = true;
  renderer.join();
  render_frame();
  EXPECT_EQ(at(32, 4), colour(199 % 15 + 1));
}
}  // namespace

namespace {
// Multicolor is drawn by the Graphics 1 renderer with the pens it finds: a rebuild in this
// mode keeps them, so the colours stay those of the last Graphics 1 frame.
TEST_F(VideoRender, MulticolorDrawsWithGraphics1RulesAndKeptPens) {
  regs({{1, 0x40}, {3, 0x10}, {4, 0x01}});
  m.vdp.vdp_ram[0x0800] = 0xF0;
  m.vdp.vdp_ram[0x0400] = 0xF4;
  frame();
  regs({{1, 0x48}});
  m.vdp.vdp_ram[0x0400] = 0x2A;
  frame();
  EXPECT_EQ(at(32, 4), colour(15));
  EXPECT_EQ(at(36, 4), colour(4));
}
}  // namespace

namespace {
// What the overlay reads: registers and counters as captured, and the CPU address space as a
// side-effect-free read sees it.
TEST_F(VideoRender, DebugStateHoldsTheCpuViewAndRegisters) {
  m.cpu.pc = 0x1234;
  m.cpu.wp = 0x83E0;
  m.cpu.st = 0x2002;
  m.config.ipf = 77;
  m.pacing.frame_instr = -2;
  m.vdp.vdp_addr = 0x4567;
  m.mem.cpu_mem[0x8005] = 0x77;
  m.mem.cpu_mem[0x8805] = 0x55;  // behind the VDP ports: never visible
  m.mem.cpu_mem[0x6000] = 0x11;
  m.mem.cart_bank2[0] = 0x22;
  m.mem.bank2_loaded = m.mem.bank2_selected = 1;
  m.vdp.vdp_ram[3] = 0x99;
  log_message("captured line");
  video_capture_debug_state(m);
  render_overlay();
  const video_debug_state& d = *debug_state;
  EXPECT_EQ(d.pc, 0x1234);
  EXPECT_EQ(d.wp, 0x83E0);
  EXPECT_EQ(d.st, 0x2002);
  EXPECT_EQ(d.ipf, 77);
  EXPECT_EQ(d.frame_instr, -2);
  EXPECT_EQ(d.vdp_addr, 0x4567);
  EXPECT_EQ(d.vdp_ram_head[3], 0x99);
  struct view_case {
    uint16_t address;
    uint8_t want;
  } cases[] = {{0x8005, 0x77}, {0x8105, 0x77}, {0x8305, 0x77}, {0x8805, 0}, {0x6000, 0x22}};
  for (const auto& c : cases) {
    EXPECT_EQ(d.cpu_view[c.address], c.want) << std::hex << c.address;
    EXPECT_EQ(d.cpu_view[c.address], peek_cpu_byte(m, c.address)) << std::hex << c.address;
  }
  EXPECT_EQ(std::string(d.log[LOG_LINES - 1]).rfind("captured line", 0), 0u);
  // Later changes wait for the next capture.
  m.cpu.pc = 0x4444;
  render_overlay();
  EXPECT_EQ(debug_state->pc, 0x1234);
}
}  // namespace
