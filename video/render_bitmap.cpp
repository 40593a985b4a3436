// The bitmap renderers: every byte of the displayed page becomes pixels through the pens.
// Graphics 4 and 6 hold two pixels a byte (high nibble left), pens 0-15 the palette; Graphics 7
// one pixel a byte, pens 0-255 its fixed colours.
#include "video/render_bitmap.h"

#include <algorithm>

#include "video/image.h"
#include "video/render.h"

namespace {
constexpr uint32_t PAGE_BIT = 0x10000;

// A rectangle clipped to the largest picture of the mode, so that every pixel lies in
// back_buffer and every byte read lies in the snapshot's VDP memory.
struct span {
  int x1, y1, x2, y2;
  bool empty() const { return x1 > x2 || y1 > y2; }
};

span clip(int x1, int y1, int x2, int y2, int width, int height) {
  return {std::max(x1, 0) & ~1, std::max(y1, 0), std::min(x2, width - 1),
          std::min(y2, height - 1)};
}

// Graphics 6 and 7: the first row of each VDP line from the displayed page q, the second from
// the interleaved page p. Two nibble pixels (Graphics 6) or one double-width pixel (Graphics 7)
// per byte.
template <bool one_pixel_a_byte>
void render_wide(int x1, int y1, int x2, int y2) {
  const video_frame& f = *render_state;
  span s = clip(x1, y1, x2, y2, 512, 424);
  s.y1 &= ~1;  // a VDP line starts on an even row
  if (s.empty()) return;
  const uint32_t page = static_cast<uint32_t>(f.name_base) & PAGE_BIT;
  const uint32_t other = (f.regs[9] & 0x01) ? (page & ~PAGE_BIT) : page;
  for (int y = s.y1; y <= s.y2; y += 2) {
    // y is an even back-buffer row; VDP line y / 2 starts 256 (y / 2) = 128 y into the page.
    const uint32_t line = 128u * static_cast<uint32_t>(y);
    const uint8_t* q = f.vram + page + line;
    const uint8_t* p = f.vram + other + line;
    for (int x = s.x1; x <= s.x2; x += 2) {
      const int col = x >> 1;
      if constexpr (one_pixel_a_byte) {
        plot_pen(back_buffer, PICTURE_LEFT + x, PICTURE_TOP + y, q[col]);
        plot_pen(back_buffer, PICTURE_LEFT + 1 + x, PICTURE_TOP + y, q[col]);
        plot_pen(back_buffer, PICTURE_LEFT + x, PICTURE_TOP + 1 + y, p[col]);
        plot_pen(back_buffer, PICTURE_LEFT + 1 + x, PICTURE_TOP + 1 + y, p[col]);
      } else {
        plot_pen(back_buffer, PICTURE_LEFT + x, PICTURE_TOP + y, q[col] >> 4);
        plot_pen(back_buffer, PICTURE_LEFT + 1 + x, PICTURE_TOP + y, q[col] & 0x0F);
        plot_pen(back_buffer, PICTURE_LEFT + x, PICTURE_TOP + 1 + y, p[col] >> 4);
        plot_pen(back_buffer, PICTURE_LEFT + 1 + x, PICTURE_TOP + 1 + y, p[col] & 0x0F);
      }
    }
  }
}
}  // namespace

void render_graphics4(int x1, int y1, int x2, int y2) {
  const video_frame& f = *render_state;
  const span s = clip(x1, y1, x2, y2, 256, 212);
  if (s.empty()) return;
  // Bits 15 and 16 of the page address come from R#2.
  const uint8_t* page = f.vram + (static_cast<uint32_t>(f.name_base) & 0x18000);
  for (int y = s.y1; y <= s.y2; y++) {
    const uint8_t* line = page + 128 * y;
    for (int x = s.x1; x <= s.x2; x += 2) {
      const uint8_t b = line[x >> 1];
      plot_pen(back_buffer, PICTURE_LEFT + x, PICTURE_TOP + y, b >> 4);
      plot_pen(back_buffer, PICTURE_LEFT + 1 + x, PICTURE_TOP + y, b & 0x0F);
    }
  }
}

void render_graphics6(int x1, int y1, int x2, int y2) { render_wide<false>(x1, y1, x2, y2); }

void render_graphics7(int x1, int y1, int x2, int y2) { render_wide<true>(x1, y1, x2, y2); }
