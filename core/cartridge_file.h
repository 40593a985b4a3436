// Reading cartridge files: ROM files named as TI users name them (NAMEC.bin, NAMED.bin,
// NAMEG.bin, NAME8.bin, NAME3.bin, NAME9.bin, plain .bin) and RPK archives (a zip with a
// layout.xml). Archives are read in memory, never unpacked to disk.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cartridge.h"

// What the last letter of a ROM file's name (before the extension) says it holds.
enum class rom_role : uint8_t {
  plain,         // no known letter: one bank, or non-inverted banks when larger than 8 KiB
  first_bank,    // C: the first bank, with a D file beside it the two-bank scheme
  second_bank,   // D: the second bank of a C file
  grom,          // G: GROM from >6000 on
  non_inverted,  // 8
  inverted,      // 3 or 9
};

struct rom_name {
  std::string base;  // the name without the role letter and extension ("game" for gameC.bin)
  rom_role role = rom_role::plain;
};

// True for the names a cartridge file may have: .rpk, .zip, .bin (any letter case).
bool is_cartridge_file_name(std::string_view file_name);
// The role of a .bin file name (the name alone, no folder). The letter's case does not matter.
rom_name classify_rom_name(std::string_view file_name);
// The scheme a ROM file of this role and size is read with.
bank_scheme scheme_for_rom(rom_role role, uint64_t size);

// Largest sizes taken from a file.
constexpr uint64_t CARTRIDGE_MAX_ROM = uint64_t{CARTRIDGE_BANK_SIZE} * CARTRIDGE_MAX_BANKS;
constexpr uint64_t ARCHIVE_MAX_MEMBER = 16u << 20;  // 16 MiB, uncompressed

struct cartridge_read_result {
  bool ok = false;
  int status = 0;       // when not ok: 2 for a missing file or a name that is no cartridge, else 1
  std::string message;  // when not ok: what is wrong, naming the file
};

// Reads the cartridge at path (a .rpk, a .zip with a layout.xml, or a ROM .bin with the
// files named beside it) into image. On failure image is left empty.
cartridge_read_result read_cartridge(const std::string& path, cartridge_image& image);
