// Whole-picture tests. Every folder under tests/cases/ is one case:
//
//   program.asm   TMS9900 source of a console ROM (assembled with tests/cases/vdp_lib.asm
//                 appended; it starts at >0000 with its reset vector)
//   options       one setting per line (the program must end in a loop at the label HALT):
//                   source FILE       the program is tests/cases/FILE instead of program.asm
//                   equ NAME VALUE    "NAME EQU VALUE" is put before the program
//                   frames N          end the run after N timer ticks (default 20)
//                   tick-steps K      steps between ticks (default 20000)
//                   tidata LINE       an extra line for "tidata" (e.g. "tidata #v9938 1")
//                   key TICK down|up KEY   a scripted key
//                   log LINE          a line the run's log must contain (in this order)
//                   reference none    the case has no reference picture (see below)
//                   rom-set demo      run the bundled demo ROM set (build/demo) instead of a
//                                     program of the case's own
//                   palette N R G B   the reference palette's entry N (components 0-63), for
//                                     programs that write the V9938 palette
//   expected.png  the expected screenshot
//
// The case runs as "zelk4 --headless --frames N --screenshot ... --dump ..." and its
// screenshot must equal expected.png exactly. A differing case writes the actual picture and a
// difference image (differing pixels red, the rest dimmed) into picture-diffs/ beside the
// zelk4 binary, or into $ZELK4_PICTURE_DIFFS.
//
// ZELK4_REBASELINE=1 rewrites expected.png on purpose: from the reference picture, a plain
// pixel-by-pixel model of the VDP computed here from the run's dumped VDP memory and
// registers, which shares no code with the renderers; for a "reference none" case from the
// run's own screenshot. A rebaselined case also checks that the run matches the reference.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {
const fs::path CASES = fs::path(ZELK4_SOURCE_DIR) / "tests" / "cases";

struct picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB
  uint32_t& at(int x, int y) { return rgb[static_cast<size_t>(y) * width + x]; }
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

bool read_png(const fs::path& path, picture& out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, bytes.data(), 0, nullptr)) return false;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.rgb.size(); i++)
    out.rgb[i] = (bytes[3 * i] << 16) | (bytes[3 * i + 1] << 8) | bytes[3 * i + 2];
  return true;
}

