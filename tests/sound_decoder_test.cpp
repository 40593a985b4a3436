// The sound generator: command bytes into voice rates and volumes, and the noise sample files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "core/machine.h"
#include "host/log.h"
#include "sound/mixer.h"
#include "sound/noise_gen.h"
#include "sound/sound.h"
#include "support/machine_fixture.h"

namespace {
std::string last_log() {
  char h[LOG_LINES][LOG_LINE_BYTES];
  log_history_copy(h);
  std::string s = h[LOG_LINES - 1];
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

void write_all(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) sound_write_byte(m, b);
}

// A folder holding all eight generated noise files, except the numbers listed in `missing`.
class SoundGenerator : public ::testing::Test {
 protected:
  void SetUp() override { fresh_machine(); }
  void init(std::initializer_list<int> missing = {}) {
    for (int code = 0; code < 8; code++) {
      bool skip = false;
      for (int m : missing) skip = skip || m == code + 1;
      if (!skip)
        dir.write("noise" + std::to_string(code + 1) + ".voc",
                  voc_file_bytes(make_noise_sample(code)));
    }
    scoped_cwd in(dir.path());
    sound_init(m);
  }
  void TearDown() override { mixer_unload_all(m.sound.mixer); }
  temp_dir dir;
};

TEST_F(SoundGenerator, InitCreatesSilentVoicesAndStartState) {
  init();
  for (int v = 0; v < MIXER_VOICES; v++) {
    EXPECT_TRUE(mixer_voice_present(m.sound.mixer, v)) << v;
    EXPECT_EQ(mixer_volume(m.sound.mixer, v), MIXER_SILENT) << v;
    EXPECT_EQ(mixer_rate(m.sound.mixer, v), MIXER_NATURAL_RATE) << v;
  }
  EXPECT_EQ(m.sound.pending_tone, 0);
  EXPECT_EQ(m.sound.tone_latch, 0);
  EXPECT_EQ(m.sound.noise_select, 0);
  EXPECT_EQ(m.sound.noise_volume, MIXER_SILENT);
}

TEST_F(SoundGenerator, FrequencyPairsSetTheToneRate) {
  init();
  struct {
    uint8_t latch, data;
    uint32_t rate;
  } cases[] = {
      {0x8E, 0x0F, 17559},    // divisor 254
      {0x8F, 0x3F, 4369},     // divisor 1023
      {0x84, 0x06, 44380},    // divisor 100
      {0x80, 0x00, 4484569},  // divisor 0: the product needs all 32 unsigned bits
      {0x8E, 0x4F, 17559},    // only the low 6 bits of the data byte count
  };
  for (int tone = 0; tone < 3; tone++) {
    for (const auto& c : cases) {
      write_all({static_cast<uint8_t>(c.latch + 0x20 * tone), c.data});
      EXPECT_EQ(mixer_rate(m.sound.mixer, tone_voices[tone]), c.rate) << "tone " << tone + 1;
      EXPECT_EQ(m.sound.pending_tone, 0);
    }
  }
}

TEST_F(SoundGenerator, VolumeBytes) {
  init();
  struct {
    uint8_t byte;
    int voice;
    int32_t volume;
  } cases[] = {{0x9F, 0, -7500}, {0x90, 0, 0},     {0xB5, 1, -2500},
               {0xD3, 2, -1500}, {0xDF, 2, -7500}, {0x91, 0, -500}};
  for (const auto& c : cases) {
    sound_write_byte(m, c.byte);
    EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[c.voice]), c.volume) << std::hex << int(c.byte);
  }
}

TEST_F(SoundGenerator, DataBytesNeedTheirOwnLatch) {
  init();
  sound_write_byte(m, 0x0F);  // no latch before it
  EXPECT_EQ(mixer_rate(m.sound.mixer, tone_voices[0]), MIXER_NATURAL_RATE);
  sound_write_byte(m, 0x8E);  // a latch alone changes no rate
  EXPECT_EQ(mixer_rate(m.sound.mixer, tone_voices[0]), MIXER_NATURAL_RATE);
  EXPECT_EQ(m.sound.pending_tone, 1);
  sound_write_byte(m, 0x0F);
  EXPECT_EQ(mixer_rate(m.sound.mixer, tone_voices[0]), 17559u);
  sound_write_byte(m, 0x3F);  // a second data byte is ignored
  EXPECT_EQ(mixer_rate(m.sound.mixer, tone_voices[0]), 17559u);
  // A volume byte between latch and data keeps the latch pending.
  write_all({0xA4, 0x93, 0x06});
  EXPECT_EQ(mixer_rate(m.sound.mixer, tone_voices[1]), 44380u);
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[0]), -1500);
}

