/*
 * Turns condition text such as "pc=" or "write=" into stop conditions, checks them against a
 * running machine, and records and prints the instruction history. debugger_update derives the
 * marks and flags that the checks consult, so it has to run again after the conditions or the
 * temporary stop addresses change. Checks made before an instruction, per frame or on counts set
 * hit at once, while memory accesses leave the condition's index in pending. debugger_stopped then
 * turns a hit into a paused machine and clears it. The field resume_pc lets execution move off the
 * address it stopped at.
 */
#include "debug/debugger.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "debug/disasm.h"
#include "debug/instruction_reads.h"

namespace {
// A range "A" or "A-B" of addresses up to max.
bool parse_range(const std::string& text, const symbol_table* symbols, uint32_t max, uint32_t& from,
                 uint32_t& to, std::string& why) {
  // The dash may not split a label (labels have no dash), so the first one separates.
  size_t dash = text.find('-');
  // Without a dash b copies a, so a single address becomes a range of one: "8300" style input
  // gives from equal to to.
  std::string a = text.substr(0, dash), b = dash == std::string::npos ? a : text.substr(dash + 1);
  if (!parse_debug_address(a, symbols, max, from) || !parse_debug_address(b, symbols, max, to)) {
    // The || above stops at the first failure, so a is parsed again to learn which half to blame.
    // For a range with nothing after the dash, a passes and the empty b gives "an address is
    // missing".
    const std::string& bad = parse_debug_address(a, symbols, max, from) ? b : a;
    if (bad.empty())
      why = "an address is missing";
    else if (std::isdigit(static_cast<unsigned char>(bad[0])) && bad.size() > 1 &&
             (bad[1] != 'x' && bad[1] != 'X'))
      why = "'" + bad + "' is not an address (write >" + bad + " or 0x" + bad + ")";
    else if (std::isdigit(static_cast<unsigned char>(bad[0])) || bad[0] == '>')
      why = "'" + bad + "' is not a hexadecimal address up to >" + [max] {
        char h[8];
        std::snprintf(h, sizeof h, "%X", max);
        return std::string(h);
      }();
    else
      why = "'" + bad + "' is not an address or a known label" +
            std::string(symbols && !symbols->empty() ? "" : " (labels come from --symbols)");
    return false;
  }
  // Equal ends are fine; only a reversed range is refused, since no address could ever satisfy it.
  if (to < from) {
    why = "the range ends below its start";
    return false;
  }
  return true;
}

// Accepts plain decimal digits only, so signs, blanks and hexadecimal fail. Zero is a valid count.
// out is left untouched on failure.
bool parse_count(const std::string& text, long long& out) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // strtoll reports overflow only through errno and never clears it, so a stale ERANGE would
  // otherwise reject a good number.
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  out = v;
  return true;
}

// Reads a byte as decimal, or as hexadecimal after > or 0x. "255", ">FF" and "0xFF" all give 255;
// ">100" is 256 and fails the range test. out is written only on success.
bool parse_byte(const std::string& text, int& out) {
  std::string digits = text;
  int base = 10;
  if (!digits.empty() && digits[0] == '>') {
    digits.erase(0, 1);
    base = 16;
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.erase(0, 2);
    base = 16;
  }
  // Three digits are enough for 255 and keep strtol far from overflow. A bare ">" ends up empty
  // and is refused here.
  if (digits.empty() || digits.size() > 3) return false;
  for (char c : digits)
    if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(c))
                   : !std::isdigit(static_cast<unsigned char>(c)))
      return false;
  long v = std::strtol(digits.c_str(), nullptr, base);
  if (v > 0xFF) return false;
  out = static_cast<int>(v);
  return true;
}

// The history disassembles the instruction word that ran (an X target's, say) and reads its
// extension words through the caller's reader.
thread_local uint16_t history_word;
// True until the disassembler's first read, which gets the recorded opcode; the reads after it go
// to memory. Must be set again before each disassembly.
thread_local bool history_first;
uint16_t history_reader(void* context, uint16_t address) {
  if (history_first) {
    history_first = false;
    return history_word;
  }
  return peek_cpu_word(*static_cast<machine*>(context), address);
}

// Both ends of the range are inclusive, and a disabled condition never holds.
bool holds_in(const stop_condition& c, stop_condition::kind_t kind, uint32_t address) {
  return c.enabled && c.kind == kind && address >= c.from && address <= c.to;
}
}  // namespace

