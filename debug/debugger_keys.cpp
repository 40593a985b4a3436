/*
 * Turns one key press into a change of the debugger's view, of its condition list, of one byte of
 * memory, or of how the machine runs on. debugger_key() offers the key to an open prompt first and
 * otherwise picks a command, which usually acts on the pane in view.focus. Edits of the condition
 * list are followed by debugger_update(), because the step tests what that call derives from the
 * list. The stepping commands run no instruction here: they leave a request in the machine and
 * debugger state for the emulation loop.
 */
#include "debug/debugger_keys.h"

#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/machine.h"
#include "debug/debugger.h"
#include "debug/disasm.h"
#include "debug/overlay.h"
#include "video/vdp.h"

namespace {
constexpr int VK_BACKSPACE = 0x08, VK_ENTER = 0x0D, VK_ESCAPE = 0x1B;

uint32_t pane_size(int pane) { return pane == PANE_VDP ? VDP_RAM_SIZE : 0x10000; }

overlay_layout layout(machine& m) { return overlay_layout_for(m.vdp.screen_width, m.vdp.screen_height); }

// The panes decode whatever address the user moves to, so words are peeked: a plain read could
// count as an access or disturb a device.
uint16_t peek_reader(void* context, uint16_t address) {
  return peek_cpu_word(*static_cast<machine*>(context), address);
}

// Length in bytes (2, 4 or 6), extension words included. The text is thrown away, but
// disassemble() needs room to write it.
int instruction_length(machine& m, uint16_t address) {
  char text[32];
  return disassemble(text, address, peek_reader, &m);
}

// The instruction before address: the longest candidate that ends exactly there.
uint16_t previous_instruction(machine& m, uint16_t address) {
  // Code cannot be decoded backwards, so each start is tried forwards. For >6006, >6000 is taken
  // if 6 bytes decode there, else >6004 is not tried before >6002 has failed to give 4. Data can
  // pass for an instruction, so the answer is a best guess.
  for (int back = 6; back >= 2; back -= 2) {
    uint16_t a = static_cast<uint16_t>(address - back);
    if (instruction_length(m, a) == back) return a;
  }
  // Nothing ends exactly at address; going back one word still lets the cursor move.
  return static_cast<uint16_t>(address - 2);
}

bool lower_is_list(const debugger_state& d) { return d.view.lower == LOWER_BREAKPOINTS; }

// The code pane starts at pc until its cursor moves; then it keeps its place.
void pin_code(machine& m, debugger_state& d) {
  debug_view& v = d.view;
  if (v.code_pinned) return;
  v.code_pinned = true;
  v.code_top = m.cpu.pc;
  v.code_cursor = m.cpu.pc;
}

// Moves the cursor by whole instructions, down for positive lines and up for negative, then
// scrolls until the cursor is on a visible row. Addresses wrap at 64K.
void move_code(machine& m, debugger_state& d, int lines) {
  pin_code(m, d);
  debug_view& v = d.view;
  for (; lines > 0; lines--) v.code_cursor = static_cast<uint16_t>(v.code_cursor + instruction_length(m, v.code_cursor));
  for (; lines < 0; lines++) {
    // At the top row the top goes back first, from the same address as the cursor, so both land on
    // the same instruction.
    if (v.code_cursor == v.code_top) v.code_top = previous_instruction(m, v.code_top);
    v.code_cursor = previous_instruction(m, v.code_cursor);
  }
  // Down past the last row: the pane scrolls by one instruction at a time.
  const int rows = layout(m).log_rows;
  for (;;) {
    uint16_t a = v.code_top;
    int row = 0;
    while (row < rows && a != v.code_cursor) {
      a = static_cast<uint16_t>(a + instruction_length(m, a));
      row++;
    }
    if (row < rows) break;
    // An instruction takes at most 6 bytes, so with 10 rows a cursor over 60 bytes away cannot be
    // visible. This also ends the loop if the top steps past the cursor: the 16-bit difference
    // then wraps to a large value.
    if (static_cast<uint16_t>(v.code_cursor - v.code_top) > 6u * rows) {
      v.code_top = v.code_cursor;  // a jump far away
      break;
    }
    v.code_top = static_cast<uint16_t>(v.code_top + instruction_length(m, v.code_top));
  }
}

// Keeps a memory pane's cursor on the pane.
void follow_cursor(machine& m, debugger_state& d, int pane) {
  debug_view& v = d.view;
  const uint32_t size = pane_size(pane);
  const uint32_t rows = static_cast<uint32_t>(overlay_pane_rows(layout(m), pane));
  v.cursor[pane] %= size;
  uint32_t row = v.cursor[pane] & ~7u;
  // Must come before the scrolling below, where rows - 1 would wrap for an unsigned 0.
  if (rows == 0) return;
  if (row < v.top[pane]) v.top[pane] = row;
  // Puts the cursor's row last on the pane. With 4 rows from top 0, a cursor at >25 has row >20,
  // and the top becomes >20 - 24 = >08.
  if (row >= v.top[pane] + 8 * rows) v.top[pane] = row - 8 * (rows - 1);
  v.top[pane] %= size;
}

void move_memory(machine& m, debugger_state& d, int pane, long delta) {
  debug_view& v = d.view;
  const long size = static_cast<long>(pane_size(pane));
  long c = (static_cast<long>(v.cursor[pane]) + delta) % size;
  // The remainder of a negative number is negative in C++: from address 0, a delta of -8 gives -8,
  // which becomes >FFF8 in a 64K pane.
  if (c < 0) c += size;
  v.cursor[pane] = static_cast<uint32_t>(c);
  follow_cursor(m, d, pane);
}

void move_list(debugger_state& d, int lines) {
  int n = static_cast<int>(d.conditions.size());
  int c = d.view.list_cursor + lines;
  // Clamps instead of wrapping; an empty list gives 0. Calling with 0 lines brings the cursor back
  // into range after a removal.
  d.view.list_cursor = n == 0 ? 0 : c < 0 ? 0 : c >= n ? n - 1 : c;
}

// While the code pane has the focus and the breakpoint list is shown, the list takes the cursor
// keys and the code cursor stays put.
void move(machine& m, debugger_state& d, int lines) {
  const int pane = d.view.focus;
  if (pane == PANE_CODE) {
    if (lower_is_list(d))
      move_list(d, lines);
    else
      move_code(m, d, lines);
  } else {
    move_memory(m, d, pane, 8L * lines);
  }
}

int page_lines(machine& m, const debugger_state& d) {
  int pane = d.view.focus;
  int rows = pane == PANE_CODE ? layout(m).log_rows : overlay_pane_rows(layout(m), pane);
  // One line less than the pane holds, so that a line of the old page stays visible, but at least
  // 1 so the key still moves.
  return rows > 1 ? rows - 1 : 1;
}

// Adds the condition, or removes it when it is there already.
void toggle_condition(machine& m, debugger_state& d, const std::string& text) {
  // Matches by the text of the condition, not its meaning: one given as pc=0x6000 is not found by
  // pc=>6000, and a second condition is added.
  for (size_t i = 0; i < d.conditions.size(); i++)
    if (d.conditions[i].source == text) {
      d.conditions.erase(d.conditions.begin() + static_cast<long>(i));
      // last_hit is an index into conditions, so it must follow the entries that move down, or be
      // dropped with its own entry.
      if (d.last_hit == static_cast<int>(i)) d.last_hit = -1;
      else if (d.last_hit > static_cast<int>(i)) d.last_hit--;
      debugger_update(m, d);
      return;
    }
  stop_condition c;
  std::string error;
  if (parse_condition(text, nullptr, c, error)) {
    d.conditions.push_back(c);
    debugger_update(m, d);
  }
}

// Builds the condition text that toggle_condition() both compares and parses: "pc=", >6000 and 4
// digits give "pc=>6000". The fixed width and capitals make the same address give the same text
// each time.
std::string hex_address(const char* prefix, uint32_t a, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s>%0*X", prefix, digits, a);
  return buf;
}

void toggle_at_cursor(machine& m, debugger_state& d) {
  debug_view& v = d.view;
  switch (v.focus) {
    case PANE_CODE:
      if (lower_is_list(d)) {
        // The index is checked here because an empty list still has its cursor at 0.
        if (v.list_cursor < static_cast<int>(d.conditions.size())) {
          d.conditions[v.list_cursor].enabled = !d.conditions[v.list_cursor].enabled;
          debugger_update(m, d);
        }
        return;
      }
      toggle_condition(m, d, hex_address("pc=", v.code_pinned ? v.code_cursor : m.cpu.pc, 4));
      return;
    case PANE_CPU: toggle_condition(m, d, hex_address("write=", v.cursor[PANE_CPU], 4)); return;
    case PANE_VDP: toggle_condition(m, d, hex_address("vdp-write=", v.cursor[PANE_VDP], 5)); return;
    case PANE_GROM: toggle_condition(m, d, hex_address("grom-read=", v.cursor[PANE_GROM], 4)); return;
  }
}

// Works whichever pane has the focus, as long as the list is shown.
void remove_at_list_cursor(machine& m, debugger_state& d) {
  int i = d.view.list_cursor;
  if (!lower_is_list(d) || i >= static_cast<int>(d.conditions.size())) return;
  d.conditions.erase(d.conditions.begin() + i);
  if (d.last_hit == i) d.last_hit = -1;
  else if (d.last_hit > i) d.last_hit--;
  // Removing the last of three entries leaves the cursor at 2 with two entries; this moves it to
  // 1.
  move_list(d, 0);
  debugger_update(m, d);
}

// A byte of CPU RAM (not loaded ROM, not a device port) or of VDP memory, changed in place.
bool edit_byte(machine& m, debugger_state& d, uint8_t value) {
  const debug_view& v = d.view;
  if (v.focus == PANE_VDP) {
    m.vdp.vdp_ram[v.cursor[PANE_VDP] % VDP_RAM_SIZE] = value;
    m.pacing.redraw_needed = 1;
    return true;
  }
  if (v.focus != PANE_CPU) return false;
  uint16_t a = static_cast<uint16_t>(v.cursor[PANE_CPU]);
  // The watch bit is masked out, so a write= condition on a byte does not make it read-only here.
  // The stores below go straight to the array, so they do not trigger that condition either.
  if (m.mem.rom_protect[a] & ~PROTECT_WATCHED) return false;
  if (a >= 0x8000 && a <= 0x83FF) {
    // The 256 bytes of scratchpad RAM repeat through this range: >8012 is stored as >8312.
    m.mem.cpu_mem[scratchpad_index(static_cast<uint16_t>(0x8300 | (a & 0xFF)))] = value;
    return true;
  }
  if (a >= 0x8400 && a <= 0x9FFF) return false;
  if (a >= 0x6000 && a <= 0x7FFF && m.mem.bank2_loaded && m.mem.bank2_selected) return false;
  m.mem.cpu_mem[a] = value;
  return true;
}

// Applies the typed digits and closes the prompt. With no digits it only closes, and a byte that
// edit_byte() refuses is dropped without a message.
void finish_prompt(machine& m, debugger_state& d) {
  debug_view& v = d.view;
  if (v.typed[0]) {
    uint32_t value = static_cast<uint32_t>(std::strtoul(v.typed, nullptr, 16));
    if (v.prompt == PROMPT_BYTE) {
      edit_byte(m, d, static_cast<uint8_t>(value));
    } else if (v.focus == PANE_CODE) {
      pin_code(m, d);
      v.code_top = v.code_cursor = static_cast<uint16_t>(value);
    } else {
      v.cursor[v.focus] = value % pane_size(v.focus);
      // The top is a multiple of 8: going to >1234 shows the pane from >1230 with the cursor four
      // bytes in.
      v.top[v.focus] = v.cursor[v.focus] & ~7u;
      follow_cursor(m, d, v.focus);
    }
  }
  v.prompt = PROMPT_NONE;
  v.typed[0] = 0;
}

int hex_digit(int vk) {
  if (vk >= '0' && vk <= '9') return vk - '0';
  if (vk >= 'A' && vk <= 'F') return vk - 'A' + 10;
  // While a prompt is open the keypad digits type, instead of moving the cursor or stepping.
  if (vk >= VK_PAD0 && vk <= VK_PAD0 + 9) return vk - VK_PAD0;
  return -1;
}

bool prompt_key(machine& m, debugger_state& d, int vk) {
  debug_view& v = d.view;
  // Digits beyond the limit are ignored, which also keeps typed within its 8 characters.
  const size_t limit = v.prompt == PROMPT_BYTE ? 2 : v.focus == PANE_VDP ? 5 : 4;
  size_t n = std::strlen(v.typed);
  if (vk >= 0x70 && vk <= 0x87) return false;
  if (vk == VK_ESCAPE) {
    v.prompt = PROMPT_NONE;
    v.typed[0] = 0;
  } else if (vk == VK_ENTER) {
    finish_prompt(m, d);
  } else if (vk == VK_BACKSPACE) {
    if (n) v.typed[n - 1] = 0;
  } else if (int h = hex_digit(vk); h >= 0) {
    if (n < limit) {
      v.typed[n] = "0123456789ABCDEF"[h];
      v.typed[n + 1] = 0;
    }
    // n is the length before this digit, so a byte is stored on its second digit without Enter. An
    // address waits for Enter.
    if (v.prompt == PROMPT_BYTE && n + 1 == limit) finish_prompt(m, d);
  }
  // The function keys keep their commands; every other key goes to the prompt while it is
  // open, so that typing never reaches the console.
  return !(vk >= 0x70 && vk <= 0x87);
}

void single_step(machine& m, debugger_state& d) {
  m.pacing.frame_instr = -2;
  d.single_steps++;
  // Without this a pc= condition at the current pc would hold again and the instruction would not
  // run.
  d.resume_pc = m.cpu.pc;
}

void step_over(machine& m, debugger_state& d) {
  uint16_t w = peek_cpu_word(m, m.cpu.pc);
  bool call = (w & 0xFFC0) == 0x0680 ||  // BL
              (w & 0xFFC0) == 0x0400 ||  // BLWP
              (w & 0xFC00) == 0x2C00;    // XOP
  if (!call || m.config.ipf != 0) {
    if (m.config.ipf == 0) single_step(m, d);
    return;
  }
  // The return address lies past the extension words: BL @>6100 at >6000 takes 4 bytes, so the run
  // stops at >6004.
  debugger_run_to(m, d, static_cast<uint16_t>(m.cpu.pc + instruction_length(m, m.cpu.pc)));
}

void step_out(machine& m, debugger_state& d) {
  if (m.config.ipf != 0) return;
  // R11 is the word 22 bytes into the workspace: with wp at >8300 it is read from >8316.
  debugger_run_to_return(m, d, peek_cpu_word(m, static_cast<uint16_t>(m.cpu.wp + 22)));
}
}  // namespace

