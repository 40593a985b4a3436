// Renderers of the V9938 bitmap modes: Graphics 4, 6 and 7. Rectangles are inclusive, in
// picture coordinates (back-buffer position minus (32, 4)); x1 is even. They draw from the
// frame snapshot (render_state, video/render.h) into back_buffer, every pixel of the
// rectangle on every call. No sprites are drawn in these modes.
//
// Graphics 6 and 7 draw every VDP line on two back-buffer rows. With R#9 bit 0x01 the second
// row comes from the page 0x10000 below the displayed one; when the first page is displayed
// there is no page below it, and the second row shows the same line again (the displayed
// page with bit 16 of the address cleared is the page itself).
#pragma once

void render_graphics4(int x1, int y1, int x2, int y2);
void render_graphics6(int x1, int y1, int x2, int y2);
void render_graphics7(int x1, int y1, int x2, int y2);
