// Stand-in bitmap renderers until the real ones land: they draw nothing.
#include "video/render_bitmap.h"

void render_graphics4(int, int, int, int) {}
void render_graphics6(int, int, int, int) {}
void render_graphics7(int, int, int, int) {}