bool write_png(const fs::path& path, const picture& p) {
  std::vector<png_byte> bytes(p.rgb.size() * 3);
  for (size_t i = 0; i < p.rgb.size(); i++) {
    bytes[3 * i] = static_cast<png_byte>(p.rgb[i] >> 16);
    bytes[3 * i + 1] = static_cast<png_byte>(p.rgb[i] >> 8);
    bytes[3 * i + 2] = static_cast<png_byte>(p.rgb[i]);
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(p.width);
  img.height = static_cast<png_uint_32>(p.height);
  img.format = PNG_FORMAT_RGB;
  bool ok = png_image_write_to_file(&img, path.c_str(), 0, bytes.data(), p.width * 3, nullptr);
  png_image_free(&img);
  return ok;
}

// ---- The reference picture -----------------------------------------------------------------
// The console's 16 colours as 0-63 components shown at four times their value.
const uint8_t PALETTE[16][3] = {{0, 0, 0},    {0, 0, 0},    {8, 48, 8},   {24, 56, 24},
                                {8, 8, 56},   {16, 24, 56}, {40, 8, 8},   {16, 48, 56},
                                {56, 8, 8},   {56, 24, 24}, {48, 48, 8},  {48, 48, 32},
                                {8, 32, 8},   {48, 16, 40}, {40, 40, 40}, {56, 56, 56}};

struct vdp_dump {
  std::vector<uint8_t> ram;
  uint8_t regs[64] = {};
  uint8_t palette[16][3];  // the expected palette: the console's, or as the case's options say
  vdp_dump() { std::memcpy(m.vdp.palette, PALETTE, sizeof m.vdp.palette); }
};

bool parse_dump(const std::string& json, vdp_dump& d) {
  auto ram = json.find("\"vdp_ram\":\"");
  auto regs = json.find("\"vdp_regs\":[");
  if (ram == std::string::npos || regs == std::string::npos) return false;
  ram += 11;
  auto end = json.find('"', ram);
  for (size_t i = ram; i + 1 < end; i += 2) d.ram.push_back(static_cast<uint8_t>(std::stoi(json.substr(i, 2), nullptr, 16)));
  std::istringstream list(json.substr(regs + 12));
  for (int i = 0; i < 64; i++) {
    int v;
    char comma;
    list >> v >> comma;
    d.regs[i] = static_cast<uint8_t>(v);
  }
  return d.ram.size() == 0x40000;
}

// Colour c as the picture shows it: colour 0 (transparent) shows the backdrop of R#7.
uint32_t shown(const vdp_dump& d, int c) {
  if (c == 0) c = d.regs[7] & 0x0F;
  const uint8_t* p = d.palette[c];
  return (p[0] * 4u << 16) | (p[1] * 4u << 8) | p[2] * 4u;
}

// The sprite colour at picture pixel (x, y), or -1.
int sprite_at(const vdp_dump& d, bool v9938, int x, int y) {
  const uint8_t* r = d.regs;
  int attr = v9938 ? (((r[5] << 7) | (r[11] << 15)) & 0x1FFFF) : ((r[5] << 7) & 0x3FFF);
  int patterns = v9938 ? ((r[6] << 11) & 0x1FFFF) : ((r[6] << 11) & 0x3FFF);
  bool large = r[1] & 2;
  int scale = (r[1] & 1) ? 2 : 1;
  int size = (large ? 16 : 8) * scale;
  for (int s = 0; s < 32; s++) {  // entry 0 first: it lies on top
    const uint8_t* e = &d.ram[attr + 4 * s];
    if (e[0] == 0xD0) break;
    int top = e[0] == 0xFF ? 0 : e[0] + 1;
    int left = e[1] - ((e[3] & 0x80) ? 32 : 0);
    int colour = e[3] & 0x0F;
    if (top >= 192 || colour == 0) continue;
    int dx = x - left, dy = y - top;
    if (dx < 0 || dy < 0 || dx >= size || dy >= size) continue;
    int sx = dx / scale, sy = dy / scale;
    int number = large ? (e[2] & 0xFC) : e[2];
    int quarter = (sx >= 8 ? 2 : 0) + (sy >= 8 ? 1 : 0);
    if (d.ram[patterns + 8 * number + 8 * quarter + sy % 8] & (0x80 >> (sx % 8))) return colour;
  }
  return -1;
}

// Graphics 4, 6 and 7: every pixel from the bitmap page of R#2. Graphics 6 and 7 show each VDP
// line on two rows; with R#9 bit 0x01 the second row comes from the page 0x10000 below, which
// for the first page is the first page itself.
bool bitmap_reference(const vdp_dump& d, int mode, picture& p) {
  const uint8_t* r = d.regs;
  const bool tall = r[9] & 0x80, wide = mode != 12;
  p.width = wide ? 512 : 256;
  p.height = wide ? (tall ? 424 : 384) : (tall ? 212 : 192);
  p.rgb.assign(static_cast<size_t>(p.width) * p.height, shown(d, 0));
  if (!(r[1] & 0x40)) return true;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      if (!wide) {
        uint8_t b = d.ram[((r[2] << 10) & 0x18000) + 128 * y + x / 2];
        p.at(x, y) = shown(d, x % 2 ? b & 15 : b >> 4);
        continue;
      }
      int page = (r[2] << 11) & 0x10000;
      if (y % 2 && (r[9] & 0x01)) page = 0;
      uint8_t b = d.ram[page + 256 * (y / 2) + x / 2];
      if (mode == 20) {
        p.at(x, y) = shown(d, x % 2 ? b & 15 : b >> 4);
      } else {  // a Graphics 7 byte is GGGRRRBB, components 0-7, 0-7 and 0-3
        uint32_t red = (b >> 2) & 7, green = b >> 5, blue = b & 3;
        p.at(x, y) = (red * 32 << 16) | (green * 32 << 8) | blue * 64;
      }
    }
  return true;
}

