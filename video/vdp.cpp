// The VDP's ports, registers and status registers, for the TMS9918A and for the V9938.
#include "video/vdp.h"

#include "core/config.h"
#include "core/machine.h"
#include "host/log.h"
#include "video/render.h"
#include "video/vdp_command.h"

uint8_t vdp_regs[64];
std::atomic<uint8_t> vdp_status[16];
uint16_t vdp_addr;
uint8_t vdp_latch;
int palette_latch = -1;
int screen_mode;
std::atomic<int> mouse_x, mouse_y, mouse_buttons;
int mouse_last_x, mouse_last_y;

namespace {
constexpr auto relaxed = std::memory_order_relaxed;

// Index in vdp_ram of the CPU's current V9938 address: bank from R#14, expansion memory by
// R#45 bit 0x40.
inline uint32_t v9938_index() {
  uint32_t index = (vdp_addr & 0x3FFFu) + (vdp_regs[14] & 7u) * 0x4000u;
  if (vdp_regs[45] & 0x40) index += 0x20000u;
  return index;
}

inline bool in_range(uint32_t index, int base, int size) {
  return size != 0 && index >= static_cast<uint32_t>(base) &&
         index < static_cast<uint32_t>(base) + static_cast<uint32_t>(size);
}

void write_control(uint8_t v, int register_mask) {
  vdp_addr = static_cast<uint16_t>((vdp_addr >> 8) | (v << 8));
  if (++vdp_latch < 2) return;
  if (vdp_addr & 0x8000) {
    vdp_write_register((vdp_addr >> 8) & register_mask, static_cast<uint8_t>(vdp_addr & 0xFF));
    if (!v9938_enabled) redraw_needed = 1;
  }
  vdp_latch = 0;
}

void write_data_v9938(uint8_t v) {
  // A write after a read set-up lands one byte further on, as after the real chip's read-ahead.
  if (!(vdp_addr & 0x4000)) {
    vdp_addr |= 0x4000;
    vdp_advance_address();
  }
  uint32_t index = v9938_index();
  vdp_ram[index] = v;
  vdp_advance_address();
  bool color = in_range(index, color_base, color_size);
  if (color || in_range(index, name_base, name_size) ||
      in_range(index, pattern_base, pattern_size) ||
      in_range(index, sprite_attr_base, sprite_attr_size) ||
      in_range(index, sprite_pattern_base, sprite_pattern_size))
    redraw_needed = 1;
  // The Graphics 1 pens come from the colour table.
  if (color && screen_mode == MODE_GRAPHICS1) palette_dirty = 1;
}

void write_palette(uint8_t v) {
  if (palette_latch < 0) {
    palette_latch = v;
    return;
  }
  // First byte 0RRR0BBB, second 00000GGG; each 3-bit level becomes 0, 8, ... 56.
  vdp_colour& e = palette[vdp_regs[16] & 0x0F];
  e.red = static_cast<uint8_t>((palette_latch & 0x70) >> 1);
  e.blue = static_cast<uint8_t>((palette_latch & 0x07) << 3);
  e.green = static_cast<uint8_t>((v & 0x07) << 3);
  palette_latch = -1;
  palette_dirty = 1;
}

void write_indirect(uint8_t v) {
  int r = vdp_regs[17] & 0x3F;
  if (r == 17) return;
  vdp_write_register(r, v);
  if (!(vdp_regs[17] & 0x80)) vdp_regs[17] = static_cast<uint8_t>((vdp_regs[17] + 1) & 0xBF);
}

// TMS9918A software writes table addresses with bits set that are address bits on the V9938.
// Code in the console or cartridge ROM gets them cleared; code elsewhere is trusted.
void correct_for_v9938(int n, uint8_t v) {
  static const struct { int reg; uint8_t bad, keep; } rules[] = {
      {2, 0xF0, 0x0F}, {4, 0xF8, 0x07}, {5, 0x80, 0x7F}, {6, 0xF8, 0x07}};
  if (!v9938_enabled) return;
  if (!(pc < 0x2000 || (pc >= 0x6000 && pc <= 0x7FFF))) return;
  for (const auto& r : rules) {
    if (r.reg != n || !(v & r.bad)) continue;
    uint8_t stored = v & r.keep;
    vdp_regs[n] = stored;
    log_format("PC 0x%04X: writing 0x%02x instead of 0x%02x to VDP register %d", pc, stored, v, n);
  }
}
}  // namespace

