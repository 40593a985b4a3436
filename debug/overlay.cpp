// The debug overlay, drawn on the video side from a copy of the machine state.
#include "debug/overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debug/debugger.h"
#include "debug/disasm.h"
#include "debug/font.h"
#include "video/image.h"
#include "video/render.h"
#include "video/snapshot.h"

int trace_row;

namespace {
constexpr pixel BLACK = 0x000000, WHITE = 0xFFFFFF;

// What the trace has drawn (video thread only): the state of its newest line, and that line's
// text, redrawn without its mark when the next one comes.
struct trace_memory {
  bool valid = false;
  long long instr_total = 0;
  unsigned single_steps = 0;
  uint16_t pc = 0;
  char line[112] = {};
};
trace_memory last_trace;
bool needs_clear = false;
bool drawn_since_clear = false;
}  // namespace

bool debug_glyph_ink(int c, int x, int y) {
  if (c < 0 || c > 127 || x < 1 || y < 1 || x > 7 || y > 7) return false;
  return (debug_font_bits[c][y - 1] & (0x80 >> (x - 1))) != 0;
}

void build_debug_font() {
  for (int c = 0; c < 127; c++)
    for (int r = 0; r < 8; r++)
      for (int k = 0; k < 8; k++) set_pixel(font_buffer, 8 * c + k, r, debug_glyph_ink(c, k, r) ? BLACK : WHITE);
}

void draw_debug_text(const char* text, int x, int y, bool inverse) {
  const bool row_fits = y >= 0 && y + 8 <= back_buffer.height;
  for (; *text; text++) {
    signed char c = static_cast<signed char>(*text);
    if (c < 32) continue;  // control characters and every code from 0x80 up
    if (row_fits && x >= 0 && x + 8 <= back_buffer.width) {
      const pixel* glyph = font_buffer.pixels + 8 * c;
      pixel* cell = back_buffer.pixels + y * back_buffer.width + x;
      for (int r = 0; r < 8; r++) {
        if (!inverse) {
          std::memcpy(cell + r * back_buffer.width, glyph + r * font_buffer.width, 8 * sizeof(pixel));
          continue;
        }
        for (int k = 0; k < 8; k++)
          cell[r * back_buffer.width + k] = glyph[r * font_buffer.width + k] ^ WHITE;
      }
    }
    x += 8;
  }
}

overlay_layout overlay_layout_for(int w, int h) {
  overlay_layout l;
  l.view_width = w > 320 ? 768 : 640;
  l.view_height = h > 256 ? 768 : 480;
  l.right_x = w < 320 ? w + 64 : w + 16;
  l.right_chars = (l.view_width - l.right_x) / 8;
  l.log_row = h < 256 ? 30 : 55;
  l.trace_rows = l.log_row;  // rows 0 to log_row - 1: the trace stops a row above the log
  l.log_x = l.right_x - (w > 320 ? 160 : 0);
  l.log_rows = l.view_height / 8 - l.log_row;
  l.log_chars = (l.view_width - l.log_x) / 8;
  l.block_y = h + 4;
  l.prompt_y = l.block_y + 64 + 128;
  l.panes_y = l.block_y + 64 + 136;
  l.pane_rows = std::max(0, (l.view_height - l.panes_y) / 8);
  // The panes end where the log column begins when they reach down to it.
  int right = l.panes_y + 8 * l.pane_rows > 8 * l.log_row ? l.log_x : l.view_width;
  l.pane_chars = std::min(right / 8, 40);
  return l;
}

int overlay_pane_rows(const overlay_layout& l, int pane) {
  int third = l.pane_rows / 3;
  if (pane == PANE_CPU) return l.pane_rows - 2 * third;
  if (pane == PANE_VDP || pane == PANE_GROM) return third;
  return overlay_code_rows(l);
}

