// mkdemo: builds the bundled demo ROM set from its assembler sources.
//
//   mkdemo SOURCE_DIR OUTPUT_DIR
//
// Assembles SOURCE_DIR/boot.asm (the boot ROM for >0000-1FFF, with the built-in font copied
// in at its CHARS label) and SOURCE_DIR/cart.asm (the demo cartridge at >6000), each with
// SOURCE_DIR/vdp.asm (their shared VDP routines) appended, and writes
// boot.bin, demo.bin and a "tidata" that lists them into OUTPUT_DIR.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "debug/assembler.h"
#include "debug/font.h"

namespace {
constexpr uint16_t BOOT_RETURN = 0x0AB8;  // the fixed user-interrupt return path

bool read_text(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Assembles the program at path with the shared VDP routines appended. Error lines name the
// program's own file; lines past its end belong to the shared file.
bool assemble_file(const std::string& path, const std::string& shared_path, asm_output& out) {
  std::string source, shared;
  for (const auto& [file, text] : {std::pair{&path, &source}, std::pair{&shared_path, &shared}})
    if (!read_text(*file, *text)) {
      std::fprintf(stderr, "mkdemo: can't read %s\n", file->c_str());
      return false;
    }
  if (!source.empty() && source.back() != '\n') source += '\n';
  if (!assemble(source + shared, out)) {
    std::fputs(out.error_text(path + " (+ " + shared_path + ")").c_str(), stderr);
    return false;
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdemo SOURCE_DIR OUTPUT_DIR\n");
    return 2;
  }
  std::string src = argv[1], dst = argv[2];

  asm_output boot;
  if (!assemble_file(src + "/boot.asm", src + "/vdp.asm", boot)) return 1;
  auto font = boot.symbols.find("CHARS");
  if (font == boot.symbols.end()) {
    std::fprintf(stderr, "mkdemo: boot.asm has no CHARS label\n");
    return 1;
  }
  // Characters >20->7F of the built-in font.
  uint32_t at = font->second;
  if (at + 96 * 8 > BOOT_RETURN) {
    std::fprintf(stderr, "mkdemo: the boot ROM's font runs into >%04X\n", BOOT_RETURN);
    return 1;
  }
  for (int c = 32; c < 128; c++)
    for (int r = 0; r < 8; r++) boot.image[at++] = debug_font_bits[c][r];

  asm_output cart;
  if (!assemble_file(src + "/cart.asm", src + "/vdp.asm", cart)) return 1;
  if (cart.lowest != 0x6000 || cart.highest > 0x7FFF) {
    std::fprintf(stderr, "mkdemo: the cartridge must lie in >6000-7FFF\n");
    return 1;
  }
  std::string cart_bytes = cart.bytes(0x6000, cart.highest + 1);

  char tidata[512];
  std::snprintf(tidata, sizeof tidata,
                "; Zelk4 demo: our own boot ROM and demo cartridge, built from demo/*.asm\n"
                "C 0000 2000 boot.bin\n"
                "C 6000 %04X demo.bin\n",
                static_cast<unsigned>(cart_bytes.size()));
  if (!write_bytes(dst + "/boot.bin", boot.bytes(0x0000, 0x2000)) ||
      !write_bytes(dst + "/demo.bin", cart_bytes) || !write_bytes(dst + "/tidata", tidata)) {
    std::fprintf(stderr, "mkdemo: can't write into %s\n", dst.c_str());
    return 1;
  }
  return 0;
}
