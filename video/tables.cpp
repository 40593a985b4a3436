// What the VDP registers mean for the picture: table bases, picture size, palette and pens.
// Emulation thread only; the renderer gets copies through the snapshot.
#include <cstring>

#include "core/config.h"
#include "core/machine.h"
#include "video/snapshot.h"
#include "video/vdp.h"



// Turns raw register values into the tables, picture size and pens the emulator draws from. A
// register write first updates the register and the mode number. compute_table_bases then places
// the tables, and rebuild_pens later resolves colours through those bases, so stale bases would
// give wrong Graphics 1 pens. The palette holds the colours, pens map a mode's drawing slots onto
// it, and pen_image is the converted copy of the pens.
const vdp_colour default_palette[16] = {
    {0, 0, 0},    {0, 0, 0},    {8, 48, 8},   {24, 56, 24}, {8, 8, 56},   {16, 24, 56},
    {40, 8, 8},   {16, 48, 56}, {56, 8, 8},   {56, 24, 24}, {48, 48, 8},  {48, 48, 32},
    {8, 32, 8},   {48, 16, 40}, {40, 40, 40}, {56, 56, 56},
};

namespace {
// Palette levels stop at 56, so no palette entry can equal this grey.
constexpr vdp_colour UNSET_PEN{128, 128, 128};

bool is_wide_mode(int mode) {
  return mode == MODE_TEXT2 || mode == MODE_GRAPHICS5 || mode == MODE_GRAPHICS6 ||
         mode == MODE_GRAPHICS7;
}

void sprite_pens_from_palette(machine& m) {
  for (int i = 0; i < 16; i++) m.vdp.pens[41 + i] = m.vdp.palette[i];
}
}  // namespace

void compute_table_bases(machine& m) {
  const uint8_t* r = m.vdp.vdp_regs;
  // This branch leaves the table sizes alone: only V9938 data writes test them, while any TMS9918A
  // data write requests a redraw.
  if (!m.config.v9938_enabled) {
    m.vdp.name_base = (r[2] << 10) & 0x3FFF;
    m.vdp.color_base = (r[3] << 6) & 0x3FFF;
    m.vdp.pattern_base = (r[4] << 11) & 0x3FFF;
    m.vdp.sprite_attr_base = (r[5] << 7) & 0x3FFF;
    m.vdp.sprite_pattern_base = (r[6] << 11) & 0x3FFF;
  } else {
    m.vdp.name_base = (r[2] << 10) & 0x1FFFF;
    // R#3 supplies address bits 6-13 and R#10 the bits from 14 up. R#3 = 0x80 with R#10 = 0x02
    // gives 0x2000 + 0x8000 = 0xA000.
    m.vdp.color_base = ((r[3] << 6) | (r[10] << 14)) & 0x1FFFF;
    m.vdp.pattern_base = (r[4] << 11) & 0x1FFFF;
    m.vdp.sprite_attr_base = ((r[5] << 7) | (r[11] << 15)) & 0x1FFFF;
    m.vdp.sprite_pattern_base = (r[6] << 11) & 0x1FFFF;
    m.vdp.name_size = 768;
    m.vdp.color_size = 32;
    m.vdp.pattern_size = 2048;
    m.vdp.sprite_attr_size = 128;
    m.vdp.sprite_pattern_size = 1024;
    switch (m.vdp.screen_mode) {
      case MODE_TEXT1:
        m.vdp.name_size = 960;
        // Size 0 makes in_range fail for every address, so writes there request no redraw.
        m.vdp.color_size = m.vdp.sprite_attr_size = m.vdp.sprite_pattern_size = 0;
        break;
      case MODE_GRAPHICS2:
      case MODE_GRAPHICS3:
        m.vdp.color_size = m.vdp.pattern_size = 6144;
        break;
      case MODE_TEXT2:
        // The two low bits of R#2 drop out here: 0x03 gives 0xC00, which becomes 0.
        m.vdp.name_base &= 0x1F000;
        m.vdp.color_base &= 0x1FE00;
        m.vdp.name_size = 2160;
        m.vdp.color_size = 270;
        m.vdp.sprite_attr_size = m.vdp.sprite_pattern_size = 0;
        break;
      case MODE_GRAPHICS4:
      case MODE_GRAPHICS5:
        // Only whole 32 KiB pages remain: R#2 = 0x1F gives 0x7C00 and so page 0, 0x3F gives 0xFC00
        // and so 0x8000.
        m.vdp.name_base &= 0x18000;
        m.vdp.sprite_attr_base &= 0x1FC00;
        m.vdp.name_size = 0x6A00;  // 212 lines of 128 bytes
        m.vdp.pattern_size = m.vdp.color_size = m.vdp.sprite_attr_size = m.vdp.sprite_pattern_size = 0;
        break;
      case MODE_GRAPHICS6:
      case MODE_GRAPHICS7:
        // Pages are 64 KiB here, so R#2 is shifted one place further and its bit 0x20 alone picks
        // 0 or 0x10000.
        m.vdp.name_base = (r[2] << 11) & 0x10000;
        m.vdp.sprite_attr_base &= 0x1FC00;
        m.vdp.name_size = 0xD400;  // 212 lines of 256 bytes
        m.vdp.pattern_size = m.vdp.color_size = m.vdp.sprite_attr_size = m.vdp.sprite_pattern_size = 0;
        break;
      default:
        break;
    }
  }
  // Graphics 2 and 3 tables start at a multiple of 8 KiB.
  if (m.vdp.screen_mode == MODE_GRAPHICS2 || m.vdp.screen_mode == MODE_GRAPHICS3) {
    // Applies to both chips, hence after the branch. R#3 = 0xFF gives 0x3FC0, which becomes
    // 0x2000.
    m.vdp.pattern_base &= 0x1E000;
    m.vdp.color_base &= 0x1E000;
  }
}