TEST_F(SoundGenerator, NoiseSelectAndVolumeInEitherOrder) {
  for (auto order : {std::vector<uint8_t>{0xE5, 0xF0}, std::vector<uint8_t>{0xF0, 0xE5}}) {
    init();
    for (uint8_t b : order) sound_write_byte(m, b);
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(mixer_volume(m.sound.mixer, noise_voices[i]), i == 5 ? 0 : MIXER_SILENT) << i;
    EXPECT_EQ(m.sound.noise_select, 5);
    EXPECT_EQ(m.sound.noise_volume, 0);
  }
  sound_write_byte(m, 0xF4);
  EXPECT_EQ(mixer_volume(m.sound.mixer, noise_voices[5]), -2000);
  sound_write_byte(m, 0xE1);  // the remembered volume moves to the new selection
  EXPECT_EQ(mixer_volume(m.sound.mixer, noise_voices[1]), -2000);
  EXPECT_EQ(mixer_volume(m.sound.mixer, noise_voices[5]), MIXER_SILENT);
}

TEST_F(SoundGenerator, ToneThreeDrivesNoiseVoicesThreeAndSeven) {
  init();
  write_all({0xC4, 0x06});  // no noise voice is audible
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(mixer_rate(m.sound.mixer, noise_voices[i]), (i == 3 || i == 7) ? 44380u : MIXER_NATURAL_RATE) << i;
  write_all({0x84, 0x00});  // other tones leave the noise rates alone
  EXPECT_EQ(mixer_rate(m.sound.mixer, noise_voices[3]), 44380u);
}

// Tone 3's rate reaches noise voices 3 and 7 whichever noise voice is audible, and skips the
// one whose file is missing; volumes stay as they were.
TEST_F(SoundGenerator, ToneThreeRateWhateverNoiseIsAudible) {
  struct {
    std::initializer_list<int> missing;  // file numbers
    uint8_t select;                      // noise control byte
  } cases[] = {{{}, 0xE3}, {{}, 0xE7}, {{}, 0xE5}, {{4}, 0xE3}, {{8}, 0xE7}, {{4, 8}, 0xE0}};
  for (const auto& c : cases) {
    mixer_unload_all(m.sound.mixer);
    init(c.missing);
    write_all({c.select, 0xF2, 0xC4, 0x06});
    for (int i = 0; i < 8; i++) {
      if (!mixer_voice_present(m.sound.mixer, noise_voices[i])) continue;
      EXPECT_EQ(mixer_rate(m.sound.mixer, noise_voices[i]), (i == 3 || i == 7) ? 44380u : MIXER_NATURAL_RATE)
          << std::hex << int(c.select) << " voice " << i;
      EXPECT_EQ(mixer_volume(m.sound.mixer, noise_voices[i]), i == (c.select & 7) ? -1000 : MIXER_SILENT)
          << std::hex << int(c.select) << " voice " << i;
    }
    EXPECT_EQ(mixer_rate(m.sound.mixer, tone_voices[2]), 44380u);
    EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[2]), MIXER_SILENT);
  }
}

// A missing file is named, and its voice plays the built-in sample: 0xE2 makes it the one
// audible noise voice, the other seven silent.
TEST_F(SoundGenerator, MissingNoiseFileIsLoggedAndPlaysTheBuiltInSample) {
  log_history_clear();
  init({3});
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "noise3.voc",
                             "Noise: the built-in samples for noise3.voc (no usable file beside tidata)"}));
  EXPECT_TRUE(mixer_voice_present(m.sound.mixer, noise_voices[2]));
  write_all({0xF0, 0xE2});
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(mixer_volume(m.sound.mixer, noise_voices[i]), i == 2 ? 0 : MIXER_SILENT) << i;
  EXPECT_EQ(m.sound.noise_select, 2);
  sound_write_byte(m, 0xE3);
  EXPECT_EQ(mixer_volume(m.sound.mixer, noise_voices[3]), 0);
  EXPECT_EQ(mixer_volume(m.sound.mixer, noise_voices[2]), MIXER_SILENT);
}

