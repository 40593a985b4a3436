// Headless audio capture: the mixed output for each virtual tick (1/refresh_hz seconds of
// sound) goes to a 16-bit mono WAV file at AUDIO_WAV_RATE frames per second.
// The file replaces an older one only when the capture is closed complete. It stops by
// itself, with a log line, before its data passes max_data_bytes (by default just below the
// 4 GiB that the file's 32-bit size fields can state). Where the capture stands in the
// mixer's output is the machine's (m.sound.mixer), so that a save state carries it.
#pragma once
#include <cstdint>

#include "core/file_io.h"

struct machine;

constexpr int AUDIO_WAV_RATE = 44100;
constexpr uint64_t AUDIO_WAV_MAX_DATA_BYTES = (0xFFFFFFFFull - 36) & ~1ull;
file_status audio_wav_open(machine& m, const char* path,
                           uint64_t max_data_bytes = AUDIO_WAV_MAX_DATA_BYTES);
void audio_wav_tick(machine& m);
// Completes the file; the outcome of the whole capture (a failed open included).
file_status audio_wav_close(machine& m);
