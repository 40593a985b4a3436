// The mixer: pitch, level, interpolation, very high rates, clipping and thread safety.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "sound/mixer.h"
#include "support/machine_fixture.h"

namespace {
// Builds a square wave of 20 low then 20 high samples. The 1000 samples hold exactly 25 periods of
// 40, so the loop has no seam. After centring on 128 and scaling by 64 the levels are -8192 and
// 7168, with a mean of -512.
std::vector<uint8_t> tone_wave() {
  std::vector<uint8_t> w(1000);
  for (int i = 0; i < 1000; i++) w[i] = (i / 20) % 2 ? 0xF0 : 0x00;
  return w;
}

// Renders into a new buffer. The stream comes by reference because it carries the play position
// from one call to the next; a test that needs to start at the first sample passes a fresh one.
std::vector<int16_t> render(mixer_stream& s, int frames, int output_rate) {
  std::vector<int16_t> out(frames);
  mixer_render_stream(m.sound.mixer, s, out.data(), frames, output_rate);
  return out;
}

// Frequency from the rising crossings of a threshold: (crossings - 1) periods between the
// first and the last one.
double measured_frequency(const std::vector<int16_t>& out, int output_rate, int threshold) {
  // -1 marks that no crossing has been seen yet. With crossings at frames 100, 200 and 300 and a
  // rate of 44100, the result is 2 * 44100 / 200 = 441 Hz.
  long first = -1, last = -1, count = 0;
  for (size_t i = 1; i < out.size(); i++) {
    if (out[i - 1] < threshold && out[i] >= threshold) {
      if (first < 0) first = long(i);
      last = long(i);
      count++;
    }
  }
  // A single crossing spans no period, and first would equal last, so this also keeps the division
  // from being by zero.
  if (count < 2) return 0;
  return (count - 1) * double(output_rate) / double(last - first);
}

class Mixer : public ::testing::Test {
 protected:
  // The mixer belongs to the shared machine m, so voices are unloaded on both sides of each test;
  // a voice left sounding would be added to the next test's output.
  void SetUp() override { mixer_unload_all(m.sound.mixer); }
  void TearDown() override { mixer_unload_all(m.sound.mixer); }
  mixer_stream stream{};
};

TEST_F(Mixer, ToneWaveSoundsAtRateOverForty) {
  auto w = tone_wave();
  struct {
    // The pairs cover less than, exactly and more than one sample per output frame. For example,
    // 17559 / 40 is about 439 Hz, and 200000 at 44100 moves about 4.5 samples a frame to give 5000
    // Hz.
    uint32_t rate;
    int output_rate;
  } cases[] = {{17559, 44100}, {4369, 48000}, {44380, 22050}, {200000, 44100}, {22050, 22050}};
  for (const auto& c : cases) {
    ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 0, w.data(), 1000, 40));
    mixer_set_rate(m.sound.mixer, 0, c.rate);
    mixer_set_volume(m.sound.mixer, 0, 0);
    stream = mixer_stream{};
    auto out = render(stream, c.output_rate, c.output_rate);  // one second
    double expected = c.rate / 40.0;
    // The threshold -512 lies midway between the two levels, so each period has one rising
    // crossing. Measuring over a full second keeps the whole-frame rounding of the crossings well
    // within the 0.5% allowed.
    EXPECT_NEAR(measured_frequency(out, c.output_rate, -512), expected, expected * 0.005)
        << c.rate << " at " << c.output_rate;
  }
}

TEST_F(Mixer, LevelFollowsVolumeInHundredthsOfADecibel) {
  auto w = tone_wave();
  ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 3, w.data(), 1000, 40));
  struct {
    int32_t volume;
    // The gain is 10^(volume / 2000), so -600 gives 0.501. Volumes above 0 are held at full level,
    // and from -10000 down the voice is fully silent rather than merely very faint.
    double gain;
  } cases[] = {{0, 1.0}, {-600, 0.501187}, {-2000, 0.1}, {-7500, 0.000177828}, {500, 1.0},
               {-10000, 0.0}, {-20000, 0.0}};
  for (const auto& c : cases) {
    mixer_set_volume(m.sound.mixer, 3, c.volume);
    stream = mixer_stream{};
    auto out = render(stream, 80, 22050);  // the natural rate: one output frame per sample
    for (int i = 0; i < 80; i++) {
      // Sample i lands on frame i only because the stream is fresh and the voice still has its
      // natural rate. Eighty frames cover two periods of the wave.
      double expected = ((i / 20) % 2 ? 0xF0 - 128 : -128) * 64 * c.gain;
      ASSERT_NEAR(out[i], expected, 1.0) << c.volume << " frame " << i;
    }
  }
}

