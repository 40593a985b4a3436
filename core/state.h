// Save states: the whole machine as bytes, and back. A state holds every byte of memory
// (but not the ROM images: their bytes come from the images the machine was started with),
// every register and latch, the VDP, the sound generator's voices with their playback
// positions, the frame pacing counters, the processor's clock and the disk service's state.
// The host part, the trace file and the speed setting are not in it.
//
// The file: the magic text "ZELK4STA", the format version and the payload size (32 bits,
// little-endian), the payload, and a CRC-32 over everything before it. The payload is a row
// of named sections (a name length byte, the name, a 32-bit size, the bytes), so that a later
// version can skip what it does not know and read what it does. The "ident" section holds a
// checksum of the loaded images and of the settings that change the machine (V9938 on or
// off): a state made with other images or settings is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct machine;

constexpr const char* STATE_FILE_NAME = "ZELK4.STA";
constexpr uint32_t STATE_VERSION = 1;

// The state of m as the bytes of a state file.
std::vector<uint8_t> save_state(machine& m);

// Restores m from the bytes of a state file. On failure m is left exactly as it was and
// reason says what is wrong ("not a Zelk4 save state", "damaged (bad checksum)", ...).
bool load_state(machine& m, const std::vector<uint8_t>& bytes, std::string& reason);

// The checksum of the loaded images and the machine-changing settings that a state must match.
uint32_t state_identity(const machine& m);

// ---- Writing and reading sections (for the chips that add their own) ----------------------
class state_writer {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void raw(const void* data, size_t n);
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class state_reader {
 public:
  state_reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  void raw(void* out, size_t n);
  // False once a read ran past the end (the reads then give zeros).
  bool ok() const { return ok_; }
  bool at_end() const { return p_ == end_; }
  // The bytes not read yet, and a way for a section to refuse what it read.
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  void fail() { ok_ = false; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};
