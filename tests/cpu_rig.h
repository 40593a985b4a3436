// A small in-process rig for instruction tests: code at 0xA000, workspace at 0x8300.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "support/machine_fixture.h"

namespace rig {
constexpr uint16_t CODE = 0xA000;
constexpr uint16_t WS = 0x8300;

// Index in cpu_mem of the byte the CPU sees at address (scratchpad folded).
inline uint32_t index_of(uint16_t a) { return (a & 0xFC00) == 0x8000 ? (a & 0xF0FF) : a; }
inline void put_word(uint16_t a, uint16_t v) {
  m.mem.cpu_mem[index_of(a & 0xFFFE)] = static_cast<uint8_t>(v >> 8);
  m.mem.cpu_mem[index_of((a & 0xFFFE) + 1)] = static_cast<uint8_t>(v);
}
inline uint16_t get_word(uint16_t a) {
  return static_cast<uint16_t>(m.mem.cpu_mem[index_of(a & 0xFFFE)] << 8 |
                               m.mem.cpu_mem[index_of((a & 0xFFFE) + 1)]);
}
inline void put_words(uint16_t a, const std::vector<uint16_t>& words) {
  for (uint16_t w : words) {
    put_word(a, w);
    a = static_cast<uint16_t>(a + 2);
  }
}
inline uint16_t reg(machine& m, int n) { return get_word(static_cast<uint16_t>(m.cpu.wp + 2 * n)); }
inline void set_reg(machine& m, int n, uint16_t v) { put_word(static_cast<uint16_t>(m.cpu.wp + 2 * n), v); }

// A fresh machine with the words at CODE and the workspace at WS.
inline void start(const std::vector<uint16_t>& words, uint16_t at = CODE, uint16_t ws = WS) {
  fresh_machine();
  put_words(at, words);
  m.cpu.pc = at;
  m.cpu.wp = ws;
}
inline void steps(int n) {
  for (int i = 0; i < n; i++) execute_step(m);
}

// Instruction words from their fields.
inline uint16_t two(uint16_t base, int sm, int s, int dm, int d) {
  return static_cast<uint16_t>(base | dm << 10 | d << 6 | sm << 4 | s);
}
inline uint16_t one(uint16_t base, int sm, int s) { return static_cast<uint16_t>(base | sm << 4 | s); }
inline uint16_t regop(uint16_t base, int sm, int s, int d) {  // COC CZC XOR MPY DIV XOP LDCR STCR
  return static_cast<uint16_t>(base | d << 6 | sm << 4 | s);
}
inline uint16_t shift(uint16_t base, int count, int r) {
  return static_cast<uint16_t>(base | count << 4 | r);
}
inline uint16_t jump(uint16_t base, int displacement) {
  return static_cast<uint16_t>(base | (displacement & 0xFF));
}
}  // namespace rig

#include <string>

#include "support/program.h"

namespace rig {
// A fresh machine with the program assembled and loaded, pc at its START label (or END
// value), the workspace at WS.
inline asm_output load(const std::string& source) {
  fresh_machine();
  asm_output out = assemble_or_fail(source);
  load_program(out);
  auto start = out.symbols.find("START");
  m.cpu.pc = start != out.symbols.end() ? start->second
                                  : static_cast<uint16_t>(out.entry >= 0 ? out.entry : CODE);
  m.cpu.wp = WS;
  return out;
}
inline uint16_t label(const asm_output& out, const std::string& name) {
  auto it = out.symbols.find(name);
  EXPECT_NE(it, out.symbols.end()) << name;
  return it == out.symbols.end() ? 0 : it->second;
}
}  // namespace rig
