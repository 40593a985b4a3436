// The debug overlay: registers, disassembly, memory dumps and the log drawn over the picture.
#pragma once

void build_debug_font();
void draw_debug_overlay();
void draw_debug_text(const char* text, int x, int y);
