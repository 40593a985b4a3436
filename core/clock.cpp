#include "core/clock.h"

#include "cpu/cycles.h"

void clock_new_frame(clock_state& c, int ticks, int refresh_hz) {
  if (ticks < 1) ticks = 1;
  long long budget = cycles::per_frame(refresh_hz) * ticks * c.speed / 100;
  long long from = c.cycles > c.frame_end ? c.frame_end : c.cycles;
  // More than a whole budget behind (a stale end from an earlier speed): start afresh.
  if (c.cycles - from > budget) from = c.cycles;
  c.frame_end = from + budget;
}