// Splits the text into NAME=VALUE and fills c for that kind. On failure error holds the reason and
// c may be partly filled, so the caller must not use it.
bool parse_condition(const std::string& text, const symbol_table* symbols, stop_condition& c,
                     std::string& error) {
  c = stop_condition();
  c.source = text;
  auto fail = [&](const std::string& why) {
    error = "bad condition '" + text + "': " + why;
    return false;
  };
  // Only the first = separates, so the value of text= may itself contain one: "text=A=B" looks for
  // "A=B".
  size_t eq = text.find('=');
  if (eq == std::string::npos)
    return fail("expected NAME=VALUE (pc=, write=, read=, vdp-write=, grom-read=, text=, frames=, steps=)");
  std::string name = text.substr(0, eq), arg = text.substr(eq + 1);
  std::string why;
  if (name == "pc") {
    c.kind = stop_condition::PC;
    if (!parse_range(arg, symbols, 0xFFFF, c.from, c.to, why)) return fail(why);
    if (c.from != c.to) return fail("pc= takes one address, not a range");
    return true;
  }
  if (name == "write" || name == "read") {
    c.kind = name == "write" ? stop_condition::WRITE : stop_condition::READ;
    // The value is cut off before the range is parsed: "write=>8300->83FF:>20" leaves
    // ">8300->83FF" for parse_range and 0x20 in c.value.
    size_t colon = arg.find(':');
    if (colon != std::string::npos) {
      if (c.kind == stop_condition::READ) return fail("a value (:VALUE) goes with write= only");
      if (!parse_byte(arg.substr(colon + 1), c.value))
        return fail("'" + arg.substr(colon + 1) + "' is not a byte value (>00 to >FF)");
      arg.erase(colon);
    }
    if (!parse_range(arg, symbols, 0xFFFF, c.from, c.to, why)) return fail(why);
    return true;
  }
  if (name == "vdp-write") {
    c.kind = stop_condition::VDP_WRITE;
    if (!parse_range(arg, symbols, 0x3FFFF, c.from, c.to, why)) return fail(why);
    return true;
  }
  if (name == "grom-read") {
    c.kind = stop_condition::GROM_READ;
    if (!parse_range(arg, symbols, 0xFFFF, c.from, c.to, why)) return fail(why);
    return true;
  }
  if (name == "text") {
    c.kind = stop_condition::TEXT;
    if (arg.empty()) return fail("the text is empty");
    // The screen search compares raw bytes with these characters, so only 0x20 to 0x7E is
    // accepted.
    for (char ch : arg)
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
        return fail("the text holds a character that is not printable ASCII");
    c.text = arg;
    return true;
  }
  if (name == "frames" || name == "steps") {
    c.kind = name == "frames" ? stop_condition::FRAMES : stop_condition::STEPS;
    if (!parse_count(arg, c.count)) return fail("'" + arg + "' is not a count");
    return true;
  }
  return fail("unknown condition '" + name +
              "' (pc=, write=, read=, vdp-write=, grom-read=, text=, frames=, steps=)");
}

// Rebuilds everything derived from the conditions from scratch, so disabled or removed ones leave
// nothing behind. The flags let the checks skip work when no condition of a kind is enabled.
void debugger_update(machine& m, debugger_state& d) {
  d.pc_marks.assign(0x10000, 0);
  d.watch_reads = d.watch_vdp = d.watch_grom = d.watch_text = d.has_counts = false;
  bool any = false;
  for (const stop_condition& c : d.conditions) {
    if (!c.enabled) continue;
    any = true;
    switch (c.kind) {
      case stop_condition::PC: d.pc_marks[c.from] = 1; break;
      case stop_condition::WRITE: break;  // through rom_protect, below
      case stop_condition::READ: d.watch_reads = true; break;
      case stop_condition::VDP_WRITE: d.watch_vdp = true; break;
      case stop_condition::GROM_READ: d.watch_grom = true; break;
      case stop_condition::TEXT: d.watch_text = true; break;
      case stop_condition::FRAMES:
      case stop_condition::STEPS: d.has_counts = true; break;
    }
  }
  // Temporary stops and history recording need the debugger too, even with no condition enabled.
  d.active = any || d.record_history || d.temp_pc >= 0 || d.return_pc >= 0 || d.stop_after_rtwp;
  // Watched bytes of CPU memory take the map's write path; the scratchpad is watched at all
  // four of its addresses.
  uint8_t* rom_protect = m.mem.rom_protect;
  // Clears only the watch bit across the whole map before setting it anew; the other protection
  // bits in each byte must survive.
  for (uint32_t a = 0; a < CPU_MEM_SIZE; a++) rom_protect[a] &= static_cast<uint8_t>(~PROTECT_WATCHED);
  for (const stop_condition& c : d.conditions) {
    if (!c.enabled || c.kind != stop_condition::WRITE) continue;
    // The counter is wider than 16 bits so that a range ending at 0xFFFF terminates. For a =
    // 0x8312 the mirror loop below marks 0x8012, 0x8112, 0x8212 and 0x8312.
    for (uint32_t a = c.from; a <= c.to; a++) {
      rom_protect[a] |= PROTECT_WATCHED;
      if (a >= 0x8000 && a <= 0x83FF)
        for (uint32_t mirror = 0x8000; mirror < 0x8400; mirror += 0x100)
          rom_protect[mirror | (a & 0xFF)] |= PROTECT_WATCHED;
    }
  }
}

