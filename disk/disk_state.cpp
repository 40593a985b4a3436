/*
 * Writes the open files as a flat run of bytes and reads them back. The layout is a version, a
 * count, then for each file ten numbers and three blocks with their lengths in front. Saving and
 * loading must name the fields in the same order, so a change to one needs the same change in the
 * other.
 */
#include "disk/disk_state.h"

#include <cstring>

namespace {
constexpr uint32_t STATE_VERSION = 1;

// High byte first, whatever the byte order of the host.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void put_bytes(std::vector<uint8_t>& out, const void* p, size_t n) {
  put32(out, static_cast<uint32_t>(n));
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Reads from p while counting down left. Once ok is false nothing sets it back, so a caller can
// read many fields and test it once.
struct reader {
  const uint8_t* p;
  size_t left;
  bool ok = true;
  uint32_t u32() {
    if (left < 4) return ok = false, 0;
    uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    p += 4, left -= 4;
    return v;
  }
  // A byte is saved as a full 32-bit number, so a value above 255 is damage.
  uint8_t u8() {
    uint32_t v = u32();
    if (v > 0xFF) ok = false;
    return static_cast<uint8_t>(v);
  }
  template <class T>
  void bytes(T& out, size_t max) {
    uint32_t n = u32();
    // The length is checked before anything is copied, so a damaged one cannot cause a huge
    // allocation or a read past the end.
    if (!ok || n > left || n > max) {
      ok = false;
      return;
    }
    out.assign(p, p + n);
    p += n, left -= n;
  }
};
}  // namespace

void disk_state_save(const disk_state& d, std::vector<uint8_t>& out) {
  put32(out, STATE_VERSION);
  put32(out, static_cast<uint32_t>(d.files.size()));
  for (const disk_open_file& f : d.files) {
    for (uint32_t v : {uint32_t(f.drive), uint32_t(f.flags), f.record, f.pos.sector, f.pos.offset,
                       uint32_t(f.file.flags), uint32_t(f.file.records_per_sector),
                       uint32_t(f.file.eof_offset), uint32_t(f.file.record_length),
                       uint32_t(f.file.level3)})
      put32(out, v);
    put_bytes(out, f.name.data(), f.name.size());
    put_bytes(out, f.file.name.data(), f.file.name.size());
    put_bytes(out, f.file.data.data(), f.file.data.size());
  }
}

bool disk_state_load(disk_state& d, const uint8_t* data, size_t size, std::string& why) {
  reader r{data, size};
  if (r.u32() != STATE_VERSION || !r.ok) {
    why = "the disk state is of an unknown version";
    return false;
  }
  uint32_t n = r.u32();
  disk_state next;
  // The loop stops at 16 files even if n claims more; the test after it then rejects the state.
  for (uint32_t i = 0; r.ok && i < n && i < disk_state::MAX_OPEN; i++) {
    disk_open_file f;
    f.drive = r.u8();
    f.flags = r.u8();
    f.record = r.u32();
    f.pos.sector = r.u32();
    f.pos.offset = r.u32();
    f.file.flags = r.u8();
    f.file.records_per_sector = r.u8();
    f.file.eof_offset = r.u8();
    f.file.record_length = r.u8();
    uint32_t level3 = r.u32();
    f.file.level3 = static_cast<uint16_t>(level3);
    r.bytes(f.name, 255);
    r.bytes(f.file.name, 255);
    r.bytes(f.file.data, size_t(0xFFFF) * TI_SECTOR);
    // Offset 256, just past the last byte of a sector, is still accepted.
    if (level3 > 0xFFFF || f.file.data.size() % TI_SECTOR || f.drive < 1 || f.drive > 9 ||
        f.pos.offset > TI_SECTOR)
      r.ok = false;
    next.files.push_back(std::move(f));
  }
  // Bytes left over after the last file also count as damage.
  if (!r.ok || n > disk_state::MAX_OPEN || r.left != 0) {
    why = "the disk state is damaged";
    return false;
  }
  // Replaces the whole state, which also empties messages.
  d = std::move(next);
  return true;
}
