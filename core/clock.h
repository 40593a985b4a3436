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
