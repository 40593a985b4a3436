#include "host/frame_timer.h"

#include "core/machine.h"
#include "video/vdp.h"

std::atomic<uint8_t> refresh_hz{60};
std::atomic<uint32_t> timer_ticks;

void timer_tick() {
  constexpr auto relaxed = std::memory_order_relaxed;
  timer_ticks.fetch_add(1, relaxed);
  frames_since_draw.fetch_add(1, relaxed);
  int_pending.store(1, relaxed);
  vdp_status[0].fetch_or(0x80, relaxed);
  vdp_status[2].fetch_xor(0x62, relaxed);
  vdp_status[8].fetch_add(1, relaxed);
}
