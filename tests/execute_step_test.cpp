// The execution step: the budget, frame pacing and frameskip, the frame interrupt's
// condition, pause and single step (also of an X), the stop address, the native traps and
// their pc handling, the inactive-window test.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/host_hooks.h"
#include "debug/trace.h"
#include "cpu_rig.h"
#include "host/debug_keys.h"
#include "host/frame_timer.h"
#include "video/vdp.h"

using namespace rig;

namespace {
std::vector<std::string> titles;
void record_title(machine&, bool paused) { titles.push_back(pause_title(paused)); }
bool in_front = true;
bool window_in_front(machine&) { return in_front; }

class ExecuteStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // A long run of INC R1: R1 counts the instructions executed.
    std::string src = "       AORG >A000\nSTART\n";
    for (int i = 0; i < 200; i++) src += "       INC  R1\n";
    load(src);
    titles.clear();
    m.host.pause_changed = record_title;
  }
};

TEST_F(ExecuteStep, BudgetLetsIpfMinusOneInstructionsRunPerFrame) {
  m.config.ipf = m.config.max_ipf = 5;
  steps(5);
  EXPECT_EQ(reg(m, 1), 4);
  EXPECT_EQ(m.pacing.instr_total, 5);
  EXPECT_EQ(m.pacing.frame_instr, 5);
  steps(10);  // waiting for the frame: only the counters move
  EXPECT_EQ(reg(m, 1), 4);
  EXPECT_EQ(m.pacing.instr_total, 15);
  EXPECT_EQ(m.pacing.frame_instr, 15);
  EXPECT_EQ(m.cpu.pc, CODE + 8);
  // The next drawn frame resets the count: four more.
  timer_tick(m);
  steps(5);
  EXPECT_EQ(reg(m, 1), 8);
  EXPECT_EQ(m.pacing.frames_drawn, 1);
}

// A run at full speed makes two billion steps in a quarter of a minute; the counts go on.
TEST_F(ExecuteStep, CountersGoPastTwoBillionSteps) {
  m.pacing.instr_total = INT_MAX;
  steps(2);
  EXPECT_EQ(m.pacing.instr_total, 2147483649LL);
  EXPECT_EQ(reg(m, 1), 2);
  // Without drawn frames (no ticks arrive) a used-up budget stays used up, however long.
  m.config.ipf = m.config.max_ipf = 5;
  m.pacing.frame_instr = INT_MAX - 1;
  steps(3);
  EXPECT_EQ(m.pacing.frame_instr, 2147483649LL);
  EXPECT_EQ(reg(m, 1), 2);
}

TEST_F(ExecuteStep, FrameskipDrawsOneFrameEveryFewTicks) {
  const struct {
    int frameskip;
    int ticks_per_frame;
  } cases[] = {{0, 1}, {2, 3}, {-4, 1}};
  for (auto c : cases) {
    SetUp();
    m.config.frameskip = c.frameskip;
    int drawn_at = -1;
    for (int tick = 1; tick <= 3 * c.ticks_per_frame; tick++) {
      timer_tick(m);
      int before = m.pacing.frames_drawn;
      steps(1);
      if (m.pacing.frames_drawn != before && drawn_at < 0) drawn_at = tick;
    }
    EXPECT_EQ(drawn_at, c.ticks_per_frame) << c.frameskip;
    EXPECT_EQ(m.pacing.frames_drawn, 3) << c.frameskip;
    EXPECT_EQ(m.pacing.tick_count, 3 * c.ticks_per_frame) << c.frameskip;
    EXPECT_EQ(m.pacing.frames_since_draw.load(), 0);
    EXPECT_EQ(reg(m, 1), 3 * c.ticks_per_frame);  // the budget never ran out
  }
}

