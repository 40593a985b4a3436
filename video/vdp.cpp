// The VDP's ports, registers and status registers, for the TMS9918A and for the V9938.
#include "video/vdp.h"

#include "core/config.h"
#include "core/machine.h"
#include "core/log.h"
#include "video/render.h"
#include "video/vdp_command.h"


namespace {
constexpr auto relaxed = std::memory_order_relaxed;

// Index in vdp_ram of the CPU's current V9938 address: bank from R#14, expansion memory by
// R#45 bit 0x40.
inline uint32_t v9938_index(machine& m) {
  uint32_t index = (m.vdp.vdp_addr & 0x3FFFu) + (m.vdp.vdp_regs[14] & 7u) * 0x4000u;
  if (m.vdp.vdp_regs[45] & 0x40) index += 0x20000u;
  return index;
}

inline bool in_range(uint32_t index, int base, int size) {
  return size != 0 && index >= static_cast<uint32_t>(base) &&
         index < static_cast<uint32_t>(base) + static_cast<uint32_t>(size);
}

void write_control(machine& m, uint8_t v, int register_mask) {
  m.vdp.vdp_addr = static_cast<uint16_t>((m.vdp.vdp_addr >> 8) | (v << 8));
  if (++m.vdp.vdp_latch < 2) return;
  if (m.vdp.vdp_addr & 0x8000) {
    vdp_write_register(m, (m.vdp.vdp_addr >> 8) & register_mask, static_cast<uint8_t>(m.vdp.vdp_addr & 0xFF));
    if (!m.config.v9938_enabled) m.pacing.redraw_needed = 1;
  }
  m.vdp.vdp_latch = 0;
}

void write_data_v9938(machine& m, uint8_t v) {
  // A write after a read set-up lands one byte further on, as after the real chip's read-ahead.
  if (!(m.vdp.vdp_addr & 0x4000)) {
    m.vdp.vdp_addr |= 0x4000;
    vdp_advance_address(m);
  }
  uint32_t index = v9938_index(m);
  m.vdp.vdp_ram[index] = v;
  if (m.debug.debugger.watch_vdp) [[unlikely]]
    debugger_vdp_write(m.debug.debugger, index, index + 1);
  vdp_advance_address(m);
  bool color = in_range(index, m.vdp.color_base, m.vdp.color_size);
  if (color || in_range(index, m.vdp.name_base, m.vdp.name_size) ||
      in_range(index, m.vdp.pattern_base, m.vdp.pattern_size) ||
      in_range(index, m.vdp.sprite_attr_base, m.vdp.sprite_attr_size) ||
      in_range(index, m.vdp.sprite_pattern_base, m.vdp.sprite_pattern_size))
    m.pacing.redraw_needed = 1;
  // The Graphics 1 pens come from the colour table.
  if (color && m.vdp.screen_mode == MODE_GRAPHICS1) m.pacing.palette_dirty = 1;
}

void write_palette(machine& m, uint8_t v) {
  if (m.vdp.palette_latch < 0) {
    m.vdp.palette_latch = v;
    return;
  }
  // First byte 0RRR0BBB, second 00000GGG; each 3-bit level becomes 0, 8, ... 56.
  vdp_colour& e = m.vdp.palette[m.vdp.vdp_regs[16] & 0x0F];
  e.red = static_cast<uint8_t>((m.vdp.palette_latch & 0x70) >> 1);
  e.blue = static_cast<uint8_t>((m.vdp.palette_latch & 0x07) << 3);
  e.green = static_cast<uint8_t>((v & 0x07) << 3);
  m.vdp.palette_latch = -1;
  m.pacing.palette_dirty = 1;
}

void write_indirect(machine& m, uint8_t v) {
  int r = m.vdp.vdp_regs[17] & 0x3F;
  if (r == 17) return;
  vdp_write_register(m, r, v);
  if (!(m.vdp.vdp_regs[17] & 0x80)) m.vdp.vdp_regs[17] = static_cast<uint8_t>((m.vdp.vdp_regs[17] + 1) & 0xBF);
}

// TMS9918A software writes table addresses with bits set that are address bits on the V9938.
// Code in the console or cartridge ROM gets them cleared; code elsewhere is trusted.
void correct_for_v9938(machine& m, int n, uint8_t v) {
  static const struct { int reg; uint8_t bad, keep; } rules[] = {
      {2, 0xF0, 0x0F}, {4, 0xF8, 0x07}, {5, 0x80, 0x7F}, {6, 0xF8, 0x07}};
  if (!m.config.v9938_enabled) return;
  if (!(m.cpu.pc < 0x2000 || (m.cpu.pc >= 0x6000 && m.cpu.pc <= 0x7FFF))) return;
  for (const auto& r : rules) {
    if (r.reg != n || !(v & r.bad)) continue;
    uint8_t stored = v & r.keep;
    m.vdp.vdp_regs[n] = stored;
    log_format(m, "PC 0x%04X: writing 0x%02x instead of 0x%02x to VDP register %d", m.cpu.pc, stored, v, n);
  }
}
}  // namespace

