// Video display processor: memory ports, registers and status registers.
#pragma once
#include <atomic>
#include <cstdint>

extern uint8_t vdp_regs[64];
// The frame timer sets bits here from its own thread; the ports read and clear them.
extern std::atomic<uint8_t> vdp_status[16];
extern uint16_t vdp_addr;
extern uint8_t vdp_latch;
extern int screen_mode;

uint8_t vdp_read_port(uint16_t address);
void vdp_write_port(uint16_t address, uint8_t value);

// Rebuilds the pen table for the current mode and clears palette_dirty.
void rebuild_pens();
