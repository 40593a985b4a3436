// Stand-in sound generator and interrupt service until the real ones land.
#include "sound/sound.h"
#include "core/machine.h"
#include "host/log.h"

void sound_init() {}
void sound_write_byte(uint8_t) {}
void console_isr() { int_pending.store(0, std::memory_order_relaxed); }

bool audio_wav_open(const char*) {
  log_message("Audio capture is not available in this build");
  return false;
}
void audio_wav_tick() {}
void audio_wav_close() {}
