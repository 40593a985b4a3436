// The image operations: fills and copies clipped to their images, the keyed scaled copy, pens.
#include <gtest/gtest.h>

#include <vector>

#include "video/image.h"

namespace {
struct small_image {
  std::vector<pixel> store;
  image img;
  small_image(int w, int h, pixel fill) : store(static_cast<size_t>(w) * h, fill), img{w, h, store.data()} {}
};

TEST(ImageOps, FillIgnoresWhatLiesOutside) {
  small_image a(4, 3, 0);
  fill_rect(a.img, -2, 1, 10, 2, 7);  // right and bottom excluded
  std::vector<pixel> want = {0, 0, 0, 0, 7, 7, 7, 7, 0, 0, 0, 0};
  EXPECT_EQ(a.store, want);
  fill_rect(a.img, 3, 3, 1, 5, 9);  // empty
  EXPECT_EQ(a.store, want);
}

TEST(ImageOps, CopyClipsBothImages) {
  small_image src(3, 2, 0), dst(4, 4, 0);
  for (int i = 0; i < 6; i++) src.store[i] = 10 + i;  // 10 11 12 / 13 14 15
  copy_rect(src.img, 0, 0, 3, 2, dst.img, 2, 3);     // only (2,3),(3,3) fit: 10, 11
  copy_rect(src.img, -1, 0, 2, 2, dst.img, 0, 0);    // source column -1 is left out
  std::vector<pixel> want = {0, 10, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11};
  EXPECT_EQ(dst.store, want);
}

TEST(ImageOps, KeyedScaledCopy) {
  const pixel K = SPRITE_KEY;
  small_image src(2, 2, 0);
  src.store = {1, K, K, 4};
  struct keyed_case {
    int dx, dy, dw, dh;
    std::vector<pixel> want;  // 5 x 4 destination, 0 = untouched
  } cases[] = {
      {0, 0, 2, 2, {1, 0, 0, 0, 0, /**/ 0, 4, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0}},
      {1, 0, 4, 4, {0, 1, 1, 0, 0, /**/ 0, 1, 1, 0, 0, /**/ 0, 0, 0, 4, 4, /**/ 0, 0, 0, 4, 4}},
      // Clipped at the right and the top: the doubled picture from (3, -1).
      {3, -1, 4, 4, {0, 0, 0, 1, 1, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0}},
      // Not a whole multiple: 2 -> 3 columns, 2 -> 1 row (nearest, rounded down).
      {0, 0, 3, 1, {1, 1, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0}},
      {0, 2, 3, 2, {0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 1, 1, 0, 0, 0, /**/ 0, 0, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    small_image dst(5, 4, 0);
    copy_keyed_scaled(src.img, 0, 0, 2, 2, dst.img, c.dx, c.dy, c.dw, c.dh, K);
    EXPECT_EQ(dst.store, c.want) << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh;
  }
}

TEST(ImageOps, PlotPenTakesPenBufferColour) {
  small_image dst(2, 2, 0);
  pixel saved = pen_buffer.pixels[200];
  pen_buffer.pixels[200] = 0xABCDEF;
  plot_pen(dst.img, 1, 1, 200);
  EXPECT_EQ(dst.store[3], 0xABCDEFu);
  pen_buffer.pixels[200] = saved;
}
}  // namespace
