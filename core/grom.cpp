// The GROM port: an auto-incrementing address counter and a one-byte prefetch over grom_mem.
#include "core/machine.h"
#include "debug/debugger.h"



uint8_t grom_read_byte(machine& m, uint16_t a) {
  if (a >= 0x9C00) return 0;  // write ports read as 0
  m.grom.grom_write_count = 2;
  if (a & 2) {
    // Address port: high byte first; the counter then holds its low byte twice.
    uint8_t high = static_cast<uint8_t>(m.grom.grom_addr >> 8);
    m.grom.grom_addr = static_cast<uint16_t>((m.grom.grom_addr & 0xFF) * 0x101);
    return high;
  }
  // The latch holds the byte of the address before the counter's.
  if (m.debug.debugger.watch_grom) [[unlikely]]
    debugger_grom_read(m.debug.debugger, static_cast<uint16_t>(m.grom.grom_addr - 1));
  uint8_t result = m.grom.grom_latch;
  m.grom.grom_latch = m.grom.grom_mem[m.grom.grom_addr];
  m.grom.grom_addr++;
  return result;
}

void grom_write_byte(machine& m, uint16_t a, uint8_t v) {
  if (a < 0x9C00) return;  // read ports ignore writes
  if (!(a & 2)) {
    machine_halt(m, "Writing to GROM!!");
    return;
  }
  m.grom.grom_addr = static_cast<uint16_t>((m.grom.grom_addr << 8) | v);
  // The count starts at 0 after power-on and reset, so the first pairs only shift bytes in
  // until a port read sets it to 2.
  if (--m.grom.grom_write_count == 0) {
    m.grom.grom_write_count = 2;
    m.grom.grom_latch = m.grom.grom_mem[m.grom.grom_addr];
    m.grom.grom_addr++;
  }
}