uint8_t vdp_read_port(machine& m, uint16_t a) {
  if (a >= 0x8C00 || (a & 1)) return 0;
  if (!m.config.v9938_enabled) {
    if (a & 2) return m.vdp.vdp_status[0].exchange(0, relaxed);
    // The TMS9918A has no read-ahead here: a read returns the byte at the current address.
    uint8_t v = m.vdp.vdp_ram[m.vdp.vdp_addr & 0x3FFF];
    m.vdp.vdp_addr++;
    return v;
  }
  if (a & 2) {
    int n = m.vdp.vdp_regs[15] & 0x0F;
    uint8_t buttons = static_cast<uint8_t>((m.vdp.mouse_buttons.load(relaxed) << 6) & 0xC0);
    uint8_t s1 = m.vdp.vdp_status[1].load(relaxed);
    m.vdp.vdp_status[1].store(static_cast<uint8_t>((s1 & 0x3F) | buttons), relaxed);
    if (n == 3) {
      int x = m.vdp.mouse_x.load(relaxed);
      uint8_t d = static_cast<uint8_t>(x - m.vdp.mouse_last_x);
      m.vdp.mouse_last_x = x;
      return d;
    }
    if (n == 5) {
      int y = m.vdp.mouse_y.load(relaxed);
      uint8_t d = static_cast<uint8_t>(y - m.vdp.mouse_last_y);
      m.vdp.mouse_last_y = y;
      return d;
    }
    return m.vdp.vdp_status[n].exchange(0, relaxed);
  }
  uint8_t v = m.vdp.vdp_ram[v9938_index(m)];
  vdp_advance_address(m);
  return v;
}

void vdp_advance_address(machine& m) {
  m.vdp.vdp_addr++;
  if (m.vdp.vdp_addr & 0x3FFF) return;
  m.vdp.vdp_addr ^= 0x4000;  // undo the carry into the write flag
  if (m.vdp.screen_mode == MODE_GRAPHICS1 || m.vdp.screen_mode == MODE_MULTICOLOR ||
      m.vdp.screen_mode == MODE_TEXT1 || m.vdp.screen_mode == MODE_GRAPHICS2) {
    log_format(m, "VDP access: suppessed bank increment at PC 0x%04X", m.cpu.pc);
    return;
  }
  m.vdp.vdp_addr &= 0x4000;
  m.vdp.vdp_regs[14] = static_cast<uint8_t>((m.vdp.vdp_regs[14] + 1) & 7);
  log_format(m, "VDP access: bank increment at PC 0x%04X", m.cpu.pc);
}

void vdp_write_port(machine& m, uint16_t a, uint8_t v) {
  if (a < 0x8C00 || (a & 1)) return;
  if (!m.config.v9938_enabled) {
    if (a & 2) {
      write_control(m, v, 7);
      return;
    }
    // The write flag plays no part: reads and writes share the address, which wraps at 16 KiB.
    m.vdp.vdp_ram[m.vdp.vdp_addr & 0x3FFF] = v;
    if (m.debug.debugger.watch_vdp) [[unlikely]]
      debugger_vdp_write(m.debug.debugger, m.vdp.vdp_addr & 0x3FFFu, (m.vdp.vdp_addr & 0x3FFFu) + 1);
    m.vdp.vdp_addr++;
    m.pacing.redraw_needed = 1;
    return;
  }
  switch (a & 6) {
    case 0: write_data_v9938(m, v); break;
    case 2: write_control(m, v, 0x3F); break;
    case 4: write_palette(m, v); break;
    case 6: write_indirect(m, v); break;
  }
}

void vdp_write_register(machine& m, int n, uint8_t v) {
  n &= 0x3F;
  m.vdp.vdp_regs[n] = v;
  if (n == 7) {
    // Entry 0 is what transparent pixels show, so this makes it the backdrop colour.
    m.vdp.palette[0] = m.vdp.palette[v & 0x0F];
    m.pacing.palette_dirty = 1;
    m.pacing.redraw_needed = 1;
  }
  if (n == 9) compute_screen_size(m);
  if (n == 0 || n == 1)
    m.vdp.screen_mode = ((m.vdp.vdp_regs[0] & 0x0E) << 1) | ((m.vdp.vdp_regs[1] & 0x18) >> 3);
  correct_for_v9938(m, n, v);
  if (n <= 13) {
    compute_table_bases(m);
    m.pacing.redraw_needed = 1;
    m.pacing.palette_dirty = 1;
  }
  if (n == 46 && (m.vdp.screen_mode == MODE_GRAPHICS4 || m.vdp.screen_mode == MODE_GRAPHICS5 ||
                  m.vdp.screen_mode == MODE_GRAPHICS6 || m.vdp.screen_mode == MODE_GRAPHICS7))
    vdp_command(m, v);
}
