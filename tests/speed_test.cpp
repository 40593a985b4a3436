// Running at a speed: loops whose clock cycles per pass follow from the data manual's table,
// counted over frames against the 50,000 cycles of a 60 Hz frame (60,000 at 50 Hz), the
// percentage, the excess carried over the frame edge, fast-forward, and the settings that
// choose the speed ("#SPEED", --speed, Options > Speed).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "core/clock.h"
#include "core/config.h"
#include "core/machine.h"
#include "cpu_rig.h"
#include "host/frame_timer.h"
#include "host/session.h"
#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"
#ifdef ZELK4_HAVE_SDL
#include "host/sdl/menu.h"
#endif

namespace {

// The loops, each with the clock cycles of one pass and of the code before the loop. The
// pass counter is R5 of a workspace at >8300 or >A000.
struct loop_case {
  const char* name;
  const char* source;
  uint16_t counter;  // the address of R5
  int setup_cycles;  // the instructions before the loop
  int pass_cycles;
};
const loop_case LOOPS[] = {
    // INC R5 (10) and JMP (10), all in the console ROM and the scratchpad.
    {"console ROM", R"(
       AORG >0000
       DATA >8300,START
START  CLR  R5
LOOP   INC  R5
       JMP  LOOP
)",
     0x830A, 10, 20},
    // The same from the cartridge ROM: each fetch waits 4 cycles on the 8-bit bus.
    {"cartridge ROM", R"(
       AORG >0000
       DATA >8300,START
       AORG >6000
START  CLR  R5
LOOP   INC  R5
       JMP  LOOP
)",
     0x830A, 10 + 4, 28},
    // ... and with the workspace in the expansion RAM: INC's read and write of R5 wait too.
    {"workspace in expansion RAM", R"(
       AORG >0000
       DATA >A000,START
       AORG >6000
START  CLR  R5
LOOP   INC  R5
       JMP  LOOP
)",
     0xA00A, 10 + 4 + 4 + 4, 36},
    // A block move between the expansion areas: MOV *R1+,*R2+ is 14 + 8 + 8 and its three
    // memory accesses (the source read, the destination's read and write) wait: 42; INC and
    // JMP 20.
    {"block move", R"(
       AORG >0000
       DATA >8300,START
START  LI   R1,>2000
       LI   R2,>A000
       CLR  R5
LOOP   MOV  *R1+,*R2+
       INC  R5
       JMP  LOOP
)",
     0x830A, 12 + 12 + 10, 62},
};

uint16_t word_at(const std::vector<uint8_t>& mem, uint16_t a) {
  uint32_t i = (a & 0xFC00) == 0x8000 ? (a & 0xF0FF) : a;
  return static_cast<uint16_t>(mem[i] << 8 | mem[i + 1]);
}

// Passes of a loop that `cycles` clock cycles allow; the excess of the instruction that
// crosses a frame's end is carried, so the run's count is right to one pass.
long long expected_passes(long long cycles, const loop_case& l) {
  return (cycles - l.setup_cycles) / l.pass_cycles;
}

TEST(Speed, LoopsRunAtTheManualsPaceInAHeadlessRun) {
  constexpr int FRAMES = 10;
  for (const auto& l : LOOPS) {
    SCOPED_TRACE(l.name);
    temp_dir dir;
    auto prog = assemble_or_fail(l.source);
    std::string folder = write_rom_set(dir, prog, 0x0000, 0x6020);
    auto dump = dir / "dump.json";
    auto r = run_zelk4({"--headless", "--speed", "100", "--frames", std::to_string(FRAMES),
                        "--dump", dump.string(), folder});
    ASSERT_EQ(r.status, 0) << r.err;
    auto d = machine_dump::load(dump.string());
    auto mem = d.bytes("cpu_mem");
    ASSERT_EQ(mem.size(), 0x10000u);
    long long passes = word_at(mem, l.counter);
    EXPECT_NEAR(passes, expected_passes(FRAMES * 50000LL, l), 1);
    EXPECT_EQ(d.integer("instr_total"), FRAMES * 20000LL);  // the steps still fill the frames
  }
}

// Stop conditions hold at a speed too: the run ends at the write that makes R5 five, and the
// dump shows the clock counted up to there.
TEST(Speed, StopConditionsHoldAtASpeed) {
  const loop_case& l = LOOPS[0];
  temp_dir dir;
  std::string folder = write_rom_set(dir, assemble_or_fail(l.source), 0x0000, 0x6020);
  auto dump = dir / "dump.json";
  auto r = run_zelk4({"--headless", "--speed", "100", "--frames", "10", "--until",
                      "write=>830B:>05", "--dump", dump.string(), folder});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Stopped: write=>830B:>05"), std::string::npos) << r.err;
  auto d = machine_dump::load(dump.string());
  EXPECT_EQ(word_at(d.bytes("cpu_mem"), l.counter), 5);
  EXPECT_LT(d.integer("instr_total"), 20);  // it stopped there, not at the frames' end
}

