// Renderers of the V9938 bitmap modes: Graphics 4, 6 and 7. Rectangles are inclusive, in
// picture coordinates (back-buffer position minus (32, 4)); x1 is even.
#pragma once

void render_graphics4(int x1, int y1, int x2, int y2);
void render_graphics6(int x1, int y1, int x2, int y2);
void render_graphics7(int x1, int y1, int x2, int y2);
