#include "core/machine.h"

#include <cstring>

#include "video/vdp.h"

uint16_t x_active;
std::atomic<int> int_pending;
std::atomic<int> frames_since_draw;
int frames_drawn;
int tick_count;
long long instr_total;
long long frame_instr;
int pause_inactive;
uint8_t avi_recording;
int redraw_needed;
int palette_dirty;

void machine_power_on() {
  grom_write_count = 0;
  grom_addr = 0;  // the counter and its prefetch hold 0 at power-on
  grom_latch = 0;
  vdp_power_on();
  int_pending.store(0, std::memory_order_relaxed);
  frames_since_draw.store(0, std::memory_order_relaxed);
  std::memset(cpu_mem, 0, sizeof cpu_mem);
  std::memset(cart_bank2, 0, sizeof cart_bank2);
  std::memset(rom_protect, 0, sizeof rom_protect);
  std::memset(grom_mem, 0, sizeof grom_mem);
  std::memset(vdp_ram, 0, sizeof vdp_ram);
  std::memset(cru_bits, 1, sizeof cru_bits);
  std::memset(key_down, 0, sizeof key_down);
  bank2_loaded = 0;
  bank2_selected = 0;
  pc = wp = st = opcode = 0;
  x_active = 0;
  frames_drawn = tick_count = 0;
  instr_total = frame_instr = 0;
  pause_inactive = 0;
  avi_recording = 0;
  redraw_needed = palette_dirty = 0;
  for (auto& s : vdp_status) s.store(0, std::memory_order_relaxed);
  vdp_status[7].store(1, std::memory_order_relaxed);
}

void console_reset() {
  st &= 0xFFF0;
  uint16_t interrupted = pc;
  wp = read_cpu_word(0x0000);
  write_cpu_word(static_cast<uint16_t>(wp + 26), 0xFFFF);
  write_cpu_word(static_cast<uint16_t>(wp + 28), interrupted);
  write_cpu_word(static_cast<uint16_t>(wp + 30), st);
  pc = read_cpu_word(0x0002);
  grom_write_count = 0;
  vdp_latch = 0;
  int_pending.store(0, std::memory_order_relaxed);
}
