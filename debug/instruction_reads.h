// The CPU memory an instruction reads, worked out before it runs, for the debugger's read
// watches. The processor's handlers read plain memory, the scratchpad and the cartridge
// window straight from memory, with no test a watch could hook into; so the debugger looks
// at the instruction word and the registers as they are before the instruction and lists
// what it will read: its operands (the destination too where the instruction reads it
// first), the workspace registers it reads (for an address, a count, R12 of the CRU
// instructions), the vectors of BLWP and XOP, the saved state that RTWP loads and the word
// that X runs. The instruction's own words (the opcode and its extension words) are fetches
// and not listed. Nothing is changed and no device is touched: register values and
// extension words are peeked.
#pragma once
#include <cstdint>

struct machine;

struct instruction_reads {
  static constexpr int MAX = 8;
  int count = 0;
  uint16_t address[MAX];  // the first byte read
  uint8_t size[MAX];      // 1 (a byte) or 2 (a word, at an even address)
};

// The reads of the instruction word opcode run with m's registers now; its extension words
// follow at ext_at (the address after the instruction word, or for an X target the pc after
// the X instruction).
void find_instruction_reads(machine& m, uint16_t opcode, uint16_t ext_at, instruction_reads& out);