namespace {
// The disassembler reads the trace's words from the snapshot, never from the machine.
thread_local const video_debug_state* disasm_state;
uint16_t snapshot_word(void*, uint16_t address) {
  const uint8_t* m = disasm_state->cpu_view;
  address &= 0xFFFE;
  return static_cast<uint16_t>((m[address] << 8) | m[address + 1]);
}

// One instruction of the snapshot, with labels where the program has them. Returns its length.
int disassemble_labelled(const video_debug_state& v, uint16_t address, char* text, size_t size) {
  char code[32];
  disasm_state = &v;
  int n = disassemble(code, address, snapshot_word, nullptr);
  if (v.symbols)
    v.symbols->label_operands(code, text, size);
  else
    std::snprintf(text, size, "%s", code);
  return n;
}

const char* label_at(const video_debug_state& v, uint16_t address) {
  return v.symbols ? v.symbols->label_at(address) : nullptr;
}

// A line cut or padded to exactly chars characters.
void draw_fitted(const char* text, int chars, int x, int y, bool inverse = false) {
  char line[160];
  int n = std::min<int>(chars, sizeof line - 1);
  if (n <= 0) return;
  std::snprintf(line, sizeof line, "%-*.*s", n, n, text);
  draw_debug_text(line, x, y, inverse);
}

// The trace while the machine runs: one line per state the overlay has not drawn before (a
// repaint of the same state draws nothing new), the newest marked n: the instruction that
// runs next.
void draw_trace(const video_debug_state& v, const overlay_layout& l) {
  const bool stepped = v.single_steps != last_trace.single_steps;
  const bool moved = v.instr_total != last_trace.instr_total || v.pc != last_trace.pc;
  if (last_trace.valid && !(moved && (v.ipf > 0 || stepped))) {
    // The same state again (a repaint, or paused): the newest line as it was.
    draw_fitted(last_trace.line, l.right_chars, l.right_x, 8 * trace_row);
    return;
  }
  const int width = l.right_chars;
  if (last_trace.valid) {
    last_trace.line[5] = ' ';  // the older line loses its mark
    draw_fitted(last_trace.line, width, l.right_x, 8 * trace_row);
    trace_row = trace_row + 1 < l.trace_rows ? trace_row + 1 : 0;
  }
  char code[96];
  disassemble_labelled(v, v.pc, code, sizeof code);
  std::snprintf(last_trace.line, sizeof last_trace.line, "%04x n %s", v.pc, code);
  draw_fitted(last_trace.line, width, l.right_x, 8 * trace_row);
  last_trace.valid = true;
  last_trace.instr_total = v.instr_total;
  last_trace.single_steps = v.single_steps;
  last_trace.pc = v.pc;
}

bool is_breakpoint(const video_debug_state& v, uint16_t address) {
  for (int i = 0; i < v.breakpoint_count; i++)
    if (v.breakpoints[i] == address) return true;
  return false;
}

// While paused: the code from pc (or where the user scrolled to), breakpoints marked *, the
// instruction that runs next marked >, the cursor line inverse.
void draw_code(const video_debug_state& v, const overlay_layout& l) {
  uint16_t a = v.view.code_pinned ? v.view.code_top : v.pc;
  for (int row = 0; row < l.log_rows; row++) {
    char code[96], line[160];
    int n = disassemble_labelled(v, a, code, sizeof code);
    const char* label = label_at(v, a);
    std::snprintf(line, sizeof line, "%c%c%04x %s%s%s", is_breakpoint(v, a) ? '*' : ' ',
                  a == v.pc ? '>' : ' ', a, label ? label : "", label ? ": " : "", code);
    const uint16_t cursor_at = v.view.code_pinned ? v.view.code_cursor : v.pc;
    bool cursor = v.view.focus == PANE_CODE && a == cursor_at;
    draw_fitted(line, l.log_chars, l.log_x, 8 * (l.log_row + row), cursor);
    a = static_cast<uint16_t>(a + n);
  }
}

// The log, each line wrapped to the column's width; the newest lines that fit.
void draw_log(const video_debug_state& v, const overlay_layout& l) {
  const int width = l.log_chars;
  if (width <= 0 || l.log_rows <= 0) return;
  // Rows each line needs, from the newest back.
  int rows_used = 0, first = LOG_LINES;
  for (int i = LOG_LINES - 1; i >= 0; i--) {
    int len = static_cast<int>(std::strlen(v.log[i]));
    while (len > 0 && v.log[i][len - 1] == ' ') len--;
    int rows = len == 0 ? 1 : (len + width - 1) / width;
    if (rows_used + rows > l.log_rows) break;
    rows_used += rows;
    first = i;
  }
  int row = l.log_row;
  for (int i = first; i < LOG_LINES; i++) {
    int len = static_cast<int>(std::strlen(v.log[i]));
    while (len > 0 && v.log[i][len - 1] == ' ') len--;
    int at = 0;
    do {
      char part[160];
      int n = std::min(width, len - at);
      std::snprintf(part, sizeof part, "%.*s", std::max(n, 0), v.log[i] + at);
      draw_fitted(part, width, l.log_x, 8 * row++);
      at += width;
    } while (at < len);
  }
  for (; row < l.log_row + l.log_rows; row++) draw_fitted("", width, l.log_x, 8 * row);
}

// While paused: the last instructions executed (the history, oldest first) and the one that
// runs next, marked n, at the bottom, so that every single step adds its line.
void draw_history(const video_debug_state& v, const overlay_layout& l) {
  const int rows = l.trace_rows;
  int shown = std::min(v.history_count, rows - 1);
  for (int row = 0; row < rows; row++) {
    char code[96], line[160] = "";
    int k = v.history_count - shown + row;
    if (row < shown) {
      disassemble_labelled(v, v.history[k].pc, code, sizeof code);
      std::snprintf(line, sizeof line, "%04x   %s", v.history[k].pc, code);
    } else if (row == shown) {
      disassemble_labelled(v, v.pc, code, sizeof code);
      std::snprintf(line, sizeof line, "%04x n %s", v.pc, code);
    }
    draw_fitted(line, l.right_chars, l.right_x, 8 * row);
  }
  // A trace that starts again after the pause starts below this.
  trace_row = shown;
  last_trace = trace_memory();
}

void draw_breakpoints(const video_debug_state& v, const overlay_layout& l) {
  draw_fitted("Breakpoints (* enabled)", l.log_chars, l.log_x, 8 * l.log_row);
  for (int i = 0; i < l.log_rows - 1; i++) {
    char line[96] = "";
    if (i < v.condition_count)
      std::snprintf(line, sizeof line, "%c %s%s", v.condition_enabled[i] ? '*' : ' ', v.conditions[i],
                    i == v.last_hit ? "  <- stopped here" : "");
    else if (i == 0)
      std::snprintf(line, sizeof line, "  none: Insert in the code pane adds one");
    bool cursor = i == v.view.list_cursor && i < v.condition_count;
    draw_fitted(line, l.log_chars, l.log_x, 8 * (l.log_row + 1 + i), cursor);
  }
}

// One memory pane: rows of 8 bytes with their ASCII, the focused pane's cursor byte inverse.
void draw_pane(const video_debug_state& v, const overlay_layout& l, int pane, int y, int rows) {
  const uint32_t top = v.view.top[pane];
  for (int r = 0; r < rows; r++) {
    uint32_t row_address = top + 8u * r;
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++) {
      uint32_t a = row_address + i;
      if (pane == PANE_CPU) bytes[i] = v.cpu_view[a & 0xFFFF];
      else if (pane == PANE_GROM) bytes[i] = v.grom[a & 0xFFFF];
      else bytes[i] = v.vdp_pane[(8 * r + i) % DEBUG_PANE_BYTES];
    }
    char line[96];
    int at = pane == PANE_VDP
                 ? std::snprintf(line, sizeof line, "V%05X", row_address % VDP_RAM_SIZE)
                 : std::snprintf(line, sizeof line, "%c%04X ", pane == PANE_CPU ? 'M' : 'G', row_address & 0xFFFF);
    for (int i = 0; i < 8; i++) at += std::snprintf(line + at, sizeof line - at, " %02x", bytes[i]);
    at += std::snprintf(line + at, sizeof line - at, " ");
    for (int i = 0; i < 8; i++) line[at++] = bytes[i] >= 32 && bytes[i] < 127 ? static_cast<char>(bytes[i]) : '.';
    line[at] = 0;
    draw_fitted(line, l.pane_chars, 0, y + 8 * r);
    // The cursor: the byte and its character.
    uint32_t c = v.view.cursor[pane];
    if (v.view.focus == pane && c >= row_address && c < row_address + 8) {
      int i = static_cast<int>(c - row_address);
      char hex[3] = {line[7 + 3 * i], line[8 + 3 * i], 0};
      char ch[2] = {line[31 + i], 0};
      if (8 * (9 + 3 * i) <= 8 * l.pane_chars) draw_debug_text(hex, 8 * (7 + 3 * i), y + 8 * r, true);
      if (31 + i < l.pane_chars) draw_debug_text(ch, 8 * (31 + i), y + 8 * r, true);
    }
  }
}

