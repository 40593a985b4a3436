// Machines are values: two of them in one process run independently of each other.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/config.h"
#include "core/machine.h"
#include "host/log.h"
#include "sound/sound.h"
#include "support/machine_fixture.h"
#include "video/render.h"

namespace {
constexpr long long TICK_STEPS = 20000;

// The demo ROM set, started as a headless run starts it. key: a key held from the start
// (0: none), so that the two machines take different paths.
std::unique_ptr<machine> demo_machine(int key) {
  auto made = std::make_unique<machine>();
  machine& d = *made;
  log_install_hooks(d.host);
  scoped_cwd in(ZELK4_DEMO_DIR);
  config_defaults(d);
  load_configuration(d);
  EXPECT_EQ(d.run.halt_message, nullptr);
  build_opcode_table();
  sound_init(d);
  video_start_headless(d);
  d.cpu.wp = read_cpu_word(d, 0x0000);
  d.cpu.pc = read_cpu_word(d, 0x0002);
  if (key) d.cru.key_down[key] = 1;
  return made;
}

// One frame: the steps up to a tick, then the tick.
void frame(machine& d) {
  EXPECT_EQ(execute_steps(d, TICK_STEPS), step_stop::done);
  machine_frame_tick(d);
}

void expect_same(const machine& a, const machine& b) {
  EXPECT_EQ(a.cpu.pc, b.cpu.pc);
  EXPECT_EQ(a.cpu.wp, b.cpu.wp);
  EXPECT_EQ(a.cpu.st, b.cpu.st);
  EXPECT_EQ(a.pacing.instr_total, b.pacing.instr_total);
  EXPECT_EQ(a.pacing.frames_drawn, b.pacing.frames_drawn);
  EXPECT_EQ(std::memcmp(a.mem.cpu_mem, b.mem.cpu_mem, sizeof a.mem.cpu_mem), 0) << "cpu_mem";
  EXPECT_EQ(std::memcmp(a.vdp.vdp_ram, b.vdp.vdp_ram, sizeof a.vdp.vdp_ram), 0) << "vdp_ram";
  EXPECT_EQ(std::memcmp(a.vdp.vdp_regs, b.vdp.vdp_regs, sizeof a.vdp.vdp_regs), 0) << "vdp_regs";
  EXPECT_EQ(a.sound.tone_latch, b.sound.tone_latch);
  EXPECT_EQ(a.grom.grom_addr, b.grom.grom_addr);
}
}  // namespace

TEST(TwoMachines, SteppingAlternatelyGivesWhatEachGivesAlone) {
  constexpr int FRAMES = 120;
  auto solo_a = demo_machine(0);
  for (int f = 0; f < FRAMES; f++) frame(*solo_a);
  auto solo_b = demo_machine('A');  // a key held: echoed on the screen
  for (int f = 0; f < FRAMES; f++) frame(*solo_b);
  // The two runs differ, so sharing anything would show.
  ASSERT_NE(std::memcmp(solo_a->vdp.vdp_ram, solo_b->vdp.vdp_ram, sizeof solo_a->vdp.vdp_ram), 0);

  auto a = demo_machine(0), b = demo_machine('A');
  for (int f = 0; f < FRAMES; f++) {
    // Interleaved finer than frames: a few steps of one, then of the other.
    for (long long s = 0; s < TICK_STEPS; s += 1000) {
      execute_steps(*a, 1000);
      execute_steps(*b, 1000);
    }
    machine_frame_tick(*a);
    machine_frame_tick(*b);
  }
  {
    SCOPED_TRACE("machine a");
    expect_same(*a, *solo_a);
  }
  {
    SCOPED_TRACE("machine b");
    expect_same(*b, *solo_b);
  }
}

TEST(TwoMachines, AHaltStopsOnlyItsOwnMachine) {
  auto a = std::make_unique<machine>(), b = std::make_unique<machine>();
  build_opcode_table();
  for (machine* d : {a.get(), b.get()}) {
    d->config.ipf = d->config.max_ipf = 1000000;
    d->cpu.wp = 0x8300;
    d->cpu.pc = 0xA000;
  }
  // a: IDLE; b: JMP $.
  a->mem.cpu_mem[0xA000] = 0x03, a->mem.cpu_mem[0xA001] = 0x40;
  b->mem.cpu_mem[0xA000] = 0x10, b->mem.cpu_mem[0xA001] = 0xFF;
  EXPECT_EQ(execute_steps(*a, 10), step_stop::instruction);
  EXPECT_STREQ(a->run.halt_message, "IDLE instruction encountered!");
  EXPECT_EQ(execute_steps(*b, 10), step_stop::done);
  EXPECT_EQ(b->run.halt_message, nullptr);
  EXPECT_EQ(b->pacing.instr_total, 10);
  // A halted machine runs no further steps.
  long long before = a->pacing.instr_total;
  EXPECT_EQ(execute_step(*a), step_stop::instruction);
  EXPECT_EQ(a->pacing.instr_total, before);
}
