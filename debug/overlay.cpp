// Stand-in overlay until the real one lands: draws nothing.
#include "debug/overlay.h"

void build_debug_font() {}
void draw_debug_overlay() {}
void draw_debug_text(const char*, int, int) {}
