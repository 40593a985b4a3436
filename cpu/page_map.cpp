/*
 * Fills the step loop's page tables with host pointers into cpu_mem and cart_bank2. build() sets
 * reads and fetches for all 256 pages, then set_cartridge() overwrites pages >60 to >7F; write
 * pointers start unknown and find_writable() works each out on first use. build() must run first,
 * since the others use the machine and trap pointers it stores.
 */
#include "cpu/page_map.h"

#include <cstring>

#include "core/machine.h"
#include "cpu/memory_access.h"

namespace {
// Pages that read as cpu_mem at their own address: below the cartridge window and the high
// expansion from 0xA000.
bool plain_read_page(unsigned p) { return p < 0x60 || p >= 0xA0; }
bool scratchpad_page(unsigned p) { return p >= 0x80 && p < 0x84; }
}  // namespace

void page_map::set_cartridge() {
  bank2 = mem::bank2_answers(*m);
  uint8_t* bank = bank2 ? m->mem.cart_bank2 : m->mem.cpu_mem + 0x6000;
  for (unsigned p = 0x60; p < 0x80; p++) {
    read[p] = bank + ((p - 0x60) << 8);
    fetch[p] = (*traps)[p] ? nullptr : read[p];
  }
}

void page_map::build(machine& on, const uint8_t (&trap_pages)[256]) {
  m = &on;
  traps = &trap_pages;
  for (unsigned p = 0; p < 256; p++) {
    uint8_t* host = nullptr;
    if (plain_read_page(p)) host = m->mem.cpu_mem + (p << 8);
    if (scratchpad_page(p)) host = m->mem.cpu_mem + 0x8000;
    read[p] = host;
    fetch[p] = trap_pages[p] ? nullptr : host;
  }
  fetch[256] = nullptr;
  set_cartridge();
  std::memset(write, 0, sizeof write);
  std::memset(write_known, 0, sizeof write_known);
}

void page_map::sync_cartridge() {
  if (mem::bank2_answers(*m) != bank2) set_cartridge();
}

void page_map::find_writable(unsigned p) {
  uint8_t* host = nullptr;
  if (p < 0x80 || p >= 0xA0) host = m->mem.cpu_mem + (p << 8);
  if (scratchpad_page(p)) host = m->mem.cpu_mem + 0x8000;
  // Protection is tested on the unfolded address, as the map does.
  const uint8_t* protect = m->mem.rom_protect + (p << 8);
  // Eight bytes at a time are OR-ed together, so one protected byte anywhere in the 256 sends the
  // whole page's writes through the map.
  uint64_t any = 0;
  for (unsigned i = 0; i < 256; i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, protect + i, 8);
    any |= chunk;
  }
  write[p] = any ? nullptr : host;
  write_known[p] = true;
}
