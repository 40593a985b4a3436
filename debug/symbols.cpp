/*
 * Builds a table of names and 16-bit addresses from EQU lines or assembler listings and uses it
 * both ways: names to addresses for typed input, addresses to names for disassembled lines.
 * load_file hands its text to load_text, which tries a line as a listing line first, then as an
 * EQU, and passes what it finds to add. Two maps hold the result, one by name and one by address,
 * and the first definition wins in both. Loading adds to what is already there, so clear must come
 * first when old symbols have to go.
 */
#include "debug/symbols.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
bool symbol_start(char c) {
  // The cast matters: isalpha is undefined for a negative char, which a byte from 0x80 up can be.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.';
}
bool symbol_char(char c) {
  return symbol_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '@' ||
         c == '?' || c == '!';
}
bool valid_name(const std::string& s) {
  if (s.empty() || !symbol_start(s[0])) return false;
  for (char c : s)
    if (!symbol_char(c)) return false;
  return true;
}

// >hhhh, 0xhhhh or decimal, at most max.
bool parse_number(const std::string& text, uint32_t max, uint32_t& out, bool decimal_too) {
  std::string digits = text;
  int base = 10;
  if (!digits.empty() && digits[0] == '>') {
    digits.erase(0, 1);
    base = 16;
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.erase(0, 2);
    base = 16;
  } else if (!decimal_too) {
    return false;
  }
  // Eight digits fit 32 bits in either base, so strtoul can't overflow. A lone ">" ends here, and
  // a failure leaves out untouched.
  if (digits.empty() || digits.size() > 8) return false;
  // strtoul alone would take a sign, or stop quietly at the g of ">12g".
  for (char c : digits)
    if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(c))
                   : !std::isdigit(static_cast<unsigned char>(c)))
      return false;
  unsigned long v = std::strtoul(digits.c_str(), nullptr, base);
  if (v > max) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  std::string s;
  while (in >> s) {
    // "5 ;note" ends at the semicolon, but "5;note" stays one word and then fails as a number.
    if (s[0] == ';') break;
    w.push_back(s);
  }
  return w;
}

std::string without_colon(std::string s) {
  if (!s.empty() && s.back() == ':') s.pop_back();
  return s;
}

// "NAME EQU VALUE [comment]". 1: a symbol; 0: not this form; -1: this form, bad value.
int equ_line(const std::string& line, std::string& name, uint16_t& value) {
  std::vector<std::string> w = words_of(line);
  if (w.size() < 3) return 0;
  std::string op = w[1];
  for (char& c : op) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (op != "EQU") return 0;
  name = without_colon(w[0]);
  // Checked before the value, so a line without a usable name is passed over as other text instead
  // of stopping the load.
  if (!valid_name(name)) return 0;
  uint32_t v;
  if (!parse_number(w[2], 0xFFFF, v, true)) return -1;
  value = static_cast<uint16_t>(v);
  return 1;
}

// A zasm listing line: "%5d  ADDR  WORDS           source" with the source from column 29.
bool listing_line(const std::string& line, std::string& name, uint16_t& value, bool& equ_seen) {
  equ_seen = false;
  // Counted from 0, the line number fills columns 0-4 and the address 7-10. The length test makes
  // the fixed indexes below valid.
  if (line.size() < 30 || line.compare(5, 2, "  ") != 0) return false;
  for (int i = 0; i < 5; i++) {
    char c = line[i];
    if (!(c == ' ' || std::isdigit(static_cast<unsigned char>(c)))) return false;
  }
  if (!std::isdigit(static_cast<unsigned char>(line[4]))) return false;
  std::string source = line.substr(29);
  // A source line without a label has a blank here and gives no symbol.
  if (source.empty() || !symbol_start(source[0])) return false;
  size_t end = 0;
  while (end < source.size() && !std::isspace(static_cast<unsigned char>(source[end]))) end++;
  name = without_colon(source.substr(0, end));
  if (!valid_name(name)) return false;
  std::string address = line.substr(7, 4);
  uint32_t v;
  // The added ">" makes "6000" read as hexadecimal; a blank address column fails the digit test
  // and leads to the EQU attempt below.
  if (parse_number(">" + address, 0xFFFF, v, false)) {
    value = static_cast<uint16_t>(v);
    return true;
  }
  // An EQU of a listing that shows no value: a plain number after it still serves.
  int e = equ_line(source, name, value);
  equ_seen = e != 0;
  return e == 1;
}
}  // namespace

