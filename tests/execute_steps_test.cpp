// execute_steps(n) runs the same machine as n calls of execute_step: through VDP writes, X,
// the frame interrupt, the stop address, the pause and step keys and the debug keys.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "cpu_rig.h"
#include "host/debug_keys.h"
#include "host/frame_timer.h"
#include "video/vdp.h"

namespace {

const char* const PROGRAM = R"(
       AORG >A000
START  LWPI >8300
       LI   R5,>0583          INC R3, run by X
       LI   R1,>4000
       MOVB @LOW,@>8C02       VDP write address >0000
       MOVB R1,@>8C02
       LIMI 2
LOOP   INC  R2
       MOVB @>8305,@>8C00     the low byte of R2
       X    R5
       MOV  R2,R4
       ANDI R4,>00FF
       JNE  LOOP
       B    @>0000            the stop address pauses the run
LOW    BYTE 0
)";

// One run: the events happen before the step they name, in that order.
struct event {
  long long step;
  enum { TICK, KEY_DOWN, KEY_UP } what;
  int key;
};

struct outcome {
  std::vector<uint8_t> memory, video;
  uint16_t pc, wp, st;
  long long frame_instr, instr_total;
  int ipf, frames_drawn, debug_mode;
};

outcome run(const std::vector<event>& events, long long total, bool in_one_call) {
  rig::load(PROGRAM);
  m.vdp.vdp_regs[1] = 0x60;  // display and interrupt enabled
  m.mem.cpu_mem[0] = 0x10;   // JMP $ at the stop address
  m.mem.cpu_mem[1] = 0xFF;
  long long step = 0;
  size_t next = 0;
  while (step < total) {
    while (next < events.size() && events[next].step == step) {
      const event& e = events[next++];
      if (e.what == event::TICK) timer_tick(m);
      if (e.what == event::KEY_DOWN) host_key(m, e.key, 1);
      if (e.what == event::KEY_UP) host_key(m, e.key, 0);
    }
    long long until = next < events.size() ? events[next].step : total;
    if (in_one_call) {
      execute_steps(m, until - step);
    } else {
      for (long long i = step; i < until; i++) execute_step(m);
    }
    step = until;
  }
  outcome o{std::vector<uint8_t>(m.mem.cpu_mem, m.mem.cpu_mem + CPU_MEM_SIZE),
            std::vector<uint8_t>(m.vdp.vdp_ram, m.vdp.vdp_ram + VDP_RAM_SIZE),
            m.cpu.pc, m.cpu.wp, m.cpu.st, m.pacing.frame_instr, m.pacing.instr_total, m.config.ipf, m.pacing.frames_drawn, m.config.debug_mode};
  return o;
}

TEST(ExecuteSteps, SameMachineAsSingleSteps) {
  constexpr int F1 = 0x70, F2 = 0x71, HOME = 0x24, END = 0x23;
  std::vector<event> events;
  for (long long t = 500; t < 9000; t += 700) events.push_back({t, event::TICK, 0});
  // Sorted by step: a key held for some steps, pressed while paused, released again.
  std::vector<event> keys = {{1200, event::KEY_DOWN, HOME}, {1210, event::KEY_UP, HOME},
                             {1500, event::KEY_DOWN, END},  {1501, event::KEY_UP, END},
                             {2600, event::KEY_DOWN, F1},   {2650, event::KEY_DOWN, F1},
                             {4600, event::KEY_DOWN, F2},   {4601, event::KEY_DOWN, F2},
                             {8000, event::KEY_DOWN, F1}};
  events.insert(events.end(), keys.begin(), keys.end());
  std::stable_sort(events.begin(), events.end(),
                   [](const event& a, const event& b) { return a.step < b.step; });
  outcome one = run(events, 9500, false);
  outcome all = run(events, 9500, true);
  EXPECT_EQ(one.pc, all.pc);
  EXPECT_EQ(one.wp, all.wp);
  EXPECT_EQ(one.st, all.st);
  EXPECT_EQ(one.frame_instr, all.frame_instr);
  EXPECT_EQ(one.instr_total, all.instr_total);
  EXPECT_EQ(one.ipf, all.ipf);
  EXPECT_EQ(one.frames_drawn, all.frames_drawn);
  EXPECT_EQ(one.debug_mode, all.debug_mode);
  EXPECT_TRUE(one.memory == all.memory);
  EXPECT_TRUE(one.video == all.video);
  // The run went where the test means it to: it reached the stop address and wrote VDP memory.
  EXPECT_EQ(one.pc, 0x0000);
  EXPECT_NE(one.video[1], 0);
  EXPECT_GT(one.frames_drawn, 5);
}

TEST(ExecuteSteps, ZeroStepsDoNothing) {
  rig::load(PROGRAM);
  uint16_t at = m.cpu.pc;
  execute_steps(m, 0);
  EXPECT_EQ(m.cpu.pc, at);
  EXPECT_EQ(m.pacing.instr_total, 0);
}

}  // namespace

namespace {

// The run of steps fetches from the bank that answers, as each single step does, with and
// without a second bank loaded.
TEST(ExecuteSteps, CartridgeFetchesFollowTheSelectedBank) {
  for (int loaded = 0; loaded < 2; loaded++) {
    SCOPED_TRACE(loaded ? "second bank loaded" : "no second bank");
    fresh_machine();
    m.cpu.wp = 0x8300;
    m.cpu.pc = 0x6000;
    // First bank: CLR @>6002 (selects the second bank), LI R1,>1111, JMP $.
    const uint16_t first[] = {0x04E0, 0x6002, 0x0201, 0x1111, 0x10FF};
    const uint16_t second[] = {0x04E0, 0x6002, 0x0201, 0x2222, 0x10FF};
    for (int i = 0; i < 5; i++) {
      m.mem.cpu_mem[0x6000 + 2 * i] = static_cast<uint8_t>(first[i] >> 8);
      m.mem.cpu_mem[0x6001 + 2 * i] = static_cast<uint8_t>(first[i]);
      m.mem.cart_bank2[2 * i] = static_cast<uint8_t>(second[i] >> 8);
      m.mem.cart_bank2[2 * i + 1] = static_cast<uint8_t>(second[i]);
    }
    for (unsigned a = 0x6000; a < 0x8000; a++) m.mem.rom_protect[a] = 1;
    m.mem.bank2_loaded = loaded;
    execute_steps(m, 3);
    EXPECT_EQ(rig::reg(m, 1), loaded ? 0x2222 : 0x1111);
    EXPECT_EQ(m.mem.bank2_selected, loaded);
    EXPECT_EQ(m.cpu.pc, 0x6008);
  }
}

}  // namespace
