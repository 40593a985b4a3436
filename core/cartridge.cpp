/*
 * Copies a cartridge image into the machine and switches its ROM banks. The window at >6000 in
 * cpu_mem holds a copy of the current bank while cart_banks keeps them all, so each switch copies
 * 8 KiB. cartridge_insert has to set up the banks first; bank_for_write then turns a written
 * address into a number for cartridge_select_bank.
 */
#include "core/cartridge.h"

#include <cstring>

#include "core/machine.h"
#include "core/log.h"

const char* bank_scheme_name(bank_scheme scheme) {
  switch (scheme) {
    case bank_scheme::single: return "one bank";
    case bank_scheme::paged: return "two banks";
    case bank_scheme::non_inverted: return "non-inverted banks";
    case bank_scheme::inverted: return "inverted banks";
  }
  return "?";
}

unsigned bank_for_write(uint16_t address, unsigned count, bool inverted) {
  // With four banks, >6006 and >6007 both give n = 3: bank 3, or bank 0 when inverted.
  unsigned n = ((address - 0x6000u) & 0x1FFFu) >> 1;
  unsigned bank = n % count;
  return inverted ? count - 1 - bank : bank;
}

bool pad_to_banks(std::vector<uint8_t>& rom) {
  // >3000 bytes grow to >4000; an empty ROM stays empty.
  size_t rest = rom.size() % CARTRIDGE_BANK_SIZE;
  if (rest == 0) return false;
  rom.resize(rom.size() + (CARTRIDGE_BANK_SIZE - rest), 0);
  return true;
}

void cartridge_select_bank(machine& m, unsigned bank) {
  // Writing the same bank again costs no copy, and numbers out of range are ignored.
  if (bank == m.mem.cart_bank || bank >= m.mem.cart_bank_count) return;
  m.mem.cart_bank = static_cast<uint16_t>(bank);
  std::memcpy(m.mem.cpu_mem + 0x6000, m.mem.cart_banks.data() + size_t{bank} * CARTRIDGE_BANK_SIZE,
              CARTRIDGE_BANK_SIZE);
}

void cartridge_insert(machine& m, const cartridge_image& image) {
  for (const auto& note : image.notes) log_message(m, note.c_str());
  unsigned banks = image.bank_count();
  if (banks) {
    log_format(m, "Loading cartridge %s to CPU ROM at >6000: %u x 8 KiB, %s", image.name.c_str(),
               banks, bank_scheme_name(image.scheme));
    std::memset(m.mem.rom_protect + 0x6000, 1, CARTRIDGE_BANK_SIZE);
    // A single bank takes the plain copy below, whatever its scheme.
    bool banked = banks > 1 && (image.scheme == bank_scheme::non_inverted ||
                                image.scheme == bank_scheme::inverted);
    if (banked) {
      m.mem.bank2_loaded = 0;
      m.mem.cart_banks.assign(image.rom.begin(),
                              image.rom.begin() + size_t{banks} * CARTRIDGE_BANK_SIZE);
      m.mem.cart_bank_count = static_cast<uint16_t>(banks);
      m.mem.cart_inverted = image.scheme == bank_scheme::inverted;
      unsigned first = power_up_bank(banks, m.mem.cart_inverted);
      // Set and copied directly: cartridge_select_bank would return early if cart_bank already
      // held this number, leaving the window unfilled.
      m.mem.cart_bank = static_cast<uint16_t>(first);
      std::memcpy(m.mem.cpu_mem + 0x6000, m.mem.cart_banks.data() + size_t{first} * CARTRIDGE_BANK_SIZE,
                  CARTRIDGE_BANK_SIZE);
    } else {
      std::memcpy(m.mem.cpu_mem + 0x6000, image.rom.data(), CARTRIDGE_BANK_SIZE);
      if (image.scheme == bank_scheme::paged) {
        // A paged image must hold two whole banks.
        std::memcpy(m.mem.cart_bank2, image.rom.data() + CARTRIDGE_BANK_SIZE, CARTRIDGE_BANK_SIZE);
        m.mem.bank2_loaded = 1;
        m.mem.bank2_selected = 0;
      }
    }
  }
  if (!image.grom.empty()) {
    log_format(m, "Loading cartridge %s to GROM at >6000, length >%zx", image.name.c_str(),
               image.grom.size());
    // Relies on at most CARTRIDGE_MAX_GROM bytes, which end at >FFFF.
    std::memcpy(m.grom.grom_mem + CARTRIDGE_GROM_START, image.grom.data(), image.grom.size());
  }
}