// The in-process runner: the headless loop's steps and virtual ticks.
void run_frames(int frames, long long tick_steps = 20000) {
  for (int i = 0; i < frames; i++) {
    execute_steps(m, tick_steps);
    timer_tick(m);
  }
}

// Loads the first loop at speed percent, with a first frame's budget as start-up gives it.
void start_loop(const loop_case& l, int percent, int hz = 60) {
  rig::load(l.source);  // pc at START, the workspace at >8300
  m.pacing.refresh_hz = static_cast<uint8_t>(hz);
  m.clock.speed = percent;
  clock_new_frame(m.clock, 1, hz);
}

long long counter() { return rig::get_word(0x830A); }

TEST(Speed, FiftyHertzFramesHoldSixtyThousandCycles) {
  const loop_case& l = LOOPS[0];
  start_loop(l, 100, 50);
  run_frames(10);
  EXPECT_NEAR(counter(), expected_passes(10 * 60000LL, l), 1);  // 3,000 passes a frame
  m.pacing.refresh_hz = 60;
}

TEST(Speed, APercentageScalesTheBudget) {
  const loop_case& l = LOOPS[0];
  for (int percent : {50, 100, 200, 400}) {
    SCOPED_TRACE(percent);
    start_loop(l, percent);
    // 400% runs 10,000 instructions a frame: enough steps between the ticks.
    run_frames(4, 40000);
    EXPECT_NEAR(counter(), expected_passes(4 * 50000LL * percent / 100, l), 1);
  }
}

// With frameskip 2 a frame is drawn every third tick and gets the cycles of all three (the
// first, from start-up, too).
TEST(Speed, FrameskipKeepsThePace) {
  const loop_case& l = LOOPS[0];
  temp_dir dir;
  std::string folder = write_rom_set(dir, assemble_or_fail(l.source), 0x0000, 0x0010, "#FRAMESKIP 2\n");
  auto dump = dir / "dump.json";
  auto r = run_zelk4({"--headless", "--speed", "100", "--frames", "9", "--tick-steps", "60000",
                      "--dump", dump.string(), folder});
  ASSERT_EQ(r.status, 0) << r.err;
  auto mem = machine_dump::load(dump.string()).bytes("cpu_mem");
  ASSERT_EQ(mem.size(), 0x10000u);
  EXPECT_NEAR(word_at(mem, l.counter), expected_passes(9 * 50000LL, l), 1);
}

// A pass of 28 cycles does not divide a frame: each frame's crossing instruction overshoots and
// the next frame starts that much into its budget. Over 30 frames the loop keeps the exact
// pace; dropping the excess would run 9 passes ahead.
TEST(Speed, TheExcessIsCarriedOverTheFrameEdge) {
  const loop_case& l = LOOPS[1];
  rig::load(l.source);
  m.clock.speed = 100;
  clock_new_frame(m.clock, 1, 60);
  long long last_end = m.clock.frame_end;
  for (int frame = 1; frame <= 30; frame++) {
    execute_steps(m, 20000);
    // Each frame ran its budget and at most one instruction (14 cycles here) past it.
    EXPECT_GE(m.clock.cycles, last_end);
    EXPECT_LT(m.clock.cycles, last_end + 14);
    if (frame == 30) break;
    timer_tick(m);
    execute_steps(m, 1);  // the drawn frame's step gives the next budget
    EXPECT_EQ(m.clock.frame_end, last_end + 50000) << "frame " << frame;
    last_end = m.clock.frame_end;
  }
  EXPECT_NEAR(counter(), expected_passes(30 * 50000LL, l), 1);
}

TEST(Speed, BudgetOfADrawnFrameFollowsItsTicksAndDropsWhatWasNotUsed) {
  clock_state c;
  c.speed = 100;
  clock_new_frame(c, 1, 60);
  EXPECT_EQ(c.frame_end, 50000);
  // Unused cycles are not carried: the steps ran out before the budget did.
  c.cycles = 20000;
  clock_new_frame(c, 1, 60);
  EXPECT_EQ(c.frame_end, 70000);
  // An overshoot is: the next frame starts where this one should have ended.
  c.cycles = 70013;
  clock_new_frame(c, 1, 60);
  EXPECT_EQ(c.frame_end, 120000);
  // A frame drawn after three ticks (frameskip 2) gets three frames' cycles.
  c.cycles = 120000;
  c.speed = 200;
  clock_new_frame(c, 3, 50);
  EXPECT_EQ(c.frame_end, 120000 + 3 * 60000 * 2);
  // Ticks a drawn frame spans, plus a few a late host catches up; not a long stall.
  EXPECT_EQ(clock_budget_ticks(1, 0), 1);
  EXPECT_EQ(clock_budget_ticks(6, 0), 6);
  EXPECT_EQ(clock_budget_ticks(7, 0), 6);
  EXPECT_EQ(clock_budget_ticks(300, 0), 6);
  EXPECT_EQ(clock_budget_ticks(8, 2), 8);
  EXPECT_EQ(clock_budget_ticks(9, 2), 8);
  EXPECT_EQ(clock_budget_ticks(9, -3), 6);
  // A stale end far behind (the speed was off for a while): a fresh budget from now.
  c.cycles = 10000000;
  c.speed = 100;
  clock_new_frame(c, 1, 60);
  EXPECT_EQ(c.frame_end, 10050000);
}

