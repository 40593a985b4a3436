// The frame preparation on the emulation thread and the lock-protected hand-over of the
// snapshots to the thread that renders.
#include "video/snapshot.h"
#include "core/log.h"
#include "core/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/config.h"
#include "video/vdp.h"

namespace {
constexpr auto relaxed = std::memory_order_relaxed;

// Two slots of each kind: the renderer holds one, the other is the pending one that captures
// fill. Taking a newer pending slot swaps the two pointers.
video_frame frame_slots[2];
video_debug_state debug_slots[2];
video_frame* pending_frame = &frame_slots[0];
video_frame* held_frame = &frame_slots[1];
video_debug_state* pending_debug = &debug_slots[0];
video_debug_state* held_debug = &debug_slots[1];
uint64_t frame_count, debug_count;
std::mutex frame_lock, debug_lock;

// The mode of the last V9938 frame prepared with the display on, and its debug_mode.

const char* mode_message(int mode) {
  switch (mode) {
    case MODE_GRAPHICS1: return "Entering Graphics 1 mode";
    case MODE_MULTICOLOR: return "Entering Multicolor mode";
    case MODE_TEXT1: return "Entering Text 1 mode";
    case MODE_GRAPHICS2: return "Entering Graphics 2 mode";
    case MODE_GRAPHICS3: return "Entering Graphics 3 mode";
    case MODE_TEXT2: return "Entering Text 2 mode";
    case MODE_GRAPHICS4: return "Entering Graphics 4 mode";
    case MODE_GRAPHICS5: return "Entering Graphics 5 mode";
    case MODE_GRAPHICS6: return "Entering Graphics 6 mode";
    case MODE_GRAPHICS7: return "Entering Graphics 7 mode";
    default: return nullptr;
  }
}

// The machine-state half of drawing a frame: what the picture's drawing decides and changes
// before any pixel is drawn. Returns the frame's kind; sets clear when the view area must be
// cleared (a mode change).
video_frame::kind_t prepare_frame(machine& m, bool& clear) {
  clear = false;
  if (!m.config.v9938_enabled) {
    compute_table_bases(m);
    rebuild_pens(m);
    if (m.vdp.vdp_regs[1] & 0x40) {
      m.pacing.redraw_needed = 0;
      return video_frame::DRAW;
    }
    // Blank: the pens show the plain palette, the whole area the backdrop. The redraw
    // request stays.
    for (int i = 0; i < 16; i++) m.vdp.pens[i] = m.vdp.palette[i];
    m.vdp.saved_backdrop = m.vdp.palette[0];
    for (int p = 0; p < 256; p++) m.vdp.pen_image[p] = image_colour(m.vdp.pens[p]);
    return video_frame::BLANK_TMS;
  }
  if (!(m.vdp.vdp_regs[1] & 0x40)) return video_frame::BLANK_V9938;
  if (m.vdp.screen_mode != m.vdp.last_mode || m.config.debug_mode != m.vdp.last_debug) {
    compute_table_bases(m);
    if (const char* text = mode_message(m.vdp.screen_mode))
      log_message(m, text);
    else
      log_format(m, "Entering unknown 0x%2x mode", m.vdp.screen_mode);
    log_format(m, "debug o%s\n", m.config.debug_mode ? "n" : "ff");
    compute_screen_size(m);
    rebuild_pens(m);
    clear = true;
    m.vdp.last_mode = m.vdp.screen_mode;
    m.vdp.last_debug = m.config.debug_mode;
  }
  if (m.pacing.palette_dirty) rebuild_pens(m);
  m.pacing.redraw_needed = 0;
  return video_frame::DRAW;
}

void fill_debug_state(machine& m, video_debug_state& d) {
  d.pc = m.cpu.pc;
  d.wp = m.cpu.wp;
  d.st = m.cpu.st;
  d.grom_addr = m.grom.grom_addr;
  d.vdp_addr = m.vdp.vdp_addr;
  d.ipf = m.config.ipf;
  d.frame_instr = m.pacing.frame_instr;
  d.debug_mode = m.config.debug_mode;
  d.v9938_enabled = m.config.v9938_enabled;
  std::memcpy(d.vdp_regs, m.vdp.vdp_regs, sizeof d.vdp_regs);
  for (int i = 0; i < 16; i++) d.vdp_status[i] = m.vdp.vdp_status[i].load(relaxed);
  d.name_base = m.vdp.name_base;
  d.color_base = m.vdp.color_base;
  d.pattern_base = m.vdp.pattern_base;
  d.sprite_attr_base = m.vdp.sprite_attr_base;
  d.sprite_pattern_base = m.vdp.sprite_pattern_base;
  d.screen_width = m.vdp.screen_width;
  d.screen_height = m.vdp.screen_height;
  std::memcpy(d.cpu_view, m.mem.cpu_mem, sizeof d.cpu_view);
  if (m.mem.bank2_loaded && m.mem.bank2_selected) std::memcpy(d.cpu_view + 0x6000, m.mem.cart_bank2, CART_BANK_SIZE);
  for (int page = 0x8000; page < 0x8400; page += 0x100)
    std::memcpy(d.cpu_view + page, m.mem.cpu_mem + 0x8000, 0x100);
  std::memset(d.cpu_view + 0x8400, 0, 0xA000 - 0x8400);
  std::memcpy(d.grom, m.grom.grom_mem, sizeof d.grom);
  std::memcpy(d.vdp_ram_head, m.vdp.vdp_ram, sizeof d.vdp_ram_head);
  m.host.log_history(m, d.log);

  const debugger_state& g = m.debug.debugger;
  d.instr_total = m.pacing.instr_total;
  d.single_steps = g.single_steps;
  d.view = g.view;
  d.symbols = g.symbols.empty() ? nullptr : &g.symbols;
  for (int i = 0; i < DEBUG_PANE_BYTES; i++)
    d.vdp_pane[i] = m.vdp.vdp_ram[(g.view.top[PANE_VDP] + i) % VDP_RAM_SIZE];
  d.breakpoint_count = d.condition_count = 0;
  for (const stop_condition& c : g.conditions) {
    if (c.enabled && c.kind == stop_condition::PC && d.breakpoint_count < DEBUG_MAX_LISTED)
      d.breakpoints[d.breakpoint_count++] = static_cast<uint16_t>(c.from);
    if (d.condition_count < DEBUG_MAX_LISTED) {
      std::snprintf(d.conditions[d.condition_count], DEBUG_LISTED_CHARS, "%s", c.source.c_str());
      d.condition_enabled[d.condition_count++] = c.enabled;
    }
  }
  d.last_hit = g.last_hit;
  d.history_count = static_cast<int>(std::min<unsigned>(g.history_count, DEBUG_HISTORY_SHOWN));
  for (int i = 0; i < d.history_count; i++)
    d.history[i] = g.history[(g.history_next + HISTORY_SIZE - d.history_count + i) % HISTORY_SIZE];
}

void capture_debug(machine& m) {
  std::lock_guard<std::mutex> guard(debug_lock);
  fill_debug_state(m, *pending_debug);
  pending_debug->sequence = ++debug_count;
}
}  // namespace