// The console interrupt runs only with mask level 2 or above, the VDP's interrupt enabled
// and at least two instructions of budget left; otherwise it stays pending and frames are
// still drawn on schedule.
TEST_F(ExecuteStep, InterruptConditions) {
  const struct {
    const char* what;
    uint16_t mask;
    uint8_t vdp_r1;
    int ipf_value, frame_instr_before;
    bool serviced;
  } cases[] = {
      {"all met", 2, 0x20, 100, 0, true},
      {"mask 1", 1, 0x20, 100, 0, false},
      {"mask 3", 3, 0x20, 100, 0, true},
      {"VDP interrupt off", 2, 0x00, 100, 0, false},
      {"one instruction of budget left", 2, 0x20, 100, 99, false},
      {"two left", 2, 0x20, 100, 98, true},
      {"lowest budget there is", 2, 0x20, INT_MIN, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    m.config.ipf = m.config.max_ipf = c.ipf_value;
    m.cpu.st = c.mask;
    m.vdp.vdp_regs[1] = c.vdp_r1;
    // A frame is drawn only with a tick: pretend a frame was just drawn, so frame_instr keeps
    // its value, and raise the interrupt alone.
    m.pacing.frame_instr = c.frame_instr_before;
    m.pacing.int_pending.store(1);
    steps(1);
    EXPECT_EQ(m.pacing.int_pending.load() == 0, c.serviced);
  }
  // With the VDP interrupt off, ticks still draw frames; the interrupt stays pending.
  SetUp();
  m.cpu.st = 2;
  m.vdp.vdp_regs[1] = 0;
  for (int i = 0; i < 3; i++) {
    timer_tick(m);
    steps(2);
  }
  EXPECT_EQ(m.pacing.frames_drawn, 3);
  EXPECT_EQ(m.pacing.int_pending.load(), 1);
}

TEST_F(ExecuteStep, F2SingleStepsAnXWithItsTarget) {
  load(" AORG >A000\nSTART LI R5,>0580\n X R5\n INC R2\n");
  m.host.pause_changed = record_title;
  steps(1);
  host_key(m, 0x70, 1);  // F1: pause
  steps(1);
  EXPECT_EQ(m.config.ipf, 0);
  EXPECT_EQ(reg(m, 0), 0);  // the pausing step ran nothing
  host_key(m, 0x71, 1);  // F2: the X and its target in one step
  steps(1);
  EXPECT_EQ(reg(m, 0), 1);
  EXPECT_EQ(m.cpu.pc, CODE + 6);
  steps(3);
  EXPECT_EQ(reg(m, 2), 0);  // still paused
  host_key(m, 0x71, 1);
  steps(1);
  EXPECT_EQ(reg(m, 2), 1);
  // F2 in the step that draws a frame still lets its instruction through.
  host_key(m, 0x71, 1);
  put_words(m.cpu.pc, {0x0582});
  timer_tick(m);
  steps(1);
  EXPECT_EQ(reg(m, 2), 2);
  EXPECT_EQ(m.pacing.frames_drawn, 1);
}

TEST_F(ExecuteStep, StopAddressPausesBeforeTheInstructionThere) {
  load(" AORG >A000\nSTART B @0\n");
  put_word(0x0000, 0x0581);  // INC R1 at address 0
  m.host.pause_changed = record_title;
  steps(5);
  EXPECT_EQ(m.cpu.pc, 0);
  EXPECT_EQ(m.config.ipf, 0);
  EXPECT_EQ(reg(m, 1), 0);
  EXPECT_TRUE(titles.empty());  // no title change
  // F1 in a step at the stop address resumes at once (the stop comes first), so the
  // instruction there runs.
  host_key(m, 0x70, 1);
  put_word(0x0002, 0x10FF);  // JMP $
  steps(1);
  EXPECT_EQ(m.config.ipf, m.config.max_ipf);
  EXPECT_EQ(titles, std::vector<std::string>{"Zelk4"});
  EXPECT_EQ(reg(m, 1), 1);
  EXPECT_EQ(m.cpu.pc, 2);
}

// A step that halts the machine says why: a stopping instruction, or a trap; the machine
// then runs no further step until the host clears it.
TEST_F(ExecuteStep, HaltsReturnTheirReason) {
  const struct {
    std::vector<uint16_t> words;
    step_stop reason;
    const char* message;
  } cases[] = {
      {{0x0340}, step_stop::instruction, "IDLE instruction encountered!"},
      {{0x0360}, step_stop::instruction, "ReSET instruction encountered!"},
      {{0x03E0}, step_stop::instruction, "Load or REstart eXecution instruction encountered!"},
      {{0x0000}, step_stop::trap, "Illegal opcode!"},
      {{0x0485}, step_stop::trap, "Recursive X instruction!!!!!"},  // X R5 with R5 = X R5
  };
  for (const auto& c : cases) {
    SetUp();
    put_words(CODE, c.words);
    set_reg(m, 5, 0x0485);
    for (bool one_call : {false, true}) {
      SCOPED_TRACE(c.message);
      m.cpu.pc = CODE;
      m.cpu.x_active = 0;
      EXPECT_EQ(one_call ? execute_steps(m, 5) : execute_step(m), c.reason);
      if (!one_call) {
        EXPECT_EQ(execute_step(m), c.reason);  // halted: no further step
      }
      EXPECT_STREQ(m.run.halt_message, c.message);
      long long counted = m.pacing.instr_total;
      EXPECT_EQ(execute_steps(m, 3), c.reason);
      EXPECT_EQ(m.pacing.instr_total, counted);
      EXPECT_EQ(take_halt(m), c.message);
    }
  }
}

TEST_F(ExecuteStep, DiskTrapsReturnThroughR11WithoutFetching) {
  const struct {
    uint16_t at, r11, pc_after;
  } cases[] = {{0x4800, 0xA100, 0xA102}, {0x4810, 0xA200, 0xA200},
               {0x4820, 0xA300, 0xA302}, {0x482C, 0xA400, 0xA402}};
  for (auto c : cases) {
    SetUp();
    put_word(c.at, 0x0581);
    m.cpu.pc = c.at;
    set_reg(m, 11, c.r11);
    int counted = m.pacing.frame_instr;
    steps(1);
    EXPECT_EQ(m.cpu.pc, c.pc_after) << std::hex << c.at;
    EXPECT_EQ(m.pacing.frame_instr, counted);
    EXPECT_EQ(m.pacing.instr_total, 1);
    EXPECT_EQ(reg(m, 1), 0);
  }
  // The entry points fire while paused too; addresses around them are plain code.
  SetUp();
  m.config.ipf = 0;
  m.cpu.pc = 0x4810;
  set_reg(m, 11, 0xA000);
  steps(1);
  EXPECT_EQ(m.cpu.pc, 0xA000);
  for (uint16_t at : {0x47FE, 0x4802, 0x480E, 0x4812, 0x481E, 0x482E}) {
    SetUp();
    put_word(at, 0x0581);
    m.cpu.pc = at;
    steps(1);
    EXPECT_EQ(reg(m, 1), 1) << std::hex << at;
  }
}

TEST_F(ExecuteStep, JoystickPatchRunsBeforeTheInstructionAt0478) {
  put_word(0x0478, 0x0581);
  m.cpu.pc = 0x0478;
  m.mem.cpu_mem[scratchpad_index(0x8374)] = 1;
  m.cru.key_down[0x26] = m.cru.key_down[0x25] = 1;  // Up and Left
  steps(1);
  EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x8376)], 0x04);
  EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x8377)], 0xFC);
  EXPECT_EQ(reg(m, 1), 1);  // and the instruction ran
}

