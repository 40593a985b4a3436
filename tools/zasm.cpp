// zasm: assembles a TMS9900 source file into a raw memory image.
//
//   zasm SOURCE -o IMAGE [--from ADDR --to ADDR] [--list FILE] [--symbols FILE]
//
// The image holds the bytes from --from up to, not including, --to (unassembled bytes are 0);
// without them, the lowest to the highest address assembled. Addresses are >6000, 0x6000 or
// decimal. --symbols writes every label and EQU as a "NAME EQU >ADDR" line, in address
// order, for zelk4 --symbols. Errors go to standard error as "FILE:LINE: message" and the
// exit status is 1; a bad command line exits with 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "debug/assembler.h"
#include "debug/symbols.h"

namespace {
const char USAGE[] =
    "usage: zasm SOURCE -o IMAGE [--from ADDR --to ADDR] [--list FILE] [--symbols FILE]\n";

bool parse_address(const std::string& text, long max, long& out) {
  std::string digits = text;
  int base = 10;
  if (!digits.empty() && digits[0] == '>') {
    digits.erase(0, 1);
    base = 16;
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.erase(0, 2);
    base = 16;
  }
  if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
  errno = 0;
  char* end;
  long v = std::strtol(digits.c_str(), &end, base);
  if (*end || errno == ERANGE || v < 0 || v > max) return false;
  out = v;
  return true;
}

int usage(const std::string& why) {
  std::cerr << "zasm: " << why << "\n" << USAGE;
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string source_name, image_name, list_name, symbols_name;
  long from = -1, to = -1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (a == "-o" || a == "--from" || a == "--to" || a == "--list" || a == "--symbols") {
      if (i + 1 >= argc) return usage("option " + a + " needs a value");
      std::string v = argv[++i];
      if (a == "-o") image_name = v;
      if (a == "--list") list_name = v;
      if (a == "--symbols") symbols_name = v;
      if ((a == "--from" && !parse_address(v, 0xFFFF, from)) ||
          (a == "--to" && !parse_address(v, 0x10000, to)))
        return usage("option " + a + " takes an address, not '" + v + "'");
      continue;
    }
    if (a.size() > 1 && a[0] == '-') return usage("unknown option " + a);
    if (!source_name.empty()) return usage("more than one source file given: " + a);
    source_name = a;
  }
  if (source_name.empty()) return usage("no source file given");
  if (image_name.empty()) return usage("no image file given (-o IMAGE)");
  if ((from < 0) != (to < 0)) return usage("--from and --to go together");
  if (from >= 0 && to <= from) return usage("--to must be above --from");

  std::ifstream in(source_name, std::ios::binary);
  if (!in) {
    std::cerr << "zasm: can't read " << source_name << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();

  asm_output out;
  bool ok = assemble(text.str(), out);
  if (!list_name.empty()) {
    std::ofstream list(list_name, std::ios::binary);
    list << out.listing;
    if (!list) {
      std::cerr << "zasm: can't write " << list_name << "\n";
      return 1;
    }
  }
  if (ok && !symbols_name.empty()) {
    std::ofstream symbols(symbols_name, std::ios::binary);
    symbols << symbols_equ_text(out.symbols);
    symbols.close();
    if (!symbols) {
      std::cerr << "zasm: can't write " << symbols_name << "\n";
      return 1;
    }
  }
  if (!ok) {
    std::cerr << out.error_text(source_name);
    return 1;
  }
  if (from < 0) {
    if (out.empty()) {
      std::cerr << source_name << ": nothing assembled\n";
      return 1;
    }
    from = out.lowest;
    to = out.highest + 1;
  }
  if (!out.empty() && (out.lowest < static_cast<uint32_t>(from) || out.highest >= static_cast<uint32_t>(to)))
    std::cerr << "zasm: warning: " << source_name << " assembles bytes outside the image range\n";
  std::string bytes = out.bytes(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
  std::ofstream image(image_name, std::ios::binary);
  image.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  image.close();
  if (!image) {
    std::cerr << "zasm: can't write " << image_name << "\n";
    return 1;
  }
  return 0;
}
