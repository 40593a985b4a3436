// Stand-in VDP until the full port and register logic lands: stores data bytes and
// register writes the way a TMS9918A does, nothing more.
#include "video/vdp.h"
#include "core/machine.h"

uint8_t vdp_regs[64];
std::atomic<uint8_t> vdp_status[16];
uint16_t vdp_addr;
uint8_t vdp_latch;
int screen_mode;

uint8_t vdp_read_port(uint16_t a) {
  if (a >= 0x8C00 || (a & 1)) return 0;
  if (a & 2) return vdp_status[0].exchange(0, std::memory_order_relaxed);
  uint8_t v = vdp_ram[vdp_addr & 0x3FFF];
  vdp_addr++;
  return v;
}

void vdp_write_port(uint16_t a, uint8_t v) {
  if (a < 0x8C00 || (a & 1)) return;
  if (a & 2) {
    vdp_addr = static_cast<uint16_t>((vdp_addr >> 8) | (v << 8));
    if (++vdp_latch == 2) {
      if (vdp_addr & 0x8000) {
        vdp_regs[(vdp_addr >> 8) & 7] = vdp_addr & 0xFF;
        redraw_needed = 1;
      }
      vdp_latch = 0;
    }
    return;
  }
  vdp_ram[vdp_addr & 0x3FFF] = v;
  vdp_addr++;
  redraw_needed = 1;
}

void rebuild_pens() { palette_dirty = 0; }