void compute_screen_size(machine& m) {
  bool tall = m.vdp.vdp_regs[9] & 0x80;
  if (is_wide_mode(m.vdp.screen_mode)) {
    // These modes draw every VDP line twice.
    m.vdp.screen_width = 512;
    m.vdp.screen_height = tall ? 424 : 384;
    // The view is larger than the picture in both directions, which leaves room for a border.
    m.vdp.view_width = m.config.debug_mode ? 1024 : 640;
    m.vdp.view_height = m.config.debug_mode ? 768 : 480;
  } else {
    m.vdp.screen_width = 256;
    m.vdp.screen_height = tall ? 212 : 192;
    m.vdp.view_width = m.config.debug_mode ? 640 : 320;
    m.vdp.view_height = m.config.debug_mode ? 480 : (tall ? 240 : 200);
  }
}

void rebuild_pens(machine& m) {
  m.vdp.saved_backdrop = m.vdp.palette[0];
  switch (m.vdp.screen_mode) {
    case MODE_GRAPHICS1:
      for (int g = 0; g < 32; g++) {
        uint8_t k = m.vdp.vdp_ram[(m.vdp.color_base + g) % VDP_RAM_SIZE];
        // Low nibble is the background, high nibble the foreground: byte 0xF4 at g = 3 sets pen 3
        // to colour 4 and pen 131 to colour 15. Nibble 0 shows the backdrop, because a write of
        // R#7 copies that colour into entry 0.
        m.vdp.pens[g] = m.vdp.palette[k & 0x0F];
        m.vdp.pens[128 + g] = m.vdp.palette[k >> 4];
      }
      sprite_pens_from_palette(m);
      break;
    case MODE_TEXT1:
      m.vdp.pens[0] = m.vdp.palette[m.vdp.vdp_regs[7] & 0x0F];
      m.vdp.pens[128] = m.vdp.palette[m.vdp.vdp_regs[7] >> 4];
      break;
    case MODE_GRAPHICS2:
    case MODE_GRAPHICS3:
    case MODE_GRAPHICS4:
    case MODE_GRAPHICS5:
    case MODE_GRAPHICS6:
      for (int i = 0; i < 16; i++) m.vdp.pens[i] = m.vdp.palette[i];
      sprite_pens_from_palette(m);
      break;
    case MODE_TEXT2:
      m.vdp.pens[0] = m.vdp.palette[m.vdp.vdp_regs[7] & 0x0F];
      m.vdp.pens[1] = m.vdp.palette[m.vdp.vdp_regs[7] >> 4];
      m.vdp.pens[2] = m.vdp.palette[m.vdp.vdp_regs[12] & 0x0F];
      m.vdp.pens[3] = m.vdp.palette[m.vdp.vdp_regs[12] >> 4];
      break;
    // All 256 pens are byte colours here, so the sprite pens 41-56 are not set apart. Blue has two
    // bits and reaches only 48: 0xFF gives 56, 56, 48.
    case MODE_GRAPHICS7:
      // Byte value i read as GGGRRRBB.
      for (int i = 0; i < 256; i++)
        m.vdp.pens[i] = {static_cast<uint8_t>((i & 0x1C) << 1), static_cast<uint8_t>((i & 0xE0) >> 2),
                   static_cast<uint8_t>((i & 0x03) << 4)};
      break;
    default:
      break;  // Multicolor and unknown modes keep their pens
  }
  // Converts every pen, including those the mode left alone, so changes made by reset_palette also
  // reach pen_image.
  for (int p = 0; p < 256; p++) m.vdp.pen_image[p] = image_colour(m.vdp.pens[p]);
  m.pacing.palette_dirty = 0;
}