void video_capture_snapshot(machine& m) {
  bool clear;
  video_frame::kind_t kind = prepare_frame(m, clear);
  {
    std::lock_guard<std::mutex> guard(frame_lock);
    video_frame& f = *pending_frame;
    // A mode change in a frame the renderer never took must still clear the view area.
    bool unconsumed = f.sequence > held_frame->sequence;
    int cw = unconsumed ? f.clear_width : 0, ch = unconsumed ? f.clear_height : 0;
    if (clear) {
      cw = std::max(cw, m.vdp.view_width);
      ch = std::max(ch, m.vdp.view_height);
    }
    f.clear_width = cw;
    f.clear_height = ch;
    f.kind = kind;
    std::memcpy(f.vram, m.vdp.vdp_ram, sizeof f.vram);
    std::memcpy(f.regs, m.vdp.vdp_regs, sizeof f.regs);
    for (int i = 0; i < 16; i++) f.status[i] = m.vdp.vdp_status[i].load(relaxed);
    std::memcpy(f.palette, m.vdp.palette, sizeof f.palette);
    std::memcpy(f.pens, m.vdp.pen_image, sizeof f.pens);
    f.v9938 = m.config.v9938_enabled;
    f.debug = m.config.debug_mode;
    f.screen_mode = m.vdp.screen_mode;
    f.name_base = m.vdp.name_base;
    f.color_base = m.vdp.color_base;
    f.pattern_base = m.vdp.pattern_base;
    f.sprite_attr_base = m.vdp.sprite_attr_base;
    f.sprite_pattern_base = m.vdp.sprite_pattern_base;
    f.screen_width = m.vdp.screen_width;
    f.screen_height = m.vdp.screen_height;
    f.backdrop = image_colour(m.vdp.saved_backdrop);
    f.sequence = ++frame_count;
  }
  capture_debug(m);
}

void video_capture_debug_state(machine& m) { capture_debug(m); }

bool video_take_frame() {
  std::lock_guard<std::mutex> guard(frame_lock);
  if (pending_frame->sequence <= held_frame->sequence) return false;
  std::swap(pending_frame, held_frame);
  return true;
}

void video_take_debug_state() {
  std::lock_guard<std::mutex> guard(debug_lock);
  if (pending_debug->sequence > held_debug->sequence) std::swap(pending_debug, held_debug);
}

const video_frame& current_frame() { return *held_frame; }
const video_debug_state& current_debug_state() { return *held_debug; }

void snapshot_power_on() {
  // The counts keep running, so that a renderer never mistakes a new snapshot for one it has
  // drawn; the pending snapshots are dropped.
  std::scoped_lock guard(frame_lock, debug_lock);
  pending_frame->sequence = 0;
  pending_debug->sequence = 0;
  for (auto& f : frame_slots) f.clear_width = f.clear_height = 0;
}
