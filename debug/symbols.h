// Labels of the program being debugged, read from an assembler listing or a symbol file, for
// the trace, the disassembly and the stop conditions.
//
// Two forms are read, line by line, and may be mixed:
//   NAME EQU >ADDR        the widespread symbol-file form (also "NAME: EQU 0x6000", "NAME EQU 24576")
//   zasm --list output    "LINE  ADDR  WORDS  source": a label in column 1 of the source takes
//                         the address column
// Lines of neither form (comments, blank lines, unlabelled listing lines) are skipped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class symbol_table {
 public:
  // Reads the labels of a file; false with error set to "FILE:LINE: reason" (or "can't read
  // FILE") when it cannot. A name defined twice keeps its first address.
  bool load_file(const std::string& path, std::string& error);
  // The same for text already read; name is the file name used in the error.
  bool load_text(const std::string& text, const std::string& name, std::string& error);

  void add(const std::string& name, uint16_t address);
  void clear();
  bool empty() const { return by_name_.empty(); }
  size_t size() const { return by_name_.size(); }

  // The address of a label (names are case-sensitive, as in the assembler).
  bool find(const std::string& name, uint16_t& address) const;
  // The first label loaded for an address, or null.
  const char* label_at(uint16_t address) const;

  // Copies a disassembled line into out (size bytes, always terminated), with every memory
  // operand "@>hhhh" and every jump target ">hhhh" that has a label written as the label
  // ("bl   @PRINT", "jne  LOOP", "mov  @TAB(R1),R2"). Immediates, CRU bits and counts stay
  // numbers.
  void label_operands(const char* line, char* out, size_t size) const;

 private:
  std::map<std::string, uint16_t> by_name_;
  std::map<uint16_t, std::string> first_at_;
};

// Writes "NAME EQU >ADDR" lines, one per symbol, in address order (then by name).
std::string symbols_equ_text(const std::map<std::string, uint16_t>& symbols);

// Parses an address written >6000 or 0x6000 (hexadecimal, at most max) or, when symbols is
// given, one of its labels. False when the text is neither.
bool parse_debug_address(const std::string& text, const symbol_table* symbols, uint32_t max,
                         uint32_t& out);
