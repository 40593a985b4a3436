// The frame preparation on the emulation thread and the lock-protected hand-over of the
// snapshots to the thread that renders.
#include "video/snapshot.h"

#include <algorithm>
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
int last_mode = -1;
int last_debug = -1;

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
video_frame::kind_t prepare_frame(bool& clear) {
  clear = false;
  if (!v9938_enabled) {
    compute_table_bases();
    rebuild_pens();
    if (vdp_regs[1] & 0x40) {
      redraw_needed = 0;
      return video_frame::DRAW;
    }
    // Blank: the pens show the plain palette, the whole area the backdrop. The redraw
    // request stays.
    for (int i = 0; i < 16; i++) pens[i] = palette[i];
    saved_backdrop = palette[0];
    for (int p = 0; p < 256; p++) pen_image[p] = image_colour(pens[p]);
    return video_frame::BLANK_TMS;
  }
  if (!(vdp_regs[1] & 0x40)) return video_frame::BLANK_V9938;
  if (screen_mode != last_mode || debug_mode != last_debug) {
    compute_table_bases();
    if (const char* m = mode_message(screen_mode))
      log_message(m);
    else
      log_format("Entering unknown 0x%2x mode", screen_mode);
    log_format("debug o%s\n", debug_mode ? "n" : "ff");
    compute_screen_size();
    rebuild_pens();
    clear = true;
    last_mode = screen_mode;
    last_debug = debug_mode;
  }
  if (palette_dirty) rebuild_pens();
  redraw_needed = 0;
  return video_frame::DRAW;
}

void fill_debug_state(video_debug_state& d) {
  d.pc = pc;
  d.wp = wp;
  d.st = st;
  d.grom_addr = grom_addr;
  d.vdp_addr = vdp_addr;
  d.ipf = ipf;
  d.frame_instr = frame_instr;
  d.debug_mode = debug_mode;
  d.v9938_enabled = v9938_enabled;
  std::memcpy(d.vdp_regs, vdp_regs, sizeof d.vdp_regs);
  for (int i = 0; i < 16; i++) d.vdp_status[i] = vdp_status[i].load(relaxed);
  d.name_base = name_base;
  d.color_base = color_base;
  d.pattern_base = pattern_base;
  d.sprite_attr_base = sprite_attr_base;
  d.sprite_pattern_base = sprite_pattern_base;
  d.screen_width = screen_width;
  d.screen_height = screen_height;
  std::memcpy(d.cpu_view, cpu_mem, sizeof d.cpu_view);
  if (bank2_loaded && bank2_selected) std::memcpy(d.cpu_view + 0x6000, cart_bank2, CART_BANK_SIZE);
  for (int page = 0x8000; page < 0x8400; page += 0x100)
    std::memcpy(d.cpu_view + page, cpu_mem + 0x8000, 0x100);
  std::memset(d.cpu_view + 0x8400, 0, 0xA000 - 0x8400);
  std::memcpy(d.grom, grom_mem, sizeof d.grom);
  std::memcpy(d.vdp_ram_head, vdp_ram, sizeof d.vdp_ram_head);
  log_history_copy(d.log);
}

void capture_debug() {
  std::lock_guard<std::mutex> guard(debug_lock);
  fill_debug_state(*pending_debug);
  pending_debug->sequence = ++debug_count;
}
}  // namespace

void video_capture_snapshot() {
  bool clear;
  video_frame::kind_t kind = prepare_frame(clear);
  {
    std::lock_guard<std::mutex> guard(frame_lock);
    video_frame& f = *pending_frame;
    // A mode change in a frame the renderer never took must still clear the view area.
    bool unconsumed = f.sequence > held_frame->sequence;
    int cw = unconsumed ? f.clear_width : 0, ch = unconsumed ? f.clear_height : 0;
    if (clear) {
      cw = std::max(cw, view_width);
      ch = std::max(ch, view_height);
    }
    f.clear_width = cw;
    f.clear_height = ch;
    f.kind = kind;
    std::memcpy(f.vram, vdp_ram, sizeof f.vram);
    std::memcpy(f.regs, vdp_regs, sizeof f.regs);
    for (int i = 0; i < 16; i++) f.status[i] = vdp_status[i].load(relaxed);
    std::memcpy(f.palette, palette, sizeof f.palette);
    std::memcpy(f.pens, pen_image, sizeof f.pens);
    f.v9938 = v9938_enabled;
    f.debug = debug_mode;
    f.screen_mode = screen_mode;
    f.name_base = name_base;
    f.color_base = color_base;
    f.pattern_base = pattern_base;
    f.sprite_attr_base = sprite_attr_base;
    f.sprite_pattern_base = sprite_pattern_base;
    f.screen_width = screen_width;
    f.screen_height = screen_height;
    f.backdrop = image_colour(saved_backdrop);
    f.sequence = ++frame_count;
  }
  capture_debug();
}

void video_capture_debug_state() { capture_debug(); }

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
  last_mode = last_debug = -1;
  // The counts keep running, so that a renderer never mistakes a new snapshot for one it has
  // drawn; the pending snapshots are dropped.
  std::scoped_lock guard(frame_lock, debug_lock);
  pending_frame->sequence = 0;
  pending_debug->sequence = 0;
  for (auto& f : frame_slots) f.clear_width = f.clear_height = 0;
}
