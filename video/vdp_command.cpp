// The V9938 command engine: point read, pixel set, line, HMMV and HMMM, each finished inside
// the write of R#46. Parameters are read from R#32-R#45 when a command starts and nothing is
// written back. Addresses outside vdp_ram are skipped, never wrapped (see vdp_command.h).
#include "video/vdp_command.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"
#include "core/log.h"
#include "video/vdp.h"

namespace {
constexpr long MEM = VDP_RAM_SIZE;
constexpr long EXPANSION = 0x20000;

constexpr int ARG_MAJOR_VERTICAL = 0x01;
constexpr int ARG_LEFT = 0x04;
constexpr int ARG_UP = 0x08;
constexpr int ARG_SOURCE_EXPANSION = 0x10;
constexpr int ARG_DEST_EXPANSION = 0x20;

// How the current mode lays pixels into bytes. Only the bitmap modes start commands; any
// other mode number is treated as one byte per pixel, like Graphics 7.
struct pixel_layout {
  int pitch;        // bytes per line
  int shift;        // x >> shift is the byte within the line
  int bits;         // bits per pixel: 4, 2 or 8
};

pixel_layout layout(machine& m) {
  switch (m.vdp.screen_mode) {
    case 12: return {128, 1, 4};  // Graphics 4
    case 16: return {128, 2, 2};  // Graphics 5
    case 20: return {256, 1, 4};  // Graphics 6
    default: return {256, 0, 8};  // Graphics 7
  }
}

// Byte address of pixel (x, y) and the shift of its bits within the byte. Arithmetic on
// negative coordinates stays arithmetic: x = -1 is the last pixel of the line above.
struct pixel_place {
  long address;
  int bit_shift;  // the pixel's bits are mask << bit_shift
  int mask;       // 0x0F, 0x03 or 0xFF, not yet shifted
};

pixel_place locate(const pixel_layout& l, int x, int y) {
  pixel_place p;
  p.address = static_cast<long>(y) * l.pitch + (x >> l.shift);
  p.mask = (1 << l.bits) - 1;
  int per_byte = 8 / l.bits;
  int slot = x & (per_byte - 1);  // 0 is the leftmost pixel, in the high bits
  p.bit_shift = 8 - l.bits * (slot + 1);
  return p;
}

inline bool inside(long address) { return address >= 0 && address < MEM; }

struct parameters {
  int sx, sy, dx, dy, nx, ny, clr, arg;
};

parameters read_parameters(machine& m) {
  const uint8_t* r = m.vdp.vdp_regs;
  parameters p;
  p.sx = ((r[33] & 0x01) << 8) | r[32];
  p.sy = ((r[35] & 0x03) << 8) | r[34];
  p.dx = ((r[37] & 0x01) << 8) | r[36];
  p.dy = ((r[39] & 0x03) << 8) | r[38];
  p.nx = ((r[41] & 0x03) << 8) | r[40];
  p.ny = ((r[43] & 0x03) << 8) | r[42];
  p.clr = r[44];
  p.arg = r[45];
  return p;
}

void point_read(machine& m, const parameters& p) {
  pixel_place at = locate(layout(m), p.sx, p.sy);
  if (p.arg & ARG_SOURCE_EXPANSION) at.address += EXPANSION;
  if (!inside(at.address)) return;
  uint8_t colour = static_cast<uint8_t>((m.vdp.vdp_ram[at.address] >> at.bit_shift) & at.mask);
  m.vdp.vdp_status[7].store(colour, std::memory_order_relaxed);
}

// The line runs over NX pixels along its long side and moves (k x NY) / NX along the short
// side at step k. The direction bits only move the start: 0x08 by the extent along y, 0x04 by
// the extent along x; from there the line always runs toward larger x and y. With exactly one
// of the bits set it is therefore the mirror image of the line that leaves (DX, DY) in the
// chosen directions. A short side of 0 is a straight line through (DX, DY): the start moves
// by nothing across it, not by -1.
void line(machine& m, parameters p, int log_op) {
  if (p.nx == 0) return;
  const bool vertical = p.arg & ARG_MAJOR_VERTICAL;
  const int long_shift = p.nx - 1;
  const int short_shift = p.ny > 0 ? p.ny - 1 : 0;
  if (p.arg & ARG_UP) p.dy -= vertical ? long_shift : short_shift;
  if (p.arg & ARG_LEFT) p.dx -= vertical ? short_shift : long_shift;
  for (int k = 0; k < p.nx; k++) {
    int minor = k * p.ny / p.nx;
    if (vertical)
      plot_logical(m, p.dx + minor, p.dy + k, p.clr, p.arg, log_op);
    else
      plot_logical(m, p.dx + k, p.dy + minor, p.clr, p.arg, log_op);
  }
}

// Bytes per row of the byte-wise commands: the low bits of NX that do not fill a byte drop.
inline int row_bytes(const pixel_layout& l, int nx) { return nx >> l.shift; }

void hmmv(machine& m, parameters p) {
  if (p.arg & ARG_UP) p.dy -= p.ny - 1;
  if (p.arg & ARG_LEFT) p.dx -= p.nx - 1;
  const pixel_layout l = layout(m);
  long a = locate(l, p.dx, p.dy).address;
  if (p.arg & ARG_DEST_EXPANSION) a += EXPANSION;
  const long b = row_bytes(l, p.nx);
  log_format(m, "PC 0x%4X: HMMV dx=0x%02x dy=0x%02x nx=0x%02x ny=0x%02x c=0x%02x", m.cpu.pc,
             static_cast<unsigned>(p.dx), static_cast<unsigned>(p.dy),
             static_cast<unsigned>(p.nx), static_cast<unsigned>(p.ny),
             static_cast<unsigned>(p.clr));
  for (int row = 0; row < p.ny; row++, a += l.pitch) {
    long from = std::max(a, 0L), to = std::min(a + b, MEM);
    if (from >= to) continue;
    std::memset(m.vdp.vdp_ram + from, p.clr, static_cast<size_t>(to - from));
    if (m.debug.debugger.watch_vdp) [[unlikely]]
      debugger_vdp_write(m.debug.debugger, static_cast<uint32_t>(from), static_cast<uint32_t>(to));
  }
}

// Copies one row of b bytes from s to d, only the bytes whose two ends lie inside vdp_ram;
// memmove keeps an overlapping row correct. s and d may lie outside: they stay offsets until
// the part inside is known, and only that part becomes a pointer.
void copy_row(machine& m, long s, long d, long b) {
  long first = std::max({0L, -s, -d});
  long end = std::min({b, MEM - s, MEM - d});
  if (first >= end) return;
  std::memmove(m.vdp.vdp_ram + (d + first), m.vdp.vdp_ram + (s + first), static_cast<size_t>(end - first));
  if (m.debug.debugger.watch_vdp) [[unlikely]]
    debugger_vdp_write(m.debug.debugger, static_cast<uint32_t>(d + first), static_cast<uint32_t>(d + end));
}

void hmmm(machine& m, parameters p) {
  if (p.arg & ARG_UP) {
    p.sy -= p.ny - 1;
    p.dy -= p.ny - 1;
  }
  if (p.arg & ARG_LEFT) {
    p.sx -= p.nx - 1;
    p.dx -= p.nx - 1;
  }
  const pixel_layout l = layout(m);
  long s = locate(l, p.sx, p.sy).address, d = locate(l, p.dx, p.dy).address;
  if (p.arg & ARG_SOURCE_EXPANSION) s += EXPANSION;
  if (p.arg & ARG_DEST_EXPANSION) d += EXPANSION;
  const long b = row_bytes(l, p.nx);
  log_format(m, "PC 0x%4X: HMMM sx=0x%02x sy=0x%02x dx=0x%02x dy=0x%02x nx=0x%02x ny=0x%02x", m.cpu.pc,
             static_cast<unsigned>(p.sx), static_cast<unsigned>(p.sy),
             static_cast<unsigned>(p.dx), static_cast<unsigned>(p.dy),
             static_cast<unsigned>(p.nx), static_cast<unsigned>(p.ny));
  // Rows go from top to bottom in every direction setting (the up bit only moves the start
  // to the top row). A destination below an overlapping source therefore reads rows that
  // were already copied; within a row the copy is exact.
  for (int row = 0; row < p.ny; row++)
    copy_row(m, s + static_cast<long>(row) * l.pitch, d + static_cast<long>(row) * l.pitch, b);
}
}  // namespace

