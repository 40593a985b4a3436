// Instruction trace: one line per executed instruction, read through the side-effect-free peek.
#pragma once
#include <cstdint>
#include <cstdio>

struct machine;

// The machine's debugging outputs (not machine state: a save state leaves them out).
struct debug_outputs {
  FILE* trace_file;  // null while tracing is off; the step tests it before calling
};

// Called right before an instruction is dispatched, with the address it was fetched from
// (for the target of an X, the address of the X) and the instruction word. Writes
//   AAAA  WWWW WWWW WWWW  disassembly                   wp=>WWWW st=>SSSS
// with the words the instruction occupies and wp and st before it runs.
void trace_instruction(machine& m, uint16_t address, uint16_t word);

// The trace line for an instruction, without the line end; text must hold 96 characters.
void format_trace_line(machine& m, char* text, uint16_t address, uint16_t word);