// Clears the session state first and calls debugger_update last, so that the PC marks and the
// watch bits in the memory map disappear with the conditions.
void debugger_reset(machine& m, debugger_state& d) {
  d.symbols.clear();
  d.conditions.clear();
  d.record_history = false;
  d.pause_on_stop = false;
  d.hit = d.last_hit = d.pending = d.resume_pc = -1;
  d.temp_pc = d.return_pc = -1;
  d.stop_after_rtwp = d.temp_hit = false;
  d.view = debug_view{};
  d.single_steps = 0;
  d.history_next = d.history_count = 0;
  debugger_update(m, d);
}

// Returns true to stop before the instruction at address runs. An instruction that is stopped is
// not put in the history; it is recorded when it is offered again and goes through.
bool debugger_before_instruction(debugger_state& d, uint16_t address, uint16_t opcode, uint16_t wp,
                                 uint16_t st, bool overlay) {
  d.current_opcode = opcode;
  // Unset temporary addresses are -1, which no 16-bit address equals. Storing the address in
  // resume_pc makes the next call for it pass instead of stopping at the same place forever.
  if ((address == d.temp_pc || address == d.return_pc) && d.resume_pc != address) [[unlikely]] {
    d.temp_hit = true;
    d.resume_pc = address;
    return true;
  }
  if (!d.pc_marks.empty() && d.pc_marks[address]) {
    // The pass is good for one instruction: once used it is cleared, so a loop coming back to this
    // address stops again.
    if (d.resume_pc == address) {
      d.resume_pc = -1;
    } else {
      for (size_t i = 0; i < d.conditions.size(); i++)
        if (holds_in(d.conditions[i], stop_condition::PC, address)) {
          d.hit = static_cast<int>(i);
          d.resume_pc = address;
          return true;
        }
    }
  } else {
    // Execution has reached an unmarked address, so the pass is dropped and the next arrival at a
    // stop address counts.
    d.resume_pc = -1;
  }
  if (d.record_history || overlay) {
    // The history is a ring: history_next is the slot to overwrite, and history_count stops
    // growing at HISTORY_SIZE.
    d.history[d.history_next] = {address, opcode, wp, st};
    d.history_next = (d.history_next + 1) % HISTORY_SIZE;
    if (d.history_count < HISTORY_SIZE) d.history_count++;
  }
  return false;
}

// Notes the first matching condition in pending. Later accesses are ignored while a pending or hit
// index is waiting, so the earliest match is the one reported.
void debugger_cpu_access(debugger_state& d, uint16_t address, uint8_t value, bool write) {
  if (d.pending >= 0 || d.hit >= 0) return;
  const stop_condition::kind_t kind = write ? stop_condition::WRITE : stop_condition::READ;
  // The scratchpad answers at four addresses: a watch on any of them sees the byte.
  const bool scratchpad = address >= 0x8000 && address <= 0x83FF;
  for (size_t i = 0; i < d.conditions.size(); i++) {
    const stop_condition& c = d.conditions[i];
    // A negative c.value matches any byte.
    if (c.value >= 0 && c.value != value) continue;
    bool holds = holds_in(c, kind, address);
    // Tries the same low byte in each 256-byte page. With a watch on 0x8300, an access to 0x8000
    // matches when m reaches 0x8300.
    for (unsigned m = 0x8000; scratchpad && !holds && m < 0x8400; m += 0x100)
      holds = holds_in(c, kind, m | (address & 0xFF));
    if (holds) {
      d.pending = static_cast<int>(i);
      return;
    }
  }
}

