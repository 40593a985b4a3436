// The frame timer: one tick per emulated video frame, from a periodic timer of our own that
// runs on a thread of its own and ticks against absolute deadlines, so the beat never drifts.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

extern std::atomic<uint8_t> refresh_hz;  // 60 or 50
extern std::atomic<uint32_t> timer_ticks;
extern std::atomic<int> timer_id;  // the running frame timer, 0 when none

// One tick: raises the frame interrupt, counts the frame and sets the VDP status bits that
// programs poll. Called by the timer thread, or between steps by the headless runner.
void timer_tick();

// The tick period for a refresh rate: 20 ms at 50 Hz, 16 ms otherwise (whole milliseconds,
// so 60 Hz really ticks 62.5 times a second).
int timer_period_ms(int hz);

// The body of the frame timer thread: starts the periodic timer, then waits until
// quit_requested is set and logs the thread's run time and tick count.
void frame_timer_thread();

// Replaces the periodic timer by one at the period of the current refresh_hz.
void restart_timer();

// Kills the frame timer if one runs (the end of a run). No ticks arrive after it returns.
void kill_frame_timer();

// ---- The periodic timer service --------------------------------------------------------------
// Calls callback every period_ms milliseconds on a thread of its own; returns its id (never 0).
int start_periodic_timer(int period_ms, void (*callback)());
// Stops the timer with this id and waits for its thread; unknown ids are ignored.
void kill_periodic_timer(int id);
// The period of a running timer in milliseconds, 0 when the id is not running.
int periodic_timer_period(int id);

// The deadline after a tick that was due at `due`, seen at `now`: one period later, or, when
// the thread was held up by more than five periods, one period after now (no burst of ticks).
std::chrono::steady_clock::time_point next_timer_deadline(std::chrono::steady_clock::time_point due,
                                                          std::chrono::steady_clock::time_point now,
                                                          std::chrono::milliseconds period);