// Commands that do not apply to the focused pane still return true, so their keys stay away from
// the console.
bool debugger_key(machine& m, debugger_state& d, int vk) {
  debug_view& v = d.view;
  if (v.prompt != PROMPT_NONE) return prompt_key(m, d, vk);
  switch (vk) {
    case VK_PAD0 + 5: v.focus = static_cast<uint8_t>((v.focus + 1) % PANE_COUNT); return true;
    case VK_PAD0 + 8: move(m, d, -1); return true;
    case VK_PAD0 + 2: move(m, d, 1); return true;
    case VK_PAGE_UP: move(m, d, -page_lines(m, d)); return true;
    case VK_PAGE_DOWN: move(m, d, page_lines(m, d)); return true;
    case VK_PAD0 + 4:
      if (v.focus != PANE_CODE) move_memory(m, d, v.focus, -1);
      return true;
    case VK_PAD0 + 6:
      if (v.focus != PANE_CODE) move_memory(m, d, v.focus, 1);
      return true;
    case VK_PAD_POINT: v.prompt = PROMPT_ADDRESS; v.typed[0] = 0; return true;
    case VK_PAD_MINUS:
      if (v.focus == PANE_CPU || v.focus == PANE_VDP) {
        v.prompt = PROMPT_BYTE;
        v.typed[0] = 0;
      }
      return true;
    case VK_INSERT: toggle_at_cursor(m, d); return true;
    case VK_DELETE: remove_at_list_cursor(m, d); return true;
    case VK_PAD_DIVIDE: v.lower = static_cast<uint8_t>((v.lower + 1) % LOWER_COUNT); return true;
    case VK_PAD0: step_over(m, d); return true;
    case VK_PAD_MULTIPLY: step_out(m, d); return true;
    case VK_PAD_PLUS:
      if (m.config.ipf == 0) debugger_run_to(m, d, v.code_pinned ? v.code_cursor : m.cpu.pc);
      return true;
    default: return false;
  }
}
