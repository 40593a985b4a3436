/*
 * Feeds small configuration files to load_configuration and checks what reaches the shared machine
 * m and the log. The fixture resets m before each test, then writes tidata into a temporary folder
 * and loads it with that folder as the current one, so image names in it can be relative. Several
 * loads inside one test add up on the same m unless fresh_machine is called between them. Log
 * checks count back from the newest line, so the order in which messages are written is part of
 * what is tested.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "core/machine.h"
#include "host/log.h"
#include "support/machine_fixture.h"

namespace {
class Config : public ::testing::Test {
 protected:
  void SetUp() override { fresh_machine(); }
  // Writes tidata (and any image files) into a temporary folder and loads it there.
  void load(const std::string& tidata) {
    dir.write("tidata", tidata);
    scoped_cwd in(dir.path());
    load_configuration(m);
  }
  // The history copy holds the newest line last, so back = 0 reads the final row and back = 1 the
  // one before. Padding blanks are cut; for an all-blank row find_last_not_of gives npos, and npos
  // + 1 is 0, which yields an empty string.
  std::string last_log(int back = 0) {
    char h[LOG_LINES][LOG_LINE_BYTES];
    log_history_copy(h);
    std::string s = h[LOG_LINES - 1 - back];
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  temp_dir dir;
};

// Values count up from first and wrap at 256: bytes(0x2000, 1) starts with 1 and ends with >00,
// because 1 + >1FFF is >2000 and the cast keeps the low byte.
std::string bytes(size_t n, uint8_t first) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(first + i);
  return s;
}

TEST_F(Config, MissingFileIsFatal) {
  scoped_cwd in(dir.path());
  EXPECT_EQ(expect_fatal([] { load_configuration(m); }), "Can't open TIDATA file!");
  // A folder of that name opens on this host but cannot be read as the file.
  std::filesystem::create_directory(dir / "tidata");
  EXPECT_EQ(expect_fatal([] { load_configuration(m); }), "Can't open TIDATA file!");
}

TEST_F(Config, EmptyAndCommentOnlyFilesKeepDefaults) {
  // If the lower-case line were taken as an image line, its text would be a missing file and end
  // the run, or >0000->1FFF would become protected.
  load("; nothing here\n\nc 0000 2000 lower-case letters are ignored\n");
  EXPECT_EQ(m.config.ipf, 9999999);
  EXPECT_EQ(m.config.max_ipf, 9999999);
  EXPECT_EQ(m.config.frameskip, 0);
  EXPECT_STREQ(m.config.avi_file_name, "ZELK4AVI.AVI");
  for (int a = 0; a < 0x10000; a++) ASSERT_EQ(m.mem.rom_protect[a], 0);
}

struct setting_case {
  const char* line;
  // Points into the global m, so the table stays usable while fresh_machine resets the values
  // between cases.
  int* value;
  int expected;
  const char* log;  // expected newest log line, or null for none
};

TEST_F(Config, NumericSettingsAreReadAtTheirPositions) {
  // The number is read right behind the key, with or without blanks, and parsing stops at the
  // first character that does not fit: "=5" gives 0. Values too large for an int end at
  // 2147483647. MAXIPF sets ipf as well as max_ipf, and the speedup switches log a line just for
  // 0.
  const setting_case cases[] = {
      {"#FRAMESKIP 3", &m.config.frameskip, 3, "FrameSkip: 3"},
      {"#FRAMESKIP2", &m.config.frameskip, 2, "FrameSkip: 2"},
      {"#FRAMESKIP    -4", &m.config.frameskip, -4, "FrameSkip: -4"},
      {"#FRAMESKIP =5", &m.config.frameskip, 0, "FrameSkip: 0"},
      {"#MAXIPF 1000", &m.config.max_ipf, 1000, "Max IPF: 1000"},
      {"#MAXIPF 0", &m.config.ipf, 0, "Max IPF: 0"},
      {"#MAXIPF 99999999999999", &m.config.max_ipf, 2147483647, "Max IPF: 2147483647"},
      {"#DEBUG 1", &m.config.debug_mode, 1, "Debug Mode On"},
      {"#v9938 1", &m.config.v9938_enabled, 1, nullptr},
      {"#v9938 0", &m.config.v9938_enabled, 0, "9938 Disabled"},
      {"#speedup_float 1", &m.config.speedup_float, 1, nullptr},
      {"#speedup_float 0", &m.config.speedup_float, 0, "Floating point speedups disabled."},
      {"#speedup_fr213 0", &m.config.speedup_fr213, 0, "Disabled FR213 speedup"},
      {"#speedup_fr213 7\r", &m.config.speedup_fr213, 7, nullptr},
      {"#MAXIPF", &m.config.max_ipf, 0, "Max IPF: 0"},  // value past the end of the line
  };
  for (const auto& c : cases) {
    fresh_machine();
    // A setting that logs nothing must leave this line as the newest one.
    log_message("marker");
    load(std::string(c.line) + "\n");
    EXPECT_EQ(*c.value, c.expected) << c.line;
    EXPECT_EQ(last_log(), c.log ? c.log : "marker") << c.line;
  }
}

TEST_F(Config, AviNameStartsAtPositionFiveAndEndsAtControlOrHighBytes) {
  // The key takes positions 0 to 3 and position 4 is skipped, so the second blank belongs to the
  // name, while the carriage return ends it.
  load("#AVI  two blanks.avi\r\n");
  EXPECT_STREQ(m.config.avi_file_name, " two blanks.avi");
  EXPECT_EQ(last_log(), "AVI Filename:  two blanks.avi");
  load("#AVI caf\xc3\xa9.avi\n");
  EXPECT_STREQ(m.config.avi_file_name, "caf");
  // An empty name replaces the "caf" of the previous load instead of leaving it in place.
  load("#AVI");  // no newline, nothing after the key
  EXPECT_STREQ(m.config.avi_file_name, "");
}

TEST_F(Config, DiskLines) {
  load("#disk 1 v /tmp/disk1\n#disk 9 r image.dsk extra words\n");
  EXPECT_STREQ(m.config.disk_paths[1], "/tmp/disk1");
  EXPECT_EQ(m.config.disk_types[1], 'v');
  EXPECT_STREQ(m.config.disk_paths[9], "image.dsk");
  EXPECT_EQ(last_log(), "Using path image.dsk type r as DSK9.");
  EXPECT_EQ(last_log(1), "Using path /tmp/disk1 type v as DSK1.");
  log_message("marker");
  // Seven lines are refused: no blank before the digit, drives 0 and 10, an upper-case type, no
  // path, an unknown type, and a bare key. Only the DSK5 line may log, which is why the marker
  // must then be the second newest line.
  load("#disk1 v /p\n#disk 0 v /p\n#disk 10 v /p\n#disk 2 V /p\n#disk 3 v\n#disk 4 x /p\n"
       "#disk\n#disk 5 t /crlf\r\n");
  for (int d : {0, 2, 3, 4}) EXPECT_EQ(m.config.disk_types[d], 0) << d;
  EXPECT_STREQ(m.config.disk_paths[5], "/crlf");
  EXPECT_EQ(last_log(1), "marker");
}

TEST_F(Config, ImageLinesLoadTheirTargets) {
  dir.write("rom.bin", bytes(0x2000, 1));
  // The file is 128 + 6 + 16 = 150 bytes. Both headers are dropped before the declared >10 bytes
  // are counted, so >40 lands at >6000 and >4F at >600F.
  dir.write("grom.bin", std::string(128, 'T') + std::string(6, 'K') + bytes(0x10, 0x40));
  dir.write("bank2.bin", bytes(0x10, 0x80));
  dir.write("vdp.bin", bytes(4, 0x20));
  dir.write("speech.bin", "x");
  load("C 0000 2000 rom.bin\n"
       "G 6000-0010-grom.bin\r\n"
       "X 6000 0010 bank2.bin\n"
       "V 3FFE 0004 vdp.bin\n"
       "S 0000 8000 speech.bin\n");
  EXPECT_EQ(m.mem.cpu_mem[0], 1);
  EXPECT_EQ(m.mem.cpu_mem[0x1FFF], static_cast<uint8_t>(0x2000));
  EXPECT_EQ(m.mem.rom_protect[0x1FFF], 1);
  EXPECT_EQ(m.mem.rom_protect[0x2000], 0);
  EXPECT_EQ(m.grom.grom_mem[0x6000], 0x40);
  EXPECT_EQ(m.grom.grom_mem[0x600F], 0x4F);
  EXPECT_EQ(m.mem.cart_bank2[0], 0x80);
  EXPECT_EQ(m.mem.bank2_loaded, 1);
  EXPECT_EQ(m.vdp.vdp_ram[0x3FFE], 0x20);
  // The four bytes start at >3FFE and run on across >4000 without wrapping.
  EXPECT_EQ(m.vdp.vdp_ram[0x4001], 0x23);
  EXPECT_EQ(last_log(), "Loading speech.bin to SPEECH ROM at >0, length >8000");
  char h[LOG_LINES][LOG_LINE_BYTES];
  log_history_copy(h);
  std::string all;
  // The separator keeps a search text from matching across two log lines.
  for (auto& line : h) all += std::string(line) + "|";
  EXPECT_NE(all.find("Loading rom.bin to CPU ROM at >0, length >2000"), std::string::npos);
  EXPECT_NE(all.find("Loading grom.bin to GROM at >6000, length >10"), std::string::npos);
  EXPECT_NE(all.find("TIFILES header skip..."), std::string::npos);
  EXPECT_NE(all.find("GRAM Kracker header skip..."), std::string::npos);
  EXPECT_NE(all.find("Loading bank2.bin to XB ROM bank 2 at >6000"), std::string::npos);
}

TEST_F(Config, ShortFilesLoadWhatTheyHaveButProtectTheDeclaredLength) {
  dir.write("short.bin", "\x11\x22");
  // A nonzero byte just behind the two bytes of the file shows that the rest of the declared range
  // is not filled with zeros.
  m.mem.cpu_mem[0x6002] = 0x33;
  load("C 6000 2000 short.bin\n");
  EXPECT_EQ(m.mem.cpu_mem[0x6000], 0x11);
  EXPECT_EQ(m.mem.cpu_mem[0x6002], 0x33);
  EXPECT_EQ(m.mem.rom_protect[0x7FFF], 1);
}

TEST_F(Config, ImagesNeverRunPastTheirTargets) {
  dir.write("big.bin", bytes(0xFFFF, 0));
  // Each image is cut at the end of its memory: C at >FFF0 has room for 16 bytes, so the last is
  // >0F, and X at >7FF0 fills up to bank offset >1FFF. An X address of >2000 lies below the window
  // that starts at >6000. Video memory goes past >FFFF, so all >FFFF bytes fit and the last one,
  // >FE, sits at >1FFFD.
  load("C FFF0 FFFF big.bin\nG FFFF FFFF big.bin\nX 7FF0 FFFF big.bin\nX 2000 0010 big.bin\n"
       "V FFFF FFFF big.bin\n");
  EXPECT_EQ(m.mem.cpu_mem[0xFFFF], 0x0F);
  EXPECT_EQ(m.mem.rom_protect[0xFFFF], 1);
  EXPECT_EQ(m.mem.rom_protect[0x0000], 0);  // no wrap-around
  EXPECT_EQ(m.grom.grom_mem[0xFFFF], 0x00);
  EXPECT_EQ(m.mem.cart_bank2[0x1FF0], 0x00);
  EXPECT_EQ(m.mem.cart_bank2[0x1FFF], 0x0F);
  EXPECT_EQ(m.vdp.vdp_ram[0x1FFFD], static_cast<uint8_t>(0xFFFE));
}

TEST_F(Config, MissingOrUnnamedImageIsFatal) {
  std::filesystem::create_directory(dir / "roms");
  // A missing file, a name left out, an empty name after the blank, and two folders all end with
  // the same message.
  for (const char* line : {"C 0000 2000 nosuch.bin\n", "G 6000 1000\n", "V 0000 0010 \n",
                           "C 6000 2000 roms\n", "S 0000 1000 .\n"}) {
    fresh_machine();
    dir.write("tidata", line);
    scoped_cwd in(dir.path());
    EXPECT_EQ(expect_fatal([] { load_configuration(m); }), "Can't open specified memory file!")
        << line;
  }
}

TEST_F(Config, LongLinesSplitAt79Characters) {
  // 79 characters of a frame-skip line, then "7" continues as a further (ignored) line.
  std::string line = "#FRAMESKIP 1" + std::string(79 - 12, ' ') + "7\n";
  // The key and 69 blanks make exactly 79 characters, so the second #FRAMESKIP begins a piece of
  // its own and sets 4. A split one character later would leave "FRAMESKIP 4", which is no
  // setting.
  load(line + "#FRAMESKIP" + std::string(69, ' ') + "#FRAMESKIP 4\n");
  EXPECT_EQ(m.config.frameskip, 4);
  EXPECT_EQ(last_log(3), "FrameSkip: 1");
  EXPECT_EQ(last_log(2), "FrameSkip: 0");
  // Line 2 sets the value again (the rest of a long line gets no warning of its own).
  EXPECT_EQ(last_log(1), "tidata line 2: #FRAMESKIP is set again (first on line 1); the last one counts");
  EXPECT_EQ(last_log(), "FrameSkip: 4");
}

TEST_F(Config, BinaryJunkIsHarmless) {
  std::string junk;
  // 7919 is odd, so every run of 256 bytes holds each byte value once, newlines, NULs and line
  // letters included, and the input is the same on each run.
  for (int i = 0; i < 4096; i++) junk += static_cast<char>((i * 7919) & 0xFF);
  // The explicit length is needed because the string would otherwise end at its leading NUL.
  junk = std::string("\0C 0000", 7) + junk;  // a NUL-led line first
  // Both outcomes pass: the load finishes, or some junk reads as an image line whose file cannot
  // be opened. A different fatal message fails the test.
  try {
    load(junk);
  } catch (const fatal_exit_called& e) {
    EXPECT_EQ(e.message, "Can't open specified memory file!");
  }
}
}  // namespace