bool reference_picture(const vdp_dump& d, bool v9938, picture& p) {
  const uint8_t* r = d.regs;
  int mode = ((r[0] & 0x0E) << 1) | ((r[1] & 0x18) >> 3);
  if (v9938 && (mode == 12 || mode == 20 || mode == 28)) return bitmap_reference(d, mode, p);
  bool text2 = v9938 && mode == 10;
  p.width = text2 ? 512 : 256;
  p.height = text2 ? ((r[9] & 0x80) ? 424 : 384) : 192;
  p.rgb.assign(static_cast<size_t>(p.width) * p.height, shown(d, 0));
  if (!(r[1] & 0x40)) return true;  // blank: the backdrop everywhere
  int mask = v9938 ? 0x1FFFF : 0x3FFF;
  int names = (r[2] << 10) & mask, colours = (r[3] << 6) & mask, patterns = (r[4] << 11) & mask;
  bool graphics2 = v9938 ? (mode == 4 || mode == 8) : (r[0] & 2);
  bool text1 = v9938 ? mode == 2 : (!graphics2 && (r[1] & 0x10));
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      int c;
      if (text2) {
        names &= 0x1F000;
        int blinks = ((r[3] << 6) | (r[10] << 14)) & 0x1FE00;
        int line = y / 2;
        if (x < 8 || x >= 488 || line >= ((r[9] & 0x80) ? 216 : 192)) continue;
        int n = (line / 8) * 80 + (x - 8) / 6;
        int ch = d.ram[names + n];
        bool on = d.ram[(patterns + 8 * ch + line % 8) & 0xFFFF] & (0x80 >> ((x - 8) % 6));
        bool blink = d.ram[blinks + n / 8] & (0x80 >> (n % 8));
        int fg = blink ? r[12] >> 4 : r[7] >> 4, bg = blink ? r[12] & 15 : r[7] & 15;
        c = on ? fg : bg;
        // Text colour 0 is drawn as palette entry 0, which R#7 made the backdrop.
        p.at(x, y) = shown(d, c);
        continue;
      }
      if (text1) {
        if (x < 8 || x >= 248) {
          c = r[7] & 15;
        } else {
          int ch = d.ram[names + (y / 8) * 40 + (x - 8) / 6];
          bool on = d.ram[(patterns + 8 * ch + y % 8) & 0xFFFF] & (0x80 >> ((x - 8) % 6));
          c = on ? r[7] >> 4 : r[7] & 15;
        }
        p.at(x, y) = shown(d, c);
        continue;
      }
      int ch = d.ram[names + (y / 8) * 32 + x / 8];
      int bit = 0x80 >> (x % 8);
      if (graphics2) {
        int third = 2048 * (y / 64);
        int pb = patterns & 0x1E000, cb = colours & 0x1E000;
        uint8_t b = d.ram[((pb + 8 * ch + third) & 0x3FFF) + y % 8];
        uint8_t k = d.ram[((cb + 8 * ch + third) & 0x3FFF) + y % 8];
        c = (b & bit) ? k >> 4 : k & 15;
      } else {
        uint8_t b = d.ram[(patterns + 8 * ch + y % 8) & 0xFFFF];
        uint8_t k = d.ram[colours + ch / 8];
        c = (b & bit) ? k >> 4 : k & 15;
      }
      int s = sprite_at(d, v9938, x, y);
      p.at(x, y) = shown(d, s >= 0 ? s : c);
    }
  }
  return true;
}

// ---- Cases ---------------------------------------------------------------------------------
struct case_options {
  std::string source = "program.asm";
  std::string equates;
  int frames = 20;
  int tick_steps = 20000;
  std::string tidata, keys;
  std::vector<std::string> log;
  bool reference = true;
  bool demo = false;
  std::vector<std::array<int, 4>> palette;
  bool v9938 = false;
};

