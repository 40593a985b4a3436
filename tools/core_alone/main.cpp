// zelk4_core_alone: the emulation core linked on its own, without host/ and without SDL.
// Two machines with the default hooks run a short program side by side; the program exits
// with status 0 when each ended as the other, running alone, would have.
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/machine.h"

namespace {
// LI R0,>1234 / LOOP INC R1 / MOV R1,@>A100 / JMP LOOP, at >A000 with the workspace at >8300.
void load(machine& m, uint16_t start_value) {
  const uint16_t words[] = {0x0200, start_value, 0x0581, 0xC801, 0xA100, 0x10FC};
  for (unsigned i = 0; i < sizeof words / 2; i++) write_cpu_word(m, 0xA000 + 2 * i, words[i]);
  m.config.ipf = m.config.max_ipf = 9999999;
  m.cpu.wp = 0x8300;
  m.cpu.pc = 0xA000;
}

bool same(const machine& a, const machine& b) {
  return a.cpu.pc == b.cpu.pc && a.cpu.wp == b.cpu.wp && a.cpu.st == b.cpu.st &&
         std::memcmp(a.mem.cpu_mem, b.mem.cpu_mem, sizeof a.mem.cpu_mem) == 0;
}
}  // namespace

int main() {
  build_opcode_table();
  auto a = std::make_unique<machine>(), b = std::make_unique<machine>();
  auto solo_a = std::make_unique<machine>(), solo_b = std::make_unique<machine>();
  load(*a, 1), load(*solo_a, 1), load(*b, 7), load(*solo_b, 7);
  execute_steps(*solo_a, 10000);
  execute_steps(*solo_b, 10000);
  for (int i = 0; i < 100; i++) {
    execute_steps(*a, 100);
    execute_steps(*b, 100);
  }
  if (!same(*a, *solo_a) || !same(*b, *solo_b) || same(*a, *b)) {
    std::fputs("zelk4_core_alone: the two machines did not run independently\n", stderr);
    return 1;
  }
  std::puts("zelk4_core_alone: two machines ran independently");
  return 0;
}
