// The frame timer: one tick per emulated video frame.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> refresh_hz;  // 60 or 50
extern std::atomic<uint32_t> timer_ticks;

// One tick: raises the frame interrupt, counts the frame and sets the VDP status bits that
// programs poll. Called by the timer thread, or between steps by the headless runner.
void timer_tick();
