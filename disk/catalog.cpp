/*
 * Builds a drive's catalogue as an in-memory record file. make_catalog sorts its own copy of the
 * file list, then numbers the records consecutively through put_record, which encodes each number
 * with radix100_integer.
 */
#include "disk/catalog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void radix100_integer(int value, uint8_t out[8]) {
  std::memset(out, 0, 8);
  if (value == 0) return;
  unsigned v = static_cast<unsigned>(std::abs(value));
  uint8_t digits[8];
  int n = 0;
  while (v) {
    digits[n++] = static_cast<uint8_t>(v % 100);
    v /= 100;
  }
  // The exponent byte is 0x40 plus the highest power of 100: 1440 has base-100 digits 14 and 40,
  // giving 41 0E 28.
  out[0] = static_cast<uint8_t>(0x40 + n - 1);
  for (int i = 0; i < n && i < 7; i++) out[1 + i] = digits[n - 1 - i];
  if (value < 0) {
    // A negative number has its first word negated.
    uint16_t w = static_cast<uint16_t>(-(out[0] << 8 | out[1]));
    // For -5, 0x4005 becomes 0xBFFB.
    out[0] = static_cast<uint8_t>(w >> 8);
    out[1] = static_cast<uint8_t>(w);
  }
}

namespace {
void put_record(ti_file& cat, uint32_t n, const std::string& name, int a, int b, int c) {
  uint8_t r[CATALOG_RECORD] = {};
  size_t len = std::min<size_t>(name.size(), 10);
  r[0] = static_cast<uint8_t>(len);
  std::memcpy(r + 1, name.data(), len);
  // The numbers follow the name without padding; a name cut to 10 characters gives 1 + 10 + 3 * 9
  // = 38 bytes, exactly the record.
  uint8_t* p = r + 1 + len;
  for (int v : {a, b, c}) {
    p[0] = 8;
    radix100_integer(v, p + 1);
    p += 9;
  }
  fixed_write(cat, n, r, CATALOG_RECORD, 0xFFFF);
}
}  // namespace

ti_file make_catalog(const std::string& volume, uint32_t total_sectors, uint32_t free_sectors,
                     std::vector<ti_file> files) {
  std::sort(files.begin(), files.end(),
            [](const ti_file& x, const ti_file& y) { return x.name < y.name; });
  ti_file cat = make_record_file("", TI_INTERNAL, CATALOG_RECORD);
  put_record(cat, 0, volume, 0, int(total_sectors), int(free_sectors));
  uint32_t n = 1;
  for (const ti_file& f : files) {
    int type = f.type_number();
    if (f.flags & TI_PROTECTED) type = -type;
    put_record(cat, n++, f.name, type, int(f.sectors() + 1), f.is_program() ? 0 : f.record_length);
  }
  put_record(cat, n, "", 0, 0, 0);
  return cat;
}
