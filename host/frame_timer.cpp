/*
 * Runs callbacks at a fixed rate on threads of their own and uses one such timer to drive the
 * machine's frame ticks. A timer thread sleeps until the deadline its timer_beat gives, calls
 * back, then moves the beat on. For the frame timer the callback leads to timer_tick, which raises
 * timer_ticks, ticks the machine and wakes waiting threads. timers_lock guards the slot table, and
 * each timer's own lock guards its stop flag. frame_timer_thread starts the timer but doesn't stop
 * it: ticks go on until the timer is killed.
 */
#include "host/frame_timer.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/machine.h"
#include "host/exit.h"
#include "host/log.h"
#include "video/vdp.h"

std::atomic<uint32_t> timer_ticks;
std::atomic<int> timer_id;

void timer_tick(machine& m) {
  constexpr auto relaxed = std::memory_order_relaxed;
  timer_ticks.fetch_add(1, relaxed);
  machine_frame_tick(m);
  timer_ticks.notify_all();
}

void timer_tick_callback(void* machine_context) { timer_tick(*static_cast<machine*>(machine_context)); }

int timer_rate_hz(int hz) { return hz == 50 ? 50 : 60; }

void wait_for_timer_tick(uint32_t seen) {
  if (timer_id.load(std::memory_order_relaxed) == 0) return;
  timer_ticks.wait(seen);
}

std::chrono::nanoseconds timer_beat::offset(long long n) const {
  // Whole seconds and the rest apart: n * 10^9 stays far from overflowing for any run.
  long long whole = n / rate, part = n % rate;
  // At rate 60, tick 90 gives whole 1 and part 30: 1 s plus 500,000,000 ns.
  return std::chrono::seconds(whole) + std::chrono::nanoseconds(part * 1000000000LL / rate);
}

void timer_beat::advance(time_point now) {
  time_point was_due = due();
  ticks++;
  // Lateness is measured against the tick just served, not the next one. At rate 60 the limit is
  // about 83.3 ms; after a shorter delay the missed ticks follow back to back.
  if (now - was_due > 5 * std::chrono::nanoseconds(1000000000LL / rate)) {
    start = now;
    ticks = 0;
  }
}

namespace {
// One periodic timer: a thread that sleeps until each deadline and calls the callback.
struct periodic_timer {
  int id = 0;
  int rate = 60;
  void (*callback)(void*) = nullptr;
  void* context = nullptr;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;

  void run() {
    using clock = std::chrono::steady_clock;
    timer_beat beat(clock::now(), rate);
    std::unique_lock<std::mutex> held(lock);
    while (!stop) {
      if (wake.wait_until(held, beat.due(), [this] { return stop; })) break;
      // The callback runs unlocked because it may kill its own timer, and stop_timer takes this
      // same lock.
      held.unlock();
      callback(context);
      held.lock();
      beat.advance(clock::now());
    }
  }
};

// The service keeps at most a handful of timers; the frame timer is the only user.
constexpr int MAX_TIMERS = 4;
std::mutex timers_lock;
periodic_timer* timers[MAX_TIMERS];
int last_id;

void stop_timer(periodic_timer* t) {
  {
    std::lock_guard<std::mutex> held(t->lock);
    t->stop = true;
  }
  t->wake.notify_all();
  if (t->thread.get_id() == std::this_thread::get_id()) {
    t->thread.detach();  // killed from its own callback: it ends when the callback returns
    return;               // (and is not freed, as it still runs)
  }
  t->thread.join();
  delete t;
}
}  // namespace

int start_periodic_timer(int rate, void (*callback)(void*), void* context) {
  std::lock_guard<std::mutex> held(timers_lock);
  for (auto& slot : timers) {
    if (slot) continue;
    auto* t = new periodic_timer;
    t->id = ++last_id;
    t->rate = rate > 0 ? rate : 1;
    t->callback = callback;
    t->context = context;
    slot = t;
    // Started last, since run reads rate and callback, which must be set by then. timers_lock is
    // still held, so a callback that kills its own timer can't reach t->thread before it is
    // assigned.
    t->thread = std::thread([t] { t->run(); });
    return t->id;
  }
  return 0;
}

void kill_periodic_timer(int id) {
  periodic_timer* found = nullptr;
  {
    std::lock_guard<std::mutex> held(timers_lock);
    for (auto& slot : timers)
      if (slot && slot->id == id) {
        found = slot;
        slot = nullptr;
      }
  }
  // Done after timers_lock is released: the join waits for a running callback, which may need that
  // lock itself.
  if (found) stop_timer(found);
}

int periodic_timer_rate(int id) {
  std::lock_guard<std::mutex> held(timers_lock);
  for (auto* t : timers)
    if (t && t->id == id) return t->rate;
  return 0;
}

void frame_timer_thread(machine& m) {
  std::time_t began = std::time(nullptr);
  timer_id.store(start_periodic_timer(timer_rate_hz(m.pacing.refresh_hz.load()), timer_tick_callback, &m));
  log_message("Started Timer Thread");
  while (!quit_requested.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::time_t ended = std::time(nullptr);
  log_format("Seconds: %ld, ticks: %ld", static_cast<long>(ended - began),
             static_cast<long>(timer_ticks.load()));
  log_message("Ending Timer Thread");
}

void restart_timer(machine& m) {
  int hz = m.pacing.refresh_hz.load();
  log_format("Timer restart to %dhz", hz);
  // The exchange hands the id to one caller, so two threads can't both stop the same timer.
  kill_periodic_timer(timer_id.exchange(0));
  timer_id.store(start_periodic_timer(timer_rate_hz(hz), timer_tick_callback, &m));
}

void kill_frame_timer() { kill_periodic_timer(timer_id.exchange(0)); }
