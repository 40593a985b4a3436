// The debugger's keys as the execution step reads them: Home and End switch the overlay,
// F1 pauses and resumes, F2 lets one instruction through while paused.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "support/machine_fixture.h"
#include "host/debug_keys.h"

namespace {
int executed;
std::string title;
void count_instruction(machine&) { executed++; }
void record_title(machine&, bool paused) { title = pause_title(paused); }

class DebugKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    for (auto& h : opcode_table) h = count_instruction;
    m.host.pause_changed = record_title;
    executed = 0;
    title.clear();
    m.cpu.pc = 0x6000;
    m.config.max_ipf = m.config.ipf = 1000;
  }
};

TEST_F(DebugKeys, HomeAndEndSwitchTheOverlayOnAChangeOnly) {
  struct {
    int debug_before;
    bool home, end;
    int debug_after, redraw;
  } cases[] = {
      {0, true, false, 1, 1},
      {1, true, false, 1, 0},   // already on: nothing changes
      {1, false, true, 0, 1},
      {0, false, true, 0, 0},   // already off
      {0, true, true, 0, 1},    // Home switches on, then End off, in the same step
      {0, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    m.config.debug_mode = c.debug_before;
    m.pacing.redraw_needed = 0;
    host_key(m, VK_HOME, c.home);
    host_key(m, VK_END, c.end);
    execute_step(m);
    EXPECT_EQ(m.config.debug_mode, c.debug_after) << c.home << c.end << c.debug_before;
    EXPECT_EQ(m.pacing.redraw_needed, c.redraw) << c.home << c.end << c.debug_before;
    EXPECT_EQ(m.requests.show_overlay, c.home);  // the keys stay marked as down
    EXPECT_EQ(m.requests.hide_overlay, c.end);
    EXPECT_EQ(executed, 1);
  }
}

TEST_F(DebugKeys, F1PausesAndResumesWithTitles) {
  host_key(m, VK_F1, 1);
  execute_step(m);
  EXPECT_EQ(m.config.ipf, 0);
  EXPECT_EQ(title, "Zelk4 - Paused. F1 to Continue, F2 to Step");
  EXPECT_EQ(m.requests.pause, 0);
  EXPECT_EQ(executed, 0);
  execute_step(m);
  EXPECT_EQ(executed, 0);

  host_key(m, VK_F1, 1);
  execute_step(m);
  EXPECT_EQ(m.config.ipf, 1000);
  EXPECT_EQ(title, "Zelk4");
  EXPECT_EQ(m.requests.pause, 0);
  EXPECT_EQ(executed, 1);
}

TEST_F(DebugKeys, F2RunsExactlyOneInstructionWhilePaused) {
  m.config.ipf = 0;
  execute_step(m);
  EXPECT_EQ(executed, 0);
  host_key(m, VK_F2, 1);
  execute_step(m);
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(m.requests.step, 0);
  EXPECT_LT(m.pacing.frame_instr, 0);  // the overlay still shows the trace for this step
  EXPECT_EQ(m.cpu.pc, 0x6002);
  for (int i = 0; i < 3; i++) execute_step(m);
  EXPECT_EQ(executed, 1);
  EXPECT_GE(m.pacing.frame_instr, 0);  // and no longer does
}
}  // namespace
