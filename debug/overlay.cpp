// The debug overlay, drawn on the video side from a copy of the machine state.
#include "debug/overlay.h"

#include <cstdio>
#include <cstring>

#include "debug/disasm.h"
#include "debug/font.h"
#include "video/image.h"
#include "video/render.h"
#include "video/snapshot.h"

int trace_row;

void build_debug_font() {
  constexpr pixel BLACK = 0x000000, WHITE = 0xFFFFFF;
  for (int c = 0; c < 127; c++)
    for (int r = 0; r < 8; r++)
      for (int k = 0; k < 8; k++)
        set_pixel(font_buffer, 8 * c + k, r, (debug_font_bits[c][r] & (0x80 >> k)) ? BLACK : WHITE);
}

void draw_debug_text(const char* text, int x, int y) {
  const bool row_fits = y >= 0 && y + 8 <= back_buffer.height;
  for (; *text; text++) {
    signed char c = static_cast<signed char>(*text);
    if (c < 32) continue;  // control characters and every code from 0x80 up
    if (row_fits && x >= 0 && x + 8 <= back_buffer.width) {
      const pixel* glyph = font_buffer.pixels + 8 * c;
      pixel* cell = back_buffer.pixels + y * back_buffer.width + x;
      for (int r = 0; r < 8; r++)
        std::memcpy(cell + r * back_buffer.width, glyph + r * font_buffer.width, 8 * sizeof(pixel));
    }
    x += 8;
  }
}

namespace {
// The disassembler reads the trace's words from the snapshot, never from the machine.
thread_local const video_debug_state* disasm_state;
uint16_t snapshot_word(void*, uint16_t address) {
  const uint8_t* m = disasm_state->cpu_view;
  address &= 0xFFFE;
  return static_cast<uint16_t>((m[address] << 8) | m[address + 1]);
}

void draw_trace(const video_debug_state& v, int x, int last_row) {
  char code[64], line[96];
  disasm_state = &v;
  uint16_t a = v.pc;
  int n = disassemble(code, a, snapshot_word, nullptr);
  std::snprintf(line, sizeof line, "%04x   %-33s", a, code);
  draw_debug_text(line, x, 8 * trace_row);
  trace_row++;
  if (trace_row > last_row) trace_row = 0;
  uint16_t b = static_cast<uint16_t>(a + n);
  disassemble(code, b, snapshot_word, nullptr);
  std::snprintf(line, sizeof line, "%04x n %-33s", b, code);
  draw_debug_text(line, x, 8 * trace_row);
}

void draw_log(const video_debug_state& v, int x, int first_row) {
  for (int i = 0; i < LOG_LINES; i++) draw_debug_text(v.log[i], x, 8 * (first_row + i));
}
}  // namespace

void draw_debug_overlay(const video_debug_state& v) {
  const int w = v.screen_width, h = v.screen_height;
  const int x = w < 320 ? w + 64 : w + 16;
  const int y0 = h + 4;
  const int last_trace_row = h < 256 ? 30 : 50;
  const int first_log_row = h < 256 ? 30 : 55;
  char line[128];

  if (v.ipf > 0 || v.frame_instr < 0) {
    draw_trace(v, x, last_trace_row);
    draw_log(v, x - (w > 320 ? 160 : 0), first_log_row);
  }

  std::snprintf(line, sizeof line, "PC     - %04x  SIT - %05x", v.pc, v.name_base);
  draw_debug_text(line, 0, y0);
  std::snprintf(line, sizeof line, "WP     - %04x  CT  - %05x", v.wp, v.color_base);
  draw_debug_text(line, 0, y0 + 8);
  std::snprintf(line, sizeof line, "ST     - %04x  PDT - %05x", v.st, v.pattern_base);
  draw_debug_text(line, 0, y0 + 16);
  std::snprintf(line, sizeof line, "VDPADD - %04x  SAL - %05x", v.vdp_addr, v.sprite_attr_base);
  draw_debug_text(line, 0, y0 + 24);
  std::snprintf(line, sizeof line, "GRMADD - %04x  SDT - %05x", v.grom_addr, v.sprite_pattern_base);
  draw_debug_text(line, 0, y0 + 32);
  if (v.v9938_enabled) {
    std::snprintf(line, sizeof line, "VDPST  - %02x %02x %02x %02x %02x ", v.vdp_status[0],
                  v.vdp_status[1], v.vdp_status[2], v.vdp_status[3], v.vdp_status[4]);
    draw_debug_text(line, 0, y0 + 40);
    std::snprintf(line, sizeof line, "       - %02x %02x %02x %02x %02x ", v.vdp_status[5],
                  v.vdp_status[6], v.vdp_status[7], v.vdp_status[8], v.vdp_status[9]);
    draw_debug_text(line, 0, y0 + 48);
  } else {
    std::snprintf(line, sizeof line, "VDPST  - %02x", v.vdp_status[0]);
    draw_debug_text(line, 0, y0 + 40);
  }

  auto word = [&v](unsigned address) {
    address &= 0xFFFE;
    return static_cast<unsigned>((v.cpu_view[address] << 8) | v.cpu_view[address + 1]);
  };
  for (int i = 0; i < 16; i++) {
    const unsigned r = word(v.wp + 2u * i);
    const uint8_t* vr = v.vdp_regs;
    if (v.v9938_enabled && i < 15)
      std::snprintf(line, sizeof line, "R%-2d=%04x - VDPREG %-2d=%02x, %-2d=%02x, %-2d=%02x", i, r, i,
                    vr[i], i + 16, vr[i + 16], i + 32, vr[i + 32]);
    else if (v.v9938_enabled)
      std::snprintf(line, sizeof line, "R%-2d=%04x - VDPREG %-2d=%02x, %-2d=%02x", i, r, i, vr[i],
                    i + 16, vr[i + 16]);
    else if (i < 8)
      std::snprintf(line, sizeof line, "R%-2d    - %04x     VDPREG %1d    - %02x", i, r, i, vr[i]);
    else
      std::snprintf(line, sizeof line, "R%-2d    - %04x", i, r);
    draw_debug_text(line, 0, y0 + 64 + 8 * i);
  }

  std::snprintf(line, sizeof line, "M%04X = %04x %04x %04x %04x %04x %04x ", 0, word(0), word(2),
                word(4), word(6), word(8), word(10));
  draw_debug_text(line, 0, y0 + 64 + 136);
  const uint8_t* d = v.vdp_ram_head;
  std::snprintf(line, sizeof line, "V%05X= %02x %02x %02x %02x %02x %02x %02x %02x ", 0, d[0], d[1],
                d[2], d[3], d[4], d[5], d[6], d[7]);
  draw_debug_text(line, 0, y0 + 64 + 144);
  d = v.grom;
  std::snprintf(line, sizeof line, "G%04X = %02x %02x %02x %02x %02x %02x %02x %02x ", 0, d[0], d[1],
                d[2], d[3], d[4], d[5], d[6], d[7]);
  draw_debug_text(line, 0, y0 + 64 + 152);
}

void draw_debug_overlay() { draw_debug_overlay(*debug_state); }
