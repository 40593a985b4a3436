// Instruction trace: one line per executed instruction, read through the side-effect-free peek.
#pragma once
#include <cstdint>
#include <cstdio>

extern FILE* trace_file;  // null while tracing is off

// Called by the step right before an instruction is dispatched.
void trace_instruction(uint16_t address, uint16_t word);