void plot_logical(machine& m, int x, int y, int colour, int arg, int log_op) {
  pixel_place at = locate(layout(m), x, y);
  if (arg & ARG_DEST_EXPANSION) at.address += EXPANSION;
  const int mask = at.mask << at.bit_shift;
  const int w = (colour & at.mask) << at.bit_shift;
  // Colour 0 leaves the pixel as it is, whatever the operation; so the transparent forms
  // of the operations (bit 0x08) behave like the plain ones.
  if (w == 0 || !inside(at.address)) return;
  uint8_t& byte = m.vdp.vdp_ram[at.address];
  const int d = byte;
  int result;
  switch (log_op & 7) {
    case 0: result = (d & ~mask) | w; break;   // IMP
    case 1: result = d & (~mask | w); break;   // AND
    case 2: result = d | w; break;          // OR
    case 3: result = d ^ w; break;          // EOR
    case 4: result = d & ~w; break;         // NOT: clears the colour's 1 bits in the pixel
    default: return;                        // 5-7: no operation
  }
  byte = static_cast<uint8_t>(result);
  if (m.debug.debugger.watch_vdp) [[unlikely]]
    debugger_vdp_write(m.debug.debugger, at.address, at.address + 1);
}

void vdp_command(machine& m, uint8_t code) {
  const parameters p = read_parameters(m);
  m.pacing.redraw_needed = 1;
  const int log_op = code & 0x0F;
  switch (code & 0xF0) {
    case 0x40: point_read(m, p); break;
    case 0x50: plot_logical(m, p.dx, p.dy, p.clr, p.arg, log_op); break;
    case 0x70: line(m, p, log_op); break;
    case 0xC0: hmmv(m, p); break;
    case 0xD0: hmmm(m, p); break;
    default:
      log_format(m, "PC 0x%4X: ignoring unsupported command 0x%02x", m.cpu.pc, code);
      break;
  }
}