TEST_F(Mixer, LinearInterpolationAcrossTheLoopEnd) {
  const uint8_t s[] = {0x80, 0xC0};
  ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 1, s, 2, 0));
  mixer_set_volume(m.sound.mixer, 1, 0);
  mixer_set_rate(m.sound.mixer, 1, 11025);
  auto out = render(stream, 9, 22050);  // half a sample per frame
  // 0x80 is the zero level and 0xC0 gives 64 * 64 = 4096. The 2048 at index 3 lies between the
  // last sample and the first, so interpolation must wrap round the loop end instead of reading
  // past it.
  const int16_t expected[] = {0, 2048, 4096, 2048, 0, 2048, 4096, 2048, 0};
  for (int i = 0; i < 9; i++) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(Mixer, PositionCarriesOverBetweenCalls) {
  auto w = tone_wave();
  ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 0, w.data(), 1000, 40));
  mixer_set_volume(m.sound.mixer, 0, -300);
  // One rate moves less than a sample per frame, about 0.4, and the other just over two, so
  // carrying the position is checked for both slow and fast playing.
  for (uint32_t rate : {17559u, 90000u}) {
    mixer_set_rate(m.sound.mixer, 0, rate);
    mixer_stream whole{}, pieces{};
    auto a = render(whole, 1000, 44100);
    std::vector<int16_t> b;
    // The pieces add up to the same 1000 frames. The outputs are compared exactly, so the fraction
    // of a sample must survive each call too; rounding it away would shift the later pieces.
    for (int n : {1, 7, 256, 300, 436}) {
      auto part = render(pieces, n, 44100);
      b.insert(b.end(), part.begin(), part.end());
    }
    EXPECT_EQ(a, b) << rate;
  }
}

TEST_F(Mixer, RatesFarAboveTheOutputRate) {
  // A wave whose frequency is beyond half the output rate plays its mean level.
  auto w = tone_wave();
  ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 0, w.data(), 1000, 40));
  mixer_set_volume(m.sound.mixer, 0, 0);
  // Even the lowest of these, 897160 / 40 = 22429 Hz, is above half of 44100. The period of 40
  // given at loading is what lets the mixer know the wave's frequency.
  for (uint32_t rate : {4484569u, 2242284u, 897160u, 0xFFFFFFFFu}) {
    mixer_set_rate(m.sound.mixer, 0, rate);
    for (int16_t v : render(stream, 2000, 44100)) ASSERT_EQ(v, -512) << rate;
  }
  // A sample without a period is area-averaged: alternating 0x00, 0xFF averages to 127.5.
  mixer_unload_voice(m.sound.mixer, 0);
  const uint8_t alt[] = {0x00, 0xFF};
  ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 5, alt, 2, 0));
  mixer_set_volume(m.sound.mixer, 5, 0);
  mixer_set_rate(m.sound.mixer, 5, 44100);
  // Two samples pass per frame, so each frame averages one whole pair: (-128 + 127) / 2 * 64 =
  // -32.
  for (int16_t v : render(stream, 100, 22050)) ASSERT_EQ(v, -32);
  struct {
    uint32_t rate;
    // The pair 0xFFFFFFFF at 1 passes over four thousand million samples in one frame, so counts
    // and sums must not overflow 32 bits.
    int output_rate;
  } extremes[] = {{4484569, 44100}, {4484569, 8000}, {0xFFFFFFFF, 1}, {0xFFFFFFFF, 192000}};
  for (const auto& c : extremes) {
    mixer_set_rate(m.sound.mixer, 5, c.rate);
    // Each frame passes so many samples that the average differs from 127.5 by at most
    // half a sample's worth.
    double samples = double(c.rate) / c.output_rate;
    // At 4484569 to 44100 a frame spans about 102 samples, which allows an error of about 82. The
    // added 1 is for rounding.
    for (int16_t v : render(stream, 500, c.output_rate))
      ASSERT_NEAR(v, -32, 64 * 128 / samples + 1) << c.rate << " at " << c.output_rate;
  }
}

TEST_F(Mixer, SumIsClipped) {
  for (uint8_t level : {0xFF, 0x00}) {
    // A one-byte sample is a constant level, so the play position cannot affect the result.
    const uint8_t s[] = {level};
    for (int v = 0; v < MIXER_VOICES; v++) {
      ASSERT_TRUE(mixer_load_voice(m.sound.mixer, v, s, 1, 0));
      mixer_set_volume(m.sound.mixer, v, 0);
    }
    auto out = render(stream, 10, 44100);
    // One voice at 0xFF gives 127 * 64 = 8128, so five or more exceed 32767. Without clipping the
    // sum would wrap round and change sign.
    for (int16_t x : out) EXPECT_EQ(x, level ? 32767 : -32768);
    // Two voices stay inside the range: 2 x 127 x 64.
    for (int v = 2; v < MIXER_VOICES; v++) mixer_set_volume(m.sound.mixer, v, MIXER_SILENT);
    out = render(stream, 10, 44100);
    for (int16_t x : out) EXPECT_EQ(x, level ? 2 * 127 * 64 : 2 * -128 * 64);
  }
}