void symbol_table::add(const std::string& name, uint16_t address) {
  // A repeated name keeps its first address. With A and then B at >6000, find knows both, but
  // label_at answers A.
  if (!by_name_.emplace(name, address).second) return;
  first_at_.emplace(address, name);
}

void symbol_table::clear() {
  by_name_.clear();
  first_at_.clear();
}

bool symbol_table::load_text(const std::string& text, const std::string& file, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name;
    uint16_t value;
    bool equ_seen;
    if (listing_line(line, name, value, equ_seen)) {
      add(name, value);
      continue;
    }
    if (equ_seen) continue;  // a listing's EQU of an expression: no value to take
    int e = equ_line(line, name, value);
    if (e == 1) add(name, value);
    // The load stops at the first bad value, but symbols from earlier lines stay in the table.
    if (e < 0) {
      error = file + ":" + std::to_string(number) + ": bad value in '" + line +
              "' (write >6000, 0x6000 or a decimal number)";
      return false;
    }
  }
  return true;
}

bool symbol_table::load_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "can't read symbol file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  // An empty file sets failbit on text, yet str() still gives an empty string, so it loads as no
  // symbols.
  text << in.rdbuf();
  return load_text(text.str(), path, error);
}

bool symbol_table::find(const std::string& name, uint16_t& address) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return false;
  address = it->second;
  return true;
}

// The pointer leads into the table's own string, so it must not be kept across clear.
const char* symbol_table::label_at(uint16_t address) const {
  auto it = first_at_.find(address);
  return it == first_at_.end() ? nullptr : it->second.c_str();
}

// With PAD at >8300, "mov @>8300,r1" becomes "mov @PAD,r1", while the immediate in "li r1,>8300"
// stays a number. An address without a label is copied unchanged.
void symbol_table::label_operands(const char* line, char* out, size_t size) const {
  if (size == 0) return;
  std::string text;
  const bool jump = line[0] == 'j';  // every jump mnemonic starts with j, nothing else does
  for (const char* p = line; *p;) {
    // "@>hhhh" anywhere, or the one ">hhhh" operand of a jump.
    bool memory = p[0] == '@' && p[1] == '>';
    bool target = jump && p[0] == '>' && (p == line || p[-1] == ' ');
    const char* hex = memory ? p + 2 : p + 1;
    // The tests run left to right and fail at the terminating 0, so a short operand is not read
    // past its end.
    if ((memory || target) && std::isxdigit(static_cast<unsigned char>(hex[0])) &&
        std::isxdigit(static_cast<unsigned char>(hex[1])) &&
        std::isxdigit(static_cast<unsigned char>(hex[2])) &&
        std::isxdigit(static_cast<unsigned char>(hex[3]))) {
      uint16_t address = static_cast<uint16_t>(std::strtoul(std::string(hex, 4).c_str(), nullptr, 16));
      if (const char* label = label_at(address)) {
        if (memory) text += '@';
        text += label;
        p = hex + 4;
        continue;
      }
    }
    text += *p++;
  }
  std::snprintf(out, size, "%s", text.c_str());
}

std::string symbols_equ_text(const std::map<std::string, uint16_t>& symbols) {
  // Address comes first in the pair, so the sort is by address, then name. When the text is loaded
  // into an empty table, the first name in that order becomes the label of a shared address.
  std::vector<std::pair<uint16_t, std::string>> sorted;
  for (const auto& [name, address] : symbols) sorted.emplace_back(address, name);
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  char buf[16];
  for (const auto& [address, name] : sorted) {
    std::snprintf(buf, sizeof buf, ">%04X", address);
    text += name + " EQU " + buf + "\n";
  }
  return text;
}

bool parse_debug_address(const std::string& text, const symbol_table* symbols, uint32_t max,
                         uint32_t& out) {
  // Decimal is off here, so ">6000" and "0x6000" are numbers, but a bare "6000" is only looked up
  // as a name.
  if (parse_number(text, max, out, false)) return true;
  uint16_t a;
  if (symbols && symbols->find(text, a) && a <= max) {
    out = a;
    return true;
  }
  return false;
}
