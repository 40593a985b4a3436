// Audio capture: WAV files as long as the emulated time, holding the tones that were played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/isr.h"
#include "host/wav.h"
#include "host/frame_timer.h"
#include "host/log.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "support/machine_fixture.h"

namespace {
uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Checks the header of a 16-bit mono 44100 Hz WAV file and returns its samples.
std::vector<int16_t> wav_samples(const std::filesystem::path& path) {
  std::string f = read_file(path);
  EXPECT_GE(f.size(), 44u);
  if (f.size() < 44) return {};
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  EXPECT_EQ(le(f, 4, 4), f.size() - 8);
  EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(f, 16, 4), 16u);
  EXPECT_EQ(le(f, 20, 2), 1u);  // PCM
  EXPECT_EQ(le(f, 22, 2), 1u);  // mono
  EXPECT_EQ(le(f, 24, 4), 44100u);
  EXPECT_EQ(le(f, 28, 4), 88200u);
  EXPECT_EQ(le(f, 32, 2), 2u);
  EXPECT_EQ(le(f, 34, 2), 16u);
  EXPECT_EQ(f.substr(36, 4), "data");
  EXPECT_EQ(le(f, 40, 4), f.size() - 44);
  std::vector<int16_t> s((f.size() - 44) / 2);
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<int16_t>(le(f, 44 + 2 * i, 2));
  return s;
}

// Frequency from the rising crossings of the tone wave's midpoint in [from, to).
double frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  long first = -1, last = -1, count = 0;
  for (size_t i = from + 1; i < to && i < s.size(); i++) {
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
  for (size_t i = from; i < to && i < s.size(); i++) p = std::max(p, std::abs(int(s[i])));
  return p;
}

class AudioCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    scoped_cwd in(dir.path());  // no noise files here: tone voices only
    sound_init(m);
  }
  void TearDown() override {
    audio_wav_close(m);
    m.pacing.refresh_hz.store(60);
    mixer_unload_all(m.sound.mixer);
  }
  temp_dir dir;
};

TEST_F(AudioCapture, OneTickIsOneFrameOfEmulatedTime) {
  struct {
    uint8_t hz;
    int ticks;
    size_t frames;
  } cases[] = {{60, 10, 7350}, {50, 10, 8820}, {43, 43, 44100}, {43, 1, 1025}, {60, 0, 0}};
  for (const auto& c : cases) {
    m.pacing.refresh_hz.store(c.hz);
    auto path = dir / "out.wav";
    ASSERT_TRUE(audio_wav_open(m, path.c_str()));
    for (int t = 0; t < c.ticks; t++) audio_wav_tick(m);
    audio_wav_close(m);
    EXPECT_EQ(wav_samples(path).size(), c.frames) << int(c.hz) << " Hz";
  }
  EXPECT_FALSE(audio_wav_open(m, (dir / "no-such-folder" / "x.wav").c_str()));
  audio_wav_tick(m);  // nothing open: nothing happens
  audio_wav_close(m);
}

// The capture stops by itself before its size fields would overflow: the last whole tick that
// fits is in the file, the header is right, and the stop is logged once.
TEST_F(AudioCapture, StopsBeforeTheSizeLimitWithTheHeaderRight) {
  static_assert(AUDIO_WAV_MAX_DATA_BYTES + 36 <= 0xFFFFFFFFull);
  static_assert(AUDIO_WAV_MAX_DATA_BYTES > 0xFFFFFFFFull - 36 - 2 * 44100);  // just below 4 GiB
  log_history_clear();
  auto path = dir / "full.wav";
  ASSERT_TRUE(audio_wav_open(m, path.c_str(), 10 * 735 * 2 + 734 * 2));  // room for 10 ticks
  for (int t = 0; t < 25; t++) audio_wav_tick(m);
  ASSERT_TRUE(audio_wav_close(m));
  EXPECT_EQ(wav_samples(path).size(), 10u * 735);
  auto lines = log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "WAV file full: audio capture stopped"), 1);
}

TEST_F(AudioCapture, ToneWrittenToTheChipIsInTheFile) {
  auto path = dir / "tone.wav";
  ASSERT_TRUE(audio_wav_open(m, path.c_str()));
  for (int t = 0; t < 10; t++) audio_wav_tick(m);  // silence first
  for (uint8_t b : {0x8E, 0x0F, 0x90}) sound_write_byte(m, b);
  for (int t = 0; t < 60; t++) audio_wav_tick(m);
  audio_wav_close(m);
  auto s = wav_samples(path);
  ASSERT_EQ(s.size(), 70u * 735);
  EXPECT_EQ(peak(s, 0, 10 * 735), 0);
  EXPECT_NEAR(frequency(s, 10 * 735, s.size()), 17559 / 40.0, 0.5);
  EXPECT_NEAR(peak(s, 10 * 735, s.size()), 8192, 2);
}

TEST_F(AudioCapture, SoundListPlaysItsBlocksForTheirDurations) {
  // GROM list: 30 frames of tone 1 at divisor 254, 20 frames at divisor 100, then -75 dB
  // and the end of the list.
  const uint8_t list[] = {3, 0x8E, 0x0F, 0x90, 30, 2, 0x84, 0x06, 20, 1, 0x9F, 0};
  std::memcpy(&m.grom.grom_mem[0x1000], list, sizeof list);
  write_cpu_word(m, 0x83CC, 0x1000);
  m.mem.cpu_mem[scratchpad_index(0x83CE)] = 1;
  auto path = dir / "list.wav";
  ASSERT_TRUE(audio_wav_open(m, path.c_str()));
  for (int frame = 0; frame < 80; frame++) {
    console_isr(m);
    audio_wav_tick(m);
  }
  audio_wav_close(m);
  auto s = wav_samples(path);
  ASSERT_EQ(s.size(), 80u * 735);
  const size_t tick = 735;
  EXPECT_NEAR(frequency(s, 0, 30 * tick), 17559 / 40.0, 0.5);
  EXPECT_NEAR(frequency(s, 30 * tick, 50 * tick), 44380 / 40.0, 1.5);
  // The change falls on the tick boundary: the last tick of each block still holds its tone.
  EXPECT_NEAR(frequency(s, 29 * tick, 30 * tick), 17559 / 40.0, 5);
  EXPECT_NEAR(frequency(s, 49 * tick, 50 * tick), 44380 / 40.0, 10);
  EXPECT_NEAR(peak(s, 30 * tick, 50 * tick), 8192, 2);
  EXPECT_LE(peak(s, 50 * tick, 80 * tick), 2);  // 75 dB down
  EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x83CE)], 0);
  EXPECT_EQ(read_cpu_word(m, 0x83CC), 0x1000 + sizeof list);
}

TEST(AudioCaptureRun, HeadlessRunWritesTheEmulatedTime) {
  temp_dir dir;
  dir.write("tidata", "");
  auto wav = dir / "run.wav";
  auto r = run_zelk4({"--headless", "--frames", "12", "--tick-steps", "100", "--audio",
                      wav.string()},
                     dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("noise1.voc"), std::string::npos);  // missing noise files are logged
  EXPECT_EQ(wav_samples(wav).size(), 12u * 735);
}
}  // namespace