TEST_F(Mixer, AbsentStoppedAndInvalidVoices) {
  const uint8_t s[] = {0xFF};
  // An empty sample and voice numbers just outside either end are refused, and the refused load
  // leaves voice 2 absent.
  EXPECT_FALSE(mixer_load_voice(m.sound.mixer, 2, s, 0, 0));
  EXPECT_FALSE(mixer_load_voice(m.sound.mixer, -1, s, 1, 0));
  EXPECT_FALSE(mixer_load_voice(m.sound.mixer, MIXER_VOICES, s, 1, 0));
  EXPECT_FALSE(mixer_voice_present(m.sound.mixer, 2));
  mixer_set_rate(m.sound.mixer, MIXER_VOICES, 1);  // ignored
  mixer_set_volume(m.sound.mixer, -1, 0);
  EXPECT_EQ(mixer_rate(m.sound.mixer, MIXER_VOICES), 0u);
  EXPECT_EQ(mixer_volume(m.sound.mixer, -1), MIXER_SILENT);

  ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 4, s, 1, 0));
  // A newly loaded voice is silent until its volume is set, which is why the other tests set a
  // volume after loading.
  EXPECT_EQ(mixer_volume(m.sound.mixer, 4), MIXER_SILENT);
  EXPECT_EQ(mixer_rate(m.sound.mixer, 4), MIXER_NATURAL_RATE);
  mixer_set_volume(m.sound.mixer, 4, 0);
  EXPECT_EQ(render(stream, 1, 44100)[0], 127 * 64);
  // Rate 0 gives silence, not a held level: the sample is constant, so a frozen position would
  // still yield 8128.
  mixer_set_rate(m.sound.mixer, 4, 0);  // stopped
  EXPECT_EQ(render(stream, 1, 44100)[0], 0);
  mixer_set_rate(m.sound.mixer, 4, 22050);
  mixer_unload_voice(m.sound.mixer, 4);
  EXPECT_EQ(render(stream, 1, 44100)[0], 0);
  // The buffer is filled with 99 first to show that silence is really written over old contents.
  std::vector<int16_t> out(4, 99);
  mixer_render_stream(m.sound.mixer, stream, out.data(), 4, 0);  // no output rate: silence
  EXPECT_EQ(out, std::vector<int16_t>(4, 0));
  mixer_render_stream(m.sound.mixer, stream, out.data(), 0, 44100);  // nothing rendered, nothing written
}

TEST_F(Mixer, ReloadWithAShorterSampleKeepsThePositionInside) {
  std::vector<uint8_t> longer(5000, 0xC0);
  ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 0, longer.data(), 5000, 0));
  mixer_set_volume(m.sound.mixer, 0, 0);
  // mixer_render takes no stream, so its position lasts between calls and tests. It is reset here
  // and again at the end.
  mixer_render_reset(m.sound.mixer);
  std::vector<int16_t> out(4000);
  // At the natural rate this moves the position to 4000, far beyond the two samples loaded next.
  mixer_render(m.sound.mixer, out.data(), 4000, 22050);
  const uint8_t shorter[] = {0x80, 0x90};
  ASSERT_TRUE(mixer_load_voice(m.sound.mixer, 0, shorter, 2, 0));
  mixer_set_volume(m.sound.mixer, 0, 0);
  mixer_render(m.sound.mixer, out.data(), 10, 22050);
  // Whole-sample steps give no values in between, only 0 for 0x80 and 1024 for 0x90. Either order
  // passes; any other value would come from outside the new sample.
  for (int i = 0; i < 10; i++) EXPECT_TRUE(out[i] == 0 || out[i] == 16 * 64) << out[i];
  mixer_render_reset(m.sound.mixer);
}

TEST_F(Mixer, ChangesFromAnotherThreadWhileRendering) {
  auto w = tone_wave();
  // These assertions come before the thread starts. A failed ASSERT returns from the test, and
  // destroying a thread that has not been joined would end the whole program.
  for (int v = 0; v < MIXER_VOICES; v++) ASSERT_TRUE(mixer_load_voice(m.sound.mixer, v, w.data(), 1000, 40));
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::thread audio([&] {
    // The stream and buffer belong to the audio thread alone, so the mixer's voices are the only
    // sound state both threads touch.
    mixer_stream s{};
    int16_t buf[512];
    while (!stop.load()) {
      mixer_render_stream(m.sound.mixer, s, buf, 512, 44100);
      calls.fetch_add(1);
    }
  });
  const uint8_t other[] = {0x00, 0x40, 0x80, 0xC0};
  for (int round = 0; round < 2000; round++) {
    int v = round % MIXER_VOICES;
    mixer_set_rate(m.sound.mixer, v, 1000 + 997u * round);
    mixer_set_volume(m.sound.mixer, v, -(round % 10001));
    // Every 200 rounds a voice is reloaded, alternating between 1000 and 4 samples, so its length
    // can shrink while the other thread is playing it.
    if (round % 200 == 0) mixer_load_voice(m.sound.mixer, v, round % 400 ? other : w.data(), round % 400 ? 4 : 1000, 0);
  }
  while (calls.load() < 3) std::this_thread::yield();
  // The flag must be set before the join, since the audio loop has no other way to end. The wait
  // above ensures that some rendering took place even if the thread started late.
  stop.store(true);
  audio.join();
  SUCCEED();
}
}  // namespace
