// Sound generator and the console's vertical-interrupt service.
#pragma once
#include <cstdint>

void sound_init();
void sound_write_byte(uint8_t value);

// The console interrupt routine, performed natively once per frame.
void console_isr();

// Headless audio capture: the mixed output for each virtual tick goes to a WAV file.
bool audio_wav_open(const char* path);
void audio_wav_tick();
void audio_wav_close();
