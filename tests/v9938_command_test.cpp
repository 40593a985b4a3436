// The V9938 command engine on small areas of VDP memory: the logical operations, the point
// read, the line, the byte fill and copy with their direction and expansion bits, the log
// lines, and commands aimed outside the memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "host/log.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

namespace {
constexpr int G4 = 12, G5 = 16, G6 = 20, G7 = 28;

struct command_regs {
  int sx = 0, sy = 0, dx = 0, dy = 0, nx = 0, ny = 0, clr = 0, arg = 0;
};

class V9938Command : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    log_history_clear();
  }
  // Loads R#32-R#45 the way a program would, then runs the command in the given mode.
  void run(int mode, const command_regs& c, uint8_t code) {
    m.vdp.screen_mode = mode;
    auto put = [](int r, int v) {
      m.vdp.vdp_regs[r] = static_cast<uint8_t>(v & 0xFF);
      m.vdp.vdp_regs[r + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(32, c.sx);
    put(34, c.sy);
    put(36, c.dx);
    put(38, c.dy);
    put(40, c.nx);
    put(42, c.ny);
    m.vdp.vdp_regs[44] = static_cast<uint8_t>(c.clr);
    m.vdp.vdp_regs[45] = static_cast<uint8_t>(c.arg);
    m.vdp.vdp_regs[46] = code;
    vdp_command(m, code);
  }
  static std::string last_log(int back = 0) {
    char h[LOG_LINES][LOG_LINE_BYTES];
    log_history_copy(h);
    std::string s = h[LOG_LINES - 1 - back];
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // Every byte of vdp_ram that differs from before, as (address, value).
  static std::vector<std::pair<int, int>> changes(const std::vector<uint8_t>& before) {
    return diff(before, snapshot());
  }
  // Every byte where to differs from from, as (address, value in to).
  static std::vector<std::pair<int, int>> diff(const std::vector<uint8_t>& from,
                                               const std::vector<uint8_t>& to) {
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < from.size(); i++)
      if (from[i] != to[i]) out.emplace_back(static_cast<int>(i), to[i]);
    return out;
  }
  static std::vector<uint8_t> snapshot() { return {m.vdp.vdp_ram, m.vdp.vdp_ram + VDP_RAM_SIZE}; }
};

using byte_list = std::vector<std::pair<int, int>>;

// ---- Pixel set and the logical operations --------------------------------------------------

struct logical_case {
  const char* name;
  int mode, x, y, arg, address, before, colour, log_op, after;
};

TEST_F(V9938Command, PixelSetAppliesEachLogicalOperationToThePixelBitsOnly) {
  const logical_case cases[] = {
      {"G4 IMP odd x", G4, 5, 0, 0, 2, 0x12, 0x07, 0, 0x17},
      {"G4 IMP even x", G4, 4, 0, 0, 2, 0x12, 0x07, 0, 0x72},
      {"G4 colour 0 writes nothing", G4, 5, 0, 0, 2, 0x12, 0x00, 0, 0x12},
      {"G4 colour high bits dropped", G4, 5, 0, 0, 2, 0x12, 0x17, 0, 0x17},
      {"G4 colour 0x10 is colour 0", G4, 5, 0, 0, 2, 0x12, 0x10, 0, 0x12},
      {"G4 AND", G4, 5, 0, 0, 2, 0x3F, 0x05, 1, 0x35},
      {"G4 OR", G4, 4, 0, 0, 2, 0x12, 0x08, 2, 0x92},
      {"G4 EOR", G4, 5, 0, 0, 2, 0x12, 0x0F, 3, 0x1D},
      {"G4 NOT", G4, 5, 0, 0, 2, 0x1F, 0x05, 4, 0x1A},
      {"G4 op 5 no change", G4, 5, 0, 0, 2, 0x12, 0x07, 5, 0x12},
      {"G4 op 6 no change", G4, 5, 0, 0, 2, 0x12, 0x07, 6, 0x12},
      {"G4 op 7 no change", G4, 5, 0, 0, 2, 0x12, 0x07, 7, 0x12},
      {"G4 TIMP as IMP", G4, 5, 0, 0, 2, 0x12, 0x07, 8, 0x17},
      {"G4 TEOR as EOR", G4, 4, 0, 0, 2, 0x12, 0x0F, 11, 0xE2},
      {"G4 row pitch 128", G4, 1, 3, 0, 3 * 128, 0x00, 0x0C, 0, 0x0C},
      {"G5 third pixel", G5, 6, 0, 0, 1, 0xFF, 0x02, 0, 0xFB},
      {"G5 first pixel", G5, 4, 0, 0, 1, 0x00, 0x03, 0, 0xC0},
      {"G5 colour high bits dropped", G5, 7, 0, 0, 1, 0x00, 0x05, 0, 0x01},
      {"G5 row pitch 128", G5, 0, 2, 0, 256, 0x00, 0x01, 0, 0x40},
      {"G6 row pitch 256", G6, 3, 1, 0, 256 + 1, 0xA0, 0x05, 0, 0xA5},
      {"G7 whole byte", G7, 3, 1, 0, 0x103, 0x55, 0xE0, 0, 0xE0},
      {"G7 AND", G7, 3, 1, 0, 0x103, 0xF3, 0x3C, 1, 0x30},
      {"G7 NOT", G7, 3, 1, 0, 0x103, 0xFF, 0x0F, 4, 0xF0},
      {"G7 expansion memory", G7, 2, 0, 0x20, 0x20002, 0x00, 0x44, 0, 0x44},
      {"G4 expansion memory, last byte", G4, 255, 1023, 0x20, 0x3FFFF, 0x00, 0x09, 0, 0x09},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_machine();
    m.vdp.vdp_ram[c.address] = static_cast<uint8_t>(c.before);
    auto before = snapshot();
    run(c.mode, {.dx = c.x, .dy = c.y, .clr = c.colour, .arg = c.arg},
        static_cast<uint8_t>(0x50 | c.log_op));
    EXPECT_EQ(m.vdp.vdp_ram[c.address], c.after);
    before[c.address] = static_cast<uint8_t>(c.after);
    EXPECT_TRUE(changes(before).empty());
    EXPECT_EQ(m.pacing.redraw_needed, 1);
  }
}

TEST_F(V9938Command, EorTwiceRestoresThePixel) {
  m.vdp.vdp_ram[2] = 0x12;
  for (int i = 0; i < 2; i++) run(G4, {.dx = 5, .clr = 0x0F}, 0x53);
  EXPECT_EQ(m.vdp.vdp_ram[2], 0x12);
}

// ---- Point read ----------------------------------------------------------------------------

TEST_F(V9938Command, PointReadPutsThePixelInStatus7) {
  struct point_case {
    const char* name;
    int mode, x, y, arg, address, byte, expected;
  } cases[] = {
      {"G4 even x high nibble", G4, 4, 0, 0, 2, 0xA5, 0x0A},
      {"G4 odd x low nibble", G4, 5, 1, 0, 128 + 2, 0xA5, 0x05},
      {"G5 two bits", G5, 6, 0, 0, 1, 0x0C, 3},
      {"G5 last pixel", G5, 3, 0, 0, 0, 0x02, 2},
      {"G6 odd x", G6, 7, 2, 0, 512 + 3, 0x3C, 0x0C},
      {"G7 whole byte", G7, 9, 1, 0, 256 + 9, 0xE3, 0xE3},
      {"G7 expansion source", G7, 1, 0, 0x10, 0x20001, 0x77, 0x77},
      {"destination bit does not move the source", G7, 1, 0, 0x20, 0x00001, 0x66, 0x66},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_machine();
    m.vdp.vdp_ram[c.address] = static_cast<uint8_t>(c.byte);
    m.vdp.vdp_ram[c.address ^ 0x20000] = 0xFF;  // the other memory must not be the one read
    run(c.mode, {.sx = c.x, .sy = c.y, .arg = c.arg}, 0x40);
    EXPECT_EQ(m.vdp.vdp_status[7].load(), c.expected);
  }
}

// ---- Line ----------------------------------------------------------------------------------

TEST_F(V9938Command, LineVisitsItsPixelsInEveryDirection) {
  struct line_case {
    const char* name;
    command_regs regs;
    std::vector<std::pair<int, int>> pixels;
  } cases[] = {
      {"right and down, long side horizontal", {.dx = 0, .dy = 0, .nx = 4, .ny = 2},
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {"long side vertical", {.dx = 0, .dy = 0, .nx = 4, .ny = 2, .arg = 0x01},
       {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"left and up ends at the start", {.dx = 10, .dy = 10, .nx = 4, .ny = 2, .arg = 0x0C},
       {{7, 9}, {8, 9}, {9, 10}, {10, 10}}},
      {"left and up, vertical", {.dx = 10, .dy = 10, .nx = 4, .ny = 2, .arg = 0x0D},
       {{9, 7}, {9, 8}, {10, 9}, {10, 10}}},
      // One direction bit moves the start only; the line still runs toward larger x and y,
      // the mirror image of the line that would leave (DX, DY) in the chosen directions.
      {"left only starts NX - 1 to the left and runs down-right",
       {.dx = 10, .dy = 10, .nx = 4, .ny = 2, .arg = 0x04},
       {{7, 10}, {8, 10}, {9, 11}, {10, 11}}},
      {"up only starts NY - 1 higher and runs down-right",
       {.dx = 10, .dy = 10, .nx = 4, .ny = 2, .arg = 0x08},
       {{10, 9}, {11, 9}, {12, 10}, {13, 10}}},
      {"up only, vertical, starts NX - 1 higher", {.dx = 10, .dy = 10, .nx = 3, .ny = 3, .arg = 0x09},
       {{10, 8}, {11, 9}, {12, 10}}},
      {"left only, vertical, starts NY - 1 to the left",
       {.dx = 10, .dy = 10, .nx = 3, .ny = 2, .arg = 0x05},
       {{9, 10}, {9, 11}, {10, 12}}},
      {"straight line upward stays on its row", {.dx = 10, .dy = 10, .nx = 3, .ny = 0, .arg = 0x08},
       {{10, 10}, {11, 10}, {12, 10}}},
      {"straight line left and up stays on its row",
       {.dx = 10, .dy = 10, .nx = 3, .ny = 0, .arg = 0x0C},
       {{8, 10}, {9, 10}, {10, 10}}},
      {"straight vertical line leftward stays on its column",
       {.dx = 10, .dy = 10, .nx = 2, .ny = 0, .arg = 0x0D},
       {{10, 9}, {10, 10}}},
      {"straight vertical line, left bit only, stays on its column",
       {.dx = 10, .dy = 10, .nx = 2, .ny = 0, .arg = 0x05},
       {{10, 10}, {10, 11}}},
      {"length 0 draws nothing", {.dx = 10, .dy = 10, .nx = 0, .ny = 5}, {}},
      {"steep short side", {.dx = 0, .dy = 0, .nx = 2, .ny = 4}, {{0, 0}, {1, 2}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_machine();
    auto before = snapshot();
    c.regs.clr = 0x33;
    run(G7, c.regs, 0x70);
    byte_list expected;
    for (auto [x, y] : c.pixels) expected.emplace_back(256 * y + x, 0x33);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changes(before), expected);
  }
}

TEST_F(V9938Command, LineUsesTheLogicalOperationAndTheModeLayout) {
  m.vdp.vdp_ram[0] = 0x90;
  m.vdp.vdp_ram[1] = 0x09;
  run(G4, {.dx = 1, .nx = 2, .clr = 0x05}, 0x72);  // OR, pixels (1, 0) and (2, 0)
  EXPECT_EQ(m.vdp.vdp_ram[0], 0x95);
  EXPECT_EQ(m.vdp.vdp_ram[1], 0x59);
  run(G4, {.dx = 0, .dy = 1, .nx = 2, .clr = 0x20, .arg = 0x20}, 0x70);  // colour 0 in G4
  EXPECT_EQ(m.vdp.vdp_ram[0x20080], 0);
  run(G7, {.dx = 0, .dy = 1, .nx = 2, .clr = 0x20, .arg = 0x20}, 0x70);
  EXPECT_EQ(m.vdp.vdp_ram[0x20100], 0x20);
  EXPECT_EQ(m.vdp.vdp_ram[0x20101], 0x20);
}

// ---- HMMV ----------------------------------------------------------------------------------

struct fill_case {
  const char* name;
  int mode;
  command_regs regs;
  std::vector<std::pair<int, int>> ranges;  // (first address, byte count)
};

TEST_F(V9938Command, HmmvFillsWholeBytesRowByRow) {
  const fill_case cases[] = {
      {"G7", G7, {.dx = 0x10, .dy = 0x20, .nx = 4, .ny = 2, .clr = 0xAA},
       {{0x2010, 4}, {0x2110, 4}}},
      {"G4 odd x and odd width drop their low bits", G4, {.dx = 3, .nx = 5, .ny = 2, .clr = 0xAA},
       {{1, 2}, {129, 2}}},
      {"G5 four pixels a byte", G5, {.dx = 7, .dy = 1, .nx = 11, .ny = 1, .clr = 0xAA},
       {{129, 2}}},
      {"G6 left and up", G6, {.dx = 9, .dy = 5, .nx = 4, .ny = 2, .clr = 0xAA, .arg = 0x0C},
       {{0x403, 2}, {0x503, 2}}},
      {"G7 destination in expansion memory", G7,
       {.dx = 1, .dy = 1, .nx = 2, .ny = 1, .clr = 0xAA, .arg = 0x20}, {{0x20101, 2}}},
      {"source bit does not move the destination", G7,
       {.dx = 1, .dy = 1, .nx = 2, .ny = 1, .clr = 0xAA, .arg = 0x10}, {{0x101, 2}}},
      {"NY 0 writes nothing", G7, {.dx = 1, .nx = 8, .ny = 0, .clr = 0xAA}, {}},
      {"G4 width 1 is no whole byte", G4, {.dx = 0, .nx = 1, .ny = 4, .clr = 0xAA}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_machine();
    auto before = snapshot();
    run(c.mode, c.regs, 0xC0);
    byte_list expected;
    for (auto [first, n] : c.ranges)
      for (int i = 0; i < n; i++) expected.emplace_back(first + i, 0xAA);
    EXPECT_EQ(changes(before), expected);
  }
}

// ---- HMMM ----------------------------------------------------------------------------------

struct copy_case {
  const char* name;
  int mode;
  command_regs regs;
  std::vector<std::vector<int>> rows;  // {destination, source, byte count} of every row moved
};

TEST_F(V9938Command, HmmmCopiesRowsEvenBetweenOverlappingAreas) {
  const copy_case cases[] = {
      {"G7", G7, {.sx = 2, .sy = 1, .dx = 8, .dy = 4, .nx = 3, .ny = 2},
       {{0x408, 0x102, 3}, {0x508, 0x202, 3}}},
      {"G6 upward starts two lines above", G6,
       {.sx = 4, .sy = 10, .dx = 0, .dy = 20, .nx = 4, .ny = 3, .arg = 0x08},
       {{20 * 256 - 512, 10 * 256 - 512 + 2, 2},
        {20 * 256 - 256, 10 * 256 - 256 + 2, 2},
        {20 * 256, 10 * 256 + 2, 2}}},
      {"G4 leftward", G4, {.sx = 9, .sy = 0, .dx = 21, .dy = 1, .nx = 4, .ny = 1, .arg = 0x04},
       {{128 + 9, 3, 2}}},
      {"G5 bytes of four pixels", G5, {.sx = 8, .dx = 0, .dy = 2, .nx = 9, .ny = 1},
       {{256, 2, 2}}},
      {"row overlapping itself to the right", G7, {.sx = 0, .dx = 1, .nx = 4, .ny = 1},
       {{1, 0, 4}}},
      {"row overlapping itself to the left", G7, {.sx = 1, .dx = 0, .nx = 4, .ny = 1},
       {{0, 1, 4}}},
      // Rows go top to bottom in every direction setting: a destination one line below the
      // source reads rows already copied, so the first row repeats.
      {"moving down by one line repeats the first row", G7,
       {.sx = 0, .sy = 0, .dx = 0, .dy = 1, .nx = 3, .ny = 3},
       {{0x100, 0x000, 3}, {0x200, 0x000, 3}, {0x300, 0x000, 3}}},
      {"the up bit also copies top to bottom", G7,
       {.sx = 0, .sy = 2, .dx = 0, .dy = 3, .nx = 3, .ny = 3, .arg = 0x08},
       {{0x100, 0x000, 3}, {0x200, 0x000, 3}, {0x300, 0x000, 3}}},
      {"scroll up by one line", G7, {.sx = 0, .sy = 1, .dx = 0, .dy = 0, .nx = 3, .ny = 3},
       {{0x000, 0x100, 3}, {0x100, 0x200, 3}, {0x200, 0x300, 3}}},
      {"expansion memory both sides", G7,
       {.sx = 0, .sy = 0, .dx = 4, .dy = 0, .nx = 2, .ny = 1, .arg = 0x30},
       {{0x20004, 0x20000, 2}}},
      {"from expansion memory", G7, {.sx = 0, .dx = 0, .nx = 2, .ny = 1, .arg = 0x10},
       {{0x00000, 0x20000, 2}}},
      {"into expansion memory", G7, {.sx = 0, .dx = 0, .nx = 2, .ny = 1, .arg = 0x20},
       {{0x20000, 0x00000, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_machine();
    // Every line of 256 bytes differs from the next, so that a row copied from the wrong
    // line shows.
    for (int i = 0; i < 0x800; i++) {
      m.vdp.vdp_ram[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 29 + 1);
      m.vdp.vdp_ram[0x20000 + i] = static_cast<uint8_t>(i * 5 + (i >> 8) * 17 + 3);
    }
    auto before = snapshot();
    run(c.mode, c.regs, 0xD0);
    auto expected = before;
    for (const auto& r : c.rows)
      for (int i = 0; i < r[2]; i++) expected[r[0] + i] = before[r[1] + i];
    EXPECT_EQ(changes(before), diff(before, expected));
  }
}

// ---- Log lines and unsupported codes -------------------------------------------------------

TEST_F(V9938Command, LogLinesPadTheAddressWithBlanks) {
  m.cpu.pc = 0x1A2;
  run(G7, {.dx = 0x10, .dy = 0x20, .nx = 4, .ny = 2, .clr = 0xAA}, 0xC0);
  EXPECT_EQ(last_log(), "PC 0x 1A2: HMMV dx=0x10 dy=0x20 nx=0x04 ny=0x02 c=0xaa");
  m.cpu.pc = 0xA000;
  run(G6, {.sx = 4, .sy = 10, .dx = 0, .dy = 20, .nx = 4, .ny = 3, .arg = 0x08}, 0xD0);
  EXPECT_EQ(last_log(), "PC 0xA000: HMMM sx=0x04 sy=0x08 dx=0x00 dy=0x12 nx=0x04 ny=0x03");
  m.cpu.pc = 0x24;
  run(G7, {.dx = 2, .nx = 3, .ny = 0, .clr = 1}, 0xC0);
  EXPECT_EQ(last_log(), "PC 0x  24: HMMV dx=0x02 dy=0x00 nx=0x03 ny=0x00 c=0x01");
  // The point read, the pixel set and the line write no log line.
  log_history_clear();
  run(G7, {.nx = 2}, 0x40);
  run(G7, {.clr = 1}, 0x50);
  run(G7, {.nx = 2, .clr = 1}, 0x70);
  EXPECT_EQ(last_log(), "");
}

TEST_F(V9938Command, UnsupportedCodesAreLoggedAndChangeNothing) {
  m.cpu.pc = 0x6010;
  for (int code : {0x00, 0x10, 0x20, 0x30, 0x60, 0x80, 0x90, 0xA0, 0xB0, 0xE0, 0xF3}) {
    SCOPED_TRACE(code);
    fresh_machine();
    m.cpu.pc = 0x6010;
    m.vdp.vdp_ram[0] = 0x11;
    m.pacing.redraw_needed = 0;
    auto before = snapshot();
    run(G7, {.sx = 0, .dx = 1, .nx = 4, .ny = 4, .clr = 0xFF}, static_cast<uint8_t>(code));
    char text[64];
    std::snprintf(text, sizeof text, "PC 0x6010: ignoring unsupported command 0x%02x", code);
    EXPECT_EQ(last_log(), text);
    EXPECT_TRUE(changes(before).empty());
    EXPECT_EQ(m.vdp.vdp_status[7].load(), 1);
    EXPECT_EQ(m.pacing.redraw_needed, 1);
  }
}

// ---- Commands aimed outside the memory -----------------------------------------------------

// Bytes outside vdp_ram are skipped: nothing wraps to the other end of the memory.
TEST_F(V9938Command, BytesOutsideTheMemoryAreSkippedNotWrapped) {
  // HMMV up and left from (0, 0) in Graphics 7: row -1 lies before the memory, row 0 starts 3
  // bytes before it. Only byte 0 lies inside.
  auto before = snapshot();
  run(G7, {.dx = 0, .dy = 0, .nx = 4, .ny = 2, .clr = 0xAA, .arg = 0x0C}, 0xC0);
  EXPECT_EQ(changes(before), (byte_list{{0, 0xAA}}));

  // HMMV at the last line of the expansion memory, 1023 lines tall: only the first row fits.
  fresh_machine();
  before = snapshot();
  run(G7, {.dx = 0, .dy = 511, .nx = 2, .ny = 1023, .clr = 0xAA, .arg = 0x20}, 0xC0);
  EXPECT_EQ(changes(before), (byte_list{{0x3FF00, 0xAA}, {0x3FF01, 0xAA}}));

  // HMMM whose source runs off the end: only the bytes with both ends inside move.
  fresh_machine();
  m.vdp.vdp_ram[0x3FFFE] = 0x51;
  m.vdp.vdp_ram[0x3FFFF] = 0x52;
  before = snapshot();
  run(G7, {.sx = 254, .sy = 511, .dx = 0, .dy = 0, .nx = 4, .ny = 2, .arg = 0x10}, 0xD0);
  EXPECT_EQ(changes(before), (byte_list{{0, 0x51}, {1, 0x52}}));

  // HMMM up from the top line: the destination's first row starts 6 bytes before the memory
  // (the sanitizer build catches a pointer formed there). Row 0 lands at 0-9 from source bytes
  // 6-15 of line 9; row 1 whole at 250-265 from line 10.
  fresh_machine();
  for (int i = 0; i < 16; i++) {
    m.vdp.vdp_ram[9 * 256 + i] = static_cast<uint8_t>(0x10 + i);
    m.vdp.vdp_ram[10 * 256 + i] = static_cast<uint8_t>(0x80 + i);
  }
  before = snapshot();
  run(G7, {.sx = 0, .sy = 10, .dx = 250, .dy = 0, .nx = 16, .ny = 2, .arg = 0x08}, 0xD0);
  byte_list up;
  for (int i = 0; i < 10; i++) up.push_back({i, 0x16 + i});
  for (int i = 0; i < 16; i++) up.push_back({250 + i, 0x80 + i});
  EXPECT_EQ(changes(before), up);

  // A pixel before the memory and a point read past its end change nothing.
  fresh_machine();
  before = snapshot();
  run(G7, {.dx = 5, .dy = 5, .nx = 20, .ny = 20, .clr = 0x44, .arg = 0x0D}, 0x70);
  run(G7, {.sx = 511, .sy = 1023, .arg = 0x10}, 0x40);
  EXPECT_EQ(m.vdp.vdp_status[7].load(), 1);
  byte_list line = changes(before);
  for (auto [address, value] : line) EXPECT_LT(address, 6 * 256) << address;
  EXPECT_FALSE(line.empty());
}

// Every command with extreme parameters in every mode and direction stays inside vdp_ram
// (the sanitizer build turns any stray access into a failure).
TEST_F(V9938Command, ExtremeParametersStayInsideTheMemory) {
  FILE* quiet = std::fopen("/dev/null", "w");
  log_set_output(quiet);
  for (int mode : {G4, G5, G6, G7})
    for (int code : {0x40, 0x50, 0x53, 0x70, 0xC0, 0xD0})
      for (int arg : {0x00, 0x01, 0x04, 0x08, 0x0D, 0x30, 0x3D, 0x2C, 0x11})
        for (int corner = 0; corner < 8; corner++) {
          command_regs r;
          r.sx = r.dx = corner & 1 ? 0x1FF : 0;
          r.sy = r.dy = corner & 2 ? 0x3FF : 0;
          r.nx = corner & 4 ? 1 : 0x3FF;
          r.ny = 0x3FF;
          r.clr = 0xFF;
          r.arg = arg;
          run(mode, r, static_cast<uint8_t>(code));
        }
  log_set_output(nullptr);
  if (quiet) std::fclose(quiet);
  EXPECT_EQ(m.pacing.redraw_needed, 1);
}

// ---- Started by the register write ---------------------------------------------------------

// A write of R#46 runs the command in Graphics 4 to 7 only; in every other mode it is stored.
TEST_F(V9938Command, Register46RunsTheCommandOnlyInTheBitmapModes) {
  struct mode_case {
    uint8_t r0, r1;
    bool runs;
  } cases[] = {{0x00, 0x40, false}, {0x00, 0x50, false}, {0x02, 0x40, false}, {0x04, 0x40, false},
               {0x04, 0x50, false}, {0x00, 0x48, false}, {0x06, 0x40, true},  {0x08, 0x40, true},
               {0x0A, 0x40, true},  {0x0E, 0x40, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "R#0 " << int(c.r0) << " R#1 " << int(c.r1));
    fresh_machine();
    m.config.v9938_enabled = 1;
    m.cpu.pc = 0x2000;
    vdp_write_register(m, 0, c.r0);
    vdp_write_register(m, 1, c.r1);
    vdp_write_register(m, 44, 0xFF);  // pixel (0, 0) in colour 0xFF
    auto before = snapshot();
    vdp_write_register(m, 46, 0x50);
    EXPECT_EQ(m.vdp.vdp_regs[46], 0x50);
    EXPECT_EQ(changes(before).empty(), !c.runs);
  }
}
}  // namespace
