// One step of the emulation: frame pacing, native traps, the debug and pause keys, and at
// most one instruction fetched and dispatched.
#include <cstring>

#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "cpu/memory_access.h"
#include "debug/trace.h"
#include "disk/disk.h"
#include "host/avi.h"
#include "sound/sound.h"
#include "speedup/speedup.h"
#include "video/vdp.h"

namespace {
constexpr uint8_t VK_END = 0x23, VK_HOME = 0x24, VK_F1 = 0x70, VK_F2 = 0x71;

// A frame is due once more ticks than frameskip have passed (a negative frameskip counts as
// 0). Right after a drawn frame the count is 0, which answers most steps at once.
inline bool frame_due() {
  int ticks = frames_since_draw.load(std::memory_order_relaxed);
  return ticks > 0 && ticks > frameskip;
}

inline uint16_t register11() { return read_cpu_word(static_cast<uint16_t>(wp + 22)); }

// The frame work of a step that sees the frame interrupt pending.
[[gnu::noinline]] void frame_work() {
  if (frame_due() && palette_dirty) rebuild_pens();
  if (frame_due() && redraw_needed) {
    host.signal_redraw();
    redraw_needed = 0;
  }
  if (debug_mode) host.signal_blit();
  if (frame_due()) {
    tick_count += frames_since_draw.exchange(0, std::memory_order_relaxed);
    frames_drawn++;
    frame_instr = 0;
    if (avi_recording) avi_capture_frame();
  }
  // At least two instructions of budget left; counted wide, as ipf may be the lowest int.
  if ((st & 0x0002) && (vdp_regs[1] & 0x20) && int_pending.load(std::memory_order_relaxed) &&
      frame_instr < static_cast<long long>(ipf) - 1)
    console_isr();
}

// One lookup by pc answers the step's two questions about it: is there native work to do
// here before fetching (the joystick patch, the disk controller entry points, the stop
// address), and can the instruction word be fetched straight from cpu_mem (plain memory)
// or must it go through the memory map (cartridge banks, scratchpad, device ports).
enum : uint8_t {
  PC_JOYSTICK = 1,
  PC_DISK = 2,
  PC_STOP = 4,
  PC_TRAPS = PC_JOYSTICK | PC_DISK | PC_STOP,
  PC_FETCH_CARTRIDGE = 8,
  PC_FETCH_MAPPED = 16,
};
constexpr auto make_pc_kinds() {
  struct table {
    uint8_t kind[0x10000];
  } t{};
  for (unsigned a = 0x6000; a < 0x8000; a++) t.kind[a] = PC_FETCH_CARTRIDGE;
  for (unsigned a = 0x8000; a < 0xA000; a++) t.kind[a] = PC_FETCH_MAPPED;
  t.kind[0x0478] = PC_JOYSTICK;
  t.kind[0x4800] = t.kind[0x4810] = PC_DISK;
  for (unsigned a = 0x4820; a <= 0x482C; a++) t.kind[a] = PC_DISK;
  t.kind[0x0000] = PC_STOP;
  return t;
}
constexpr auto pc_kinds = make_pc_kinds();

// The disk controller entry points: the service runs natively and returns through R11,
// read after the service has run. No instruction is fetched or counted.
void disk_trap() {
  if (pc == 0x4800) {
    disk_file_service();
    pc = static_cast<uint16_t>(register11() + 2);
  } else if (pc == 0x4810) {
    disk_powerup_service();
    pc = register11();
  } else {
    disk_sector_service();
    pc = static_cast<uint16_t>(register11() + 2);
  }
}

// The keys the step reads itself. The toggles of Home and End act only on a change of
// debug_mode; F1 and F2 are marked up again so that each press (or auto-repeat) acts once.
void step_keys() {
  if (!debug_mode && key_down[VK_HOME]) {
    debug_mode = 1;
    redraw_needed = 1;
  }
  if (debug_mode && key_down[VK_END]) {
    debug_mode = 0;
    redraw_needed = 1;
  }
}

void pause_keys() {
  if (key_down[VK_F1]) {
    if (ipf == 0) {
      ipf = max_ipf;
      host.set_title("Zelk4");
    } else {
      ipf = 0;
      host.set_title("Zelk4 - Paused. F1 to Continue, F2 to Step");
    }
    key_down[VK_F1] = 0;
  }
  if (key_down[VK_F2]) {
    // With ipf at 0 this lets exactly one instruction through the budget test.
    frame_instr = -2;
    key_down[VK_F2] = 0;
  }
}

// The step's rare work at the current pc, in the step's order: the joystick patch, the disk
// traps, the debug keys, the stop address, F1 and F2, the speed-ups. True when the step ends
// here. The stop address comes after the debug keys in that order; neither touches what the
// other does.
[[gnu::noinline]] bool rare_work(uint8_t kind) {
  if (kind == PC_JOYSTICK) joystick_patch();
  if (kind == PC_DISK) {
    disk_trap();
    return true;
  }
  step_keys();
  if (kind == PC_STOP) ipf = 0;
  pause_keys();
  if (speedup_fr213 && speedup_fractal_step()) return true;
  if (speedup_float && speedup_float_step()) return true;
  return false;
}

// Fetch through the memory map (scratchpad, device ports), then trace and dispatch.
[[gnu::noinline]] void fetch_mapped() {
  uint16_t at = pc;
  opcode = mem::rw(at);
  if (trace_file) trace_instruction(at, opcode);
  pc = static_cast<uint16_t>(at + 2);
  opcode_table[opcode]();
}

// Fetches the instruction word at `at` into opcode. False when the word lies on a device
// page: the fetch and the whole instruction have then gone through the memory map.
__attribute__((always_inline)) inline bool fetch_word(uint16_t at, uint8_t kind) {
  unsigned even = at & 0xFFFEu;
  const uint8_t* word = cpu_mem + even;
  if (kind & (PC_FETCH_CARTRIDGE | PC_FETCH_MAPPED)) [[unlikely]] {
    if (kind & PC_FETCH_MAPPED) {
      fetch_mapped();
      return false;
    }
    if (mem::bank2_answers()) word = cart_bank2 + (even - 0x6000);
  }
  opcode = mem::load_be16(word);
  return true;
}

// The budget, the fetch and the dispatch. The target of an X is always
// executed and never fetched.
__attribute__((always_inline)) inline void budget_fetch_dispatch(uint16_t at, uint8_t kind) {
  long long counted = ++frame_instr;
  if (x_active) [[unlikely]] {
    opcode_table[opcode]();
    return;
  }
  if (counted >= ipf) [[unlikely]]
    return;
  if (!fetch_word(at, kind)) return;
  if (trace_file) [[unlikely]]
    trace_instruction(at, opcode);
  pc = static_cast<uint16_t>(at + 2);
  opcode_table[opcode]();
}

// The rest of a step that has rare work to do at this pc: kept apart so that the common
// step keeps nothing across a call.
[[gnu::noinline]] void finish_rare_step(uint8_t kind) {
  if (rare_work(kind)) return;
  budget_fetch_dispatch(pc, kind);
}

// Fetch and dispatch for a step of the plain loop below: no X target, no trace.
__attribute__((always_inline)) inline void plain_fetch_dispatch(uint16_t at, uint8_t kind) {
  if (++frame_instr >= ipf) [[unlikely]]
    return;
  if (!fetch_word(at, kind)) return;
  pc = static_cast<uint16_t>(at + 2);
  opcode_table[opcode]();
}

// True when the step's tests of the window, the keys, the debug overlay, the speed-ups,
// the trace and the X flag all come out quiet. No instruction changes any of them (the keys
// and the overlay change only in the step's own rare work, which a quiet test rules out),
// so they hold for every step until the host changes them between runs of steps.
inline bool steps_are_plain() {
  uint16_t home_end, f1_f2;
  std::memcpy(&home_end, key_down + VK_END, 2);
  std::memcpy(&f1_f2, key_down + VK_F1, 2);
  return !(pause_inactive | debug_mode | speedup_fr213 | speedup_float | x_active | home_end |
           f1_f2) &&
         !trace_file;
}

// Steps while steps_are_plain() holds, each exactly as execute_step would run it. Returns
// after count steps, or early (with the steps still to run) after a step with rare work at
// its pc, so that the caller tests the quiet conditions again.
[[gnu::noinline]] long long plain_steps(long long count) {
  // frame_due() with frameskip read once: no instruction changes it.
  const int due_after = frameskip > 0 ? frameskip : 0;
  // Without a second bank the cartridge window reads as plain memory; only the loader sets
  // bank2_loaded, never an instruction.
  const uint8_t not_plain = bank2_loaded ? 0xFF : static_cast<uint8_t>(~PC_FETCH_CARTRIDGE);
  do {
    instr_total++;
    if (int_pending.load(std::memory_order_relaxed)) [[unlikely]] {
      if (frames_since_draw.load(std::memory_order_relaxed) > due_after || (st & 0x0002))
        frame_work();
    }
    uint16_t at = pc;
    uint8_t kind = pc_kinds.kind[at];
    if ((kind & not_plain) == 0) [[likely]] {
      // Plain memory with no trap: the budget, the fetch from cpu_mem and the dispatch.
      if (++frame_instr < ipf) [[likely]] {
        opcode = mem::load_be16(cpu_mem + (at & 0xFFFEu));
        pc = static_cast<uint16_t>(at + 2);
        opcode_table[opcode]();
      }
    } else {
      if (kind & PC_TRAPS) {
        finish_rare_step(kind);
        return count - 1;
      }
      plain_fetch_dispatch(at, kind);
    }
  } while (--count);
  return 0;
}
}  // namespace

void execute_steps(long long count) {
  while (count > 0) {
    if (steps_are_plain()) {
      count = plain_steps(count);
    } else {
      execute_step();
      count--;
    }
  }
}

void execute_step() {
  if (pause_inactive) [[unlikely]] {
    if (!host.window_in_front()) return;
  }
  instr_total++;

  // Frame work: with no frame due, no overlay and interrupts masked there is nothing to do,
  // which is the usual case while a program runs with the interrupt left pending.
  if (int_pending.load(std::memory_order_relaxed)) [[unlikely]] {
    if (frame_due() || debug_mode || (st & 0x0002)) frame_work();
  }

  uint16_t at = pc;
  uint8_t kind = pc_kinds.kind[at];
  uint16_t home_end, f1_f2;
  std::memcpy(&home_end, key_down + VK_END, 2);
  std::memcpy(&f1_f2, key_down + VK_F1, 2);
  if ((kind & PC_TRAPS) | home_end | f1_f2 | speedup_fr213 | speedup_float) [[unlikely]] {
    finish_rare_step(kind);
    return;
  }
  budget_fetch_dispatch(at, kind);
}
