// Stand-in decode table until the instruction set lands: every word is illegal.
#include "cpu/cpu.h"
#include "host/exit.h"

op_handler opcode_table[0x10000];

void op_ill() { fatal_exit("Illegal opcode!"); }

void build_opcode_table() {
  for (auto& entry : opcode_table) entry = op_ill;
}