uint8_t vdp_read_port(uint16_t a) {
  if (a >= 0x8C00 || (a & 1)) return 0;
  if (!v9938_enabled) {
    if (a & 2) return vdp_status[0].exchange(0, relaxed);
    // The TMS9918A has no read-ahead here: a read returns the byte at the current address.
    uint8_t v = vdp_ram[vdp_addr & 0x3FFF];
    vdp_addr++;
    return v;
  }
  if (a & 2) {
    int n = vdp_regs[15] & 0x0F;
    uint8_t buttons = static_cast<uint8_t>((mouse_buttons.load(relaxed) << 6) & 0xC0);
    uint8_t s1 = vdp_status[1].load(relaxed);
    vdp_status[1].store(static_cast<uint8_t>((s1 & 0x3F) | buttons), relaxed);
    if (n == 3) {
      int x = mouse_x.load(relaxed);
      uint8_t d = static_cast<uint8_t>(x - mouse_last_x);
      mouse_last_x = x;
      return d;
    }
    if (n == 5) {
      int y = mouse_y.load(relaxed);
      uint8_t d = static_cast<uint8_t>(y - mouse_last_y);
      mouse_last_y = y;
      return d;
    }
    return vdp_status[n].exchange(0, relaxed);
  }
  uint8_t v = vdp_ram[v9938_index()];
  vdp_advance_address();
  return v;
}

void vdp_advance_address() {
  vdp_addr++;
  if (vdp_addr & 0x3FFF) return;
  vdp_addr ^= 0x4000;  // undo the carry into the write flag
  if (screen_mode == MODE_GRAPHICS1 || screen_mode == MODE_MULTICOLOR ||
      screen_mode == MODE_TEXT1 || screen_mode == MODE_GRAPHICS2) {
    log_format("VDP access: suppessed bank increment at PC 0x%04X", pc);
    return;
  }
  vdp_addr &= 0x4000;
  vdp_regs[14] = static_cast<uint8_t>((vdp_regs[14] + 1) & 7);
  log_format("VDP access: bank increment at PC 0x%04X", pc);
}

void vdp_write_port(uint16_t a, uint8_t v) {
  if (a < 0x8C00 || (a & 1)) return;
  if (!v9938_enabled) {
    if (a & 2) {
      write_control(v, 7);
      return;
    }
    // The write flag plays no part: reads and writes share the address, which wraps at 16 KiB.
    vdp_ram[vdp_addr & 0x3FFF] = v;
    vdp_addr++;
    redraw_needed = 1;
    return;
  }
  switch (a & 6) {
    case 0: write_data_v9938(v); break;
    case 2: write_control(v, 0x3F); break;
    case 4: write_palette(v); break;
    case 6: write_indirect(v); break;
  }
}

void vdp_write_register(int n, uint8_t v) {
  n &= 0x3F;
  vdp_regs[n] = v;
  if (n == 7) {
    // Entry 0 is what transparent pixels show, so this makes it the backdrop colour.
    palette[0] = palette[v & 0x0F];
    palette_dirty = 1;
    redraw_needed = 1;
  }
  if (n == 9) compute_screen_size();
  if (n == 0 || n == 1)
    screen_mode = ((vdp_regs[0] & 0x0E) << 1) | ((vdp_regs[1] & 0x18) >> 3);
  correct_for_v9938(n, v);
  if (n <= 13) {
    compute_table_bases();
    redraw_needed = 1;
    palette_dirty = 1;
  }
  if (n == 46 && (screen_mode == MODE_GRAPHICS4 || screen_mode == MODE_GRAPHICS5 ||
                  screen_mode == MODE_GRAPHICS6 || screen_mode == MODE_GRAPHICS7))
    vdp_command(v);
}
