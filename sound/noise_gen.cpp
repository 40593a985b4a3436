/*
 * Builds looping noise samples by running a 15-bit shift register and stretching its output bits
 * to the playback rate, and wraps a sample as a Creative Voice File. make_noise_sample first fixes
 * how many register shifts one loop holds and how many bytes they last, then asks
 * noise_register_bits for that many bits. Nothing is kept between calls.
 */
#include "sound/noise_gen.h"

#include <cmath>

namespace {
constexpr uint32_t PERIODIC_SHIFTS = 15;
constexpr uint32_t WHITE_SHIFTS = 32767;
constexpr uint32_t TONE3_SAMPLES_PER_SHIFT = 40;  // one period of the tone wave
}  // namespace

std::vector<uint8_t> noise_register_bits(bool white, uint32_t shifts) {
  std::vector<uint8_t> bits(shifts);
  uint32_t reg = 0x4000;
  for (uint32_t n = 0; n < shifts; n++) {
    bits[n] = reg & 1;
    // Either feedback turns a register of 1 into 0x4000, so it can never reach zero and stick
    // there.
    uint32_t feedback = white ? (reg ^ (reg >> 1)) & 1 : reg & 1;
    reg = (reg >> 1) | (feedback << 14);
  }
  return bits;
}

std::vector<uint8_t> make_noise_sample(int code) {
  const bool white = code & 4;
  const int rate_code = code & 3;
  uint32_t length, shifts;
  if (rate_code == 3) {
    shifts = white ? WHITE_SHIFTS : PERIODIC_SHIFTS;
    length = shifts * TONE3_SAMPLES_PER_SHIFT;
  } else {
    const double shift_rate = NOISE_CHIP_CLOCK / double(512u << rate_code);
    // White noise loops over its whole sequence; periodic noise over about a second of whole
    // periods, so that the loop joins seamlessly.
    shifts = white ? WHITE_SHIFTS
                   : PERIODIC_SHIFTS * static_cast<uint32_t>(std::lround(shift_rate / PERIODIC_SHIFTS));
    // Code 0: 6991.3 shifts per second round to 466 periods, or 6990 shifts, which last 22046
    // samples.
    length = static_cast<uint32_t>(std::lround(shifts * NOISE_SAMPLE_RATE / shift_rate));
  }
  std::vector<uint8_t> bits = noise_register_bits(white, shifts);
  std::vector<uint8_t> sample(length);
  // The 64-bit product matters for code 7, where 1310679 x 32767 exceeds 32 bits.
  for (uint32_t j = 0; j < length; j++)
    sample[j] = bits[uint64_t{j} * shifts / length] ? 0xF0 : 0x00;
  return sample;
}

std::string voc_file_bytes(const std::vector<uint8_t>& sample) {
  std::string f = "Creative Voice File\x1A";
  const uint16_t version = 0x010A;
  const uint16_t check = static_cast<uint16_t>(~version + 0x1234);
  const uint32_t n = static_cast<uint32_t>(sample.size());
  // 1000000 / 22050 rounds to 45, giving 256 - 45 = 211.
  const uint8_t time_constant = static_cast<uint8_t>(256 - (1000000 + NOISE_SAMPLE_RATE / 2) / NOISE_SAMPLE_RATE);
  const uint8_t head[] = {26, 0, version & 0xFF, version >> 8, check & 0xFF, uint8_t(check >> 8),
                          1,  uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), time_constant, 0};
  f.append(reinterpret_cast<const char*>(head), sizeof head);
  f.append(reinterpret_cast<const char*>(sample.data()), sample.size());
  f.push_back('\0');
  return f;
}
