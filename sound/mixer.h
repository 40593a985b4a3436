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
#include <cstdint>

constexpr int MIXER_VOICES = 11;
constexpr int32_t MIXER_SILENT = -10000;      // volume of a silent voice, hundredths of a dB
constexpr uint32_t MIXER_NATURAL_RATE = 22050;  // rate a voice starts with
constexpr uint32_t MIXER_MAX_LENGTH = 0xFFFFFF; // longest sample a voice holds, in bytes

// ---- Set-up and control (the emulation thread) ---------------------------------------------
// Copies length bytes into the voice and starts it looping from the start at the natural
// rate, silent. period: the length of the repeating wave in samples, 0 when it has none.
// False (voice left absent) for a bad voice number, length 0 or above MIXER_MAX_LENGTH.
bool mixer_load_voice(int voice, const uint8_t* data, uint32_t length, uint32_t period);
void mixer_unload_voice(int voice);  // the voice becomes absent
void mixer_unload_all();
bool mixer_voice_present(int voice);

// Playback rate in samples per second.
void mixer_set_rate(int voice, uint32_t rate);
// Volume in hundredths of a decibel: 0 is full level, -10000 (or less) silence; any value v
// in between is the gain 10^(v/2000). Values above 0 count as 0.
void mixer_set_volume(int voice, int32_t volume);
uint32_t mixer_rate(int voice);
int32_t mixer_volume(int voice);

// ---- Output (any thread, one thread per stream) --------------------------------------------
// A reader's playback positions. A fresh (value-initialised) stream starts every voice at
// its first sample.
struct mixer_stream {
  uint64_t position[MIXER_VOICES];  // 32.32 fixed point, in samples
  int32_t volume[MIXER_VOICES];     // volume the cached gain belongs to
  float gain[MIXER_VOICES];
  bool gain_valid[MIXER_VOICES];
};

// Renders frames of mono signed 16-bit output at output_rate frames per second, advancing
// the stream. Absent voices contribute nothing. frames <= 0 renders nothing; output_rate <= 0
// renders silence.
void mixer_render_stream(mixer_stream& stream, int16_t* out, int frames, int output_rate);

// The sound device's stream: for the host's audio callback (e.g. an SDL2 AUDIO_S16SYS mono
// device calls mixer_render(buffer, bytes / 2, obtained.freq)). Only one thread may call it.
void mixer_render(int16_t* out, int frames, int output_rate);
// Restarts the device stream's voices from their first samples (call while it is not rendering).
void mixer_render_reset();
