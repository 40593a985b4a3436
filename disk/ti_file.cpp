#include "disk/ti_file.h"

#include <algorithm>
#include <cstring>

uint32_t ti_file::program_size() const {
  uint32_t n = sectors();
  if (n == 0) return 0;
  return (n - 1) * TI_SECTOR + (eof_offset ? eof_offset : TI_SECTOR);
}

uint32_t ti_file::fixed_records() const {
  return std::min<uint32_t>(level3, sectors() * fixed_per_sector());
}

int ti_file::type_number() const {
  if (is_program()) return 5;
  return 1 + (is_variable() ? 1 : 0) + ((flags & TI_INTERNAL) ? 2 : 0);
}

namespace {
// Records per sector as the descriptor stores them (one byte: 256 records of 1 byte give 0).
uint8_t stored_per_sector(uint8_t flags, uint8_t length) {
  if (flags & TI_PROGRAM || length == 0) return 0;
  uint32_t n = (flags & TI_VARIABLE) ? TI_SECTOR / (uint32_t(length) + 1) : TI_SECTOR / length;
  return static_cast<uint8_t>(n);
}

void grow(ti_file& f, uint32_t sectors) {
  if (f.sectors() < sectors) f.data.resize(size_t(sectors) * TI_SECTOR, 0);
}
}  // namespace

ti_file make_record_file(const std::string& name, uint8_t flags, uint8_t record_length) {
  ti_file f;
  f.name = name;
  f.flags = flags;
  f.record_length = record_length;
  f.records_per_sector = stored_per_sector(flags, record_length);
  return f;
}

ti_file make_program_file(const std::string& name, const uint8_t* bytes, uint32_t size) {
  ti_file f;
  f.name = name;
  f.flags = TI_PROGRAM;
  f.data.assign(size_t((size + TI_SECTOR - 1) / TI_SECTOR) * TI_SECTOR, 0);
  if (size) std::memcpy(f.data.data(), bytes, size);
  f.eof_offset = static_cast<uint8_t>(size % TI_SECTOR);
  return f;
}

bool fixed_read(const ti_file& f, uint32_t n, std::vector<uint8_t>& out) {
  uint32_t per = f.fixed_per_sector();
  if (per == 0 || n >= f.fixed_records()) return false;
  size_t at = size_t(n / per) * TI_SECTOR + size_t(n % per) * f.record_length;
  out.assign(f.data.begin() + long(at), f.data.begin() + long(at + f.record_length));
  return true;
}

bool fixed_write(ti_file& f, uint32_t n, const uint8_t* bytes, uint32_t count,
                 uint32_t max_sectors) {
  uint32_t per = f.fixed_per_sector();
  if (per == 0) return false;
  uint32_t sector = n / per;
  if (sector >= max_sectors) return false;
  grow(f, sector + 1);
  size_t at = size_t(sector) * TI_SECTOR + size_t(n % per) * f.record_length;
  uint32_t keep = std::min<uint32_t>(count, f.record_length);
  std::memcpy(f.data.data() + at, bytes, keep);
  std::memset(f.data.data() + at + keep, 0, f.record_length - keep);
  uint32_t records = std::max(f.fixed_records(), n + 1);
  f.level3 = static_cast<uint16_t>(records);
  // The last sector's used bytes: its records times their length, 0 for all 256.
  uint32_t last = records - (f.sectors() - 1) * per;
  f.eof_offset = static_cast<uint8_t>(last * f.record_length);
  return true;
}

