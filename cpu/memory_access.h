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

#include "core/clock.h"
#include "core/machine.h"
#include "cpu/cycles.h"

// The hot paths must inline whatever the optimiser's size heuristics say.
#define ZELK4_ALWAYS_INLINE __attribute__((always_inline))

// The instruction handlers and this access layer are compiled twice: as they stand, for the
// flat-out table, and with ZELK4_COUNT_CYCLES set into the namespace `counted`, for the table
// that runs at a speed. There every access adds its wait cycles to the processor's clock and
// each handler its base cycles; in the flat-out build the counting compiles to nothing.
#ifndef ZELK4_COUNT_CYCLES
#define ZELK4_COUNT_CYCLES 0
#endif
#if ZELK4_COUNT_CYCLES
#define ZELK4_CPU_BEGIN namespace counted {
#define ZELK4_CPU_END }
#else
#define ZELK4_CPU_BEGIN
#define ZELK4_CPU_END
#endif

ZELK4_CPU_BEGIN

// The clock of the counted build; nothing in the flat-out one.
namespace tally {
constexpr bool COUNTING = ZELK4_COUNT_CYCLES != 0;
// Clock cycles of the instruction itself (its base and its address modifications).
ZELK4_ALWAYS_INLINE inline void add([[maybe_unused]] machine& m, [[maybe_unused]] unsigned n) {
  if constexpr (COUNTING) m.clock.cycles += n;
}
// One memory access at address a: its wait cycles.
ZELK4_ALWAYS_INLINE inline void access([[maybe_unused]] machine& m, [[maybe_unused]] unsigned a) {
  if constexpr (COUNTING) m.clock.cycles += cycles::wait_at(a);
}
// An access that was made but that the processor does not make (ABS writing back a positive
// value): its wait cycles come off again.
ZELK4_ALWAYS_INLINE inline void unmade([[maybe_unused]] machine& m, [[maybe_unused]] unsigned a) {
  if constexpr (COUNTING) m.clock.cycles -= cycles::wait_at(a);
}
}  // namespace tally

namespace mem {

// Ranges, on the address as an unsigned number 0-0xFFFF.
ZELK4_ALWAYS_INLINE inline bool is_scratchpad(unsigned a) { return a - 0x8000u < 0x400u; }
// Plain memory for reads: below 0x6000 (console ROM, low expansion, device ROM space) and the
// high expansion from 0xA000.
ZELK4_ALWAYS_INLINE inline bool is_plain_read(unsigned a) { return a - 0x6000u >= 0x4000u; }
ZELK4_ALWAYS_INLINE inline bool is_cartridge(unsigned a) { return a - 0x6000u < 0x2000u; }
// Plain memory for writes (after the protection test): below 0x8000 and from 0xA000.
ZELK4_ALWAYS_INLINE inline bool is_plain_write(unsigned a) { return a - 0x8000u >= 0x2000u; }
// The one scratchpad copy: 0x8000-0x83FF folds onto 0x8000-0x80FF.
ZELK4_ALWAYS_INLINE inline uint8_t* scratchpad(machine& m, unsigned a) {
  return m.mem.cpu_mem + 0x8000 + static_cast<uint8_t>(a);
}
ZELK4_ALWAYS_INLINE inline bool bank2_answers(machine& m) { return m.mem.bank2_loaded && m.mem.bank2_selected; }

ZELK4_ALWAYS_INLINE inline uint16_t load_be16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}
ZELK4_ALWAYS_INLINE inline void store_be16(uint8_t* p, uint16_t v) {
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}

// Addresses may be passed unreduced (a register address wp + 2n, say): only the low 16 bits
// count, as in the map.
ZELK4_ALWAYS_INLINE inline uint8_t rb(machine& m, unsigned address) {
  unsigned a = address & 0xFFFFu;
  tally::access(m, a);
  if (is_plain_read(a)) return m.mem.cpu_mem[a];
  if (is_scratchpad(a)) return *scratchpad(m, a);
  if (is_cartridge(a)) return bank2_answers(m) ? m.mem.cart_bank2[a - 0x6000] : m.mem.cpu_mem[a];
  return read_cpu_byte(m, static_cast<uint16_t>(a));
}

ZELK4_ALWAYS_INLINE inline uint16_t rw(machine& m, unsigned address) {
  unsigned a = address & 0xFFFEu;
  tally::access(m, a);
  if (is_plain_read(a)) return load_be16(m.mem.cpu_mem + a);
  if (is_scratchpad(a)) return load_be16(scratchpad(m, a));
  if (is_cartridge(a))
    return load_be16(bank2_answers(m) ? m.mem.cart_bank2 + (a - 0x6000) : m.mem.cpu_mem + a);
  return read_cpu_word(m, static_cast<uint16_t>(a));
}

ZELK4_ALWAYS_INLINE inline void wb(machine& m, unsigned address, uint8_t v) {
  unsigned a = address & 0xFFFFu;
  tally::access(m, a);
  if (!m.mem.rom_protect[a]) [[likely]] {
    if (is_plain_write(a)) {
      m.mem.cpu_mem[a] = v;
      return;
    }
    if (is_scratchpad(a)) {
      *scratchpad(m, a) = v;
      return;
    }
  }
  write_cpu_byte(m, static_cast<uint16_t>(a), v);
}

ZELK4_ALWAYS_INLINE inline void ww(machine& m, unsigned address, uint16_t v) {
  unsigned a = address & 0xFFFEu;
  tally::access(m, a);
  uint16_t protect;
  std::memcpy(&protect, m.mem.rom_protect + a, 2);
  if (!protect) [[likely]] {
    if (is_plain_write(a)) {
      store_be16(m.mem.cpu_mem + a, v);
      return;
    }
    if (is_scratchpad(a)) {
      store_be16(scratchpad(m, a), v);
      return;
    }
  }
  write_cpu_word(m, static_cast<uint16_t>(a), v);
}

}  // namespace mem

ZELK4_CPU_END
