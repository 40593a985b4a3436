/*
 * Takes assembler source to a runnable program in one of two ways: load_program puts the assembled
 * bytes into the machine m, and write_rom_set writes them as image files with a tidata list for a
 * child run. Both start from the output of assemble_or_fail, which returns even after errors.
 */
#include "support/program.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/machine.h"

asm_output assemble_or_fail(const std::string& source) {
  asm_output out;
  if (!assemble(source, out)) ADD_FAILURE() << "the test program does not assemble:\n" << out.error_text("program");
  return out;
}

void load_program(const asm_output& out) {
  for (uint32_t a = 0; a < 0x10000; a++) {
    if (!out.written[a]) continue;
    // Address bits 8 and 9 are dropped, so 0x8045 and 0x8145 both become 0x8345.
    uint32_t index = (a >= 0x8000 && a <= 0x83FF) ? scratchpad_index(static_cast<uint16_t>(0x8300 | (a & 0xFF))) : a;
    m.mem.cpu_mem[index] = out.image[a];
  }
}

std::string image_line(char letter, uint16_t address, uint16_t length, const std::string& name) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c %04X %04X ", letter, address, length);
  return buf + name;
}

std::string write_rom_set(const temp_dir& dir, const asm_output& out, uint32_t from, uint32_t to,
                          const std::string& extra_tidata_lines) {
  std::string tidata;
  if (to > 0x10000) to = 0x10000;
  for (uint32_t a = from; a < to; a += 0x8000) {
    // From 0x6000 to 0x10000 this gives a piece of 0x8000 bytes at 0x6000 and one of 0x2000 at
    // 0xE000.
    uint32_t end = a + 0x8000 < to ? a + 0x8000 : to;
    char name[32];
    std::snprintf(name, sizeof name, "program-%04X.bin", a);
    dir.write(name, out.bytes(a, end));
    tidata += image_line('C', static_cast<uint16_t>(a), static_cast<uint16_t>(end - a), name) + "\n";
  }
  tidata += extra_tidata_lines;
  if (!tidata.empty() && tidata.back() != '\n') tidata += '\n';
  dir.write("tidata", tidata);
  return dir.path().string();
}
