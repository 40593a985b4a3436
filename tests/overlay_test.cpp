// The debug overlay: the font, text drawing, and every line at its place for both chips and
// both picture sizes, read back from back_buffer glyph by glyph.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "debug/font.h"
#include "debug/overlay.h"
#include "support/machine_fixture.h"
#include "video/image.h"
#include "video/snapshot.h"

namespace {
constexpr pixel BLACK = 0x000000, WHITE = 0xFFFFFF, MARK = 0x123456;

bool glyph_blank(int c) {
  for (int r = 0; r < 8; r++)
    if (debug_font_bits[c][r]) return false;
  return true;
}

// True when the 8 x 8 cell at (x, y) of back_buffer shows glyph c, black on white (white on
// black when inverse: a cursor).
bool cell_shows(int x, int y, int c, bool inverse = false) {
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 8; k++) {
      pixel want = debug_glyph_ink(c, k, r) != inverse ? BLACK : WHITE;
      if (back_buffer.at(x + k, y + r) != want) return false;
    }
  return true;
}

// The text of n cells from (x, y): each cell as the first printable character whose glyph it
// shows, '.' where no glyph matches (nothing drawn there).
std::string read_text(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n && x + 8 * i + 8 <= back_buffer.width; i++) {
    char ch = '.';
    for (int c = 32; c < 127; c++)
      if (cell_shows(x + 8 * i, y, c)) {
        ch = static_cast<char>(c);
        break;
      }
    s += ch;
  }
  return s;
}

// Expects the cells from (x, y) to show text exactly, glyph by glyph, as far as they lie inside
// back_buffer.
void expect_text(int x, int y, const std::string& text, bool inverse = false) {
  bool ok = true;
  for (size_t i = 0; i < text.size(); i++) {
    int cx = x + 8 * static_cast<int>(i);
    if (cx + 8 > back_buffer.width) break;
    if (!cell_shows(cx, y, static_cast<unsigned char>(text[i]), inverse)) ok = false;
  }
  EXPECT_TRUE(ok) << "at (" << x << ", " << y << ") want \"" << text << "\"\n"
                  << "                   got  \"" << read_text(x, y, static_cast<int>(text.size()))
                  << "\"";
}

// Expects nothing drawn in the n cells from (x, y) (the marker fill is intact).
void expect_untouched(int x, int y, int n) {
  for (int i = 0; i < 8 * n && x + i < back_buffer.width; i++)
    for (int r = 0; r < 8; r++)
      if (back_buffer.at(x + i, y + r) != MARK) {
        ADD_FAILURE() << "drawn at (" << x + i << ", " << y + r << "): \"" << read_text(x, y, n)
                      << "\"";
        return;
      }
}

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

void put_word(video_debug_state& s, unsigned address, uint16_t w) {
  s.cpu_view[address & 0xFFFF] = static_cast<uint8_t>(w >> 8);
  s.cpu_view[(address + 1) & 0xFFFF] = static_cast<uint8_t>(w);
}