void reset_palette(machine& m, bool reset_command) {
  std::memcpy(m.vdp.palette, default_palette, sizeof m.vdp.palette);
  for (auto& p : m.vdp.pens) p = UNSET_PEN;
  // Must follow the fill, which would otherwise overwrite pens 41-56.
  sprite_pens_from_palette(m);
  if (reset_command)
    for (int i = 0; i < 16; i++) m.vdp.pens[i] = m.vdp.palette[i];
}

void vdp_power_on(machine& m) {
  std::memset(m.vdp.vdp_regs, 0, sizeof m.vdp.vdp_regs);
  // The frame timer shares these atomics, so each is stored individually rather than cleared with
  // memset.
  for (auto& s : m.vdp.vdp_status) s.store(0, std::memory_order_relaxed);
  m.vdp.vdp_status[7].store(1, std::memory_order_relaxed);
  m.vdp.vdp_addr = 0;
  m.vdp.vdp_latch = 0;
  // Zero is a valid first palette byte, so -1 marks an empty latch.
  m.vdp.palette_latch = -1;
  m.vdp.screen_mode = 0;
  m.vdp.mouse_last_x = m.vdp.mouse_last_y = 0;
  m.vdp.name_base = m.vdp.color_base = m.vdp.pattern_base = m.vdp.sprite_attr_base = m.vdp.sprite_pattern_base = 0;
  m.vdp.name_size = m.vdp.color_size = m.vdp.pattern_size = m.vdp.sprite_attr_size = m.vdp.sprite_pattern_size = 0;
  m.vdp.screen_width = 256;
  m.vdp.screen_height = 192;
  m.vdp.view_width = m.vdp.view_height = 0;
  std::memset(m.vdp.palette, 0, sizeof m.vdp.palette);
  std::memset(m.vdp.pens, 0, sizeof m.vdp.pens);
  std::memset(m.vdp.pen_image, 0, sizeof m.vdp.pen_image);
  m.vdp.saved_backdrop = {0, 0, 0};
  // No mode number is negative, so the first prepared frame counts as a mode change.
  m.vdp.last_mode = m.vdp.last_debug = -1;
  snapshot_power_on();
}
