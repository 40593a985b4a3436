// Sound generator and the console's vertical-interrupt service.
//
// The sound chip's three tone generators and its noise generator are played by looping
// mixer voices (sound/mixer.h): every byte written to the chip becomes, at once, a change
// of one voice's playback rate or volume.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/mixer.h"

// Mixer voice numbers: tone generators 1-3, then the noise voices for control codes 0-7.
constexpr int tone_voices[3] = {0, 1, 2};
constexpr int noise_voices[8] = {3, 4, 5, 6, 7, 8, 9, 10};

constexpr int TONE_SAMPLE_BYTES = 1000;  // 25 periods of a 40-sample square wave
constexpr int TONE_WAVE_PERIOD = 40;

struct machine;

// The sound generator: the decoder state (sound_init sets it to its start values) and the
// mixer voices that play it.
struct sound_state {
  uint8_t tone_latch;     // last frequency command byte; low 4 bits: low divisor bits
  int pending_tone;       // 1-3: tone waiting for its data byte; 0: none
  int noise_select;       // noise voice (0-7) currently audible
  int32_t noise_volume;   // last noise volume, hundredths of a dB
  mixer_state mixer;
};

// Creates the voices (whether or not a sound device exists: headless runs mix into a WAV
// file), loads "noise1.voc" to "noise8.voc" from the working folder and sets the decoder's
// start values. A missing or malformed noise file is logged and its voice plays the built-in
// sample instead (the one the file would hold, sound/noise_gen.h), with one log line naming
// the voices that do.
void sound_init(machine& m);
// Decodes one byte written to the sound chip.
void sound_write_byte(machine& m, uint8_t value);

// Reads the first data block of a sound sample file (the Creative Voice File layout: the
// block offset at bytes 20-21, then a block of type, 24-bit length L and two skipped bytes,
// then L sample bytes). Never reads outside the file: a block running past the end keeps
// the bytes present. Only a regular file with the file's signature and a first block of
// sound data (type 1) of at most VOC_MAX_SAMPLE_BYTES is taken. False, with the reason
// logged, when there is no sample to play.
// The longest sample taken: twice the longest real one (the white noise that follows tone 3,
// 1,310,680 bytes), so eight damaged files cannot take hundreds of megabytes.
constexpr size_t VOC_MAX_SAMPLE_BYTES = 2u << 20;
bool load_voc_sample(machine& m, const char* file_name, std::vector<uint8_t>& sample);