class Overlay : public ::testing::Test {
 protected:
  std::unique_ptr<video_debug_state> state = std::make_unique<video_debug_state>();
  void SetUp() override {
    fresh_machine();
    build_debug_font();
    fill_rect(back_buffer, 0, 0, back_buffer.width, back_buffer.height, MARK);
    trace_row = 0;
    debug_overlay_reset();  // forgets the trace of the test before
    video_debug_state& s = *state;
    std::memset(&s, 0, sizeof s);
    s.pc = 0x6000;
    s.wp = 0x83E0;
    s.st = 0x2002;
    s.ipf = 9999999;
    s.vdp_addr = 0x4123;
    s.grom_addr = 0x6014;
    s.debug_mode = 1;
    for (int i = 0; i < 64; i++) s.vdp_regs[i] = static_cast<uint8_t>(0x40 + i);
    for (int i = 0; i < 16; i++) s.vdp_status[i] = static_cast<uint8_t>(0xA0 + i);
    s.name_base = 0x00000;
    s.color_base = 0x00380;
    s.pattern_base = 0x00800;
    s.sprite_attr_base = 0x1FA00;
    s.sprite_pattern_base = 0x01000;
    s.screen_width = 256;
    s.screen_height = 192;
    put_word(s, 0x6000, 0x0201);  // li R1,>1234
    put_word(s, 0x6002, 0x1234);
    put_word(s, 0x6004, 0x0380);  // rtwp
    for (int i = 0; i < 16; i++) put_word(s, 0x83E0 + 2 * i, static_cast<uint16_t>(0x1111 * i));
    for (int i = 0; i < 6; i++) put_word(s, 2 * i, static_cast<uint16_t>(0x83E0 - i));
    for (int i = 0; i < 8; i++) s.vdp_ram_head[i] = s.vdp_pane[i] = static_cast<uint8_t>(0x10 + i);
    for (int i = 0; i < 8; i++) s.grom[i] = static_cast<uint8_t>(0xAA - i);
    for (int i = 0; i < LOG_LINES; i++) {
      char line[LOG_LINE_BYTES];
      std::snprintf(line, sizeof line, "log line %02d", i);
      std::memset(line + std::strlen(line), ' ', LOG_LINE_BYTES - 1 - std::strlen(line));
      line[LOG_LINE_BYTES - 1] = 0;
      std::memcpy(s.log[i], line, LOG_LINE_BYTES);
    }
  }
};

TEST_F(Overlay, FontHasTheGivenGlyphsAndBlanks) {
  const uint8_t zero[8] = {0x70, 0x88, 0x88, 0x88, 0x88, 0x88, 0x70, 0x00};
  const uint8_t a[8] = {0x70, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88, 0x00};
  EXPECT_EQ(std::memcmp(debug_font_bits['0'], zero, 8), 0);
  EXPECT_EQ(std::memcmp(debug_font_bits['A'], a, 8), 0);
  for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 32}) EXPECT_TRUE(glyph_blank(c)) << c;
  EXPECT_FALSE(glyph_blank('~'));
  // Letters and digits stay inside 5 x 7 in the top-left; every printable glyph is drawn.
  for (int c = 33; c < 127; c++) {
    EXPECT_FALSE(glyph_blank(c)) << c;
    if (std::isalnum(c)) {
      EXPECT_EQ(debug_font_bits[c][7], 0) << c;
      for (int r = 0; r < 8; r++) EXPECT_EQ(debug_font_bits[c][r] & 0x07, 0) << c;
    }
  }
}

TEST_F(Overlay, FontBufferPaintsGlyphsBlackOnWhiteOnePixelInButNot127) {
  fill_rect(font_buffer, 0, 0, 1024, 8, MARK);
  build_debug_font();
  for (int c = 0; c < 127; c++)
    for (int r = 0; r < 8; r++)
      for (int k = 0; k < 8; k++) {
        // Glyph pixel (k, r) of the font lands at (k + 1, r + 1) of its cell: a margin of
        // paper on the left and at the top, so that no text touches the picture's border.
        bool ink = k > 0 && r > 0 && (debug_font_bits[c][r - 1] & (0x80 >> (k - 1)));
        ASSERT_EQ(font_buffer.at(8 * c + k, r), ink ? BLACK : WHITE) << c << " " << r << " " << k;
      }
  for (int x = 8 * 127; x < 1024; x++) EXPECT_EQ(font_buffer.at(x, 0), MARK);
}

TEST_F(Overlay, TextSkipsControlAndHighCodesAndClipsWholeCells) {
  draw_debug_text("A\x01" "B\x80\xff" "C\n", 100, 50);
  expect_text(100, 50, "ABC");
  expect_untouched(124, 50, 2);
  draw_debug_text("\x05\x06", 100, 60);  // only control characters: nothing
  expect_untouched(100, 60, 2);
  // Blanks are drawn opaquely (white cells).
  draw_debug_text(" ", 200, 50);
  EXPECT_EQ(back_buffer.at(200, 50), WHITE);
  // Cells that do not fit are left out; the rest of the text still advances.
  draw_debug_text("XYZ", 752, 100);  // X at 752 fits, Y at 760 fits, Z at 768 does not
  expect_text(752, 100, "XY");
  draw_debug_text("AB", -4, 100);    // A at -4 does not fit, B at 4 does
  expect_untouched(0, 100, 0);
  EXPECT_EQ(back_buffer.at(0, 100), MARK);
  expect_text(4, 100, "B");
  draw_debug_text("Q", 10, 762);     // the row does not fit
  expect_untouched(10, 754, 1);
  EXPECT_EQ(back_buffer.at(10, 767), MARK);
  draw_debug_text("Q", 10, 760);     // the last row that fits
  expect_text(10, 760, "Q");
}