TEST_F(ExecuteStep, InactiveWindowChangesNothing) {
  m.host.window_in_front = window_in_front;
  m.pacing.pause_inactive = 1;
  in_front = false;
  m.pacing.int_pending.store(1);
  host_key(m, 0x70, 1);
  steps(3);
  EXPECT_EQ(m.pacing.instr_total, 0);
  EXPECT_EQ(m.pacing.frame_instr, 0);
  EXPECT_EQ(reg(m, 1), 0);
  EXPECT_EQ(m.cpu.pc, CODE);
  EXPECT_EQ(m.requests.pause, 1);
  in_front = true;
  host_key(m, 0x70, 0);
  steps(1);
  EXPECT_EQ(reg(m, 1), 1);
}

// A trace line per executed instruction, an X target under the X's own address.
TEST_F(ExecuteStep, TraceGetsTheXsAddressForItsTarget) {
  load(" AORG >A000\nSTART LI R5,>0580\n X R5\n");
  std::FILE* f = std::tmpfile();
  m.debug.trace_file = f;
  steps(2);
  m.debug.trace_file = nullptr;
  std::rewind(f);
  char buf[4096] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string text(buf, n);
  // Three lines: LI at >A000, then the X and its target, both under the X's address.
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0].substr(0, 4), "a000");
  EXPECT_EQ(lines[1].substr(0, 4), "a004");
  EXPECT_EQ(lines[2].substr(0, 4), "a004");
  EXPECT_NE(lines[2].find("inc"), std::string::npos) << lines[2];
}
}  // namespace
