// Page maps of the CPU address space for the step loop: for each 256-byte page, the host
// bytes that a read, a write or an instruction fetch there reaches straight, or null where
// the access must go through the memory map (device ports; pages holding write-protected
// bytes for writes; the pages of the native trap addresses for fetches). The scratchpad's
// four pages all map onto its one copy; the cartridge window onto the bank that answers.
//
// A map is built at the start of a run of steps and is valid while nothing but instructions
// changes the machine: rom_protect is read when the map is built (page by page, on the first
// write to each), and the cartridge pages follow the bank through sync_cartridge(), which the
// step loop calls after every write that went through the memory map.
#pragma once
#include <cstdint>

struct machine;

struct page_map {
  uint8_t* read[256];
  uint8_t* write[256];  // null until write_known, then null where writes go through the map
  uint8_t* fetch[257];  // [256] stays null: a pc that has just passed 0xFFFF
  bool write_known[256];
  bool bank2;  // the second cartridge bank answered when the cartridge pages were set
  machine* m;

  // Reads, fetches and the cartridge bank from the machine as it is now; writes unknown.
  void build(machine& on, const uint8_t (&trap_pages)[256]);
  // The host bytes of page p for writes (null: through the map), found now if not yet known.
  uint8_t* writable(unsigned p) {
    if (!write_known[p]) find_writable(p);
    return write[p];
  }
  // After a write through the map: the cartridge pages follow a bank switch.
  void sync_cartridge();

 private:
  const uint8_t (*traps)[256] = nullptr;
  void find_writable(unsigned p);
  void set_cartridge();
};
