#include "debug/trace.h"

#include "core/machine.h"
#include "debug/disasm.h"


namespace {
// The trace disassembles the word the processor fetched (its real value even on a device
// port) and peeks at the extension words, so tracing never touches a device.
thread_local uint16_t fetched_word;
thread_local int words_read;
thread_local uint16_t words[3];

uint16_t trace_reader(void* context, uint16_t address) {
  uint16_t w = words_read == 0 ? fetched_word : peek_cpu_word(*static_cast<machine*>(context), address);
  if (words_read < 3) words[words_read] = w;
  words_read++;
  return w;
}
}  // namespace

void format_trace_line(machine& m, char* text, uint16_t address, uint16_t word) {
  // A fetched instruction is traced while pc still points at it; the target of an X is
  // traced with pc past the X, where its extension words and its jump base lie.
  uint16_t base = address == m.cpu.pc ? address : static_cast<uint16_t>(m.cpu.pc - 2);
  fetched_word = word;
  words_read = 0;
  char line[32];
  disassemble(line, base, trace_reader, &m);
  char hex[16] = "";
  int n = words_read < 3 ? words_read : 3;
  for (int i = 0, at = 0; i < n; i++) at += std::snprintf(hex + at, sizeof hex - at, i ? " %04x" : "%04x", words[i]);
  const symbol_table& symbols = m.debug.debugger.symbols;
  if (symbols.empty()) {
    std::snprintf(text, TRACE_LINE, "%04x  %-14s  %-28s  wp=>%04x st=>%04x", address, hex, line,
                  m.cpu.wp, m.cpu.st);
    return;
  }
  char labelled[160];
  symbols.label_operands(line, labelled, sizeof labelled);
  const char* label = symbols.label_at(address);
  std::snprintf(text, TRACE_LINE, "%04x  %-14s  %-28s  wp=>%04x st=>%04x%s%s%s", address, hex,
                labelled, m.cpu.wp, m.cpu.st, label ? "  <" : "", label ? label : "", label ? ">" : "");
}

void trace_instruction(machine& m, uint16_t address, uint16_t word) {
  char text[TRACE_LINE];
  format_trace_line(m, text, address, word);
  std::fputs(text, m.debug.trace_file);
  std::fputc('\n', m.debug.trace_file);
}
