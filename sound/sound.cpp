// The sound generator: the chip's command bytes decoded into voice rates and volumes.
#include "sound/sound.h"
#include "core/machine.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_io.h"
#include "core/log.h"
#include "sound/mixer.h"
#include "sound/noise_gen.h"

namespace {
// A volume change addressed to a voice that was never created (a missing noise file) is
// skipped, as is a rate change.
void set_volume(machine& m, int voice, int32_t volume) {
  if (mixer_voice_present(m.sound.mixer, voice)) mixer_set_volume(m.sound.mixer, voice, volume);
}
void set_rate(machine& m, int voice, uint32_t rate) {
  if (mixer_voice_present(m.sound.mixer, voice)) mixer_set_rate(m.sound.mixer, voice, rate);
}

// Reads up to limit bytes of an open file; stops early at its end (or on a read error).
std::vector<uint8_t> read_up_to(FILE* f, size_t limit) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  while (bytes.size() < limit) {
    size_t want = limit - bytes.size() < sizeof chunk ? limit - bytes.size() : sizeof chunk;
    size_t got = std::fread(chunk, 1, want, f);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < want) break;
  }
  return bytes;
}

constexpr char VOC_SIGNATURE[] = "Creative Voice File\x1A";  // the first 20 bytes of the file
constexpr size_t VOC_SIGNATURE_BYTES = sizeof VOC_SIGNATURE - 1;
constexpr uint8_t VOC_SOUND_DATA = 1;  // the block type of 8-bit sound data

// The samples the noise files hold when the build writes them, made once on first use.
const std::vector<uint8_t>& built_in_noise(int code) {
  static const std::array<std::vector<uint8_t>, 8> samples = [] {
    std::array<std::vector<uint8_t>, 8> made;
    for (int c = 0; c < 8; c++) made[c] = make_noise_sample(c);
    return made;
  }();
  return samples[code];
}
}  // namespace

bool load_voc_sample(machine& m, const char* name, std::vector<uint8_t>& sample) {
  sample.clear();
  file_status opened;
  file_ptr file = open_regular_file(name, opened);
  if (!file) {
    // A missing file is named alone; anything else (a folder, a FIFO) with its reason.
    log_message(m, opened.error == ENOENT ? name : opened.message().c_str());
    return false;
  }
  // The header, the block offset, then the block: nothing beyond offset + 6 + L is wanted,
  // and no more than one byte past the largest sample.
  std::vector<uint8_t> bytes = read_up_to(file.get(), 22);
  if (bytes.size() < 22) {
    log_format(m, "%s: too short for a sound sample file", name);
    return false;
  }
  if (std::memcmp(bytes.data(), VOC_SIGNATURE, VOC_SIGNATURE_BYTES) != 0) {
    log_format(m, "%s: not a sound sample file (no \"Creative Voice File\" signature)", name);
    return false;
  }
  size_t offset = bytes[20] | (bytes[21] << 8);
  std::vector<uint8_t> rest = read_up_to(file.get(), offset + 6 + VOC_MAX_SAMPLE_BYTES + 1 - 22);
  file.reset();
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  if (offset + 6 > bytes.size()) {
    log_format(m, "%s: first data block lies beyond the end of the file", name);
    return false;
  }
  if (bytes[offset] != VOC_SOUND_DATA) {
    log_format(m, "%s: the first block is of type %d, not sound data (type 1)", name, bytes[offset]);
    return false;
  }
  size_t length = bytes[offset + 1] | (bytes[offset + 2] << 8) | (size_t{bytes[offset + 3]} << 16);
  size_t present = bytes.size() - (offset + 6);
  if (length == 0) {
    log_format(m, "%s: the data block is empty", name);
    return false;
  }
  if (length > VOC_MAX_SAMPLE_BYTES) {
    log_format(m, "%s: a sample of %zu bytes is longer than a noise sample can be (2 MiB)", name,
               length);
    return false;
  }
  if (present < length) {
    if (present == 0) {
      log_format(m, "%s: the data block has no bytes in the file", name);
      return false;
    }
    log_format(m, "%s: the data block runs past the end of the file; %zu of %zu bytes used", name,
               present, length);
    length = present;
  }
  sample.assign(bytes.begin() + static_cast<long>(offset + 6),
                bytes.begin() + static_cast<long>(offset + 6 + length));
  return true;
}

