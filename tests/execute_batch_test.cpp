// The batch loop behind execute_steps runs the same machine as single steps: random programs
// over every instruction and addressing mode, with workspaces anywhere, protected pages, a
// switched cartridge bank, device ports, ticks, the interrupt and a small budget, end in the
// same state both ways (memory, video memory, registers, counters, and the halt if any).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "cpu_rig.h"
#include "host/frame_timer.h"
#include "video/vdp.h"

namespace {

struct machine_state {
  std::vector<uint8_t> memory, bank2, video, regs, cru;
  uint16_t pc, wp, st, opcode, grom_addr, vdp_addr;
  long long instr_total, frame_instr;
  int ipf, frames_drawn, tick_count, bank2_selected, int_pending;
  std::string halt;

  bool operator==(const machine_state&) const = default;
};

machine_state capture() {
  return {std::vector<uint8_t>(m.mem.cpu_mem, m.mem.cpu_mem + CPU_MEM_SIZE),
          std::vector<uint8_t>(m.mem.cart_bank2, m.mem.cart_bank2 + CART_BANK_SIZE),
          std::vector<uint8_t>(m.vdp.vdp_ram, m.vdp.vdp_ram + VDP_RAM_SIZE),
          std::vector<uint8_t>(m.vdp.vdp_regs, m.vdp.vdp_regs + 64),
          std::vector<uint8_t>(m.cru.cru_bits, m.cru.cru_bits + CRU_BITS),
          m.cpu.pc, m.cpu.wp, m.cpu.st, m.cpu.opcode, m.grom.grom_addr, m.vdp.vdp_addr,
          m.pacing.instr_total, m.pacing.frame_instr, m.config.ipf, m.pacing.frames_drawn,
          m.pacing.tick_count, m.mem.bank2_selected, m.pacing.int_pending.load(),
          m.run.halt_message ? m.run.halt_message : ""};
}

// What differs, for the failure message.
std::string difference(const machine_state& a, const machine_state& b) {
  std::string d;
  auto first_byte = [](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    for (size_t i = 0; i < x.size(); i++)
      if (x[i] != y[i]) return std::to_string(i);
    return std::string("-");
  };
  if (a.memory != b.memory) d += " memory@" + first_byte(a.memory, b.memory);
  if (a.bank2 != b.bank2) d += " bank2";
  if (a.video != b.video) d += " video@" + first_byte(a.video, b.video);
  if (a.regs != b.regs) d += " vdp_regs";
  if (a.cru != b.cru) d += " cru";
  if (a.pc != b.pc) d += " pc " + std::to_string(a.pc) + "/" + std::to_string(b.pc);
  if (a.wp != b.wp) d += " wp";
  if (a.st != b.st) d += " st " + std::to_string(a.st) + "/" + std::to_string(b.st);
  if (a.opcode != b.opcode) d += " opcode";
  if (a.instr_total != b.instr_total || a.frame_instr != b.frame_instr) d += " counters";
  if (a.halt != b.halt) d += " halt '" + a.halt + "'/'" + b.halt + "'";
  return d;
}

// A machine made from the seed: random legal instruction words everywhere (the words that end
// the run become jumps to the next word, most of the time), a workspace in the scratchpad, in
// RAM or at an awkward place, cartridge ROM with a second bank, a few protected pages.
void random_machine(uint32_t seed) {
  fresh_machine();
  std::mt19937 rng(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (uint32_t a = 0; a < CPU_MEM_SIZE; a += 2) {
    uint16_t w = static_cast<uint16_t>(rng());
    const char* name = opcode_mnemonic(w);
    std::string mn = name ? name : "ill";
    bool ends_run = mn == "ill" || mn == "idle" || mn == "rset" || mn == "ckon" ||
                    mn == "ckof" || mn == "lrex" || mn == "x" || mn == "xop";
    if (ends_run && below(100) != 0) w = 0x1000;  // JMP to the next word
    m.mem.cpu_mem[a] = static_cast<uint8_t>(w >> 8);
    m.mem.cpu_mem[a + 1] = static_cast<uint8_t>(w);
  }
  for (uint32_t a = 0; a < CART_BANK_SIZE; a++) m.mem.cart_bank2[a] = m.mem.cpu_mem[0xA000 + a];
  if (below(2)) {
    for (uint32_t a = 0x6000; a < 0x8000; a++) m.mem.rom_protect[a] = 1;
    m.mem.bank2_loaded = below(3) != 0;
  }
  for (int i = below(4); i > 0; i--) {
    uint32_t page = below(256);
    for (uint32_t a = page << 8; a < (page << 8) + 256; a++) m.mem.rom_protect[a] = 1;
  }
  if (below(3) == 0) m.mem.rom_protect[below(0x10000)] = 1;
  // A GROM write ends the run: most machines keep random code away from it.
  if (below(8) != 0)
    for (uint32_t a = 0x9C00; a < 0xA000; a++) m.mem.rom_protect[a] = 1;
  static const uint16_t workspaces[] = {0x8300, 0x83E0, 0x8000, 0xA000, 0xFFE0,
                                        0x20F0, 0x83F0, 0x6000, 0x8301, 0xFFF0};
  m.cpu.wp = below(3) ? workspaces[below(2)] : workspaces[below(10)];
  m.cpu.pc = static_cast<uint16_t>(0xA000 + 2 * below(0x3000));
  m.cpu.st = static_cast<uint16_t>(rng());
  m.vdp.vdp_regs[1] = below(2) ? 0x60 : 0x40;
  m.config.frameskip = static_cast<int>(below(3));
  if (below(3) == 0) m.config.ipf = m.config.max_ipf = static_cast<int>(50 + below(3000));
}

// Runs steps from the seed's machine, with a timer tick every tick_steps steps, either one
// execute_step at a time or in calls of execute_steps of random lengths between the ticks.
machine_state run(uint32_t seed, long long steps, bool batched) {
  random_machine(seed);
  std::mt19937 lengths(seed * 7 + 1);
  const long long tick_steps = 300 + seed % 700;
  long long done = 0;
  while (done < steps && !m.run.halt_message) {
    long long until = std::min(steps, (done / tick_steps + 1) * tick_steps);
    while (done < until && !m.run.halt_message) {
      long long n = batched ? std::min<long long>(until - done, 1 + lengths() % 2000) : 1;
      if (batched)
        execute_steps(m, n);
      else
        execute_step(m);
      done += n;
    }
    if (done % tick_steps == 0 && !m.run.halt_message) timer_tick(m);
  }
  return capture();
}

TEST(ExecuteBatch, RandomProgramsEndAsWithSingleSteps) {
  long long steps_run = 0;
  for (uint32_t seed = 1; seed <= 60; seed++) {
    machine_state single = run(seed, 20000, false);
    machine_state batched = run(seed, 20000, true);
    EXPECT_TRUE(single == batched) << "seed " << seed << ":" << difference(single, batched);
    steps_run += single.instr_total;
  }
  // Random code ends the run now and then (an illegal word written by the program, a GROM
  // write): most steps must still have run.
  EXPECT_GT(steps_run, 60 * 20000 / 2);
}

// Loops of the common instructions, long enough for the batch to run whole ticks, with a
// workspace that moves (BLWP, RTWP, LWPI) and writes to the VDP and to the cartridge bank.
TEST(ExecuteBatch, ProgramWithContextSwitchesAndDevicesEndsAsWithSingleSteps) {
  const char* const program = R"(
       AORG >A000
START  LWPI >8300
       LI   R1,>E000
       LI   R2,>0100
       LI   R9,>4000
       MOVB R9,@>8C02
       SWPB R9
       MOVB R9,@>8C02
LOOP   MOV  *R1+,R3
       A    R3,R4
       MOVB R4,@>8C00
       BLWP @VEC
       MOV  R4,@>6002
       MOV  R4,@>6000
       DEC  R2
       JNE  LOOP
       LWPI >8300
       JMP  START
VEC    DATA >A800,SUB
SUB    INC  R0
       MOV  @>8308,R5
       SLA  R5,1
       STST R6
       RTWP
)";
  auto one_run = [&](bool batched) {
    rig::load(program);
    for (uint32_t a = 0x6000; a < 0x8000; a++) m.mem.rom_protect[a] = 1;
    m.mem.bank2_loaded = 1;
    for (uint32_t a = 0; a < CART_BANK_SIZE; a++) m.mem.cart_bank2[a] = static_cast<uint8_t>(a);
    for (long long t = 0; t < 40; t++) {
      if (batched)
        execute_steps(m, 5000);
      else
        for (int i = 0; i < 5000; i++) execute_step(m);
      timer_tick(m);
    }
    return capture();
  };
  machine_state single = one_run(false);
  machine_state batched = one_run(true);
  EXPECT_TRUE(single == batched) << difference(single, batched);
  EXPECT_EQ(batched.instr_total, 200000);
}

}  // namespace
