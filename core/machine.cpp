/*
 * Sets up, ticks, resets and halts a machine. Construction installs the default host hooks, then
 * powers on; power-on also drops the cartridge banks and any halt message, while a reset only
 * switches context through the vector at 0x0000. Ticks and halts do no work themselves but leave
 * marks in the pacing, VDP status and run state.
 */
#include "core/machine.h"

#include <cstring>

#include "core/input.h"
#include "disk/disk.h"
#include "video/vdp.h"

machine::machine() : cpu{}, config{}, pacing{}, run{}, mem{}, grom{}, cru{}, requests{}, input{}, vdp{}, sound{}, disk{}, debug{} {
  host_hooks_defaults(host);
  machine_power_on(*this);
}

void machine_halt(machine& m, const char* message, step_stop reason) {
  if (m.run.halt_message) return;
  m.run.halt_message = message;
  m.run.halt_reason = reason;
}

void machine_frame_tick(machine& m) {
  constexpr auto relaxed = std::memory_order_relaxed;
  m.pacing.frames_since_draw.fetch_add(1, relaxed);
  // A flag, not a count: three ticks before it is cleared leave one pending interrupt, though
  // frames_since_draw has grown by 3.
  m.pacing.int_pending.store(1, relaxed);
  m.vdp.vdp_status[0].fetch_or(0x80, relaxed);
  // Flips three bits, so a polling program sees both levels: 0x00, 0x62, then 0x00 again.
  m.vdp.vdp_status[2].fetch_xor(0x62, relaxed);
  m.vdp.vdp_status[8].fetch_add(1, relaxed);
}

void machine_power_on(machine& m) {
  m.grom.grom_write_count = 0;
  m.grom.grom_addr = 0;  // the counter and its prefetch hold 0 at power-on
  m.grom.grom_latch = 0;
  vdp_power_on(m);
  disk_power_on(m);
  m.pacing.int_pending.store(0, std::memory_order_relaxed);
  m.pacing.frames_since_draw.store(0, std::memory_order_relaxed);
  std::memset(m.mem.cpu_mem, 0, sizeof m.mem.cpu_mem);
  std::memset(m.mem.cart_bank2, 0, sizeof m.mem.cart_bank2);
  std::memset(m.mem.rom_protect, 0, sizeof m.mem.rom_protect);
  std::memset(m.grom.grom_mem, 0, sizeof m.grom.grom_mem);
  std::memset(m.vdp.vdp_ram, 0, sizeof m.vdp.vdp_ram);
  std::memset(m.cru.cru_bits, 1, sizeof m.cru.cru_bits);
  std::memset(m.cru.key_down, 0, sizeof m.cru.key_down);
  m.requests = step_requests{};
  console_input_reset(m.input);
  m.mem.bank2_loaded = 0;
  m.mem.bank2_selected = 0;
  // Swapping with an empty temporary frees the banks' storage; clear() would keep the capacity.
  std::vector<uint8_t>().swap(m.mem.cart_banks);
  m.mem.cart_bank_count = m.mem.cart_bank = 0;
  m.mem.cart_inverted = 0;
  m.cpu.pc = m.cpu.wp = m.cpu.st = m.cpu.opcode = 0;
  m.cpu.x_active = 0;
  m.pacing.frames_drawn = m.pacing.tick_count = 0;
  m.pacing.instr_total = m.pacing.frame_instr = 0;
  m.pacing.pause_inactive = 0;
  m.pacing.avi_recording = 0;
  m.pacing.redraw_needed = m.pacing.palette_dirty = 0;
  for (auto& s : m.vdp.vdp_status) s.store(0, std::memory_order_relaxed);
  // Must follow the loop, which zeroes this register too.
  m.vdp.vdp_status[7].store(1, std::memory_order_relaxed);
  m.pacing.refresh_hz.store(60, std::memory_order_relaxed);
  m.run.halt_message = nullptr;
  m.run.halt_reason = step_stop::done;
}

void console_reset(machine& m) {
  m.cpu.st &= 0xFFF0;
  uint16_t interrupted = m.cpu.pc;
  m.cpu.wp = read_cpu_word(m, 0x0000);
  // Register n lies at wp + 2n, so 26 is R13: with wp 0x83E0 the three words go to 0x83FA, 0x83FC
  // and 0x83FE.
  write_cpu_word(m, static_cast<uint16_t>(m.cpu.wp + 26), 0xFFFF);
  write_cpu_word(m, static_cast<uint16_t>(m.cpu.wp + 28), interrupted);
  write_cpu_word(m, static_cast<uint16_t>(m.cpu.wp + 30), m.cpu.st);
  m.cpu.pc = read_cpu_word(m, 0x0002);
  m.grom.grom_write_count = 0;
  m.vdp.vdp_latch = 0;
  m.pacing.int_pending.store(0, std::memory_order_relaxed);
}