void draw_prompt(const video_debug_state& v, const overlay_layout& l) {
  char line[64] = "";
  static const char* const names[] = {"code", "CPU", "VDP", "GROM"};
  if (v.view.prompt == PROMPT_ADDRESS)
    std::snprintf(line, sizeof line, "Go to %s address: >%s_", names[v.view.focus % PANE_COUNT], v.view.typed);
  else if (v.view.prompt == PROMPT_BYTE)
    std::snprintf(line, sizeof line, "New byte at >%04X: >%s_", v.view.cursor[v.view.focus], v.view.typed);
  draw_fitted(line, l.pane_chars, 0, l.prompt_y);
}

void clear_around_picture(const video_debug_state& v, const overlay_layout& l) {
  const int w = v.screen_width, h = v.screen_height;
  const pixel colour = WHITE;
  fill_rect(back_buffer, 0, 0, l.view_width, PICTURE_TOP, colour);
  fill_rect(back_buffer, 0, PICTURE_TOP, PICTURE_LEFT, PICTURE_TOP + h, colour);
  fill_rect(back_buffer, PICTURE_LEFT + w, PICTURE_TOP, l.view_width, PICTURE_TOP + h, colour);
  fill_rect(back_buffer, 0, PICTURE_TOP + h, l.view_width, l.view_height, colour);
}
}  // namespace

