// What the VDP registers mean for the picture: table bases, picture size, palette and pens.
// Emulation thread only; the renderer gets copies through the snapshot.
#include <cstring>

#include "core/config.h"
#include "core/machine.h"
#include "video/snapshot.h"
#include "video/vdp.h"

int name_base, color_base, pattern_base, sprite_attr_base, sprite_pattern_base;
int name_size, color_size, pattern_size, sprite_attr_size, sprite_pattern_size;
int screen_width = 256, screen_height = 192, view_width, view_height;

vdp_colour palette[16];
vdp_colour pens[256];
pixel pen_image[256];
vdp_colour saved_backdrop;

const vdp_colour default_palette[16] = {
    {0, 0, 0},    {0, 0, 0},    {8, 48, 8},   {24, 56, 24}, {8, 8, 56},   {16, 24, 56},
    {40, 8, 8},   {16, 48, 56}, {56, 8, 8},   {56, 24, 24}, {48, 48, 8},  {48, 48, 32},
    {8, 32, 8},   {48, 16, 40}, {40, 40, 40}, {56, 56, 56},
};

namespace {
constexpr vdp_colour UNSET_PEN{128, 128, 128};

bool is_wide_mode(int mode) {
  return mode == MODE_TEXT2 || mode == MODE_GRAPHICS5 || mode == MODE_GRAPHICS6 ||
         mode == MODE_GRAPHICS7;
}

void sprite_pens_from_palette() {
  for (int i = 0; i < 16; i++) pens[41 + i] = palette[i];
}
}  // namespace

void compute_table_bases() {
  const uint8_t* r = vdp_regs;
  if (!v9938_enabled) {
    name_base = (r[2] << 10) & 0x3FFF;
    color_base = (r[3] << 6) & 0x3FFF;
    pattern_base = (r[4] << 11) & 0x3FFF;
    sprite_attr_base = (r[5] << 7) & 0x3FFF;
    sprite_pattern_base = (r[6] << 11) & 0x3FFF;
  } else {
    name_base = (r[2] << 10) & 0x1FFFF;
    color_base = ((r[3] << 6) | (r[10] << 14)) & 0x1FFFF;
    pattern_base = (r[4] << 11) & 0x1FFFF;
    sprite_attr_base = ((r[5] << 7) | (r[11] << 15)) & 0x1FFFF;
    sprite_pattern_base = (r[6] << 11) & 0x1FFFF;
    name_size = 768;
    color_size = 32;
    pattern_size = 2048;
    sprite_attr_size = 128;
    sprite_pattern_size = 1024;
    switch (screen_mode) {
      case MODE_TEXT1:
        name_size = 960;
        color_size = sprite_attr_size = sprite_pattern_size = 0;
        break;
      case MODE_GRAPHICS2:
      case MODE_GRAPHICS3:
        color_size = pattern_size = 6144;
        break;
      case MODE_TEXT2:
        name_base &= 0x1F000;
        color_base &= 0x1FE00;
        name_size = 2160;
        color_size = 270;
        sprite_attr_size = sprite_pattern_size = 0;
        break;
      case MODE_GRAPHICS4:
      case MODE_GRAPHICS5:
        name_base &= 0x18000;
        sprite_attr_base &= 0x1FC00;
        name_size = 0x6A00;  // 212 lines of 128 bytes
        pattern_size = color_size = sprite_attr_size = sprite_pattern_size = 0;
        break;
      case MODE_GRAPHICS6:
      case MODE_GRAPHICS7:
        name_base = (r[2] << 11) & 0x10000;
        sprite_attr_base &= 0x1FC00;
        name_size = 0xD400;  // 212 lines of 256 bytes
        pattern_size = color_size = sprite_attr_size = sprite_pattern_size = 0;
        break;
      default:
        break;
    }
  }
  // Graphics 2 and 3 tables start at a multiple of 8 KiB.
  if (screen_mode == MODE_GRAPHICS2 || screen_mode == MODE_GRAPHICS3) {
    pattern_base &= 0x1E000;
    color_base &= 0x1E000;
  }
}

void compute_screen_size() {
  bool tall = vdp_regs[9] & 0x80;
  if (is_wide_mode(screen_mode)) {
    // These modes draw every VDP line twice.
    screen_width = 512;
    screen_height = tall ? 424 : 384;
    view_width = debug_mode ? 1024 : 640;
    view_height = debug_mode ? 768 : 480;
  } else {
    screen_width = 256;
    screen_height = tall ? 212 : 192;
    view_width = debug_mode ? 640 : 320;
    view_height = debug_mode ? 480 : (tall ? 240 : 200);
  }
}

void rebuild_pens() {
  saved_backdrop = palette[0];
  switch (screen_mode) {
    case MODE_GRAPHICS1:
      for (int g = 0; g < 32; g++) {
        uint8_t k = vdp_ram[(color_base + g) % VDP_RAM_SIZE];
        pens[g] = palette[k & 0x0F];
        pens[128 + g] = palette[k >> 4];
      }
      sprite_pens_from_palette();
      break;
    case MODE_TEXT1:
      pens[0] = palette[vdp_regs[7] & 0x0F];
      pens[128] = palette[vdp_regs[7] >> 4];
      break;
    case MODE_GRAPHICS2:
    case MODE_GRAPHICS3:
    case MODE_GRAPHICS4:
    case MODE_GRAPHICS5:
    case MODE_GRAPHICS6:
      for (int i = 0; i < 16; i++) pens[i] = palette[i];
      sprite_pens_from_palette();
      break;
    case MODE_TEXT2:
      pens[0] = palette[vdp_regs[7] & 0x0F];
      pens[1] = palette[vdp_regs[7] >> 4];
      pens[2] = palette[vdp_regs[12] & 0x0F];
      pens[3] = palette[vdp_regs[12] >> 4];
      break;
    case MODE_GRAPHICS7:
      // Byte value i read as GGGRRRBB.
      for (int i = 0; i < 256; i++)
        pens[i] = {static_cast<uint8_t>((i & 0x1C) << 1), static_cast<uint8_t>((i & 0xE0) >> 2),
                   static_cast<uint8_t>((i & 0x03) << 4)};
      break;
    default:
      break;  // Multicolor and unknown modes keep their pens
  }
  for (int p = 0; p < 256; p++) pen_image[p] = image_colour(pens[p]);
  palette_dirty = 0;
}

void reset_palette(bool reset_command) {
  std::memcpy(palette, default_palette, sizeof palette);
  for (auto& p : pens) p = UNSET_PEN;
  sprite_pens_from_palette();
  if (reset_command)
    for (int i = 0; i < 16; i++) pens[i] = palette[i];
}

void vdp_power_on() {
  std::memset(vdp_regs, 0, sizeof vdp_regs);
  for (auto& s : vdp_status) s.store(0, std::memory_order_relaxed);
  vdp_status[7].store(1, std::memory_order_relaxed);
  vdp_addr = 0;
  vdp_latch = 0;
  palette_latch = -1;
  screen_mode = 0;
  mouse_last_x = mouse_last_y = 0;
  name_base = color_base = pattern_base = sprite_attr_base = sprite_pattern_base = 0;
  name_size = color_size = pattern_size = sprite_attr_size = sprite_pattern_size = 0;
  screen_width = 256;
  screen_height = 192;
  view_width = view_height = 0;
  std::memset(palette, 0, sizeof palette);
  std::memset(pens, 0, sizeof pens);
  std::memset(pen_image, 0, sizeof pen_image);
  saved_backdrop = {0, 0, 0};
  snapshot_power_on();
}
