// TMS9900 instruction decoding and execution.
#pragma once
#include <cstdint>

struct machine;

// The processor's registers.
struct cpu_state {
  uint16_t pc, wp, st, opcode;
  uint16_t x_active;  // the step runs the target of an X instruction and must not fetch
};

// A handler executes the instruction word in m.cpu.opcode; pc already points past that word.
using op_handler = void (*)(machine& m);
extern op_handler opcode_table[0x10000];

// Fills every entry of opcode_table; called once at start-up (and by tests).
void build_opcode_table();
void op_ill(machine& m);

// The lower-case mnemonic of the instruction that opcode_table runs for word ("ill" for the
// illegal words), read back from the handler the table holds. For tests and tools.
const char* opcode_mnemonic(uint16_t word);

// The same instructions again, each counting its clock cycles and its memory accesses' wait
// states on the processor's clock (core/clock.h): the table of the steps at a speed.
// build_opcode_table fills it too.
namespace counted {
extern op_handler opcode_table[0x10000];
void build_opcode_table();
}  // namespace counted
