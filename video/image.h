// The images the renderers draw into and the few drawing operations over them.
//
// Pixel format: every pixel is a 32-bit word 0x00RRGGBB (red in bits 16-23, green in 8-15,
// blue in 0-7, the top byte always 0), the layout SDL calls XRGB8888. Rows run top to bottom,
// each row left to right, without padding: pixel (x, y) is pixels[y * width + x].
//
// VDP colours have components 0-63; image_colour turns one into a pixel by taking
// (component x 4) AND 0xFF for each component, so a component of 64 or more wraps (the unset
// pens hold 128, which shows as black).
//
// The images belong to whichever thread renders (the video thread in a window run, the
// emulation thread in a headless run); nothing else may touch them while it draws.
#pragma once
#include <cstdint>

using pixel = uint32_t;

struct vdp_colour {
  uint8_t red, green, blue;  // 0-63
};

constexpr pixel image_colour(vdp_colour c) {
  return (static_cast<pixel>((c.red * 4) & 0xFF) << 16) |
         (static_cast<pixel>((c.green * 4) & 0xFF) << 8) | static_cast<pixel>((c.blue * 4) & 0xFF);
}

struct image {
  int width;
  int height;
  pixel* pixels;
  pixel* row(int y) { return pixels + y * width; }
  const pixel* row(int y) const { return pixels + y * width; }
  pixel at(int x, int y) const { return pixels[y * width + x]; }
};

// The VDP picture's pixel (0, 0) lies at (PICTURE_LEFT, PICTURE_TOP) of the back buffer.
constexpr int BACK_BUFFER_SIZE = 768;
constexpr int PICTURE_LEFT = 32;
constexpr int PICTURE_TOP = 4;

extern image back_buffer;    // 768 x 768: every frame is drawn here
extern image pen_buffer;     // 256 x 1: pixel p has the colour of pen p
extern image vdp_buffer;     // 2048 x 32: the character shapes of the current frame
extern image sprite_buffer;  // 16 x 16: one sprite
extern image font_buffer;    // 1024 x 8: the debug font, glyph c at x = 8c

// Key colour of sprite_buffer: no pen can be white, since pen components are at most 224.
constexpr pixel SPRITE_KEY = 0xFFFFFF;

// Fills the rectangle left <= x < right, top <= y < bottom; the part outside the image is
// ignored.
void fill_rect(image& img, int left, int top, int right, int bottom, pixel colour);

// Copies the w x h rectangle at (sx, sy) of src unchanged to (dx, dy) of dst. Parts that fall
// outside either image are left out.
void copy_rect(const image& src, int sx, int sy, int w, int h, image& dst, int dx, int dy);

// Copies the sw x sh rectangle at (sx, sy) of src into the dw x dh rectangle at (dx, dy) of
// dst, scaled (nearest pixel) in both directions; destination pixels whose source pixel has
// the key colour are left unchanged, and so are those outside dst.
void copy_keyed_scaled(const image& src, int sx, int sy, int sw, int sh, image& dst, int dx,
                       int dy, int dw, int dh, pixel key);

// Pixel (x, y) of img takes the colour of pixel p (0-255) of pen_buffer. The pixel must lie
// inside img: this is the renderers' inner loop and it does not check.
inline void plot_pen(image& img, int x, int y, int p) {
  img.pixels[y * img.width + x] = pen_buffer.pixels[p];
}

// Sets one pixel; outside the image nothing happens.
inline void set_pixel(image& img, int x, int y, pixel colour) {
  if (x >= 0 && y >= 0 && x < img.width && y < img.height) img.pixels[y * img.width + x] = colour;
}
