// The debug overlay in whole-machine runs: --screenshot with debug mode on shows it, for
// both chips, read back from the PNG glyph by glyph.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "debug/font.h"
#include "debug/overlay.h"
#include "support/machine_fixture.h"

namespace {
struct picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool ink(int x, int y) const {  // black: a glyph's pixel
    const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
  bool paper(int x, int y) const {
    const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  }
};

picture read_png(const std::string& path) {
  picture pic;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return pic;
  img.format = PNG_FORMAT_RGB;
  pic.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, pic.rgb.data(), 0, nullptr)) return {};
  pic.width = static_cast<int>(img.width);
  pic.height = static_cast<int>(img.height);
  return pic;
}

bool cell_shows(const picture& pic, int x, int y, unsigned char c) {
  if (x + 8 > pic.width || y + 8 > pic.height) return false;
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 8; k++) {
      bool set = debug_glyph_ink(c, k, r);
      if (set ? !pic.ink(x + k, y + r) : !pic.paper(x + k, y + r)) return false;
    }
  return true;
}

bool shows(const picture& pic, int x, int y, const std::string& text) {
  for (size_t i = 0; i < text.size(); i++)
    if (!cell_shows(pic, x + 8 * static_cast<int>(i), y, static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

// A console ROM of ours: the reset vector, and at 0x0D80 an RTWP word.
// wp = 0xA000 holds R11 = 0x0D80.
std::string rom(uint16_t reset_pc) {
  std::string b(0x0D82, '\0');
  b[0] = static_cast<char>(0xA0);
  b[1] = 0x00;
  b[2] = static_cast<char>(reset_pc >> 8);
  b[3] = static_cast<char>(reset_pc & 0xFF);
  b[0x0D80] = 0x03;
  b[0x0D81] = static_cast<char>(0x80);
  return b;
}

std::string workspace() {
  std::string w(32, '\0');
  w[22] = 0x0D;
  w[23] = static_cast<char>(0x80);
  return w;
}

struct headless_case {
  const char* name;
  const char* settings;
  uint16_t reset_pc;
  bool trace;  // running: the trace column shows the loop
  std::vector<std::pair<int, std::string>> lines;  // y at x = 0, text
};

class OverlayHeadless : public ::testing::TestWithParam<headless_case> {};

TEST_P(OverlayHeadless, ScreenshotShowsOverlay) {
  const headless_case& c = GetParam();
  temp_dir dir;
  dir.write("rom.bin", rom(c.reset_pc));
  dir.write("ws.bin", workspace());
  dir.write("tidata", std::string(c.settings) +
                          "C 0000 0D82 rom.bin\n"
                          "C A000 0020 ws.bin\n");
  auto shot = dir / "shot.png";
  process_result r = run_zelk4({"--headless", "--frames", "3", "--screenshot", shot.string(),
                                dir.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  picture pic = read_png(shot.string());
  ASSERT_EQ(pic.width, 640);
  ASSERT_EQ(pic.height, 480);
  for (const auto& [y, text] : c.lines) EXPECT_TRUE(shows(pic, 0, y, text)) << y << ": " << text;
  bool trace_found = false;
  for (int row = 0; row <= 30; row++)
    if (shows(pic, 320, 8 * row, "0d80 n rtwp")) trace_found = true;
  EXPECT_EQ(trace_found, c.trace);
}

const headless_case headless_cases[] = {
    // Reset to 0x0000: the stop address pauses at once, so only the register block shows.
    {"tms_paused", "#DEBUG 1\n#v9938 0\n", 0x0000, false,
     {{196, "PC     - 0000  SIT - 00000"},
      {204, "WP     - a000  CT  - 00000"},
      {236, "VDPST  - "},
      {260 + 8 * 11, "R11    - 0d80"},
      {396, "M0000  a0 00 00 00 00 00 00 00 ........"}}},
    {"v9938_paused", "#DEBUG 1\n#v9938 1\n", 0x0000, false,
     {{196, "PC     - 0000  SIT - 00000"},
      {244, "       - "},
      {260 + 8 * 11, "R11=0d80 - VDPREG 11=00, 27=00, 43=00"},
      {452, "G0000  00 00 00 00 00 00 00 00 ........"}}},
    // Reset into the floating-point entry point: the speed-up returns there through R11 on
    // every step, and the trace shows it.
    {"tms_running", "#DEBUG 1\n#v9938 0\n#speedup_float 1\n", 0x0D80, true,
     {{196, "PC     - 0d80"}}},
};

INSTANTIATE_TEST_SUITE_P(Runs, OverlayHeadless, ::testing::ValuesIn(headless_cases),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace

namespace {
// Home turns the overlay on in a running machine, End turns it off again.
TEST(OverlayKeys, HomeShowsAndEndHidesTheOverlay) {
  struct {
    const char* script;
    int width, height;
  } cases[] = {
      {"", 256, 192},
      {"1 down HOME\n", 640, 480},
      {"1 down HOME\n2 up HOME\n3 down END\n", 256, 192},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    dir.write("rom.bin", rom(0x0D80));
    dir.write("ws.bin", workspace());
    dir.write("tidata", "#speedup_float 1\nC 0000 0D82 rom.bin\nC A000 0020 ws.bin\n");
    auto input = dir.write("keys.txt", c.script);
    auto shot = dir / "shot.png";
    process_result r = run_zelk4({"--headless", "--frames", "6", "--input", input.string(),
                                  "--screenshot", shot.string(), dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    picture pic = read_png(shot.string());
    EXPECT_EQ(pic.width, c.width) << c.script;
    EXPECT_EQ(pic.height, c.height) << c.script;
    if (c.width == 640) {
      EXPECT_TRUE(shows(pic, 0, 196, "PC     - 0d80")) << c.script;
    }
  }
}
}  // namespace
