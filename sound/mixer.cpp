/*
 * Mixes looping 8-bit voices into 16-bit output while another thread may swap samples, rates and
 * volumes. Loading hides a voice, waits for running renders, rebuilds its bytes and prefix sums,
 * and shows it again last. Rendering works in passes of up to 256 frames: it picks a method for
 * each voice by its playback step, sums the results as floats and clips once at the end. Positions
 * and cached gains live in the caller's stream, so two readers advance independently.
 */
#include "sound/mixer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {
constexpr uint64_t ONE = uint64_t{1} << 32;  // one sample in 32.32 fixed point
constexpr uint64_t MASK48 = (uint64_t{1} << 48) - 1;
constexpr int CHUNK = 256;  // frames mixed per pass over the voices (at most 256, see below)
constexpr float LEVEL = 64.0f;             // output units per sample step at full level

bool valid(int voice) { return voice >= 0 && voice < MIXER_VOICES; }

// The wait covers renders on every stream, because one that saw the voice present may still be
// reading its vectors. Calling this from inside a render would never return.
void make_absent(mixer_state& mx, voice_store& v) {
  v.present.store(false);
  while (mx.renders_active.load() != 0) std::this_thread::yield();
}

// Area (in 1/65536 sample x byte units, modulo 2^48) under the sample-and-hold wave from the
// start of the sample to position x, 0 <= x < length.
inline uint64_t area_to(const voice_store& v, uint64_t x) {
  // The prefix sum gives the whole samples, the current byte times the fraction the rest. With
  // bytes 10, 20, 30 and x = 2.5 this is 30 + 0.5 x 30 = 45, scaled by 65536.
  uint64_t i = x >> 32;
  uint64_t frac = (x >> 16) & 0xFFFF;
  return ((uint64_t{v.prefix[i]} << 16) + frac * v.data[i]) & MASK48;
}

float gain_for(int32_t volume) {
  if (volume <= MIXER_SILENT) return 0.0f;
  if (volume >= 0) return LEVEL;
  return static_cast<float>(std::pow(10.0, volume / 2000.0)) * LEVEL;
}
}  // namespace

// A refused length or null data still removes the voice's old sample; only a bad voice number
// leaves everything as it was.
bool mixer_load_voice(mixer_state& mx, int voice, const uint8_t* data, uint32_t length, uint32_t period) {
  if (!valid(voice)) return false;
  voice_store& v = mx.voices[voice];
  make_absent(mx, v);
  if (length == 0 || length > MIXER_MAX_LENGTH || !data) {
    v.data.clear();
    v.prefix.clear();
    return false;
  }
  v.data.assign(data, data + length);
  v.prefix.resize(size_t{length} + 1);
  uint32_t sum = 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < length; i++) {
    v.prefix[i] = sum;
    sum += data[i];
    total += data[i];
  }
  v.prefix[length] = sum;
  v.total = total;
  v.period = period;
  v.rate.store(MIXER_NATURAL_RATE, std::memory_order_relaxed);
  v.volume.store(MIXER_SILENT, std::memory_order_relaxed);
  v.present.store(true);
  return true;
}

void mixer_unload_voice(mixer_state& mx, int voice) {
  if (!valid(voice)) return;
  make_absent(mx, mx.voices[voice]);
  mx.voices[voice].data.clear();
  mx.voices[voice].prefix.clear();
}

void mixer_unload_all(mixer_state& mx) {
  for (int i = 0; i < MIXER_VOICES; i++) mixer_unload_voice(mx, i);
}

bool mixer_voice_present(mixer_state& mx, int voice) { return valid(voice) && mx.voices[voice].present.load(); }

void mixer_set_rate(mixer_state& mx, int voice, uint32_t rate) {
  if (valid(voice)) mx.voices[voice].rate.store(rate, std::memory_order_relaxed);
}

void mixer_set_volume(mixer_state& mx, int voice, int32_t volume) {
  if (valid(voice)) mx.voices[voice].volume.store(volume, std::memory_order_relaxed);
}

uint32_t mixer_rate(mixer_state& mx, int voice) {
  return valid(voice) ? mx.voices[voice].rate.load(std::memory_order_relaxed) : 0;
}

int32_t mixer_volume(mixer_state& mx, int voice) {
  return valid(voice) ? mx.voices[voice].volume.load(std::memory_order_relaxed) : MIXER_SILENT;
}

