// Frame rendering: the blank display, mode changes, the character and text modes, sprites,
// and PNG screenshots. Everything is drawn from the frame snapshot.
#include "video/render.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "debug/overlay.h"
#include "video/render_bitmap.h"
#include "video/vdp.h"

const video_frame* render_state = &current_frame();
const video_debug_state* debug_state = &current_debug_state();

namespace {
// Character n has been drawn into vdp_buffer in this frame (in Graphics 2: in this third).
bool char_drawn[256];
// The cache is invalid at the start of every frame; the first character renderer clears
// char_drawn.
bool cache_valid;
// The snapshot whose mode-change clear has been done: drawing the same snapshot again (a
// repaint) does not clear again.
uint64_t cleared_sequence;

void start_cache() {
  if (cache_valid) return;
  std::memset(char_drawn, 0, sizeof char_drawn);
  cache_valid = true;
}

// Copies the W x H shape of character ch (from row src_y of vdp_buffer) to (dx, dy) of
// back_buffer. Cells always lie inside both images, so this is the plain copy without clipping.
constexpr int VDP_BUFFER_WIDTH = 2048;

template <int W, int H>
inline void copy_cell(int ch, int src_y, int dx, int dy) {
  const pixel* s = vdp_buffer.pixels + src_y * VDP_BUFFER_WIDTH + 8 * ch;
  pixel* d = back_buffer.pixels + dy * BACK_BUFFER_SIZE + dx;
  for (int y = 0; y < H; y++, s += VDP_BUFFER_WIDTH, d += BACK_BUFFER_SIZE)
    std::memcpy(d, s, W * sizeof(pixel));
}

// One pattern line of character ch into row j of vdp_buffer: the first n bits (0x80 first),
// pen on for a 1 bit and pen off for a 0 bit. The same as n plot_pen calls, with the two pen
// colours looked up once.
// Copies sprite_buffer to (x, y) of the picture, each pixel a scale x scale block, leaving
// out the key colour and everything outside the w x h picture: a sprite that runs off an
// edge is cut there, never drawn into the border (which the debug overlay shows).
void draw_sprite_clipped(int x, int y, int scale, int w, int h) {
  for (int v = 0; v < 16 * scale; v++) {
    const int py = y + v;
    if (py < 0 || py >= h) continue;
    const pixel* s = sprite_buffer.row(v / scale);
    pixel* d = back_buffer.row(PICTURE_TOP + py) + PICTURE_LEFT;
    const int u0 = std::max(0, -x), u1 = std::min(16 * scale, w - x);
    for (int u = u0; u < u1; u++) {
      const pixel p = s[u / scale];
      if (p != SPRITE_KEY) d[x + u] = p;
    }
  }
}

template <int N>
inline void plot_line(int ch, int j, uint8_t bits, int on, int off) {
  const pixel c1 = pen_buffer.pixels[on], c0 = pen_buffer.pixels[off];
  pixel line[8];
  for (int i = 0; i < 8; i++) line[i] = ((bits >> (7 - i)) & 1) ? c1 : c0;
  std::memcpy(vdp_buffer.pixels + j * VDP_BUFFER_WIDTH + 8 * ch, line, N * sizeof(pixel));
}
}  // namespace

void render_graphics1() {
  const video_frame& f = *render_state;
  start_cache();
  for (int r = 0; r < 24; r++) {
    for (int q = 0; q < 32; q++) {
      int ch = f.vram[f.name_base + 32 * r + q];
      if (!char_drawn[ch]) {
        // A 0 bit shows pen (group), a 1 bit pen 128 + group; the pens hold the group's
        // background and foreground colours.
        int group = ch >> 3;
        for (int j = 0; j < 8; j++)
          plot_line<8>(ch, j, f.vram[(f.pattern_base + 8 * ch + j) & 0xFFFF], group + 128, group);
        char_drawn[ch] = true;
      }
      copy_cell<8, 8>(ch, 0, PICTURE_LEFT + 8 * q, PICTURE_TOP + 8 * r);
    }
  }
  render_sprites();
}

void render_graphics2() {
  const video_frame& f = *render_state;
  for (int t = 0; t < 3; t++) {
    // Every third has its own 2 KiB of patterns and colours.
    std::memset(char_drawn, 0, sizeof char_drawn);
    for (int r = 0; r < 8; r++) {
      for (int q = 0; q < 32; q++) {
        int ch = f.vram[f.name_base + 256 * t + 32 * r + q];
        if (!char_drawn[ch]) {
          int pa = (f.pattern_base + 8 * ch + 2048 * t) & 0x3FFF;
          int ca = (f.color_base + 8 * ch + 2048 * t) & 0x3FFF;
          for (int j = 0; j < 8; j++) {
            uint8_t k = f.vram[ca + j];
            plot_line<8>(ch, j, f.vram[pa + j], k >> 4, k & 0x0F);
          }
          char_drawn[ch] = true;
        }
        copy_cell<8, 8>(ch, 0, PICTURE_LEFT + 8 * q, PICTURE_TOP + 64 * t + 8 * r);
      }
    }
  }
  render_sprites();
}