TEST(Speed, FlatOutAndFastForwardIgnoreTheClock) {
  const loop_case& l = LOOPS[0];
  for (bool fast_forward : {false, true}) {
    SCOPED_TRACE(fast_forward);
    start_loop(l, fast_forward ? 100 : 0);
    m.clock.fast_forward = fast_forward;
    run_frames(2);
    // Every step executes an instruction: CLR, then 39,999 of the loop; no cycles counted.
    EXPECT_EQ(counter(), 20000);
    EXPECT_EQ(m.clock.cycles, 0);
  }
}

// The instruction budget (#MAXIPF, the pause) still holds at a speed.
TEST(Speed, TheInstructionBudgetStillHolds) {
  const loop_case& l = LOOPS[0];
  start_loop(l, 100);
  m.config.ipf = m.config.max_ipf = 1001;  // 1,000 instructions a frame: CLR and 999 of the loop
  run_frames(3);
  EXPECT_EQ(counter(), 3 * 1000 / 2);
}

TEST(Speed, TidataAndTheCommandLineChooseTheSpeed) {
  // #SPEED 400 in tidata, --speed 100 on the command line: the command line wins.
  const loop_case& l = LOOPS[0];
  auto prog = assemble_or_fail(l.source);
  const struct {
    const char* tidata;
    const char* option;
    int percent;     // the pace the loop shows
    const char* log;
  } cases[] = {
      {"#SPEED 200\n", nullptr, 200, "Speed: 200%"},
      {"#SPEED 400\n", "100", 100, "Speed: 100%"},
      {"#SPEED 0\n", nullptr, 0, "Speed: Maximum"},
      {"#SPEED -5\n", nullptr, 0, "Speed: Maximum"},
      {"", "50", 50, "Speed: 50%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tidata) + " / " + (c.option ? c.option : "-"));
    temp_dir dir;
    std::string folder = write_rom_set(dir, prog, 0x0000, 0x0010, c.tidata);
    auto dump = dir / "dump.json";
    auto log = dir / "log.txt";
    std::vector<std::string> args = {"--headless", "--frames", "4", "--tick-steps", "30000",
                                     "--dump", dump.string(), "--log", log.string()};
    if (c.option) {
      args.push_back("--speed");
      args.push_back(c.option);
    }
    args.push_back(folder);
    auto r = run_zelk4(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(log).find(c.log), std::string::npos) << read_file(log);
    auto mem = machine_dump::load(dump.string()).bytes("cpu_mem");
    ASSERT_EQ(mem.size(), 0x10000u);
    long long passes = word_at(mem, l.counter);
    if (c.percent)
      EXPECT_NEAR(passes, expected_passes(4 * 500LL * c.percent, l), 1);
    else
      EXPECT_EQ(passes, 4 * 30000 / 2);  // flat out: an instruction every step
  }
}

TEST(Speed, BadSpeedOptionsNameTheProblem) {
  for (const char* value : {"-1", "abc", "10001", ""}) {
    SCOPED_TRACE(value);
    auto r = run_zelk4({"--headless", "--speed", value});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("option --speed takes a percentage from 0 to 10000 (0: flat out), not '" +
                         std::string(value) + "'"),
              std::string::npos)
        << r.err;
  }
}

#ifdef ZELK4_HAVE_SDL
TEST(Speed, TheOptionsMenuChoosesTheSpeedWithCheckMarks) {
  fresh_machine();
  const std::pair<int, int> items[] = {
      {cmd::SPEED_100, 100}, {cmd::SPEED_200, 200}, {cmd::SPEED_400, 400}, {cmd::SPEED_MAXIMUM, 0}};
  for (auto [command, percent] : items) {
    ASSERT_TRUE(menu_command(m, command));
    EXPECT_EQ(m.clock.speed, percent);
    for (auto [other, p] : items) EXPECT_EQ(menu_checked(other), other == command) << p;
  }
  // Start-up shows the speed that tidata or the command line chose; 150% checks no item.
  menu_show_speed(150);
  for (auto [other, p] : items) EXPECT_FALSE(menu_checked(other)) << p;
  menu_show_speed(0);
  EXPECT_TRUE(menu_checked(cmd::SPEED_MAXIMUM));
  m.clock = clock_state{};
}
#endif

}  // namespace
