// The CPU memory map: plain memory, the second cartridge bank and the memory-mapped devices.
#include "core/cartridge.h"
#include "core/machine.h"
#include "debug/debugger.h"
#include "sound/sound.h"
#include "video/vdp.h"



uint8_t read_cpu_byte(machine& m, uint16_t a) {
  // Scratchpad and plain memory come first: they are nearly every access.
  if (a >= 0x8000 && a <= 0x83FF) return m.mem.cpu_mem[a & 0xF0FF];
  if (a < 0x4000 || a > 0x9FFF) return m.mem.cpu_mem[a];
  if (a >= 0x6000 && a <= 0x7FFF) {
    if (m.mem.bank2_loaded && m.mem.bank2_selected) return m.mem.cart_bank2[a - 0x6000];
    return m.mem.cpu_mem[a];
  }
  if (a >= 0x9800) return grom_read_byte(m, a);
  if (a >= 0x8800 && a <= 0x8FFF) return vdp_read_port(m, a);
  if (a < 0x6000) return m.mem.cpu_mem[a];  // 0x4000-0x5FFF, device ROM space
  return 0;  // 0x8400-0x87FF sound (write only), 0x9000-0x97FF speech (not emulated)
}

void write_cpu_byte(machine& m, uint16_t a, uint8_t v) {
  if (const uint8_t protect = m.mem.rom_protect[a]) {
    // A watched byte is reported first; a byte that is only watched is written as usual.
    if (protect & PROTECT_WATCHED) debugger_cpu_access(m.debug.debugger, a, v, true);
    if (protect & ~PROTECT_WATCHED) {
      // A write to protected cartridge ROM selects a bank by its address; the value is unused.
      // The two-bank scheme takes address bit 1; banked cartridges decode the whole address.
      if (a >= 0x6000 && a <= 0x7FFF) {
        if (m.mem.bank2_loaded)
          m.mem.bank2_selected = (a >> 1) & 1;
        else if (m.mem.cart_bank_count)
          cartridge_select_bank(m, bank_for_write(a, m.mem.cart_bank_count, m.mem.cart_inverted));
      }
      return;
    }
  }
  if (a >= 0x8000 && a <= 0x83FF) {
    m.mem.cpu_mem[a & 0xF0FF] = v;
  } else if (a < 0x8000 || a > 0x9FFF) {
    m.mem.cpu_mem[a] = v;
  } else if (a >= 0x8800 && a <= 0x8FFF) {
    vdp_write_port(m, a, v);
  } else if (a >= 0x8400 && a <= 0x87FF) {
    sound_write_byte(m, v);
  } else if (a >= 0x9800) {
    grom_write_byte(m, a, v);
  }
  // 0x9000-0x97FF: speech writes are ignored.
}

uint16_t read_cpu_word(machine& m, uint16_t a) {
  a &= 0xFFFE;
  uint16_t high = read_cpu_byte(m, a);
  return static_cast<uint16_t>((high << 8) | read_cpu_byte(m, a + 1));
}

void write_cpu_word(machine& m, uint16_t a, uint16_t v) {
  a &= 0xFFFE;
  write_cpu_byte(m, a, static_cast<uint8_t>(v >> 8));
  write_cpu_byte(m, a + 1, static_cast<uint8_t>(v & 0xFF));
}

uint8_t peek_cpu_byte(machine& m, uint16_t a) {
  if (a >= 0x8400 && a <= 0x9FFF) return 0;
  return read_cpu_byte(m, a);
}

uint16_t peek_cpu_word(machine& m, uint16_t a) {
  a &= 0xFFFE;
  return static_cast<uint16_t>((peek_cpu_byte(m, a) << 8) | peek_cpu_byte(m, a + 1));
}
