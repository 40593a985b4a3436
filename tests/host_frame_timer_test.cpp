#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/machine.h"
#include "host/exit.h"
#include "host/frame_timer.h"
#include "host/log.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool log_has(const std::string& text) {
  char lines[LOG_LINES][LOG_LINE_BYTES];
  log_history_copy(lines);
  for (auto& line : lines) {
    std::string s(line);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.rfind(text, 0) == 0) return true;
  }
  return false;
}

// Tick times recorded by a callback that does nothing else.
constexpr int MAX_STAMPS = 64;
clock_type::time_point stamps[MAX_STAMPS];
std::atomic<int> stamp_count;
void record_tick() {
  int n = stamp_count.load();
  if (n < MAX_STAMPS) {
    stamps[n] = clock_type::now();
    stamp_count.store(n + 1);
  }
}

// Waits (without a tight deadline: this checks order, not speed) for n recorded ticks.
bool wait_for_stamps(int n) {
  auto give_up = clock_type::now() + std::chrono::seconds(20);
  while (stamp_count.load() < n && clock_type::now() < give_up)
    std::this_thread::sleep_for(milliseconds(1));
  return stamp_count.load() >= n;
}
}  // namespace

TEST(FrameTimer, PeriodFollowsTheRefreshRate) {
  const std::pair<int, int> cases[] = {{60, 16}, {50, 20}, {0, 16}};
  for (auto [hz, ms] : cases) EXPECT_EQ(timer_period_ms(hz), ms) << hz;
}

TEST(FrameTimer, DeadlinesAreAbsoluteAndResyncAfterAStall) {
  auto t0 = clock_type::now();
  const milliseconds p(16);
  // A tick handled late keeps the beat: the next deadline is one period after the due time.
  EXPECT_EQ(next_timer_deadline(t0, t0 + milliseconds(7), p), t0 + p);
  EXPECT_EQ(next_timer_deadline(t0, t0 + milliseconds(40), p), t0 + p);
  // Held up by more than five periods: no burst of catch-up ticks, a fresh beat from now.
  EXPECT_EQ(next_timer_deadline(t0, t0 + milliseconds(200), p), t0 + milliseconds(216));
}

TEST(FrameTimer, TicksNeverComeEarlyAndStopWhenKilled) {
  stamp_count = 0;
  auto started = clock_type::now();
  int id = start_periodic_timer(16, record_tick);
  ASSERT_NE(id, 0);
  EXPECT_EQ(periodic_timer_period(id), 16);
  ASSERT_TRUE(wait_for_stamps(12));
  kill_periodic_timer(id);
  EXPECT_EQ(periodic_timer_period(id), 0);
  int after_kill = stamp_count.load();
  // Tick n is due n periods after the start: never before (sleeping never ends early).
  for (int n = 0; n < 12; n++)
    EXPECT_GE(stamps[n] - started, milliseconds(16 * (n + 1))) << "tick " << n;
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(stamp_count.load(), after_kill) << "a tick came after the kill";
}

TEST(FrameTimer, TickSetsTheFrameFlagsEachTime) {
  fresh_machine();
  vdp_status[2] = 0x11;
  vdp_status[8] = 0xFF;
  uint32_t before = timer_ticks.load();
  timer_tick();
  timer_tick();
  EXPECT_EQ(timer_ticks.load(), before + 2);
  EXPECT_EQ(frames_since_draw.load(), 2);
  EXPECT_EQ(int_pending.load(), 1);
  EXPECT_EQ(vdp_status[0].load(), 0x80);
  EXPECT_EQ(vdp_status[2].load(), 0x11);  // toggled twice
  EXPECT_EQ(vdp_status[8].load(), 0x01);  // wraps modulo 256
}

TEST(FrameTimer, RestartSwitchesThePeriodAndLogs) {
  fresh_machine();
  timer_id = start_periodic_timer(16, timer_tick);
  const std::pair<int, int> switches[] = {{50, 20}, {60, 16}};
  for (auto [hz, ms] : switches) {
    int old_id = timer_id.load();
    refresh_hz = static_cast<uint8_t>(hz);
    restart_timer();
    EXPECT_TRUE(log_has("Timer restart to " + std::to_string(hz) + "hz"));
    EXPECT_EQ(periodic_timer_period(old_id), 0) << "the old timer still runs";
    EXPECT_EQ(periodic_timer_period(timer_id.load()), ms);
  }
  // The restarted timer really ticks.
  uint32_t before = timer_ticks.load();
  auto give_up = clock_type::now() + std::chrono::seconds(20);
  while (timer_ticks.load() == before && clock_type::now() < give_up)
    std::this_thread::sleep_for(milliseconds(1));
  EXPECT_GT(timer_ticks.load(), before);
  kill_frame_timer();
  EXPECT_EQ(timer_id.load(), 0);
}

TEST(FrameTimer, ThreadStartsTheTimerAndEndsOnQuit) {
  fresh_machine();
  log_history_clear();
  refresh_hz = 50;
  std::thread thread(frame_timer_thread);
  auto give_up = clock_type::now() + std::chrono::seconds(20);
  while (timer_id.load() == 0 && clock_type::now() < give_up)
    std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(periodic_timer_period(timer_id.load()), 20);
  quit_requested = 1;
  thread.join();
  EXPECT_TRUE(log_has("Started Timer Thread"));
  EXPECT_TRUE(log_has("Seconds: "));
  EXPECT_TRUE(log_has("Ending Timer Thread"));
  // The thread leaves the timer running; the end of the run kills it.
  EXPECT_NE(timer_id.load(), 0);
  kill_frame_timer();
  refresh_hz = 60;
}
