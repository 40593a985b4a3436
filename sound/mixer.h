// The host mixer: eleven looping voices of 8-bit unsigned mono samples, each with its own
// playback rate and volume, mixed into signed 16-bit mono output at any output rate.
//
// Threads. One thread (the emulation thread) loads voices and changes rates and volumes;
// any number of other threads render, each through its own mixer_stream (the sound device's
// callback uses mixer_render, the WAV capture its own stream). Rates and volumes are atomics,
// read once per render call, so a change reaches the output at the next call. Loading a voice
// waits until no render call is in progress, so it is safe at any time; rendering never
// waits, allocates or makes a system call.
//
// Output. Each voice contributes (sample - 0x80) x 64 x gain, so a voice at full level spans
// about -8192..+8128 and the four voices the sound chip can make audible at once fit into
// 16 bits; the sum is clipped to -32768..32767.
//
// Rates above the output rate. A voice that steps past more than one sample per output frame
// is area-averaged over the stretch it passes (a box filter), so nothing is skipped and the
// work per frame stays constant however high the rate. A voice loaded with a period (the
// length in samples of its repeating wave, e.g. 40 for the tone wave) whose wave frequency
// rate / period is at or above half the output rate cannot be reproduced at all: it plays
// its mean level, a constant, which is silent once the output is centred. Rate 0 stops a
// voice: it contributes nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

struct mixer_state;

constexpr int MIXER_VOICES = 11;
constexpr int32_t MIXER_SILENT = -10000;      // volume of a silent voice, hundredths of a dB
constexpr uint32_t MIXER_NATURAL_RATE = 22050;  // rate a voice starts with
constexpr uint32_t MIXER_MAX_LENGTH = 0xFFFFFF; // longest sample a voice holds, in bytes

// ---- Set-up and control (the emulation thread) ---------------------------------------------
// Copies length bytes into the voice and starts it looping from the start at the natural
// rate, silent. period: the length of the repeating wave in samples, 0 when it has none.
// False (voice left absent) for a bad voice number, length 0 or above MIXER_MAX_LENGTH.
bool mixer_load_voice(mixer_state& mx, int voice, const uint8_t* data, uint32_t length, uint32_t period);
void mixer_unload_voice(mixer_state& mx, int voice);  // the voice becomes absent
void mixer_unload_all(mixer_state& mx);
bool mixer_voice_present(mixer_state& mx, int voice);

// Playback rate in samples per second.
void mixer_set_rate(mixer_state& mx, int voice, uint32_t rate);
// Volume in hundredths of a decibel: 0 is full level, -10000 (or less) silence; any value v
// in between is the gain 10^(v/2000). Values above 0 count as 0.
void mixer_set_volume(mixer_state& mx, int voice, int32_t volume);
uint32_t mixer_rate(mixer_state& mx, int voice);
int32_t mixer_volume(mixer_state& mx, int voice);

// ---- Output (any thread, one thread per stream) --------------------------------------------
// A reader's playback positions. A fresh (value-initialised) stream starts every voice at
// its first sample.
struct mixer_stream {
  uint64_t position[MIXER_VOICES];  // 32.32 fixed point, in samples
  int32_t volume[MIXER_VOICES];     // volume the cached gain belongs to
  float gain[MIXER_VOICES];
  bool gain_valid[MIXER_VOICES];
};

// One voice's sample. Written only while `present` is false and no render call runs.
struct voice_store {
  std::vector<uint8_t> data;
  // prefix[i] = sum of data[0..i-1] modulo 2^32. A stretch shorter than one loop sums to less
  // than 255 x MIXER_MAX_LENGTH < 2^32, so differences of these modular sums are exact.
  std::vector<uint32_t> prefix;
  uint64_t total = 0;  // exact sum of all bytes
  uint32_t period = 0;
  std::atomic<bool> present{false};
  std::atomic<uint32_t> rate{MIXER_NATURAL_RATE};
  std::atomic<int32_t> volume{MIXER_SILENT};
};

// The mixer: its voices, the render calls in progress and the sound device's stream.
struct mixer_state {
  voice_store voices[MIXER_VOICES];
  // Render calls in progress. Loading a voice clears `present`, then waits for this to be 0;
  // a render call raises it before it looks at `present`. Both sides use sequentially
  // consistent operations, so either the renderer sees the voice absent or the loader waits.
  std::atomic<int> renders_active{0};
  mixer_stream device_stream{};
  // The headless audio capture's stream, and AUDIO_WAV_RATE x ticks modulo refresh_hz carried
  // between its ticks: where the capture stands, part of the machine's state.
  mixer_stream capture_stream{};
  uint32_t capture_remainder = 0;
  // The device stream's level in percent (the host's volume setting, not machine state).
  std::atomic<int> output_level{100};
};

// Renders frames of mono signed 16-bit output at output_rate frames per second, advancing
// the stream. Absent voices contribute nothing. frames <= 0 renders nothing; output_rate <= 0
// renders silence.
void mixer_render_stream(mixer_state& mx, mixer_stream& stream, int16_t* out, int frames, int output_rate);

// The sound device's stream: for the host's audio callback (e.g. an SDL2 AUDIO_S16SYS mono
// device calls mixer_render(buffer, bytes / 2, obtained.freq)). Only one thread may call it.
void mixer_render(mixer_state& mx, int16_t* out, int frames, int output_rate);
// The level of the device stream's output in percent (0 silent, 100 as mixed; clamped to
// 0-100), the window's Sound menu: the volume of what is heard, not of the sound chip, so
// recordings (the WAV capture, AVI sound) keep the full level. Any thread.
void mixer_set_output_level(mixer_state& mx, int percent);
int mixer_output_level(mixer_state& mx);
// Restarts the device stream's voices from their first samples (call while it is not rendering).
void mixer_render_reset(mixer_state& mx);
