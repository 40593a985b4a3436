#include <functional>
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
void record_tick(void*) {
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

TEST(FrameTimer, RateFollowsTheRefreshRate) {
  const std::pair<int, int> cases[] = {{60, 60}, {50, 50}, {0, 60}};
  for (auto [hz, rate] : cases) EXPECT_EQ(timer_rate_hz(hz), rate) << hz;
}

TEST(FrameTimer, DeadlinesAreAbsoluteAtTheConsolesRate) {
  using std::chrono::nanoseconds;
  auto t0 = clock_type::now();
  // 60 Hz: 16 2/3 ms a tick, each deadline from the start, so the thirds never add up to drift;
  // 50 Hz: 20 ms.
  struct deadline_case {
    int rate;
    long long tick;      // deadline of this tick (1 is the first)
    long long expected;  // nanoseconds after the start
  } cases[] = {
      {60, 1, 16666666},  {60, 2, 33333333},     {60, 3, 50000000},
      {60, 60, 1000000000}, {60, 3600, 60000000000LL}, {60, 216001, 3600016666666LL},
      {50, 1, 20000000},  {50, 50, 1000000000},  {50, 3000, 60000000000LL},
  };
  for (const auto& c : cases) {
    timer_beat beat(t0, c.rate);
    // Each tick handled a little late (2 ms): the beat keeps the deadlines all the same.
    for (long long n = 1; n < c.tick; n++) beat.advance(beat.due() + std::chrono::milliseconds(2));
    EXPECT_EQ(beat.due() - t0, nanoseconds(c.expected)) << c.rate << " Hz, tick " << c.tick;
  }
}

TEST(FrameTimer, BeatStartsAfreshAfterAStall) {
  auto t0 = clock_type::now();
  timer_beat beat(t0, 60);
  // Late by up to five periods: no new beat, the next deadline is the next third.
  beat.advance(t0 + milliseconds(16) + milliseconds(83));
  EXPECT_EQ(beat.due() - t0, std::chrono::nanoseconds(33333333));
  // Held up by more than five periods: no burst of catch-up ticks, a fresh beat from now.
  auto late = beat.due() + milliseconds(200);
  beat.advance(late);
  EXPECT_EQ(beat.due() - late, std::chrono::nanoseconds(16666666));
  timer_beat slow(t0, 50);
  slow.advance(t0 + milliseconds(20 + 101));
  EXPECT_EQ(slow.due() - (t0 + milliseconds(121)), milliseconds(20));
}

TEST(FrameTimer, TicksNeverComeEarlyAndStopWhenKilled) {
  stamp_count = 0;
  auto started = clock_type::now();
  int id = start_periodic_timer(60, record_tick, nullptr);
  ASSERT_NE(id, 0);
  EXPECT_EQ(periodic_timer_rate(id), 60);
  ASSERT_TRUE(wait_for_stamps(12));
  kill_periodic_timer(id);
  EXPECT_EQ(periodic_timer_rate(id), 0);
  int after_kill = stamp_count.load();
  // Tick n is due n sixtieths of a second after the start: never before (sleeping never ends
  // early).
  for (int n = 0; n < 12; n++)
    EXPECT_GE(stamps[n] - started, std::chrono::nanoseconds(1000000000LL * (n + 1) / 60))
        << "tick " << n;
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(stamp_count.load(), after_kill) << "a tick came after the kill";
}

TEST(FrameTimer, WaitForATickWakesOnTheNextTick) {
  fresh_machine();
  // Without a running frame timer nothing would wake the wait: it returns at once.
  kill_frame_timer();
  wait_for_timer_tick(timer_ticks.load());
  timer_id = start_periodic_timer(60, timer_tick_callback, &m);
  for (int i = 0; i < 3; i++) {
    uint32_t seen = timer_ticks.load();
    wait_for_timer_tick(seen);
    EXPECT_NE(timer_ticks.load(), seen);
  }
  // A tick that came already: no wait.
  wait_for_timer_tick(timer_ticks.load() - 1);
  kill_frame_timer();
}

TEST(FrameTimer, TickSetsTheFrameFlagsEachTime) {
  fresh_machine();
  m.vdp.vdp_status[2] = 0x11;
  m.vdp.vdp_status[8] = 0xFF;
  uint32_t before = timer_ticks.load();
  timer_tick(m);
  timer_tick(m);
  EXPECT_EQ(timer_ticks.load(), before + 2);
  EXPECT_EQ(m.pacing.frames_since_draw.load(), 2);
  EXPECT_EQ(m.pacing.int_pending.load(), 1);
  EXPECT_EQ(m.vdp.vdp_status[0].load(), 0x80);
  EXPECT_EQ(m.vdp.vdp_status[2].load(), 0x11);  // toggled twice
  EXPECT_EQ(m.vdp.vdp_status[8].load(), 0x01);  // wraps modulo 256
}

TEST(FrameTimer, RestartSwitchesThePeriodAndLogs) {
  fresh_machine();
  timer_id = start_periodic_timer(60, timer_tick_callback, &m);
  const std::pair<int, int> switches[] = {{50, 50}, {60, 60}};
  for (auto [hz, rate] : switches) {
    int old_id = timer_id.load();
    m.pacing.refresh_hz = static_cast<uint8_t>(hz);
    restart_timer(m);
    EXPECT_TRUE(log_has("Timer restart to " + std::to_string(hz) + "hz"));
    EXPECT_EQ(periodic_timer_rate(old_id), 0) << "the old timer still runs";
    EXPECT_EQ(periodic_timer_rate(timer_id.load()), rate);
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
  m.pacing.refresh_hz = 50;
  std::thread thread(frame_timer_thread, std::ref(m));
  auto give_up = clock_type::now() + std::chrono::seconds(20);
  while (timer_id.load() == 0 && clock_type::now() < give_up)
    std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(periodic_timer_rate(timer_id.load()), 50);
  quit_requested = 1;
  thread.join();
  EXPECT_TRUE(log_has("Started Timer Thread"));
  EXPECT_TRUE(log_has("Seconds: "));
  EXPECT_TRUE(log_has("Ending Timer Thread"));
  // The thread leaves the timer running; the end of the run kills it.
  EXPECT_NE(timer_id.load(), 0);
  kill_frame_timer();
  m.pacing.refresh_hz = 60;
}
