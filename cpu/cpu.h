// TMS9900 instruction decoding and execution.
#pragma once
#include <cstdint>

using op_handler = void (*)();
extern op_handler opcode_table[0x10000];

void build_opcode_table();
void op_ill();