case_options read_options(const fs::path& file) {
  case_options o;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto space = line.find(' ');
    std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "source") o.source = "../" + value;
    else if (key == "equ") {
      auto blank = value.find(' ');
      o.equates += value.substr(0, blank) + " EQU " + value.substr(blank + 1) + "\n";
    } else if (key == "frames") o.frames = std::stoi(value);
    else if (key == "tick-steps") o.tick_steps = std::stoi(value);
    else if (key == "tidata") {
      o.tidata += value + "\n";
      if (value.rfind("#v9938", 0) == 0 && value.size() > 6 && value[6] == ' ' && value.substr(7) != "0") o.v9938 = true;
    } else if (key == "key") o.keys += value + "\n";
    else if (key == "log") o.log.push_back(value);
    else if (key == "reference" && value == "none") o.reference = false;
    else if (key == "rom-set" && value == "demo") o.demo = true;
    else if (key == "palette") {
      std::array<int, 4> e{};
      std::istringstream(value) >> e[0] >> e[1] >> e[2] >> e[3];
      o.palette.push_back(e);
    }
    else ADD_FAILURE() << file << ": unknown option " << key;
  }
  return o;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(CASES, ec))
    if (e.is_directory() && fs::exists(e.path() / "options")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::path diff_folder() {
  if (const char* d = std::getenv("ZELK4_PICTURE_DIFFS")) return d;
  return fs::path(ZELK4_BINARY).parent_path() / "picture-diffs";
}

// Counts differing pixels; fills diff with red where they differ and the dimmed actual
// picture elsewhere.
long compare(const picture& actual, const picture& expected, picture& diff) {
  if (actual.width != expected.width || actual.height != expected.height) return -1;
  diff = actual;
  long n = 0;
  for (size_t i = 0; i < actual.rgb.size(); i++) {
    if (actual.rgb[i] != expected.rgb[i]) {
      n++;
      diff.rgb[i] = 0xFF0000;
    } else {
      diff.rgb[i] = (actual.rgb[i] >> 2) & 0x3F3F3F;
    }
  }
  return n;
}

class PictureCase : public ::testing::TestWithParam<std::string> {};

TEST_P(PictureCase, ScreenshotMatchesExpected) {
  const std::string name = GetParam();
  const fs::path folder = CASES / name;
  case_options o = read_options(folder / "options");
  asm_output program;
  temp_dir dir;
  std::string rom = ZELK4_DEMO_DIR;
  if (!o.demo) {
    std::string source = o.equates + read_file(folder / o.source) + "\n" + read_file(CASES / "vdp_lib.asm");
    program = assemble_or_fail(source);
    ASSERT_TRUE(program.errors.empty());
    rom = write_rom_set(dir, program, 0, 0x2000, o.tidata);
  }
  std::vector<std::string> args = {"--headless", "--frames", std::to_string(o.frames), "--tick-steps",
                                   std::to_string(o.tick_steps), "--screenshot", (dir / "actual.png").string(),
                                   "--dump", (dir / "dump.json").string(), "--log", (dir / "log.txt").string()};
  if (!o.keys.empty()) {
    dir.write("keys.txt", o.keys);
    args.insert(args.end(), {"--input", (dir / "keys.txt").string()});
  }
  args.push_back(rom);
  process_result run = run_zelk4(args);
  ASSERT_EQ(run.status, 0) << name << ": " << run.err;

  // The program must have finished drawing: it ends in the loop at HALT.
  std::string dump_text = read_file(dir / "dump.json");
  if (program.symbols.count("HALT")) {
    std::string at_halt = "\"pc\":" + std::to_string(program.symbols["HALT"]) + ",";
    EXPECT_NE(dump_text.find(at_halt), std::string::npos)
        << name << ": the program did not reach HALT in " << o.frames << " frames";
  }

  std::string log = read_file(dir / "log.txt");
  size_t from = 0;
  for (const auto& line : o.log) {
    size_t at = log.find(line + "\n", from);
    EXPECT_NE(at, std::string::npos) << name << ": the log lacks \"" << line << "\" (in order)";
    if (at != std::string::npos) from = at + line.size();
  }

  picture actual, expected, diff;
  ASSERT_TRUE(read_png(dir / "actual.png", actual)) << name;
  if (const char* re = std::getenv("ZELK4_REBASELINE"); re && std::string(re) == "1") {
    picture golden = actual;
    if (o.reference) {
      vdp_dump dump;
      ASSERT_TRUE(parse_dump(dump_text, dump)) << name;
      for (const auto& e : o.palette)
        for (int k = 0; k < 3; k++) dump.palette[e[0] & 15][k] = static_cast<uint8_t>(e[1 + k]);
      ASSERT_TRUE(reference_picture(dump, o.v9938, golden));
      long n = compare(actual, golden, diff);
      EXPECT_EQ(n, 0) << name << ": the run differs from the reference picture in " << n << " pixels";
    }
    ASSERT_TRUE(write_png(folder / "expected.png", golden));
    return;
  }
  ASSERT_TRUE(read_png(folder / "expected.png", expected))
      << name << ": no expected.png (run with ZELK4_REBASELINE=1 to write it)";
  long n = compare(actual, expected, diff);
  if (n != 0) {
    fs::create_directories(diff_folder());
    write_png(diff_folder() / (name + "-actual.png"), actual);
    if (n > 0) write_png(diff_folder() / (name + "-diff.png"), diff);
  }
  EXPECT_EQ(n, 0) << name << ": " << (n < 0 ? "the picture size differs" : std::to_string(n) + " pixels differ")
                  << "; see " << diff_folder().string();
}

INSTANTIATE_TEST_SUITE_P(Picture, PictureCase, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string s = info.param;
                           for (char& c : s)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PictureCase);
}  // namespace
