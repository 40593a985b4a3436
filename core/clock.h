// The processor's pace: flat out (the default), or the console's own clock rate, or a
// multiple of it. Flat out, the instruction budget (ipf) alone governs a frame; at a speed,
// each drawn frame also gets a budget of clock cycles.
#pragma once
#include <cstdint>

struct clock_state {
  // Percent of the console's pace; 0 runs flat out. Set by "#SPEED", --speed and the menu.
  int speed = 0;
  // Held by the host (the fast-forward key): flat out while set, whatever the speed.
  bool fast_forward = false;
  // Clock cycles counted since the start of the run (they count only at a speed).
  long long cycles = 0;
  // The count at which the drawn frame's budget ends. The instruction that crosses it still
  // completes; the next frame's budget starts from here, so the excess is carried.
  long long frame_end = 0;
};

// True when the steps count clock cycles: a speed is set and fast-forward is not held.
inline bool clock_counting(const clock_state& c) { return c.speed > 0 && !c.fast_forward; }

// At a drawn frame that follows `ticks` ticks of the frame timer at refresh_hz: the next
// budget, `ticks` frames of the console's clock times speed / 100. Budget left unused (the
// steps ran out before the cycles did) is not carried.
void clock_new_frame(clock_state& c, int ticks, int refresh_hz);

// Ticks beyond the frameskip + 1 that a drawn frame spans which are still caught up: a host
// that was late for a few ticks gets their cycles back; after a longer stall (start-up, a
// busy host) the lost time is dropped rather than run in one burst.
constexpr int CATCH_UP_TICKS = 5;
// The ticks whose cycles a drawn frame that followed `ticks` ticks gets.
constexpr int clock_budget_ticks(int ticks, int frameskip) {
  int span = (frameskip > 0 ? frameskip : 0) + 1 + CATCH_UP_TICKS;
  return ticks < span ? ticks : span;
}

// The drawn frame's budget is used up: the steps idle until the next drawn frame.
inline bool clock_budget_spent(const clock_state& c) {
  return clock_counting(c) && c.cycles >= c.frame_end;
}

struct machine;
enum class step_stop : uint8_t;

// One step as execute_step runs it, at a speed: the budget in clock cycles as well as in
// instructions, the fetch and the instruction counted on the clock (the X instruction of the
// counting table runs its target through it).
step_stop execute_step_counted(machine& m);