// A damaged file is named with what is wrong with it; the others load as they are.
TEST_F(SoundGenerator, DamagedNoiseFilesGiveWayToTheBuiltInSamples) {
  dir.write("noise2.voc", "\x89PNG\r\n\x1a\n" + std::string(64, '\0'));
  std::string voc = voc_file_bytes(make_noise_sample(6));
  voc[26] = 7;  // the first block is no sound data
  dir.write("noise7.voc", voc);
  log_history_clear();
  {
    scoped_cwd in(dir.path());
    for (int code : {0, 2, 3, 4, 5, 7})
      dir.write("noise" + std::to_string(code + 1) + ".voc", voc_file_bytes(make_noise_sample(code)));
    sound_init(m);
  }
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "noise2.voc: not a sound sample file (no \"Creative Voice File\" signature)",
                "noise7.voc: the first block is of type 7, not sound data (type 1)",
                "Noise: the built-in samples for noise2.voc, noise7.voc (no usable file beside tidata)"}));
  for (int i = 0; i < 8; i++) EXPECT_TRUE(mixer_voice_present(m.sound.mixer, noise_voices[i])) << i;
}

TEST_F(SoundGenerator, NoNoiseFilesAtAll) {
  init({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(last_log(), "Noise: the built-in samples for noise1.voc to noise8.voc (no usable file beside tidata)");
  for (int i = 0; i < 8; i++) EXPECT_TRUE(mixer_voice_present(m.sound.mixer, noise_voices[i]));
  for (int t = 0; t < 3; t++) EXPECT_TRUE(mixer_voice_present(m.sound.mixer, tone_voices[t]));
  write_all({0xE4, 0xF0, 0xC0, 0x01, 0xD0});
  EXPECT_EQ(mixer_volume(m.sound.mixer, tone_voices[2]), 0);
}

// ---- Sound sample files --------------------------------------------------------------------

std::string voc(uint16_t offset, uint32_t length, const std::string& data, size_t header = 26) {
  std::string f = "Creative Voice File\x1A";
  f.resize(header, '\0');
  f[20] = static_cast<char>(offset & 0xFF);
  f[21] = static_cast<char>(offset >> 8);
  f.resize(offset, '\0');
  f += '\x01';
  f += static_cast<char>(length & 0xFF);
  f += static_cast<char>((length >> 8) & 0xFF);
  f += static_cast<char>(length >> 16);
  f += "\xD3";
  f += '\0';
  return f + data;
}

std::string with_type(std::string f, uint8_t type, size_t offset = 26) {
  f[offset] = static_cast<char>(type);
  return f;
}

TEST(SoundSampleFile, ReadsOnlyWhatTheFileHolds) {
  struct {
    const char* what;
    std::string bytes;
    bool ok;
    std::string sample;
    const char* log;  // expected end of the log line ("" when none)
  } cases[] = {
      {"plain", voc(26, 3, "abc\0"), true, "abc", ""},
      {"first block only", voc(26, 2, "abcd"), true, "ab", ""},
      {"header gap skipped", voc(40, 1, "z"), true, "z", ""},
      {"offset below 25", voc(22, 2, "xy"), true, "xy", ""},
      {"short data", voc(26, 100, "abc"), true, "abc", "3 of 100 bytes used"},
      {"no data bytes", voc(26, 5, ""), false, "", "has no bytes in the file"},
      {"empty block", voc(26, 0, "abc"), false, "", "the data block is empty"},
      {"offset beyond the end", voc(200, 1, "a").substr(0, 40), false, "",
       "lies beyond the end of the file"},
      {"block header cut", voc(26, 1, "a").substr(0, 28), false, "",
       "lies beyond the end of the file"},
      {"short header", std::string("Creative Voice"), false, "", "too short for a sound sample file"},
      // The signature and the block type are checked, and the sample's size is capped.
      {"no signature, block type 7", "Creative Noise File" + with_type(voc(26, 16, std::string(16, 'a')), 7).substr(19),
       false, "", "not a sound sample file (no \"Creative Voice File\" signature)"},
      {"block type 7", with_type(voc(26, 16, std::string(16, 'a')), 7), false, "",
       "the first block is of type 7, not sound data (type 1)"},
      {"a PNG file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\1\0\0\0\0\xc0\x08\x02\0\0\0", 29), false, "",
       "no \"Creative Voice File\" signature"},
      {"over 2 MiB", voc(26, (2 << 20) + 1, std::string((2 << 20) + 1, 'b')), false, "",
       "a sample of 2097153 bytes is longer than a noise sample can be (2 MiB)"},
      {"largest", voc(26, 2 << 20, std::string(2 << 20, 'c')), true, std::string(2 << 20, 'c'), ""},
      {"empty file", std::string(), false, "", "too short for a sound sample file"},
  };
  temp_dir dir;
  scoped_cwd in(dir.path());
  for (const auto& c : cases) {
    dir.write("noise1.voc", c.bytes);
    log_message("-");
    std::vector<uint8_t> sample;
    EXPECT_EQ(load_voc_sample(m, "noise1.voc", sample), c.ok) << c.what;
    EXPECT_EQ(std::string(sample.begin(), sample.end()), c.sample) << c.what;
    std::string line = last_log();
    if (*c.log) {
      EXPECT_EQ(line.rfind("noise1.voc: ", 0), 0u) << c.what << ": " << line;
      EXPECT_NE(line.find(c.log), std::string::npos) << c.what << ": " << line;
    } else {
      EXPECT_EQ(line, "-") << c.what;
    }
  }
  log_message("-");
  std::vector<uint8_t> sample;
  EXPECT_FALSE(load_voc_sample(m, "noise9.voc", sample));
  EXPECT_EQ(last_log(), "noise9.voc");
  // Only regular files: a folder or a FIFO (which would never end) is named with the reason.
  std::filesystem::create_directory(dir / "noise2.voc");
  ASSERT_EQ(mkfifo((dir / "noise3.voc").c_str(), 0600), 0);
  EXPECT_FALSE(load_voc_sample(m, "noise2.voc", sample));
  EXPECT_EQ(last_log(), "noise2.voc: is a folder");
  EXPECT_FALSE(load_voc_sample(m, "noise3.voc", sample));
  EXPECT_EQ(last_log(), "noise3.voc: is not a regular file");
}

// ---- The generated noise -------------------------------------------------------------------

TEST(NoiseGenerator, ShiftRegisterSequences) {
  // Periodic noise: one pulse every 15 shifts.
  auto periodic = noise_register_bits(false, 60);
  for (int n = 0; n < 60; n++) EXPECT_EQ(periodic[n], n % 15 == 14 ? 1 : 0) << n;
  // White noise: the register runs through all 32767 non-zero states before repeating.
  auto white = noise_register_bits(true, 2 * 32767);
  EXPECT_TRUE(std::equal(white.begin(), white.begin() + 32767, white.begin() + 32767));
  int ones = 0;
  for (int n = 0; n < 32767; n++) ones += white[n];
  EXPECT_EQ(ones, 16384);
  for (int p : {3, 7, 15, 31, 127, 4681}) {  // no shorter period (divisors of 32767 and others)
    EXPECT_FALSE(std::equal(white.begin(), white.begin() + 32767 - p, white.begin() + p)) << p;
  }
}

TEST(NoiseGenerator, SamplesHoldTheShiftRates) {
  for (int code = 0; code < 8; code++) {
    auto s = make_noise_sample(code);
    const bool white = code & 4;
    // Shift length in samples: 22050 Hz over clock / 512, 1024, 2048, or one tone wave period.
    double per_shift = (code & 3) == 3 ? 40.0 : 22050.0 / (3579545.0 / (512 << (code & 3)));
    size_t shifts = 0;
    if ((code & 3) == 3)
      shifts = white ? 32767 : 15;
    else
      shifts = white ? 32767 : 15 * size_t(s.size() / per_shift / 15 + 0.5);
    EXPECT_NEAR(s.size() / double(shifts), per_shift, per_shift * 1e-3) << code;
    if (!white) {
      EXPECT_GE(s.size(), (code & 3) == 3 ? 600u : 22000u) << code;
    }
    for (uint8_t b : s) ASSERT_TRUE(b == 0x00 || b == 0xF0) << code;
    // The loop joins seamlessly: the sample ends on the register's last state of its cycle.
    auto bits = noise_register_bits(white, shifts);
    EXPECT_EQ(s.back() ? 1 : 0, bits.back()) << code;
    EXPECT_EQ(s.front() ? 1 : 0, bits.front()) << code;
  }
  EXPECT_EQ(make_noise_sample(3).size(), 600u);
  EXPECT_EQ(make_noise_sample(7).size(), 32767u * 40);
}

TEST(NoiseGenerator, FilesLoadBackAsTheirSamples) {
  temp_dir dir;
  scoped_cwd in(dir.path());
  for (int code : {0, 3, 6}) {
    auto s = make_noise_sample(code);
    std::string file = voc_file_bytes(s);
    EXPECT_EQ(file.compare(0, 20, "Creative Voice File\x1A"), 0);
    EXPECT_EQ(file.size(), 26 + 6 + s.size() + 1);
    dir.write("n.voc", file);
    std::vector<uint8_t> back;
    ASSERT_TRUE(load_voc_sample(m, "n.voc", back));
    EXPECT_EQ(back, s) << code;
  }
}
}  // namespace