void render_text1() {
  const video_frame& f = *render_state;
  start_cache();
  // The 320 x 200 area outside the 240 columns of text takes the text background.
  pixel background = pen_buffer.pixels[0];
  fill_rect(back_buffer, 0, 0, 40, 200, background);
  fill_rect(back_buffer, 280, 0, 320, 200, background);
  for (int r = 0; r < 24; r++) {
    for (int q = 0; q < 40; q++) {
      int ch = f.vram[f.name_base + 40 * r + q];
      if (!char_drawn[ch]) {
        for (int j = 0; j < 8; j++) plot_line<6>(ch, j, f.vram[(f.pattern_base + 8 * ch + j) & 0xFFFF], 128, 0);
        char_drawn[ch] = true;
      }
      copy_cell<6, 8>(ch, 0, 40 + 6 * q, PICTURE_TOP + 8 * r);
    }
  }
}

void render_text2() {
  const video_frame& f = *render_state;
  if (!cache_valid) {
    // Rows 0-15 hold the shapes in the normal colours, rows 16-31 in the blink colours.
    fill_rect(vdp_buffer, 0, 0, vdp_buffer.width, 16, pen_buffer.pixels[0]);
    fill_rect(vdp_buffer, 0, 16, vdp_buffer.width, 32, pen_buffer.pixels[2]);
    std::memset(char_drawn, 0, sizeof char_drawn);
    cache_valid = true;
  }
  int lines = (f.regs[9] & 0x80) ? 212 : 192;
  int n = 0;
  for (int y = 0; y < lines; y += 8) {
    for (int q = 0; q < 80; q++, n++) {
      int ch = f.vram[f.name_base + n];
      if (!char_drawn[ch]) {
        // Every pattern line is drawn on two rows.
        for (int j = 0; j < 8; j++) {
          uint8_t b = f.vram[(f.pattern_base + 8 * ch + j) & 0xFFFF];
          for (int i = 0; i < 6; i++) {
            if (!(b & (0x80 >> i))) continue;
            int x = 8 * ch + i;
            plot_pen(vdp_buffer, x, 2 * j, 1);
            plot_pen(vdp_buffer, x, 2 * j + 1, 1);
            plot_pen(vdp_buffer, x, 2 * j + 16, 3);
            plot_pen(vdp_buffer, x, 2 * j + 17, 3);
          }
        }
        char_drawn[ch] = true;
      }
      // A blinking cell always shows the blink colours; R#13 is not read.
      bool blinks = f.vram[f.color_base + (n >> 3)] & (0x80 >> (n & 7));
      copy_cell<6, 16>(ch, blinks ? 16 : 0, 40 + 6 * q, PICTURE_TOP + 2 * y);
    }
  }
}

void render_sprites() {
  const video_frame& f = *render_state;
  bool large = f.regs[1] & 0x02, magnified = f.regs[1] & 0x01;
  int last = 31;
  for (int s = 0; s < 32; s++) {
    if (f.vram[f.sprite_attr_base + 4 * s] == 0xD0) {
      last = s - 1;
      break;
    }
  }
  // From the last entry to entry 0, so that entry 0 lies on top.
  for (int s = last; s >= 0; s--) {
    const uint8_t* e = &f.vram[f.sprite_attr_base + 4 * s];
    int y = e[0] + 1;
    if (y > 255) y = 0;
    int x = e[1] - ((e[3] & 0x80) ? 32 : 0);
    int m = large ? (e[2] & 0xFC) : e[2];
    int k = e[3] & 0x0F;
    fill_rect(sprite_buffer, 0, 0, 16, 16, SPRITE_KEY);
    if (y >= 192 || k == 0) continue;
    const uint8_t* pat = &f.vram[f.sprite_pattern_base + 8 * m];
    int pen = 41 + k;
    for (int j = 0; j < 8; j++) {
      for (int i = 0; i < 8; i++) {
        uint8_t bit = static_cast<uint8_t>(0x80 >> i);
        if (pat[j] & bit) plot_pen(sprite_buffer, i, j, pen);
        if (!large) continue;
        // Quarters: top-left, bottom-left, top-right, bottom-right.
        if (pat[j + 8] & bit) plot_pen(sprite_buffer, i, j + 8, pen);
        if (pat[j + 16] & bit) plot_pen(sprite_buffer, i + 8, j, pen);
        if (pat[j + 24] & bit) plot_pen(sprite_buffer, i + 8, j + 8, pen);
      }
    }
    draw_sprite_clipped(x, y, magnified ? 2 : 1, f.screen_width, f.screen_height);
  }
}

