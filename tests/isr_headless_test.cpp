// The interrupt service and the sound generator in whole headless runs of programs of ours:
// a sound list heard in the WAV file at its timing, QUIT and the user routine by scripted keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sound/noise_gen.h"
#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {
constexpr size_t TICK = 735;  // WAV frames per tick at 60 Hz

std::vector<int16_t> wav_data(const std::string& file) {
  std::vector<int16_t> s;
  if (file.size() < 44 || file.compare(0, 4, "RIFF") != 0) return s;
  for (size_t i = 44; i + 1 < file.size(); i += 2)
    s.push_back(static_cast<int16_t>(static_cast<uint8_t>(file[i]) | (file[i + 1] << 8)));
  return s;
}

// Frequency from the rising crossings of the tone wave's midpoint, in ticks [from, to).
double frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  long first = -1, last = -1, count = 0;
  for (size_t i = from * TICK + 1; i < to * TICK && i < s.size(); i++) {
    if (s[i - 1] < -512 && s[i] >= -512) {
      if (first < 0) first = long(i);
      last = long(i);
      count++;
    }
  }
  return count < 2 ? 0 : (count - 1) * 44100.0 / double(last - first);
}

int peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from * TICK; i < to * TICK && i < s.size(); i++)
    p = std::max(p, std::abs(int(s[i])));
  return p;
}

// Sets VDP R#1 to >E0 (display and frame interrupt on).
const char* const vdp_on = R"(
       LI   R0,>E081
       MOVB R0,@>8C02
       SWPB R0
       MOVB R0,@>8C02
)";

