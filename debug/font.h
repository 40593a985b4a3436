// The built-in 8 x 8 font: ASCII order, glyphs 5 x 7 in the top-left of the cell, bit 0x80 the
// leftmost pixel, a set bit is ink. The debug overlay draws with it and the bundled boot ROM
// loads it as the console's character set.
#pragma once
#include <cstdint>

extern const uint8_t debug_font_bits[128][8];