// Reports every byte of each operand, so a watch on the odd half of a word is seen. The cast wraps
// past 0xFFFF to 0. The value passed is 0 because parse_condition allows no value on read
// conditions.
void debugger_reads(debugger_state& d, const instruction_reads& reads) {
  for (int i = 0; i < reads.count; i++)
    for (int k = 0; k < reads.size[i]; k++)
      debugger_cpu_access(d, static_cast<uint16_t>(reads.address[i] + k), 0, false);
}

// Takes a half-open range, and an empty one matches nothing.
void debugger_vdp_write(debugger_state& d, uint32_t from, uint32_t to_exclusive) {
  if (d.pending >= 0 || d.hit >= 0 || to_exclusive <= from) return;
  for (size_t i = 0; i < d.conditions.size(); i++) {
    const stop_condition& c = d.conditions[i];
    // Two ranges overlap when each starts no later than the other ends. Writing 0x100 up to 0x110
    // touches 0x10F at the last, so a watch on 0x10F holds and one on 0x110 does not.
    if (c.enabled && c.kind == stop_condition::VDP_WRITE && from <= c.to && to_exclusive - 1 >= c.from) {
      d.pending = static_cast<int>(i);
      return;
    }
  }
}

void debugger_grom_read(debugger_state& d, uint16_t address) {
  if (d.pending >= 0 || d.hit >= 0) return;
  for (size_t i = 0; i < d.conditions.size(); i++)
    if (holds_in(d.conditions[i], stop_condition::GROM_READ, address)) {
      d.pending = static_cast<int>(i);
      return;
    }
}

// Searches the table as one run of count cells, so a match may continue from the end of one row
// into the next. A text longer than the table cannot match.
bool name_table_shows(const uint8_t* vram, uint32_t vram_size, uint32_t base, int count,
                      const std::string& text) {
  if (text.empty() || static_cast<size_t>(count) < text.size()) return false;
  // The last start tried leaves room for the whole text: 768 cells and 5 characters give starts 0
  // to 763. The modulo below wraps addresses that pass the end of video memory.
  for (int start = 0; start + static_cast<int>(text.size()) <= count; start++) {
    size_t k = 0;
    while (k < text.size() &&
           vram[(base + start + k) % vram_size] == static_cast<uint8_t>(text[k]))
      k++;
    if (k == text.size()) return true;
  }
  return false;
}