TEST(IsrHeadless, SoundListIsHeardAtItsTiming) {
  temp_dir dir;
  asm_output prog = assemble_or_fail(std::string(R"(
       AORG >0000
       DATA >8300,START
START
)") + vdp_on + R"(
       LI   R1,>1000
       MOV  R1,@>83CC      ; the list starts in GROM at >1000
       LI   R1,>0100
       MOVB R1,@>83CE      ; on the next interrupt
       LIMI 2
LOOP   JMP  LOOP
       END
)");
  // 30 frames of tone 1 at divisor 254, 20 at divisor 100, 10 of white noise with the tone
  // turned down, then the noise off and the end of the list.
  const uint8_t list[] = {3, 0x8E, 0x0F, 0x90, 30, 2,    0x84, 0x06, 20,
                          3, 0x9F, 0xE5, 0xF0, 10, 1, 0xFF, 0};
  std::string grom(0x1000, '\0');
  grom.append(reinterpret_cast<const char*>(list), sizeof list);
  dir.write("grom.bin", grom);
  for (int code = 0; code < 8; code++)
    dir.write("noise" + std::to_string(code + 1) + ".voc", voc_file_bytes(make_noise_sample(code)));
  std::string folder = write_rom_set(dir, prog, 0x0000, 0x0100,
                                     image_line('G', 0x0000, uint16_t(grom.size()), "grom.bin"));
  auto wav = dir / "out.wav";
  auto dump = dir / "dump.json";
  auto r = run_zelk4({"--headless", "--frames", "70", "--audio", wav.string(), "--dump",
                      dump.string(), folder});
  ASSERT_EQ(r.status, 0) << r.err;
  auto s = wav_data(read_file(wav));
  ASSERT_EQ(s.size(), 70 * TICK);
  // Tick t covers the time after the interrupt of tick t - 1: the first block is heard from
  // the second tick on.
  EXPECT_EQ(peak(s, 0, 1), 0);
  EXPECT_NEAR(frequency(s, 1, 31), 17559 / 40.0, 0.5);
  EXPECT_NEAR(frequency(s, 30, 31), 17559 / 40.0, 5);
  EXPECT_NEAR(frequency(s, 31, 51), 44380 / 40.0, 1.5);
  EXPECT_NEAR(frequency(s, 50, 51), 44380 / 40.0, 10);
  EXPECT_GE(peak(s, 51, 61), 6000);  // the noise
  EXPECT_GE(peak(s, 60, 61), 6000);
  EXPECT_LE(peak(s, 61, 70), 4);  // tone and noise both 75 dB down
  machine_dump d = machine_dump::load(dump.string());
  auto mem = d.bytes("cpu_mem");
  ASSERT_EQ(mem.size(), 0x10000u);
  EXPECT_EQ(mem[0x80CE], 0);                      // the list has ended
  EXPECT_EQ(mem[0x80CC] << 8 | mem[0x80CD], 0x1000 + int(sizeof list));
}

TEST(IsrHeadless, QuitKeysAndTheUserRoutine) {
  temp_dir dir;
  asm_output prog = assemble_or_fail(std::string(R"(
       AORG >0000
       DATA >8300,START
START
)") + vdp_on + R"(
       C    R13,@ALLF       ; R13 is >FFFF after a QUIT reset
       JNE  FIRST
       INC  @>A002          ; count the resets
       CLR  R13
FIRST  LI   R1,USER
       MOV  R1,@>83C4
       LIMI 2
LOOP   INC  @>A004
       JMP  LOOP
USER   INC  @>A000          ; runs once per interrupt
       B    *R11
ALLF   DATA >FFFF
       AORG >0AB8           ; the return path: restore the interrupted program
       LWPI >83C0
       RTWP
       END
)");
  std::string folder = write_rom_set(dir, prog, 0x0000, 0x0B00);
  struct {
    const char* keys;
    int resets;
  } cases[] = {
      {"10 down ALT\n10 down EQUALS\n13 up ALT\n13 up EQUALS\n", 3},  // once per frame held
      {"5 down CTRL\n5 down EQUALS\n6 up EQUALS\n", 1},
      {"5 down EQUALS\n", 0},
      {"5 down ALT\n5 down CTRL\n", 0},
  };
  for (const auto& c : cases) {
    temp_dir out;
    out.write("keys", c.keys);
    auto dump = out / "dump.json";
    auto r = run_zelk4({"--headless", "--frames", "20", "--input", (out / "keys").string(),
                        "--dump", dump.string(), folder});
    ASSERT_EQ(r.status, 0) << r.err;
    auto mem = machine_dump::load(dump.string()).bytes("cpu_mem");
    ASSERT_EQ(mem.size(), 0x10000u);
    auto word = [&](int a) { return mem[a] << 8 | mem[a + 1]; };
    EXPECT_EQ(word(0xA002), c.resets) << c.keys;
    // Interrupts after ticks 1 to 19 (the run ends right after tick 20): the user routine ran
    // on each of them, also right after a reset, and the frame counter and time-out counted.
    EXPECT_EQ(word(0xA000), 19) << c.keys;
    EXPECT_EQ(mem[0x8079], 19) << c.keys;
    EXPECT_EQ(word(0x80D6), 38) << c.keys;
    EXPECT_GT(word(0xA004), 1000) << c.keys;  // the program ran between interrupts
    EXPECT_EQ(word(0x80F6), 0x0AB8);
  }
}
}  // namespace

namespace {
// Without noise files beside tidata the noise voices play the built-in samples, the very bytes
// the build writes into the files: the WAV is the same as with the files. A usable file still
// wins; a damaged one gives way to the built-in sample.
TEST(IsrHeadless, NoiseWithoutSampleFilesIsTheBuiltInNoise) {
  asm_output prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  LI   R0,>E500            white noise at the middle shift rate
       MOVB R0,@>8400
       LI   R0,>F000            at full level
       MOVB R0,@>8400
LOOP   JMP  LOOP
       END
)");
  struct heard {
    std::vector<int16_t> samples;
    std::string log;
  };
  // noise6.voc is the file of noise control code 5, the one playing.
  auto run = [&](bool all_files, const std::string& noise6) {
    temp_dir dir;
    if (all_files)
      for (int code = 0; code < 8; code++)
        dir.write("noise" + std::to_string(code + 1) + ".voc", voc_file_bytes(make_noise_sample(code)));
    if (!noise6.empty()) dir.write("noise6.voc", noise6);
    std::string folder = write_rom_set(dir, prog, 0x0000, 0x0100);
    auto wav = dir / "out.wav", log = dir / "log.txt";
    auto r = run_zelk4({"--headless", "--frames", "20", "--audio", wav.string(), "--log",
                        log.string(), folder});
    EXPECT_EQ(r.status, 0) << r.err;
    return heard{wav_data(read_file(wav)), read_file(log)};
  };
  heard built_in = run(false, "");
  ASSERT_EQ(built_in.samples.size(), 20 * TICK);
  EXPECT_GE(peak(built_in.samples, 1, 20), 6000);  // audible
  EXPECT_NE(built_in.log.find("Noise: the built-in samples for noise1.voc to noise8.voc (no usable "
                              "file beside tidata)\n"),
            std::string::npos)
      << built_in.log;

  heard files = run(true, "");
  EXPECT_EQ(files.samples, built_in.samples);
  EXPECT_EQ(files.log.find("built-in"), std::string::npos);

  std::vector<uint8_t> own(4410);
  for (size_t i = 0; i < own.size(); i++) own[i] = i % 20 < 10 ? 0x00 : 0xF0;  // a buzz
  heard file_wins = run(false, voc_file_bytes(own));
  EXPECT_NE(file_wins.samples, built_in.samples);
  EXPECT_NE(file_wins.log.find("Noise: the built-in samples for noise1.voc, noise2.voc, noise3.voc, "
                               "noise4.voc, noise5.voc, noise7.voc, noise8.voc (no usable file beside "
                               "tidata)\n"),
            std::string::npos)
      << file_wins.log;

  heard damaged = run(true, "\x89PNG\r\n\x1a\n" + std::string(40, 'x'));
  EXPECT_EQ(damaged.samples, built_in.samples);
  EXPECT_NE(damaged.log.find("noise6.voc: not a sound sample file"), std::string::npos);
  EXPECT_NE(damaged.log.find("Noise: the built-in samples for noise6.voc (no usable file beside tidata)"),
            std::string::npos);
}
}  // namespace
