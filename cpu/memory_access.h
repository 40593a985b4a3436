// Inline fast paths of the CPU memory map for the instruction handlers and the step.
// They answer plain memory and the scratchpad straight from cpu_mem (and the cartridge window
// from the selected bank) and hand everything else to the out-of-line map, so every access
// behaves exactly as read_cpu_byte / write_cpu_byte and friends: the same bytes, the same
// device accesses in the same order. They read the map's state (rom_protect, the bank flags)
// on every access, so direct changes to cpu_mem, rom_protect or the bank flags by tests,
// the loader or native services are always seen.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/machine.h"

namespace mem {

inline bool is_scratchpad(uint16_t a) { return (a & 0xFC00) == 0x8000; }
// Plain memory for reads: everything below 0x6000 (console ROM, low expansion, device ROM
// space) and the high expansion from 0xA000.
inline bool is_plain_read(uint16_t a) { return a < 0x6000 || a >= 0xA000; }
inline bool is_cartridge(uint16_t a) { return (a & 0xE000) == 0x6000; }
// Plain memory for writes: below 0x8000 (the protection test comes first) and from 0xA000.
inline bool is_plain_write(uint16_t a) { return a < 0x8000 || a >= 0xA000; }

inline uint16_t load_be16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}
inline void store_be16(uint8_t* p, uint16_t v) {
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}

inline uint8_t rb(uint16_t a) {
  if (is_scratchpad(a)) return cpu_mem[a & 0xF0FF];
  if (is_plain_read(a)) return cpu_mem[a];
  if (is_cartridge(a))
    return (bank2_loaded && bank2_selected) ? cart_bank2[a - 0x6000] : cpu_mem[a];
  return read_cpu_byte(a);
}

inline uint16_t rw(uint16_t a) {
  a &= 0xFFFE;
  if (is_scratchpad(a)) return load_be16(cpu_mem + (a & 0xF0FF));
  if (is_plain_read(a)) return load_be16(cpu_mem + a);
  if (is_cartridge(a))
    return (bank2_loaded && bank2_selected) ? load_be16(cart_bank2 + (a - 0x6000))
                                            : load_be16(cpu_mem + a);
  return read_cpu_word(a);
}

inline void wb(uint16_t a, uint8_t v) {
  if (!rom_protect[a]) {
    if (is_scratchpad(a)) {
      cpu_mem[a & 0xF0FF] = v;
      return;
    }
    if (is_plain_write(a)) {
      cpu_mem[a] = v;
      return;
    }
  }
  write_cpu_byte(a, v);
}

inline void ww(uint16_t a, uint16_t v) {
  a &= 0xFFFE;
  uint16_t protect;
  std::memcpy(&protect, rom_protect + a, 2);
  if (!protect) {
    if (is_scratchpad(a)) {
      store_be16(cpu_mem + (a & 0xF0FF), v);
      return;
    }
    if (is_plain_write(a)) {
      store_be16(cpu_mem + a, v);
      return;
    }
  }
  write_cpu_word(a, v);
}

}  // namespace mem
