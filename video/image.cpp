/*
 * Holds the static pixel storage behind the shared images and fills or copies rectangles in them.
 * Each image is a width, a height and a pointer into an array here, so nothing is allocated or
 * freed. Rectangles are trimmed or tested against the images before pixels are touched, so they
 * may lie partly or wholly outside.
 */
#include "video/image.h"

#include <algorithm>
#include <cstring>

namespace {
// Each array must hold width x height pixels of its image below, since row() does no bounds check.
pixel back_pixels[BACK_BUFFER_SIZE * BACK_BUFFER_SIZE];
pixel pen_pixels[256];
pixel vdp_pixels[2048 * 32];
pixel sprite_pixels[16 * 16];
pixel font_pixels[1024 * 8];
}  // namespace

image back_buffer{BACK_BUFFER_SIZE, BACK_BUFFER_SIZE, back_pixels};
image pen_buffer{256, 1, pen_pixels};
image vdp_buffer{2048, 32, vdp_pixels};
image sprite_buffer{16, 16, sprite_pixels};
image font_buffer{1024, 8, font_pixels};

void fill_rect(image& img, int left, int top, int right, int bottom, pixel colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, img.width);
  bottom = std::min(bottom, img.height);
  if (left >= right || top >= bottom) return;
  for (int y = top; y < bottom; y++) std::fill(img.row(y) + left, img.row(y) + right, colour);
}

void copy_rect(const image& src, int sx, int sy, int w, int h, image& dst, int dx, int dy) {
  // Clip against the source, then against the destination, moving both corners together.
  auto clip = [&](int& s, int& d, int& n, int s_size, int d_size) {
    // With s = -3, d = 10, n = 8 this gives s = 0, d = 13, n = 5.
    if (s < 0) { d -= s; n += s; s = 0; }
    if (d < 0) { s -= d; n += d; d = 0; }
    // Without any overlap n ends up zero or negative, which must be caught before the cast to
    // size_t.
    n = std::min({n, s_size - s, d_size - d});
  };
  clip(sx, dx, w, src.width, dst.width);
  clip(sy, dy, h, src.height, dst.height);
  if (w <= 0 || h <= 0) return;
  for (int y = 0; y < h; y++)
    std::memcpy(dst.row(dy + y) + dx, src.row(sy + y) + sx, static_cast<size_t>(w) * sizeof(pixel));
}

void copy_keyed_scaled(const image& src, int sx, int sy, int sw, int sh, image& dst, int dx,
                       int dy, int dw, int dh, pixel key) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Whole multiples inside both images (the sprites, 1:1 or doubled): each source pixel
  // becomes a block.
  int kx = dw / sw, ky = dh / sh;
  // 16 to 32 gives kx = 2 and passes; 16 to 24 gives kx = 1 and fails, as does any shrinking,
  // where kx is 0.
  if (kx * sw == dw && ky * sh == dh && sx >= 0 && sy >= 0 && sx + sw <= src.width &&
      sy + sh <= src.height && dx >= 0 && dy >= 0 && dx + dw <= dst.width && dy + dh <= dst.height) {
    for (int v = 0; v < sh; v++) {
      const pixel* s = src.row(sy + v) + sx;
      pixel* d = dst.row(dy + v * ky) + dx;
      for (int u = 0; u < sw; u++, d += kx) {
        pixel p = s[u];
        if (p == key) continue;
        for (int b = 0; b < ky; b++)
          for (int a = 0; a < kx; a++) d[b * dst.width + a] = p;
      }
    }
    return;
  }
  // Destination pixel (dx + i, dy + j) takes source pixel (sx + i * sw / dw, sy + j * sh / dh);
  // the quotients are stepped along without dividing.
  int x0 = std::max(0, -dx), x1 = std::min(dw, dst.width - dx);
  int y0 = std::max(0, -dy), y1 = std::min(dh, dst.height - dy);
  if (x0 >= x1 || y0 >= y1) return;
  // Starting at the first visible column keeps the scaling in phase when the left is clipped: sw =
  // 16, dw = 24, x0 = 5 gives 80 / 24, so u0 = 3 and ur0 = 8.
  long long start_u = static_cast<long long>(x0) * sw;
  int u0 = static_cast<int>(start_u / dw), ur0 = static_cast<int>(start_u % dw);
  long long start_v = static_cast<long long>(y0) * sh;
  int v = static_cast<int>(start_v / dh), vr = static_cast<int>(start_v % dh);
  for (int j = y0; j < y1; j++) {
    int row = sy + v;
    if (row >= 0 && row < src.height) {
      const pixel* s = src.row(row);
      pixel* d = dst.row(dy + j) + dx;
      int u = u0, ur = ur0;
      for (int i = x0; i < x1; i++) {
        int col = sx + u;
        if (col >= 0 && col < src.width) {
          pixel p = s[col];
          if (p != key) d[i] = p;
        }
        ur += sw;
        // Shrinking can pass several source pixels per step, hence a loop: 16 to 5 first moves u
        // by 3 and leaves 1.
        while (ur >= dw) {
          ur -= dw;
          u++;
        }
      }
    }
    // Steps even when the source row was outside, so later rows stay aligned.
    vr += sh;
    while (vr >= dh) {
      vr -= dh;
      v++;
    }
  }
}
