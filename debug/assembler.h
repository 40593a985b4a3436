// A small two-pass TMS9900 assembler in the TI Editor/Assembler style, for test programs, the
// bundled demo and the zasm tool.
//
//   * a comment line (star in column 1)
//   LABEL  MOV  @TAB(R3),*R4+   comment after the operand field
//   LOOP:  DEC  R1              ; or after a semicolon
//          JNE  LOOP
//
// A label starts in column 1 (a trailing colon is allowed; an indented first word ending in a
// colon is a label too). Mnemonics, directives and register names are case-insensitive;
// symbols are case-sensitive. The operand field ends at the first blank outside quotes, but a
// blank right after a comma is skipped ("MOV R1, R2" works).
//
// Operands: R0-R15 or any expression of value 0-15 where a register is expected; *R1, *R1+,
// @ADDR, @ADDR(R3). Numbers >1F, 0x1F, 31; 'A' (and 'AB' as a word); $ is the address of the
// current instruction; + - * / with the usual precedence, unary minus, parentheses.
//
// Directives: AORG, DATA, BYTE, TEXT 'text', BSS, EVEN, EQU, END; DEF, REF, IDT, TITL, PAGE,
// LIST, UNL are accepted and ignored. NOP (JMP $+2) and RT (B *R11) are the usual pseudo-ops.
// Instructions and DATA start on an even address.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct asm_error {
  int line;  // 1-based source line
  std::string message;
};

struct asm_output {
  std::vector<uint8_t> image = std::vector<uint8_t>(0x10000);    // the assembled bytes
  std::vector<uint8_t> written = std::vector<uint8_t>(0x10000);  // 1 where a byte was assembled
  uint32_t lowest = 0x10000;  // lowest address written (0x10000 while nothing was written)
  uint32_t highest = 0;       // highest address written, inclusive
  std::map<std::string, uint16_t> symbols;  // labels and EQUs
  int entry = -1;                           // the value after END, or -1
  std::vector<asm_error> errors;
  std::string listing;  // "ADDR  WORDS  source" for every source line

  bool empty() const { return lowest > highest; }
  // The image bytes from address from up to, not including, to (unwritten bytes are 0).
  std::string bytes(uint32_t from, uint32_t to) const;
  // The written range, lowest to highest inclusive.
  std::string bytes() const { return empty() ? std::string() : bytes(lowest, highest + 1); }
  // The big-endian word assembled at address (even or odd, as read_cpu_word would see it).
  uint16_t word(uint16_t address) const;
  // One "FILE:LINE: message" line per error.
  std::string error_text(const std::string& file_name) const;
};

// Assembles source into out (which is reset first). True when there were no errors; out
// still holds everything that could be assembled when there were.
bool assemble(const std::string& source, asm_output& out);
