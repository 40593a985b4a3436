// The debug overlay: the processor and VDP registers, a scrolling disassembly trace (or, while
// paused, the code pane), memory panes of CPU memory, VDP memory and GROM, and the last log
// lines (or the history or the breakpoint list), drawn in the 8 x 8 debug font into
// back_buffer around the picture.
//
// The overlay never reads the live machine: it draws from the debug snapshot that the
// emulation thread hands to the rendering side (video/snapshot.h), the same consistent state
// as the frame, in which device ports 0x8400-0x9FFF read as 0.
#pragma once

struct video_debug_state;

// Row of the trace column where the newest trace line stands; persists across frames.
extern int trace_row;

// Where the panes lie for a picture of w x h pixels (all in back_buffer pixels; rows of 8).
struct overlay_layout {
  int view_width, view_height;  // what the window and a screenshot show in debug mode
  int right_x, right_chars;     // the trace and code column
  int trace_rows;               // rows 0 to trace_rows - 1; the log starts right below
  int log_x, log_row, log_rows, log_chars;
  int block_y;                  // the register block
  int panes_y, pane_rows;       // the memory panes (CPU, VDP, GROM) below the registers
  int pane_chars;
  int prompt_y;                 // the line that shows an address or a byte being typed
};
overlay_layout overlay_layout_for(int width, int height);
// Rows of each memory pane (CPU, VDP, GROM) for a layout.
int overlay_pane_rows(const overlay_layout& l, int pane);
// Instructions the code pane lists.
inline int overlay_code_rows(const overlay_layout& l) { return l.trace_rows; }

// Paints the debug font into font_buffer: glyph c black on white at x = 8c (glyph 127 stays
// unpainted), each glyph one pixel in from the cell's left and top edges, so that text never
// touches what lies beside it.
void build_debug_font();
// Whether the debug font's cell for character c shows ink at (x, y) of the cell.
bool debug_glyph_ink(int c, int x, int y);

// Draws the overlay from the snapshot the rendering side holds (debug_state). Rendering
// thread only.
void draw_debug_overlay();
// Draws the overlay from the given snapshot.
void draw_debug_overlay(const video_debug_state& state);
// The overlay has not been shown since (the snapshot said debug mode off): the next draw
// clears the overlay's area first and starts the trace at row 0.
void debug_overlay_hidden();
// Forgets everything the overlay remembers between frames (the trace, a clear to come): a
// fresh start, as at power-on.
void debug_overlay_reset();

// Draws a zero-terminated text with its first glyph's top-left corner at (x, y) of
// back_buffer: codes below 32 and from 0x80 up are skipped without advancing, every other
// character advances 8 pixels; a cell that does not fit inside back_buffer is left out.
// Inverse draws white on black (a cursor).
void draw_debug_text(const char* text, int x, int y, bool inverse = false);
