// Cartridges as files hold them: ROM banks for the window >6000->7FFF and GROM from >6000 up,
// with the way the cartridge switches its banks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct machine;

constexpr uint32_t CARTRIDGE_BANK_SIZE = 0x2000;        // the cartridge window, 8 KiB
constexpr uint32_t CARTRIDGE_MAX_BANKS = 256;           // 2 MiB of ROM
constexpr uint32_t CARTRIDGE_GROM_START = 0x6000;       // cartridge GROMs: >6000 to >FFFF
constexpr uint32_t CARTRIDGE_MAX_GROM = 0x10000 - CARTRIDGE_GROM_START;

// How writes to the cartridge window select a bank.
enum class bank_scheme : uint8_t {
  single,        // one bank (or none: a GROM-only cartridge); writes select nothing
  paged,         // two banks, bit 1 of the written address selects (the scheme of X lines)
  non_inverted,  // a write to >6000 + 2n selects bank n modulo the count; bank 0 at power-up
  inverted,      // a write to >6000 + 2n selects bank count - 1 - (n mod count); the last at power-up
};

const char* bank_scheme_name(bank_scheme scheme);

// A cartridge read from its files, complete before anything of it reaches the machine.
struct cartridge_image {
  std::string name;           // the file it came from, for messages
  bank_scheme scheme = bank_scheme::single;
  std::vector<uint8_t> rom;   // whole banks of 8 KiB in file order; empty when it has no ROM
  std::vector<uint8_t> grom;  // loaded from GROM >6000 on; empty when it has none
  std::vector<std::string> notes;  // worth a log line when it is loaded (padding, files left out)

  unsigned bank_count() const { return static_cast<unsigned>(rom.size() / CARTRIDGE_BANK_SIZE); }
};

// The bank a write to the cartridge window at address selects, for count banks (count >= 1).
unsigned bank_for_write(uint16_t address, unsigned count, bool inverted);
// The bank that answers at power-up.
inline unsigned power_up_bank(unsigned count, bool inverted) { return inverted ? count - 1 : 0; }

// Pads rom with zeros to whole banks; true when it had to (the caller logs it).
bool pad_to_banks(std::vector<uint8_t>& rom);

// Puts the cartridge into the machine after the system is loaded: the ROM into the window
// >6000->7FFF (write-protected, its power-up bank answering), the GROM from >6000 on. Logs
// what it loads and the image's notes.
void cartridge_insert(machine& m, const cartridge_image& image);

// Puts bank (below m.mem.cart_bank_count) of the banked cartridge into the window. Nothing
// happens when it is there already.
void cartridge_select_bank(machine& m, unsigned bank);
