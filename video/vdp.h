// Video display processor: memory ports, registers and status registers, and what the
// registers mean for the picture (mode number, table bases, picture size, palette and pens).
//
// Everything here is machine state of the emulation thread: the ports, register writes, the
// frame pacing and video_capture_snapshot (video/snapshot.h) use it there. The renderer never
// reads it; it draws from a snapshot.
#pragma once
#include <atomic>
#include <cstdint>

#include "video/image.h"

struct machine;

// VDP memory: 128 KiB of video memory and 128 KiB of expansion memory.
constexpr uint32_t VDP_RAM_SIZE = 0x40000;

struct vdp_state {
  // ---- Ports, registers, status ----
  uint8_t vdp_ram[VDP_RAM_SIZE];
  uint8_t vdp_regs[64];
  // The frame timer sets bits here from its own thread; the ports read and clear them.
  std::atomic<uint8_t> vdp_status[16];
  uint16_t vdp_addr;   // bits 0-13 address in the bank, 0x4000 write flag, 0x8000 register pair
  uint8_t vdp_latch;   // bytes of the control pair received so far
  int palette_latch;   // first byte of a palette pair, -1 while none is open
  int screen_mode;     // ((R#0 AND 0x0E) << 1) OR ((R#1 AND 0x18) >> 3)

  // The mouse as the window reports it, in VDP pixels; bit 0 of the buttons is the left one.
  std::atomic<int> mouse_x, mouse_y, mouse_buttons;
  int mouse_last_x, mouse_last_y;  // last position reported through S#3 and S#5

  // ---- Screen tables ----
  // VDP memory indexes of the tables, and the sizes of the ranges a V9938 data write must
  // touch to request a redraw (0: not watched).
  int name_base, color_base, pattern_base, sprite_attr_base, sprite_pattern_base;
  int name_size, color_size, pattern_size, sprite_attr_size, sprite_pattern_size;
  // The VDP picture as drawn into the back buffer, and the area a mode change clears.
  int screen_width, screen_height, view_width, view_height;

  // ---- Palette and pens ----
  vdp_colour palette[16];
  vdp_colour pens[256];
  // What pen_buffer shows: image_colour(pens[p]) as of the last rebuild_pens.
  pixel pen_image[256];
  vdp_colour saved_backdrop;

  // The mode and debug_mode the last prepared frame was drawn for (-1 after power-on): a
  // change clears the picture and logs the new mode.
  int last_mode, last_debug;
};

// Mode numbers.
constexpr int MODE_GRAPHICS1 = 0, MODE_MULTICOLOR = 1, MODE_TEXT1 = 2, MODE_GRAPHICS2 = 4,
              MODE_GRAPHICS3 = 8, MODE_TEXT2 = 10, MODE_GRAPHICS4 = 12, MODE_GRAPHICS5 = 16,
              MODE_GRAPHICS6 = 20, MODE_GRAPHICS7 = 28;

// CPU byte access to 0x8800-0x8FFF, with the full address.
uint8_t vdp_read_port(machine& m, uint16_t address);
void vdp_write_port(machine& m, uint16_t address, uint8_t value);
// Stores register number (0-63) and performs its side effects.
void vdp_write_register(machine& m, int number, uint8_t value);
// Advances vdp_addr after a V9938 data access, stepping R#14 at a bank wrap where the mode
// allows it.
void vdp_advance_address(machine& m);

// Power-on values of everything in vdp_state: registers, address, latches, status (S#7 = 1),
// mode, tables, sizes, palette, pens, and the renderer's mode memory.
void vdp_power_on(machine& m);

// ---- Screen tables -------------------------------------------------------------------------
void compute_table_bases(machine& m);
void compute_screen_size(machine& m);

// ---- Palette and pens ----------------------------------------------------------------------
extern const vdp_colour default_palette[16];

// Rebuilds the pen table for the current mode, repaints pen_image and clears palette_dirty.
void rebuild_pens(machine& m);
// Reloads the default palette and sets the pens to their unset colour (sprite pens 41-56 to
// the palette). With reset_command, as the Reset command does, pens 0-15 also take the palette.
void reset_palette(machine& m, bool reset_command = false);
