#include "debug/trace.h"
#include "core/machine.h"

FILE* trace_file;

void trace_instruction(uint16_t address, uint16_t word) {
  std::fprintf(trace_file, "%04X %04X WP=%04X ST=%04X\n", address, word, wp, st);
}
