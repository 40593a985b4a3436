// Audio capture for headless runs: the mixer rendered into a 16-bit mono WAV file, exactly
// 1/refresh_hz seconds of sound per virtual tick, so the file lasts as long as emulated time.
#include <cstdio>

#include "core/file_io.h"
#include "core/machine.h"
#include "host/log.h"
#include "host/wav.h"
#include "sound/mixer.h"

namespace {
output_file wav_out;
file_status wav_result;   // how the capture went so far: a failed open is kept for the close
uint64_t wav_frames;      // frames written so far
uint64_t wav_max_frames;  // where the capture stops: the file's size fields are 32-bit
bool wav_failed;
bool wav_full;
int16_t wav_buffer[AUDIO_WAV_RATE];  // one second: the longest tick at 1 Hz

void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool write_header(uint64_t frames) {
  uint64_t data = frames * 2;
  if (data > 0xFFFFFFFFull - 36) data = 0xFFFFFFFFull - 36;
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                   16,  0,   0,   0,   1, 0, 1, 0};
  put_le(h + 4, static_cast<uint32_t>(36 + data), 4);
  put_le(h + 24, AUDIO_WAV_RATE, 4);
  put_le(h + 28, AUDIO_WAV_RATE * 2, 4);  // bytes per second
  put_le(h + 32, 2, 2);                   // bytes per frame
  put_le(h + 34, 16, 2);                  // bits per sample
  h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
  put_le(h + 40, static_cast<uint32_t>(data), 4);
  FILE* f = wav_out.stream();
  return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, 44, f) == 44 && !wav_out.failed();
}
}  // namespace

file_status audio_wav_open(machine& m, const char* path, uint64_t max_data_bytes) {
  if (wav_out.is_open()) audio_wav_close(m);
  wav_result = wav_out.open(path);
  if (!wav_result) {
    log_format("Audio capture: can't write %s", wav_result.message().c_str());
    return wav_result;
  }
  m.sound.mixer.capture_stream = mixer_stream{};
  wav_frames = 0;
  wav_max_frames = max_data_bytes / 2;
  m.sound.mixer.capture_remainder = 0;
  wav_full = false;
  wav_failed = !write_header(0);
  return wav_failed ? wav_out.flush() : wav_result;
}

void audio_wav_tick(machine& m) {
  if (!wav_out.is_open() || wav_failed || wav_full) return;
  uint32_t hz = m.pacing.refresh_hz.load(std::memory_order_relaxed);
  if (hz == 0) hz = 60;
  uint32_t total = m.sound.mixer.capture_remainder + AUDIO_WAV_RATE;
  int frames = static_cast<int>(total / hz);
  if (wav_frames + static_cast<uint64_t>(frames) > wav_max_frames) {
    // One more tick would pass the largest size the header can state: the file ends here.
    wav_full = true;
    log_message("WAV file full: audio capture stopped");
    return;
  }
  m.sound.mixer.capture_remainder = total % hz;
  mixer_render_stream(m.sound.mixer, m.sound.mixer.capture_stream, wav_buffer, frames, AUDIO_WAV_RATE);
  // Samples are stored little-endian.
  static uint8_t bytes[sizeof wav_buffer];
  for (int i = 0; i < frames; i++) {
    uint16_t v = static_cast<uint16_t>(wav_buffer[i]);
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  std::fwrite(bytes, 2, static_cast<size_t>(frames), wav_out.stream());
  if (wav_out.failed()) {
    wav_failed = true;
    log_message("Audio capture: write failed");
    return;
  }
  wav_frames += static_cast<uint64_t>(frames);
}

file_status audio_wav_close(machine&) {
  file_status result = wav_result;
  wav_result = file_status{};
  if (!wav_out.is_open()) return result;
  if (!wav_failed) write_header(wav_frames);
  result = wav_out.close();
  if (!result) log_format("Audio capture: write failed: %s", result.message().c_str());
  return result;
}