namespace {
// The end of the records of sector s: the >FF mark, or 256. (The EOF offset of the last
// sector is not trusted: writers have been known to leave it stale.) A record of 255 bytes
// fills a sector and so starts it with >FF as its length: at the start of a sector the mark
// is such a record unless the sector is the last one and not full.
uint32_t sector_end(const ti_file& f, uint32_t s) {
  const uint8_t* p = f.data.data() + size_t(s) * TI_SECTOR;
  if (p[0] == 0xFF) return s + 1 == f.sectors() && f.eof_offset ? 0 : TI_SECTOR;
  uint32_t off = 0;
  while (off < TI_SECTOR && p[off] != 0xFF && off + 1 + p[off] <= TI_SECTOR) off += 1 + p[off];
  return off;
}

// Moves pos to the next record's length byte; false at the end of the file.
bool next_record(const ti_file& f, ti_var_position& pos) {
  while (pos.sector < f.sectors()) {
    // A place inside a record (a save state not made here) ends its sector there.
    if (pos.offset < sector_end(f, pos.sector) &&
        pos.offset + 1u + f.data[size_t(pos.sector) * TI_SECTOR + pos.offset] <= TI_SECTOR)
      return true;
    pos.sector++;
    pos.offset = 0;
  }
  return false;
}
}  // namespace

bool variable_read(const ti_file& f, ti_var_position& pos, std::vector<uint8_t>& out) {
  if (!next_record(f, pos)) return false;
  const uint8_t* p = f.data.data() + size_t(pos.sector) * TI_SECTOR + pos.offset;
  out.assign(p + 1, p + 1 + p[0]);
  pos.offset += 1 + p[0];
  return true;
}

bool variable_at_end(const ti_file& f, ti_var_position pos) { return !next_record(f, pos); }

ti_var_position variable_end(const ti_file& f) {
  if (f.sectors() == 0) return {};
  uint32_t last = f.sectors() - 1;
  return {last, sector_end(f, last)};
}

bool variable_write(ti_file& f, ti_var_position& pos, const uint8_t* bytes, uint32_t count,
                    uint32_t max_sectors) {
  uint32_t n = std::min<uint32_t>(count, f.record_length);
  ti_var_position at = pos;
  if (at.sector < f.sectors()) at.offset = std::min(at.offset, sector_end(f, at.sector));
  if (at.offset + 1 + n > TI_SECTOR) {
    at.sector++;
    at.offset = 0;
  }
  if (at.sector >= max_sectors) return false;
  // The file ends with this record: later sectors go, this one is ended after it.
  f.data.resize(size_t(at.sector + 1) * TI_SECTOR, 0);
  if (pos.sector < at.sector && pos.sector < f.sectors()) {
    uint32_t end = std::min(pos.offset, sector_end(f, pos.sector));
    if (end < TI_SECTOR) f.data[size_t(pos.sector) * TI_SECTOR + end] = 0xFF;
  }
  uint8_t* p = f.data.data() + size_t(at.sector) * TI_SECTOR;
  p[at.offset] = static_cast<uint8_t>(n);
  if (n) std::memcpy(p + at.offset + 1, bytes, n);
  at.offset += 1 + n;
  if (at.offset < TI_SECTOR) p[at.offset] = 0xFF;
  f.eof_offset = static_cast<uint8_t>(at.offset);  // 256 (a full sector) stores 0
  f.level3 = static_cast<uint16_t>(f.sectors());
  pos = at;
  return true;
}

namespace {
void put_be(std::string& h, size_t at, uint32_t v) {
  h[at] = static_cast<char>(v >> 8);
  h[at + 1] = static_cast<char>(v);
}
uint32_t be(const std::string& h, size_t at) {
  return uint32_t(uint8_t(h[at])) << 8 | uint8_t(h[at + 1]);
}
uint32_t le(const std::string& h, size_t at) {
  return uint32_t(uint8_t(h[at])) | uint32_t(uint8_t(h[at + 1])) << 8;
}
}  // namespace

std::string tifiles_header(const ti_file& f) {
  std::string h(TI_HEADER, '\0');
  h[0] = 0x07;
  h.replace(1, 7, "TIFILES");
  put_be(h, 8, f.sectors());
  h[10] = static_cast<char>(f.flags);
  h[11] = static_cast<char>(f.records_per_sector);
  h[12] = static_cast<char>(f.eof_offset);
  h[13] = static_cast<char>(f.record_length);
  h[14] = static_cast<char>(f.level3 & 0xFF);
  h[15] = static_cast<char>(f.level3 >> 8);
  return h;
}