void sound_init(machine& m) {
  // The tone wave: 20 samples low, 20 high, starting low.
  uint8_t wave[TONE_SAMPLE_BYTES];
  uint8_t value = 0xFF;
  for (int i = 0; i < TONE_SAMPLE_BYTES; i++) {
    if (i % 20 == 0) value = value != 0 ? 0x00 : 0xF0;
    wave[i] = value;
  }
  for (int t = 0; t < 3; t++) mixer_load_voice(m.sound.mixer, tone_voices[t], wave, TONE_SAMPLE_BYTES, TONE_WAVE_PERIOD);

  // A file beside tidata wins; without a usable one the voice plays the built-in sample.
  std::string built_in;
  int built_in_count = 0;
  for (int i = 0; i < 8; i++) {
    std::string name = "noise" + std::to_string(i + 1) + ".voc";
    std::vector<uint8_t> sample;
    if (!load_voc_sample(m, name.c_str(), sample)) {
      sample = built_in_noise(i);
      built_in += (built_in.empty() ? "" : ", ") + name;
      built_in_count++;
    }
    mixer_load_voice(m.sound.mixer, noise_voices[i], sample.data(), static_cast<uint32_t>(sample.size()), 0);
  }
  if (built_in_count == 8) built_in = "noise1.voc to noise8.voc";
  if (built_in_count > 0)
    log_format(m, "Noise: the built-in samples for %s (no usable file beside tidata)",
               built_in.c_str());

  m.sound.pending_tone = 0;
  m.sound.tone_latch = 0;
  m.sound.noise_select = 0;
  m.sound.noise_volume = MIXER_SILENT;
}

void sound_write_byte(machine& m, uint8_t value) {
  const int32_t volume = (value & 0x0F) * -500;  // 5 dB of attenuation per step
  switch (value & 0xF0) {
    case 0x80:
      m.sound.tone_latch = value;
      m.sound.pending_tone = 1;
      return;
    case 0xA0:
      m.sound.tone_latch = value;
      m.sound.pending_tone = 2;
      return;
    case 0xC0:
      m.sound.tone_latch = value;
      m.sound.pending_tone = 3;
      return;
    case 0x90:
      set_volume(m, tone_voices[0], volume);
      return;
    case 0xB0:
      set_volume(m, tone_voices[1], volume);
      return;
    case 0xD0:
      set_volume(m, tone_voices[2], volume);
      return;
    case 0xE0: {
      int n = value & 7;
      for (int i = 0; i < 8; i++) set_volume(m, noise_voices[i], i == n ? m.sound.noise_volume : MIXER_SILENT);
      m.sound.noise_select = n;
      return;
    }
    case 0xF0:
      set_volume(m, noise_voices[m.sound.noise_select], volume);
      m.sound.noise_volume = volume;
      return;
    default:
      break;
  }

  // A frequency data byte completes the divisor of the tone that the last latch named.
  if (m.sound.pending_tone == 0) return;
  uint32_t d = ((m.sound.tone_latch & 0x0Fu) | ((value & 0x3Fu) << 4)) + 1;
  // The tone frequency 111860 / d, scaled by 22050 / 550 to the rate of the 40-sample wave.
  uint32_t rate = ((111860u / d) * 22050u) / 550u;
  set_rate(m, tone_voices[m.sound.pending_tone - 1], rate);
  // Noise codes 3 and 7 shift at tone generator 3's rate.
  if (m.sound.pending_tone == 3) {
    set_rate(m, noise_voices[3], rate);
    set_rate(m, noise_voices[7], rate);
  }
  m.sound.pending_tone = 0;
}
