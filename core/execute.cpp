// One step of the emulation: frame pacing, native traps, the debug and pause keys, and at
// most one instruction fetched and dispatched.
#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "debug/trace.h"
#include "disk/disk.h"
#include "host/avi.h"
#include "sound/sound.h"
#include "speedup/speedup.h"
#include "video/vdp.h"

namespace {
constexpr uint8_t VK_END = 0x23, VK_HOME = 0x24, VK_F1 = 0x70, VK_F2 = 0x71;

inline bool frame_due() {
  int skip = frameskip < 0 ? 0 : frameskip;
  return frames_since_draw.load(std::memory_order_relaxed) > skip;
}

inline uint16_t register11() { return read_cpu_word(static_cast<uint16_t>(wp + 22)); }

// The frame work of a step that sees the frame interrupt pending.
void frame_work() {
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
  if ((st & 0x0002) && (vdp_regs[1] & 0x20) && int_pending.load(std::memory_order_relaxed) &&
      frame_instr < ipf - 1)
    console_isr();
}
}  // namespace

void execute_step() {
  if (pause_inactive && !host.window_in_front()) return;
  instr_total++;

  if (int_pending.load(std::memory_order_relaxed)) frame_work();

  if (pc == 0x0478) joystick_patch();

  // Disk controller entry points: the service runs natively and returns through R11.
  if (pc >= 0x4800 && pc <= 0x482C) {
    if (pc == 0x4800) {
      disk_file_service();
      pc = static_cast<uint16_t>(register11() + 2);
      return;
    }
    if (pc == 0x4810) {
      disk_powerup_service();
      pc = register11();
      return;
    }
    if (pc >= 0x4820) {
      disk_sector_service();
      pc = static_cast<uint16_t>(register11() + 2);
      return;
    }
  }

  if (!debug_mode && key_down[VK_HOME]) {
    debug_mode = 1;
    redraw_needed = 1;
  }
  if (debug_mode && key_down[VK_END]) {
    debug_mode = 0;
    redraw_needed = 1;
  }

  if (pc == 0x0000) ipf = 0;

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
    frame_instr = -2;
    key_down[VK_F2] = 0;
  }

  if (speedup_fr213 && speedup_fractal_step()) return;
  if (speedup_float && speedup_float_step()) return;

  frame_instr++;
  if (frame_instr >= ipf && !x_active) return;

  if (!x_active) {
    opcode = read_cpu_word(pc);
    if (trace_file) trace_instruction(pc, opcode);
    pc = static_cast<uint16_t>(pc + 2);
  }
  opcode_table[opcode]();
}
