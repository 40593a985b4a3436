// Sound generator and the console's vertical-interrupt service.
//
// The sound chip's three tone generators and its noise generator are played by looping
// mixer voices (sound/mixer.h): every byte written to the chip becomes, at once, a change
// of one voice's playback rate or volume.
#pragma once
#include <cstdint>
#include <vector>

#include "core/file_io.h"

// Mixer voice numbers: tone generators 1-3, then the noise voices for control codes 0-7.
constexpr int tone_voices[3] = {0, 1, 2};
constexpr int noise_voices[8] = {3, 4, 5, 6, 7, 8, 9, 10};

constexpr int TONE_SAMPLE_BYTES = 1000;  // 25 periods of a 40-sample square wave
constexpr int TONE_WAVE_PERIOD = 40;

// Decoder state; sound_init sets it to its start values.
extern uint8_t tone_latch;     // last frequency command byte; low 4 bits: low divisor bits
extern int pending_tone;       // 1-3: tone waiting for its data byte; 0: none
extern int noise_select;       // noise voice (0-7) currently audible
extern int32_t noise_volume;   // last noise volume, hundredths of a dB

// Creates the voices (whether or not a sound device exists: headless runs mix into a WAV
// file), loads "noise1.voc" to "noise8.voc" from the working folder and sets the decoder's
// start values. A missing or malformed noise file is logged and leaves that voice absent.
void sound_init();
// Decodes one byte written to the sound chip.
void sound_write_byte(uint8_t value);

// Reads the first data block of a sound sample file (the Creative Voice File layout: the
// block offset at bytes 20-21, then a block of type, 24-bit length L and two skipped bytes,
// then L sample bytes). Never reads outside the file: a block running past the end keeps
// the bytes present. False, with the reason logged, when there is no sample to play.
bool load_voc_sample(const char* file_name, std::vector<uint8_t>& sample);

// The console interrupt routine, performed natively once per frame.
void console_isr();

// Headless audio capture: the mixed output for each virtual tick (1/refresh_hz seconds of
// sound) goes to a 16-bit mono WAV file at AUDIO_WAV_RATE frames per second.
// The file replaces an older one only when the capture is closed complete. It stops by
// itself, with a log line, before its data passes max_data_bytes (by default just below the
// 4 GiB that the file's 32-bit size fields can state).
constexpr int AUDIO_WAV_RATE = 44100;
constexpr uint64_t AUDIO_WAV_MAX_DATA_BYTES = (0xFFFFFFFFull - 36) & ~1ull;
file_status audio_wav_open(const char* path, uint64_t max_data_bytes = AUDIO_WAV_MAX_DATA_BYTES);
void audio_wav_tick();
// Completes the file; the outcome of the whole capture (a failed open included).
file_status audio_wav_close();