void render_frame() {
  video_take_frame();
  video_take_debug_state();
  render_state = &current_frame();
  debug_state = &current_debug_state();
  const video_frame& f = *render_state;
  std::memcpy(pen_buffer.pixels, f.pens, sizeof f.pens);
  cache_valid = false;
  switch (f.kind) {
    case video_frame::BLANK_V9938:
      fill_rect(back_buffer, 0, 0, f.screen_width + 40, f.screen_height + 40, f.backdrop);
      break;
    case video_frame::BLANK_TMS:
      fill_rect(back_buffer, 0, 0, 320, 200, image_colour(f.palette[0]));
      break;
    case video_frame::DRAW:
      if (f.clear_width > 0 && f.clear_height > 0 && f.sequence != cleared_sequence) {
        fill_rect(back_buffer, 0, 0, f.clear_width, f.clear_height, f.backdrop);
        cleared_sequence = f.sequence;
      }
      if (!f.v9938) {
        if (f.regs[0] & 0x02)
          render_graphics2();
        else if (f.regs[1] & 0x10)
          render_text1();
        else
          render_graphics1();
        break;
      }
      switch (f.screen_mode) {
        case MODE_TEXT1: render_text1(); break;
        case MODE_GRAPHICS2:
        case MODE_GRAPHICS3: render_graphics2(); break;
        case MODE_TEXT2: render_text2(); break;
        case MODE_GRAPHICS4: render_graphics4(0, 0, f.screen_width - 1, f.screen_height - 1); break;
        case MODE_GRAPHICS6: render_graphics6(0, 0, f.screen_width - 1, f.screen_height - 1); break;
        case MODE_GRAPHICS7: render_graphics7(0, 0, f.screen_width - 1, f.screen_height - 1); break;
        default: render_graphics1(); break;
      }
      break;
  }
  if (debug_state->debug_mode)
    draw_debug_overlay();
  else
    debug_overlay_hidden();
}

void render_overlay() {
  video_take_debug_state();
  debug_state = &current_debug_state();
  if (debug_state->debug_mode)
    draw_debug_overlay();
  else
    debug_overlay_hidden();
}

rect presented_source() {
  const video_frame& f = current_frame();
  int w = f.sequence ? f.screen_width : 256, h = f.sequence ? f.screen_height : 192;
  if (!f.debug) return {PICTURE_LEFT, PICTURE_TOP, PICTURE_LEFT + w, PICTURE_TOP + h};
  return {0, 0, w > 320 ? 768 : 640, h > 256 ? 768 : 480};
}

file_status write_screenshot(const char* path) {
  rect r = presented_source();
  int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<png_byte> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; y++) {
    const pixel* src = back_buffer.row(r.top + y) + r.left;
    png_byte* dst = &rgb[static_cast<size_t>(y) * w * 3];
    for (int x = 0; x < w; x++) {
      dst[3 * x] = static_cast<png_byte>(src[x] >> 16);
      dst[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      dst[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGB;
  // Through the atomic writer: a picture that cannot be written whole leaves the old file
  // (libpng's own file writer removes whatever was at the path).
  output_file out;
  file_status status = out.open(path);
  if (!status) return status;
  bool ok = png_image_write_to_stdio(&img, out.stream(), 0, rgb.data(), w * 3, nullptr) != 0;
  std::string why = img.message;
  png_image_free(&img);
  if (!ok && !out.failed()) {
    out.discard();
    return file_status::failure(path, "the PNG encoder failed: " + why);
  }
  return out.close();
}

void video_prepare(machine& m) {
  fill_rect(back_buffer, 0, 0, 640, 480, image_colour(m.vdp.saved_backdrop));
  for (int p = 0; p < 256; p++) m.vdp.pen_image[p] = image_colour(m.vdp.pens[p]);
  std::memcpy(pen_buffer.pixels, m.vdp.pen_image, sizeof m.vdp.pen_image);
  build_debug_font();
  debug_overlay_reset();
  reset_palette(m);
  m.pacing.redraw_needed = 1;
}

void video_start_headless(machine& m) { video_prepare(m); }