void mixer_render_stream(mixer_state& mx, mixer_stream& s, int16_t* out, int frames, int output_rate) {
  if (frames <= 0) return;
  if (output_rate <= 0) {
    std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(frames));
    return;
  }
  // Raised after both early returns, so it is matched by the decrease at the end; a missed
  // decrease would leave the next load waiting forever.
  mx.renders_active.fetch_add(1);
  float mix[CHUNK];
  for (int done = 0; done < frames; done += CHUNK) {
    int n = frames - done < CHUNK ? frames - done : CHUNK;
    for (int k = 0; k < n; k++) mix[k] = 0.0f;

    for (int vi = 0; vi < MIXER_VOICES; vi++) {
      const voice_store& v = mx.voices[vi];
      if (!v.present.load()) continue;
      uint32_t rate = v.rate.load(std::memory_order_relaxed);
      // Skipping here leaves the position alone, so a stopped voice resumes where it stood.
      if (rate == 0) continue;
      int32_t volume = v.volume.load(std::memory_order_relaxed);
      // gain_valid is needed because a fresh stream holds volume 0 and gain 0: without it, a voice
      // at full level (volume 0) would match the cache and stay silent.
      if (!s.gain_valid[vi] || s.volume[vi] != volume) {
        s.gain[vi] = gain_for(volume);
        s.volume[vi] = volume;
        s.gain_valid[vi] = true;
      }
      const float gain = s.gain[vi];
      const uint32_t len = static_cast<uint32_t>(v.data.size());
      const uint64_t loop = uint64_t{len} << 32;
      uint64_t pos = s.position[vi];
      if (pos >= loop) pos %= loop;  // the voice was reloaded with a shorter sample
      const uint64_t step = (uint64_t{rate} << 32) / static_cast<uint32_t>(output_rate);
      // With 40 samples and a step of 100 samples, loops is 2 and rem is 20 samples.
      const uint64_t loops = step / loop;  // whole passes through the sample per frame
      const uint64_t rem = step % loop;
      const uint8_t* d = v.data.data();

      // Nothing to hear: only the position moves.
      const bool beyond_nyquist =
          v.period && uint64_t{rate} * 2 >= uint64_t{v.period} * static_cast<uint32_t>(output_rate);
      if (gain == 0.0f || beyond_nyquist) {
        if (gain != 0.0f) {
          const float level = (static_cast<float>(v.total) / len - 128.0f) * gain;
          for (int k = 0; k < n; k++) mix[k] += level;
        }
        // n x rem < 2^8 x 2^56: no overflow.
        pos = (pos + (static_cast<uint64_t>(n) * rem) % loop) % loop;
      } else if (step <= ONE) {
        // Linear interpolation between neighbouring samples; the loop end joins the start.
        const float g = gain / 65536.0f;
        for (int k = 0; k < n; k++) {
          uint32_t i = static_cast<uint32_t>(pos >> 32);
          int32_t f = static_cast<int32_t>((pos >> 16) & 0xFFFF);
          int32_t s0 = d[i];
          int32_t s1 = d[i + 1 == len ? 0 : i + 1];
          // Halfway from 0x00 to 0xF0, f is 32768 and value is (120 - 128) x 65536, which g turns
          // into -512 at full level.
          int32_t value = s0 * 65536 + (s1 - s0) * f - 128 * 65536;
          mix[k] += static_cast<float>(value) * g;
          pos += step;
          // One subtraction is enough, since step is at most one sample and the loop holds at
          // least one.
          if (pos >= loop) pos -= loop;
        }
      } else {
        // Area average over [pos, pos + step): whole loops contribute the sample's total.
        const double frame_samples = static_cast<double>(step) / static_cast<double>(ONE);
        const double whole = static_cast<double>(loops) * static_cast<double>(v.total);
        const uint64_t total48 = (uint64_t{v.prefix[len]} << 16) & MASK48;
        for (int k = 0; k < n; k++) {
          uint64_t end = pos + rem;
          uint64_t area;
          // The stretch crosses the loop end: add the part up to the end and the part from the
          // start. Equality wraps too, because area_to would read data[len] at x = length.
          if (end >= loop) {
            end -= loop;
            area = (total48 - area_to(v, pos) + area_to(v, end)) & MASK48;
          } else {
            area = (area_to(v, end) - area_to(v, pos)) & MASK48;
          }
          double average = (whole + static_cast<double>(area) / 65536.0) / frame_samples;
          mix[k] += static_cast<float>(average - 128.0) * gain;
          pos = end;
        }
      }
      s.position[vi] = pos;
    }

    for (int k = 0; k < n; k++) {
      float x = mix[k];
      int16_t value;
      // Clip before the cast, as converting an out-of-range float to int16_t is undefined. Halves
      // round away from zero: -2.5 becomes -3.
      if (x >= 32767.0f)
        value = 32767;
      else if (x <= -32768.0f)
        value = -32768;
      else
        value = static_cast<int16_t>(x >= 0.0f ? x + 0.5f : x - 0.5f);
      out[done + k] = value;
    }
  }
  mx.renders_active.fetch_sub(1);
}

void mixer_render(mixer_state& mx, int16_t* out, int frames, int output_rate) {
  mixer_render_stream(mx, mx.device_stream, out, frames, output_rate);
  int level = mx.output_level.load(std::memory_order_relaxed);
  if (level >= 100) return;
  // The product is formed as int, so 32767 x 99 does not overflow, and the division truncates
  // toward zero.
  for (int i = 0; i < frames; i++) out[i] = static_cast<int16_t>(out[i] * level / 100);
}

void mixer_set_output_level(mixer_state& mx, int percent) {
  mx.output_level.store(percent < 0 ? 0 : percent > 100 ? 100 : percent,
                        std::memory_order_relaxed);
}

int mixer_output_level(mixer_state& mx) { return mx.output_level.load(std::memory_order_relaxed); }

void mixer_render_reset(mixer_state& mx) { mx.device_stream = mixer_stream{}; }