// Looks for the wanted texts in the current name table, whose place and size come from the
// registers and the mode. A match sets hit and returns true.
bool debugger_frame(debugger_state& d, const uint8_t* vram, uint32_t vram_size, const uint8_t* regs,
                    bool v9938, int screen_mode) {
  if (!d.watch_text || d.hit >= 0) return false;
  // The name table of the text and character modes; the bitmap modes have none.
  uint32_t base;
  int count;
  if (!v9938) {
    // Register 2 counts in steps of 1K: a value of 6 gives 0x1800. The table then has 960 cells
    // (40 by 24) in text mode or 768 (32 by 24) otherwise.
    base = (regs[2] << 10) & 0x3FFF;
    count = (regs[1] & 0x10) ? 960 : 768;
  } else {
    switch (screen_mode) {
      case 2: base = (regs[2] << 10) & 0x1FFFF; count = 960; break;                   // Text 1
      // The two low bits of register 2 are masked off, so the table starts on a 4K boundary: 0x07
      // gives 0x1000.
      case 10: base = ((regs[2] & 0xFC) << 10) & 0x1FFFF; count = 80 * 27; break;     // Text 2
      case 0: case 1: case 4: case 8:                                                // Graphics 1-3
        base = (regs[2] << 10) & 0x1FFFF;
        count = 768;
        break;
      default: return false;
    }
  }
  for (size_t i = 0; i < d.conditions.size(); i++) {
    const stop_condition& c = d.conditions[i];
    if (c.enabled && c.kind == stop_condition::TEXT &&
        name_table_shows(vram, vram_size, base, count, c.text)) {
      d.hit = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Tests with >= because the totals may have moved past a count between calls. Since the totals
// then stay above it, fired is what keeps a passed count from stopping again. One call reports one
// condition; another that is due waits for a later call.
bool debugger_counts(debugger_state& d, long long steps, long long ticks) {
  if (!d.has_counts || d.hit >= 0) return false;
  for (size_t i = 0; i < d.conditions.size(); i++) {
    const stop_condition& c = d.conditions[i];
    if (!c.enabled || c.fired) continue;
    if ((c.kind == stop_condition::FRAMES && ticks >= c.count) ||
        (c.kind == stop_condition::STEPS && steps >= c.count)) {
      d.conditions[i].fired = true;  // a count passes once
      d.hit = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Pauses the machine after a stop. Does nothing without pause_on_stop, and then leaves hit in
// place.
void debugger_stopped(machine& m, debugger_state& d) {
  if (!d.pause_on_stop || (d.hit < 0 && !d.temp_hit)) return;
  m.config.ipf = 0;
  if (!m.config.debug_mode) {
    m.config.debug_mode = 1;
    m.pacing.redraw_needed = 1;
  }
  if (d.hit >= 0) {
    // The title and last_hit need the index, so both are taken before hit is cleared below.
    std::string title = "Zelk4 - Breakpoint: " + d.conditions[d.hit].source;
    m.host.set_title(m, title.c_str());
    d.last_hit = d.hit;
  } else {
    m.host.set_title(m, "Zelk4 - Paused. F1 to Continue, F2 to Step");
  }
  d.hit = -1;
  // Any stop ends a step over, a step out or a run to the cursor.
  d.temp_hit = d.stop_after_rtwp = false;
  d.temp_pc = d.return_pc = -1;
  d.view.code_pinned = false;
  // active depends on the temporary addresses just cleared, so it is worked out again. resume_pc
  // is kept, which lets a continue get past the stopping address.
  debugger_update(m, d);
}

void debugger_run_to(machine& m, debugger_state& d, uint16_t address) {
  d.temp_pc = address;
  d.resume_pc = m.cpu.pc;  // the first instruction runs whatever stops there
  debugger_update(m, d);
  m.config.ipf = m.config.max_ipf;
  m.host.set_title(m, "Zelk4");
}

// Arms two ways to stop, at the return address and after an RTWP; debugger_stopped disarms both,
// whichever comes first.
void debugger_run_to_return(machine& m, debugger_state& d, uint16_t return_address) {
  d.return_pc = return_address;
  d.stop_after_rtwp = true;
  d.resume_pc = m.cpu.pc;
  debugger_update(m, d);
  m.config.ipf = m.config.max_ipf;
  m.host.set_title(m, "Zelk4");
}

// The index is checked against the list, since conditions may have been removed after the hit.
// Once debugger_stopped has cleared hit, the answer is the plain "Stopped".
std::string debugger_stop_message(const debugger_state& d) {
  if (d.hit < 0 || d.hit >= static_cast<int>(d.conditions.size())) return "Stopped";
  return "Stopped: " + d.conditions[d.hit].source;
}

std::string debugger_history_text(machine& m, const debugger_state& d) {
  std::string text;
  // Finds the oldest entry; adding HISTORY_SIZE keeps the subtraction from going below zero. With
  // history_next 5 and history_count 3 it is slot 2, and slots 2, 3 and 4 are printed. In a full
  // ring it is history_next itself.
  unsigned first = (d.history_next + HISTORY_SIZE - d.history_count) % HISTORY_SIZE;
  for (unsigned i = 0; i < d.history_count; i++) {
    const history_entry& e = d.history[(first + i) % HISTORY_SIZE];
    char code[32], labelled[96], line[160];
    // Extension words come from memory as it is now, so if the program has changed them since, the
    // operands shown differ from those that ran.
    history_word = e.opcode;
    history_first = true;
    disassemble(code, e.pc, history_reader, &m);
    d.symbols.label_operands(code, labelled, sizeof labelled);
    const char* label = d.symbols.label_at(e.pc);
    std::snprintf(line, sizeof line, "%04x  %04x  %-28s  wp=>%04x st=>%04x%s%s%s\n", e.pc, e.opcode,
                  labelled, e.wp, e.st, label ? "  <" : "", label ? label : "", label ? ">" : "");
    text += line;
  }
  return text;
}
