// One step of the emulation: frame pacing, native traps, the debug and pause keys, and at
// most one instruction fetched and dispatched.
#include <cstring>

#include "core/clock.h"
#include "core/config.h"
#include "core/isr.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/batch.h"
#include "cpu/cpu.h"
#include "cpu/memory_access.h"
#include "debug/debugger.h"
#include "debug/instruction_reads.h"
#include "debug/trace.h"
#include "disk/disk.h"
#include "sound/sound.h"
#include "speedup/speedup.h"
#include "video/vdp.h"

namespace {

// A frame is due once more ticks than frameskip have passed (a negative frameskip counts as
// 0). Right after a drawn frame the count is 0, which answers most steps at once.
inline bool frame_due(machine& m) {
  int ticks = m.pacing.frames_since_draw.load(std::memory_order_relaxed);
  return ticks > 0 && ticks > m.config.frameskip;
}

inline uint16_t register11(machine& m) { return read_cpu_word(m, static_cast<uint16_t>(m.cpu.wp + 22)); }

// The frame work of a step that sees the frame interrupt pending.
[[gnu::noinline]] void frame_work(machine& m) {
  if (frame_due(m) && m.pacing.palette_dirty) rebuild_pens(m);
  bool presented = false;
  if (frame_due(m) && m.pacing.redraw_needed) {
    m.host.signal_redraw(m);
    m.pacing.redraw_needed = 0;
    presented = true;
  }
  // The overlay is presented again once per drawn frame, not at every step that waits for
  // the interrupt (which, paused, would present without pause).
  if (m.config.debug_mode && !presented && frame_due(m)) m.host.signal_blit(m);
  if (frame_due(m)) {
    int ticks = m.pacing.frames_since_draw.exchange(0, std::memory_order_relaxed);
    m.pacing.tick_count += ticks;
    m.pacing.frames_drawn++;
    m.pacing.frame_instr = 0;
    if (m.clock.speed)
      clock_new_frame(m.clock, clock_budget_ticks(ticks, m.config.frameskip),
                      m.pacing.refresh_hz.load(std::memory_order_relaxed));
    if (m.pacing.avi_recording) m.host.avi_frame(m);
    debugger_state& d = m.debug.debugger;
    if (d.watch_text) [[unlikely]] {
      if (debugger_frame(d, m.vdp.vdp_ram, VDP_RAM_SIZE, m.vdp.vdp_regs, m.config.v9938_enabled,
                         m.vdp.screen_mode))
        debugger_stopped(m, d);
    }
  }
  // At least two instructions of budget left; counted wide, as ipf may be the lowest int.
  if ((m.cpu.st & 0x0002) && (m.vdp.vdp_regs[1] & 0x20) && m.pacing.int_pending.load(std::memory_order_relaxed) &&
      m.pacing.frame_instr < static_cast<long long>(m.config.ipf) - 1)
    console_isr(m);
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

// The pages that hold a trap address: the batch fetches there only after a look at the kind.
constexpr auto make_trap_pages() {
  struct table {
    uint8_t page[256];
  } t{};
  for (unsigned a = 0; a < 0x10000; a++)
    if (pc_kinds.kind[a] & PC_TRAPS) t.page[a >> 8] = 1;
  return t;
}
constexpr auto trap_pages = make_trap_pages();

// The disk controller entry points: the service runs natively and returns through R11,
// read after the service has run. No instruction is fetched or counted.
void disk_trap(machine& m) {
  if (m.cpu.pc == 0x4800) {
    disk_file_service(m);
    m.cpu.pc = static_cast<uint16_t>(register11(m) + 2);
  } else if (m.cpu.pc == 0x4810) {
    disk_powerup_service(m);
    m.cpu.pc = register11(m);
  } else {
    disk_sector_service(m);
    m.cpu.pc = static_cast<uint16_t>(register11(m) + 2);
  }
}

// The requests the step reads itself. The overlay requests act only on a change of
// debug_mode; pause and step are cleared again so that each press (or auto-repeat) acts once.
void step_keys(machine& m) {
  if (!m.config.debug_mode && m.requests.show_overlay) {
    m.config.debug_mode = 1;
    m.pacing.redraw_needed = 1;
  }
  if (m.config.debug_mode && m.requests.hide_overlay) {
    m.config.debug_mode = 0;
    m.pacing.redraw_needed = 1;
  }
}

void pause_keys(machine& m) {
  if (m.requests.pause) {
    if (m.config.ipf == 0) {
      m.config.ipf = m.config.max_ipf;
      m.host.pause_changed(m, false);
    } else {
      m.config.ipf = 0;
      m.host.pause_changed(m, true);
    }
    m.requests.pause = 0;
  }
  if (m.requests.step) {
    // With ipf at 0 this lets exactly one instruction through the budget test.
    m.pacing.frame_instr = -2;
    m.requests.step = 0;
    m.debug.debugger.single_steps++;
    // A breakpoint here does not hold for the step's own instruction.
    m.debug.debugger.resume_pc = m.cpu.pc;
  }
}

// Non-zero while any of the host's requests is held: the four bytes read as one.
inline uint32_t requests(machine& m) {
  uint32_t all;
  static_assert(sizeof m.requests == sizeof all);
  std::memcpy(&all, &m.requests, sizeof all);
  return all;
}

// The step's rare work at the current pc, in the step's order: the joystick patch, the disk
// traps, the overlay requests, the stop address, pause and step, the speed-ups. True when the step ends
// here. The stop address comes after the overlay requests in that order; neither touches what the
// other does.
[[gnu::noinline]] bool rare_work(machine& m, uint8_t kind) {
  if (kind == PC_JOYSTICK) joystick_patch(m);
  if (kind == PC_DISK) {
    disk_trap(m);
    return true;
  }
  step_keys(m);
  if (kind == PC_STOP) m.config.ipf = 0;
  pause_keys(m);
  if (m.config.speedup_fr213 && speedup_fractal_step(m)) return true;
  if (m.config.speedup_float && speedup_float_step(m)) return true;
  return false;
}

// Fetch through the memory map (scratchpad, device ports), then trace and dispatch.
[[gnu::noinline]] void fetch_mapped(machine& m) {
  uint16_t at = m.cpu.pc;
  m.cpu.opcode = mem::rw(m, at);
  if (m.debug.trace_file) trace_instruction(m, at, m.cpu.opcode);
  m.cpu.pc = static_cast<uint16_t>(at + 2);
  opcode_table[m.cpu.opcode](m);
}

// Fetches the instruction word at `at` into opcode. False when the word lies on a device
// page: the fetch and the whole instruction have then gone through the memory map.
__attribute__((always_inline)) inline bool fetch_word(machine& m, uint16_t at, uint8_t kind) {
  unsigned even = at & 0xFFFEu;
  const uint8_t* word = m.mem.cpu_mem + even;
  if (kind & (PC_FETCH_CARTRIDGE | PC_FETCH_MAPPED)) [[unlikely]] {
    if (kind & PC_FETCH_MAPPED) {
      fetch_mapped(m);
      return false;
    }
    if (mem::bank2_answers(m)) word = m.mem.cart_bank2 + (even - 0x6000);
  }
  m.cpu.opcode = mem::load_be16(word);
  return true;
}

// The budget, the fetch and the dispatch. The target of an X is always
// executed and never fetched.
__attribute__((always_inline)) inline void budget_fetch_dispatch(machine& m, uint16_t at, uint8_t kind) {
  long long counted = ++m.pacing.frame_instr;
  if (m.cpu.x_active) [[unlikely]] {
    opcode_table[m.cpu.opcode](m);
    return;
  }
  if (counted >= m.config.ipf) [[unlikely]]
    return;
  if (!fetch_word(m, at, kind)) return;
  if (m.debug.trace_file) [[unlikely]]
    trace_instruction(m, at, m.cpu.opcode);
  m.cpu.pc = static_cast<uint16_t>(at + 2);
  opcode_table[m.cpu.opcode](m);
}

// The budget, the fetch and the dispatch at a speed: the budget in clock cycles as well, and
// the instruction from the table that counts them.
void counted_fetch_dispatch(machine& m) {
  long long counted = ++m.pacing.frame_instr;
  if (m.cpu.x_active) [[unlikely]] {
    counted::opcode_table[m.cpu.opcode](m);
    return;
  }
  if (counted >= m.config.ipf || m.clock.cycles >= m.clock.frame_end) return;
  uint16_t at = m.cpu.pc;
  m.cpu.opcode = mem::rw(m, at);
  m.clock.cycles += cycles::wait_at(at);
  if (m.debug.trace_file) [[unlikely]]
    trace_instruction(m, at, m.cpu.opcode);
  m.cpu.pc = static_cast<uint16_t>(at + 2);
  counted::opcode_table[m.cpu.opcode](m);
}

// The budget, the fetch and the dispatch with the debugger watching (or the overlay shown,
// which shows the history): the history and the pc= conditions before the instruction (which
// does not run when one holds), the watches after it. Counted: at a speed.
template <bool Counted>
[[gnu::noinline]] void debug_fetch_dispatch(machine& m, uint16_t at, uint8_t kind) {
  debugger_state& d = m.debug.debugger;
  const bool overlay = m.config.debug_mode != 0;
  if (m.cpu.x_active) {
    // An X target runs from the X's operand, which is what pc= names.
    if (debugger_before_instruction(d, d.x_target, m.cpu.opcode, m.cpu.wp, m.cpu.st, overlay)) {
      debugger_stopped(m, d);
      if (!d.pause_on_stop) return;  // the target of a stopped run never runs
    }
  } else {
    bool spent = m.pacing.frame_instr + 1 >= m.config.ipf;
    if constexpr (Counted) spent = spent || m.clock.cycles >= m.clock.frame_end;
    if (spent) {
      // counts the step and runs nothing
      if constexpr (Counted) counted_fetch_dispatch(m);
      else budget_fetch_dispatch(m, at, kind);
      return;
    }
    if (debugger_before_instruction(d, at, peek_cpu_word(m, at), m.cpu.wp, m.cpu.st, overlay)) {
      debugger_stopped(m, d);
      return;
    }
  }
  // What it reads is worked out before it runs (the registers change) and tested after.
  instruction_reads reads;
  const bool reads_watched = d.watch_reads;
  if (reads_watched) [[unlikely]]
    find_instruction_reads(m, m.cpu.x_active ? m.cpu.opcode : peek_cpu_word(m, at),
                           m.cpu.x_active ? m.cpu.pc : static_cast<uint16_t>(at + 2), reads);
  if constexpr (Counted) counted_fetch_dispatch(m);
  else budget_fetch_dispatch(m, at, kind);
  if (reads_watched) [[unlikely]]
    debugger_reads(d, reads);
  if (debugger_after_instruction(d)) debugger_stopped(m, d);
}

// The rest of a step that has rare work to do at this pc: kept apart so that the common
// step keeps nothing across a call.
[[gnu::noinline]] void finish_rare_step(machine& m, uint8_t kind) {
  if (rare_work(m, kind)) return;
  if (m.debug.debugger.active | m.config.debug_mode) [[unlikely]]
    debug_fetch_dispatch<false>(m, m.cpu.pc, kind);
  else
    budget_fetch_dispatch(m, m.cpu.pc, kind);
}

// Fetch and dispatch for a step of the plain loop below: no X target, no trace.
__attribute__((always_inline)) inline void plain_fetch_dispatch(machine& m, uint16_t at, uint8_t kind) {
  if (++m.pacing.frame_instr >= m.config.ipf) [[unlikely]]
    return;
  if (!fetch_word(m, at, kind)) return;
  m.cpu.pc = static_cast<uint16_t>(at + 2);
  opcode_table[m.cpu.opcode](m);
}

// True when the step's tests of the window, the keys, the debug overlay, the speed-ups,
// the trace and the X flag all come out quiet. No instruction changes any of them (the keys
// and the overlay change only in the step's own rare work, which a quiet test rules out),
// so they hold for every step until the host changes them between runs of steps.
inline bool steps_are_plain(machine& m) {
  return !(m.pacing.pause_inactive | m.config.debug_mode | m.config.speedup_fr213 | m.config.speedup_float | m.cpu.x_active |
           requests(m)) &&
         !m.debug.trace_file && !m.debug.debugger.active;
}

// One step of the plain loop below, in full. True when it had rare work at its pc.
ZELK4_ALWAYS_INLINE inline bool plain_step(machine& m, int due_after, uint8_t not_plain) {
  m.pacing.instr_total++;
  if (m.pacing.int_pending.load(std::memory_order_relaxed)) [[unlikely]] {
    if (m.pacing.frames_since_draw.load(std::memory_order_relaxed) > due_after || (m.cpu.st & 0x0002))
      frame_work(m);
  }
  uint16_t at = m.cpu.pc;
  uint8_t kind = pc_kinds.kind[at];
  if ((kind & not_plain) == 0) [[likely]] {
    // Plain memory with no trap: the budget, the fetch from cpu_mem and the dispatch.
    if (++m.pacing.frame_instr < m.config.ipf) [[likely]] {
      m.cpu.opcode = mem::load_be16(m.mem.cpu_mem + (at & 0xFFFEu));
      m.cpu.pc = static_cast<uint16_t>(at + 2);
      opcode_table[m.cpu.opcode](m);
    }
    return false;
  }
  if (kind & PC_TRAPS) {
    finish_rare_step(m, kind);
    return true;
  }
  plain_fetch_dispatch(m, at, kind);
  return false;
}

// Steps while steps_are_plain() holds, each exactly as execute_step would run it: in batches
// while the batch loop can run them, one by one otherwise. Returns after count steps, or
// early (with the steps still to run) after a step with rare work at its pc or a step that
// halted the machine, so that the caller tests the quiet conditions again.
[[gnu::noinline]] long long plain_steps(machine& m, long long count) {
  // frame_due() with frameskip read once: no instruction changes it.
  const int due_after = m.config.frameskip > 0 ? m.config.frameskip : 0;
  // Without a second bank the cartridge window reads as plain memory; only the loader sets
  // bank2_loaded, never an instruction.
  const uint8_t not_plain = m.mem.bank2_loaded ? 0xFF : static_cast<uint8_t>(~PC_FETCH_CARTRIDGE);
  m.pages.build(m, trap_pages.page);
  const batch_context batch{m, pc_kinds.kind, PC_TRAPS, due_after};
  do {
    count -= run_batch(count, batch);
    if (count == 0 || m.run.halt_message) break;
    if (plain_step(m, due_after, not_plain)) return count - 1;
  } while (--count && !m.run.halt_message);
  return count;
}

// The start of every single step: the inactive window, the count, the frame work. False when
// the step ends there.
__attribute__((always_inline)) inline bool step_begin(machine& m) {
  if (m.pacing.pause_inactive) [[unlikely]] {
    if (!m.host.window_in_front(m)) return false;
  }
  // A run stopped by the debugger does nothing more until its host ends it.
  if (m.debug.debugger.hit >= 0) [[unlikely]]
    return false;
  m.pacing.instr_total++;
  // Frame work: with no frame due, no overlay and interrupts masked there is nothing to do,
  // which is the usual case while a program runs with the interrupt left pending.
  if (m.pacing.int_pending.load(std::memory_order_relaxed)) [[unlikely]] {
    if (frame_due(m) || m.config.debug_mode || (m.cpu.st & 0x0002)) frame_work(m);
    if (m.debug.debugger.hit >= 0) [[unlikely]]
      return false;  // a text= condition held at the frame
  }
  return true;
}
// Whether the step has rare work to do at a pc of this kind.
__attribute__((always_inline)) inline bool has_rare_work(machine& m, uint8_t kind) {
  return (kind & PC_TRAPS) | requests(m) | m.config.speedup_fr213 | m.config.speedup_float;
}

// A step at a speed: execute_step's order, with the budget in clock cycles as well and the
// instruction from the table that counts them. Kept simple: a real-speed run needs a small part
// of the flat-out rate.
void counted_step(machine& m) {
  if (!step_begin(m)) return;
  uint8_t kind = pc_kinds.kind[m.cpu.pc];
  if (has_rare_work(m, kind)) [[unlikely]] {
    if (rare_work(m, kind)) return;  // native services cost no cycles
  }
  if (m.debug.debugger.active | m.config.debug_mode) [[unlikely]] {
    debug_fetch_dispatch<true>(m, m.cpu.pc, kind);
    return;
  }
  counted_fetch_dispatch(m);
}

// One step, as execute_step runs it.
void one_step(machine& m) {
  if (!step_begin(m)) return;
  uint16_t at = m.cpu.pc;
  uint8_t kind = pc_kinds.kind[at];
  if (has_rare_work(m, kind)) [[unlikely]] {
    finish_rare_step(m, kind);
    return;
  }
  if (m.debug.debugger.active | m.config.debug_mode) [[unlikely]] {
    debug_fetch_dispatch<false>(m, at, kind);
    return;
  }
  budget_fetch_dispatch(m, at, kind);
}
}  // namespace

step_stop execute_step_counted(machine& m) {
  if (!m.run.halt_message) counted_step(m);
  return m.run.halt_reason;
}

step_stop execute_steps(machine& m, long long count) {
  if (clock_counting(m.clock)) {
    for (; count > 0 && !m.run.halt_message; count--) counted_step(m);
    return m.run.halt_reason;
  }
  while (count > 0 && !m.run.halt_message) {
    if (steps_are_plain(m)) {
      count = plain_steps(m, count);
    } else {
      one_step(m);
      count--;
    }
  }
  return m.run.halt_reason;
}

step_stop execute_step(machine& m) {
  if (!m.run.halt_message) one_step(m);
  return m.run.halt_reason;
}
