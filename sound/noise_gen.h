// Noise samples for the eight noise voices, generated from the sound chip's documented noise
// generator: a 15-bit shift register clocked at one of three fixed rates (the chip clock
// 3,579,545 Hz divided by 512, 1024 or 2048) or by tone generator 3. Periodic noise
// circulates a single bit (one pulse every 15 shifts); white noise feeds back the exclusive-or
// of the two lowest bits (a sequence of 32,767 shifts).
//
// Sample i (file "noise<i+1>.voc", noise control code i): codes 0-3 periodic, 4-7 white; shift
// rate code i AND 3. Samples play at 22050 Hz; those of codes 3 and 7 play at tone 3's rate,
// where one 40-sample tone wave period is one tone-3 period, so their shift lasts 40 samples.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t NOISE_CHIP_CLOCK = 3579545;
constexpr uint32_t NOISE_SAMPLE_RATE = 22050;

// The register sequence: bit n of the result is the register's output at shift n, starting
// from the register holding only its top bit.
std::vector<uint8_t> noise_register_bits(bool white, uint32_t shifts);

// The looping sample for noise control code 0-7 (0x00 low, 0xF0 high, like the tone wave).
std::vector<uint8_t> make_noise_sample(int code);

// The sample as a Creative Voice File: the 26-byte header (block offset 26), one sound-data
// block whose 24-bit length counts the sample bytes that follow its time-constant and packing
// bytes, and the terminator block.
std::string voc_file_bytes(const std::vector<uint8_t>& sample);