struct layout_case {
  const char* name;
  int v9938, width, height;
  int trace_x, log_x, log_y, block_y;
};

const layout_case layouts[] = {
    {"tms_256x192", 0, 256, 192, 320, 320, 240, 196},
    {"v9938_256x192", 1, 256, 192, 320, 320, 240, 196},
    {"v9938_256x212", 1, 256, 212, 320, 320, 240, 216},
    {"v9938_512x192", 1, 512, 192, 528, 368, 240, 196},
    {"v9938_512x424", 1, 512, 424, 528, 368, 440, 428},
    {"v9938_320x192", 1, 320, 192, 336, 336, 240, 196},  // 320 is not below 320, not above
};

class OverlayLayout : public Overlay, public ::testing::WithParamInterface<layout_case> {};

TEST_P(OverlayLayout, EveryLineAtItsPlace) {
  const layout_case& c = GetParam();
  state->v9938_enabled = c.v9938;
  state->screen_width = c.width;
  state->screen_height = c.height;
  draw_debug_overlay(*state);

  // The trace's line is the instruction that runs next, marked n; the column is fitted to
  // the width shown.
  const int trace_chars = ((c.width > 320 ? 768 : 640) - c.trace_x) / 8;
  expect_text(c.trace_x, 0, padded("6000 n li   R1,>1234", trace_chars));
  expect_untouched(c.trace_x, 8, 4);
  for (int i = 0; i < LOG_LINES; i += 29) {
    char want[16];
    std::snprintf(want, sizeof want, "log line %02d  ", i);
    expect_text(c.log_x, c.log_y + 8 * i, want);
  }

  const int y0 = c.block_y;
  expect_text(0, y0, "PC     - 6000  SIT - 00000");
  expect_text(0, y0 + 8, "WP     - 83e0  CT  - 00380");
  expect_text(0, y0 + 16, "ST     - 2002  PDT - 00800");
  expect_text(0, y0 + 24, "VDPADD - 4123  SAL - 1fa00");
  expect_text(0, y0 + 32, "GRMADD - 6014  SDT - 01000");
  if (c.v9938) {
    expect_text(0, y0 + 40, "VDPST  - a0 a1 a2 a3 a4 ");
    expect_text(0, y0 + 48, "       - a5 a6 a7 a8 a9 ");
    expect_text(0, y0 + 64, "R0 =0000 - VDPREG 0 =40, 16=50, 32=60");
    expect_text(0, y0 + 64 + 8 * 9, "R9 =9999 - VDPREG 9 =49, 25=59, 41=69");
    expect_text(0, y0 + 64 + 8 * 14, "R14=eeee - VDPREG 14=4e, 30=5e, 46=6e");
    expect_text(0, y0 + 64 + 8 * 15, "R15=ffff - VDPREG 15=4f, 31=5f");
    expect_untouched(8 * 31, y0 + 64 + 8 * 15, 6);
  } else {
    expect_text(0, y0 + 40, "VDPST  - a0");
    expect_untouched(8 * 11, y0 + 40, 4);
    expect_untouched(0, y0 + 48, 8);
    expect_text(0, y0 + 64, "R0     - 0000     VDPREG 0    - 40");
    expect_text(0, y0 + 64 + 8 * 7, "R7     - 7777     VDPREG 7    - 47");
    expect_text(0, y0 + 64 + 8 * 8, "R8     - 8888");
    expect_untouched(8 * 13, y0 + 64 + 8 * 8, 8);
    expect_text(0, y0 + 64 + 8 * 15, "R15    - ffff");
  }
  expect_untouched(0, y0 + 56, 8);
  // The memory panes from their addresses (0 here), with the ASCII of their bytes.
  expect_text(0, y0 + 64 + 128, padded("", 8));  // the prompt line, empty
  expect_text(0, y0 + 64 + 136, "M0000  83 e0 83 df 83 de 83 dd ........");
  expect_text(0, y0 + 64 + 144, "M0008  83 dc 83 db 00 00 00 00 ........");
  const overlay_layout l = overlay_layout_for(c.width, c.height);
  const int vdp_y = y0 + 64 + 136 + 8 * overlay_pane_rows(l, PANE_CPU);
  expect_text(0, vdp_y, "V00000 10 11 12 13 14 15 16 17 ........");
  const int grom_y = vdp_y + 8 * overlay_pane_rows(l, PANE_VDP);
  expect_text(0, grom_y, "G0000  aa a9 a8 a7 a6 a5 a4 a3 ........");
  EXPECT_LE(grom_y + 8 * overlay_pane_rows(l, PANE_GROM), l.view_height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OverlayLayout, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Overlay, PausedShowsTheCodePaneInsteadOfTheLogAndRepaintsAddNoTraceLine) {
  draw_debug_overlay(*state);
  expect_text(320, 0, "6000 n li");
  expect_text(320, 240, "log line 00");
  state->ipf = 0;
  draw_debug_overlay(*state);  // the same state, paused: no new trace line
  EXPECT_EQ(trace_row, 0);
  expect_text(320, 0, "6000 n li");
  expect_untouched(320, 8, 4);
  // The code pane from pc, the next instruction marked > (and the cursor: inverse).
  expect_text(320, 240, padded(" >6000 li   R1,>1234", 40), true);
  expect_text(320, 248, padded("  6004 rtwp", 40));
  // A single step (a new state and a new step count) adds its line below, marked n.
  state->pc = 0x6004;
  state->instr_total = 1;
  state->single_steps = 1;
  draw_debug_overlay(*state);
  EXPECT_EQ(trace_row, 1);
  expect_text(320, 0, "6000   li");
  expect_text(320, 8, "6004 n rtwp");
  // Steps counted while paused, without a single step, add nothing.
  state->instr_total = 500;
  draw_debug_overlay(*state);
  EXPECT_EQ(trace_row, 1);
}

TEST_F(Overlay, TraceAddsALinePerNewStateAndWrapsAboveTheLog) {
  for (int i = 0; i < 30; i++) {
    state->instr_total = i;
    draw_debug_overlay(*state);
    draw_debug_overlay(*state);  // the presentation of the same state again
  }
  EXPECT_EQ(trace_row, 29);
  expect_text(320, 8 * 28, "6000   li");
  expect_text(320, 8 * 29, "6000 n li");
  expect_text(320, 8 * 30, "log line 00");  // the trace's last row is right above the log
  state->pc = 0x6004;
  state->instr_total = 30;
  draw_debug_overlay(*state);  // the 31st line wraps to row 0
  EXPECT_EQ(trace_row, 0);
  expect_text(320, 0, "6004 n rtwp");
  expect_text(320, 8 * 29, "6000   li");

  // A tall picture scrolls through 55 rows.
  debug_overlay_reset();
  state->screen_height = 424;
  for (int i = 0; i < 55; i++) {
    state->instr_total = 100 + i;
    draw_debug_overlay(*state);
  }
  EXPECT_EQ(trace_row, 54);
  state->instr_total = 200;
  draw_debug_overlay(*state);
  EXPECT_EQ(trace_row, 0);
}

TEST_F(Overlay, ReadsWordsOnlyFromTheSnapshotWrappingAtTheTopOfMemory) {
  // Registers across the top of the address space wrap to 0x0000.
  state->wp = 0xFFF8;
  put_word(*state, 0xFFF8, 0xABCD);
  put_word(*state, 0x0000, 0x1357);
  state->pc = 0xFFFE;
  put_word(*state, 0xFFFE, 0x0380);
  state->ipf = 0;
  draw_debug_overlay(*state);
  expect_text(0, 260, "R0     - abcd");
  expect_text(0, 260 + 8 * 4, "R4     - 1357");
  expect_text(320, 0, "fffe n rtwp");
  // The code pane goes on past the top of memory.
  expect_text(320, 240, " >fffe rtwp", true);
  expect_text(320, 248, "  0000 jeq  >00b0");
}
}  // namespace
