// The hand-over from the emulation thread to the thread that renders.
//
// Contract:
// - When a frame is due, the emulation thread calls video_capture_snapshot() (the host's
//   signal_redraw does it). That call prepares the frame on the machine state, exactly where
//   the state lives: table bases, the mode-change check with its log lines, the picture size
//   and the pens; then it copies everything the renderer reads into a preallocated frame
//   snapshot, and what the debug overlay reads into a debug snapshot. It allocates nothing.
// - The rendering thread calls render_frame() (video/render.h), which takes the newest frame
//   snapshot (under a lock held only to swap two pointers) and draws from it alone. A frame is
//   therefore always drawn from one consistent state, and no change is lost: a change made
//   after a capture is in the next capture.
// - video_capture_debug_state() refreshes the debug snapshot alone (registers, memory view,
//   log); call it from signal_blit so that the overlay follows single steps while the picture
//   does not change. It changes no machine state.
// - Capture and render may run on the same thread (the headless runner and tests do).
#pragma once
#include <cstdint>

#include "core/machine.h"
#include "core/host_hooks.h"
#include "video/image.h"

// What the renderers read. Valid on the rendering thread while render_frame runs (through
// render_state, video/render.h).
struct video_frame {
  uint64_t sequence;  // capture count; 0 before the first capture
  uint8_t vram[VDP_RAM_SIZE];
  uint8_t regs[64];
  uint8_t status[16];
  vdp_colour palette[16];
  pixel pens[256];  // what pen_buffer shows for this frame
  int v9938;
  int debug;         // debug_mode at capture
  int screen_mode;
  int name_base, color_base, pattern_base, sprite_attr_base, sprite_pattern_base;
  int screen_width, screen_height;
  pixel backdrop;    // image colour of the saved backdrop
  // What the frame does: draw the mode's picture, or blank the display.
  enum kind_t { DRAW, BLANK_V9938, BLANK_TMS } kind;
  // The area (0, 0, clear_width, clear_height) is filled with the backdrop before drawing:
  // a mode change happened since the last frame the renderer took.
  int clear_width, clear_height;
};

// What the debug overlay reads. Valid on the rendering thread while the overlay is drawn
// (through debug_state, video/render.h).
struct video_debug_state {
  uint64_t sequence;
  uint16_t pc, wp, st, grom_addr, vdp_addr;
  int ipf;
  long long frame_instr;
  int debug_mode, v9938_enabled;
  uint8_t vdp_regs[64];
  uint8_t vdp_status[16];
  int name_base, color_base, pattern_base, sprite_attr_base, sprite_pattern_base;
  int screen_width, screen_height;
  // The CPU address space as peek_cpu_byte sees it, index = address: the visible cartridge
  // bank, the scratchpad at 0x8000-0x83FF (mirrored), device ports 0x8400-0x9FFF as 0.
  uint8_t cpu_view[CPU_MEM_SIZE];
  uint8_t grom[GROM_SIZE];
  uint8_t vdp_ram_head[256];  // vdp_ram from index 0
  char log[LOG_LINES][LOG_LINE_BYTES];

  // The debugger's panes: what they show and the state they read.
  long long instr_total;      // the trace draws one line per executed state it sees
  unsigned single_steps;
  debug_view view;
  const symbol_table* symbols;  // the run's labels (fixed once the run has started), or null
  uint8_t vdp_pane[DEBUG_PANE_BYTES];  // VDP memory from view.top[PANE_VDP], wrapping
  int breakpoint_count;                // pc= conditions enabled, for the code pane's marks
  uint16_t breakpoints[DEBUG_MAX_LISTED];
  int condition_count;                 // the breakpoint list
  char conditions[DEBUG_MAX_LISTED][DEBUG_LISTED_CHARS];
  bool condition_enabled[DEBUG_MAX_LISTED];
  int last_hit;                        // the condition that paused the machine, -1 if none
  int history_count;                   // the newest history entries, oldest first
  history_entry history[DEBUG_HISTORY_SHOWN];
};

// Emulation thread: prepare the frame and hand it (and the debug state) over.
void video_capture_snapshot(machine& m);
// Emulation thread: hand over a fresh debug state only.
void video_capture_debug_state(machine& m);

// Rendering thread: adopt the newest snapshots. True when a new frame snapshot was taken.
// render_frame calls these; a host needs them only to draw the overlay without a new frame.
bool video_take_frame();
void video_take_debug_state();
// The snapshots the rendering thread holds (never null; all zero before the first capture).
const video_frame& current_frame();
const video_debug_state& current_debug_state();

// Resets the frame preparation (mode memory) and drops the snapshots; part of vdp_power_on.
void snapshot_power_on();
