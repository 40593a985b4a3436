#include "core/cartridge.h"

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
  unsigned n = ((address - 0x6000u) & 0x1FFFu) >> 1;
  unsigned bank = n % count;
  return inverted ? count - 1 - bank : bank;
}

bool pad_to_banks(std::vector<uint8_t>& rom) {
  size_t rest = rom.size() % CARTRIDGE_BANK_SIZE;
  if (rest == 0) return false;
  rom.resize(rom.size() + (CARTRIDGE_BANK_SIZE - rest), 0);
  return true;
}
