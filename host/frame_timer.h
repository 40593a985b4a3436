// The frame timer: one tick per emulated video frame, from a periodic timer of our own that
// runs on a thread of its own and ticks against absolute deadlines at the console's own rate
// (60 or 50 times a second), so the beat never drifts.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

struct machine;

extern std::atomic<uint32_t> timer_ticks;
extern std::atomic<int> timer_id;  // the running frame timer, 0 when none

// One tick: raises the frame interrupt, counts the frame and sets the VDP status bits that
// programs poll, and wakes a thread that waits for the tick. Called by the timer thread, or
// between steps by the headless runner.
void timer_tick(machine& m);
// The same, as a periodic timer's callback with the machine as its context.
void timer_tick_callback(void* machine_context);

// The tick rate for a refresh rate: 50 ticks a second at 50 Hz, 60 otherwise.
int timer_rate_hz(int hz);

// Waits until timer_ticks differs from seen (returns at once when it does already). For the
// emulation thread of a window run at real speed, between two frames. Returns at once when
// no frame timer runs.
void wait_for_timer_tick(uint32_t seen);

// The body of the frame timer thread: starts the periodic timer, then waits until
// quit_requested is set and logs the thread's run time and tick count.
void frame_timer_thread(machine& m);

// Replaces the periodic timer by one at the rate of the current refresh_hz.
void restart_timer(machine& m);

// Kills the frame timer if one runs (the end of a run). No ticks arrive after it returns.
void kill_frame_timer();

// ---- The periodic timer service --------------------------------------------------------------
// Calls callback(context) rate times a second on a thread of its own; returns its id (never 0).
int start_periodic_timer(int rate, void (*callback)(void* context), void* context);
// Stops the timer with this id and waits for its thread; unknown ids are ignored.
void kill_periodic_timer(int id);
// The rate of a running timer in ticks a second, 0 when the id is not running.
int periodic_timer_rate(int id);

// The deadlines of a periodic timer: tick n is due exactly n / rate seconds after the beat's
// start, computed from the start each time, so that periods that are no whole number of
// clock units (16 2/3 ms) add up without drift. When the thread was held up by more than
// five periods the beat starts afresh from now (no burst of catch-up ticks).
struct timer_beat {
  using time_point = std::chrono::steady_clock::time_point;
  time_point start;
  int rate = 60;
  long long ticks = 0;  // ticks since start

  timer_beat(time_point start_at, int ticks_per_second) : start(start_at), rate(ticks_per_second) {}
  // The deadline of the next tick.
  time_point due() const { return start + offset(ticks + 1); }
  // Called after a tick that was due at due(), seen at now: moves on to the next deadline.
  void advance(time_point now);

 private:
  std::chrono::nanoseconds offset(long long n) const;
};