std::string v9t9_header(const ti_file& f) {
  std::string h(TI_HEADER, '\0');
  h.replace(0, 10, std::string(10, ' '));
  h.replace(0, std::min<size_t>(f.name.size(), 10), f.name.substr(0, 10));
  h[12] = static_cast<char>(f.flags);
  h[13] = static_cast<char>(f.records_per_sector);
  put_be(h, 14, f.sectors());
  h[16] = static_cast<char>(f.eof_offset);
  h[17] = static_cast<char>(f.record_length);
  h[18] = static_cast<char>(f.level3 & 0xFF);
  h[19] = static_cast<char>(f.level3 >> 8);
  return h;
}

std::string host_file_bytes(char type, const ti_file& f) {
  std::string out;
  if (type == 't') out = tifiles_header(f);
  if (type == 'v') out = v9t9_header(f);
  size_t n = f.is_program() ? f.program_size() : f.data.size();
  out.append(reinterpret_cast<const char*>(f.data.data()), n);
  return out;
}

namespace {
// A v9t9 header: a printable name, known flags, and a sector count that fits the file.
bool looks_like_v9t9(const std::string& b) {
  if (b.size() < TI_HEADER) return false;
  for (int i = 0; i < 10; i++)
    if (uint8_t(b[i]) < 0x20 || uint8_t(b[i]) > 0x7E) return false;
  if (uint8_t(b[0]) == ' ') return false;
  if (uint8_t(b[12]) & ~(TI_PROGRAM | TI_INTERNAL | TI_PROTECTED | TI_VARIABLE | 0x10))
    return false;
  uint32_t sectors = be(b, 14);
  size_t data = b.size() - TI_HEADER;
  return data <= size_t(sectors) * TI_SECTOR && data + TI_SECTOR > size_t(sectors) * TI_SECTOR;
}

std::string trimmed_name(const std::string& b) {
  std::string n = b.substr(0, 10);
  while (!n.empty() && (n.back() == ' ' || n.back() == 0)) n.pop_back();
  return n;
}
}  // namespace

ti_file parse_host_file(const std::string& bytes, const std::string& name, bool headers) {
  ti_file f;
  f.name = name;
  size_t data_at = 0;
  uint32_t sectors = 0;
  bool header = false;
  if (headers && bytes.size() >= TI_HEADER && bytes.compare(0, 8, "\x07TIFILES") == 0) {
    header = true;
    sectors = be(bytes, 8);
    f.flags = uint8_t(bytes[10]);
    f.records_per_sector = uint8_t(bytes[11]);
    f.eof_offset = uint8_t(bytes[12]);
    f.record_length = uint8_t(bytes[13]);
    f.level3 = static_cast<uint16_t>(le(bytes, 14));
  } else if (headers && looks_like_v9t9(bytes)) {
    header = true;
    std::string n = trimmed_name(bytes);
    if (!n.empty()) f.name = n;
    f.flags = uint8_t(bytes[12]);
    f.records_per_sector = uint8_t(bytes[13]);
    sectors = be(bytes, 14);
    f.eof_offset = uint8_t(bytes[16]);
    f.record_length = uint8_t(bytes[17]);
    f.level3 = static_cast<uint16_t>(le(bytes, 18));
  }
  if (header) {
    data_at = TI_HEADER;
    f.flags &= TI_PROGRAM | TI_INTERNAL | TI_PROTECTED | TI_VARIABLE;
  } else {
    f.flags = TI_PROGRAM;
    sectors = static_cast<uint32_t>((bytes.size() + TI_SECTOR - 1) / TI_SECTOR);
    f.eof_offset = static_cast<uint8_t>(bytes.size() % TI_SECTOR);
  }
  // The sectors the header names; a short file reads as zeros past its end.
  f.data.assign(size_t(sectors) * TI_SECTOR, 0);
  if (bytes.size() > data_at)
    std::memcpy(f.data.data(), bytes.data() + data_at,
                std::min(bytes.size() - data_at, f.data.size()));
  return f;
}
