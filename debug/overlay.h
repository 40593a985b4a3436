// The debug overlay: the processor and VDP registers, a scrolling disassembly trace, memory
// dumps and the last log lines, drawn in the 8 x 8 debug font into back_buffer around the
// picture.
//
// The overlay never reads the live machine: it draws from the debug snapshot that the
// emulation thread hands to the rendering side (video/snapshot.h), the same consistent state
// as the frame, in which device ports 0x8400-0x9FFF read as 0.
#pragma once

struct video_debug_state;

// Row of the trace column where the next trace line is drawn; persists across frames.
extern int trace_row;

// Paints the debug font into font_buffer: glyph c black on white at x = 8c (glyph 127 stays
// unpainted).
void build_debug_font();

// Draws the overlay from the snapshot the rendering side holds (debug_state). Rendering
// thread only.
void draw_debug_overlay();
// Draws the overlay from the given snapshot.
void draw_debug_overlay(const video_debug_state& state);

// Draws a zero-terminated text with its first glyph's top-left corner at (x, y) of
// back_buffer: codes below 32 and from 0x80 up are skipped without advancing, every other
// character advances 8 pixels; a cell that does not fit inside back_buffer is left out.
void draw_debug_text(const char* text, int x, int y);