void debug_overlay_hidden() {
  if (drawn_since_clear) needs_clear = true;
  drawn_since_clear = false;
  last_trace = trace_memory();
}

void debug_overlay_reset() {
  needs_clear = drawn_since_clear = false;
  last_trace = trace_memory();
  trace_row = 0;
}

void draw_debug_overlay(const video_debug_state& v) {
  const int w = v.screen_width, h = v.screen_height;
  const overlay_layout l = overlay_layout_for(w, h);
  const int y0 = l.block_y;
  char line[128];

  if (needs_clear) {
    // What an earlier showing drew (at another size, say) must not come back.
    clear_around_picture(v, l);
    trace_row = 0;
    needs_clear = false;
  }
  drawn_since_clear = true;

  const bool paused = v.ipf <= 0;
  if (paused && v.history_count > 0)
    draw_history(v, l);
  else
    draw_trace(v, l);
  uint8_t lower = v.view.lower;
  if (lower == LOWER_AUTO) lower = paused ? LOWER_CODE : LOWER_LOG;
  switch (lower) {
    case LOWER_CODE: draw_code(v, l); break;
    case LOWER_BREAKPOINTS: draw_breakpoints(v, l); break;
    default: draw_log(v, l); break;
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

  draw_prompt(v, l);
  int y = l.panes_y;
  for (int pane = PANE_CPU; pane <= PANE_GROM; pane++) {
    int rows = overlay_pane_rows(l, pane);
    draw_pane(v, l, pane, y, rows);
    y += 8 * rows;
  }
}

void draw_debug_overlay() { draw_debug_overlay(*debug_state); }
