// Instruction trace: one line per executed instruction, read through the side-effect-free peek.
#pragma once
#include <cstdint>
#include <cstdio>

#include "debug/debugger.h"

struct machine;

// The machine's debugging outputs and the debugger (not machine state: a save state leaves
// them out).
struct debug_outputs {
  FILE* trace_file;  // null while tracing is off; the step tests it before calling
  debugger_state debugger;
};

// Called right before an instruction is dispatched, with the address it was fetched from
// (for the target of an X, the address of the X) and the instruction word. Writes
//   AAAA  WWWW WWWW WWWW  disassembly                   wp=>WWWW st=>SSSS
// with the words the instruction occupies and wp and st before it runs. With labels loaded
// (--symbols), memory operands and jump targets that have one show it, and a labelled
// address ends its line with "  <LABEL>".
void trace_instruction(machine& m, uint16_t address, uint16_t word);

// The trace line for an instruction, without the line end; text must hold TRACE_LINE bytes.
constexpr int TRACE_LINE = 256;
void format_trace_line(machine& m, char* text, uint16_t address, uint16_t word);
