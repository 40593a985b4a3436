// TMS9900 disassembler: one instruction as a line of lower-case assembler with TI-style
// hexadecimal (">1234"), decoded from its own tables, apart from the processor's decode table.
#pragma once
#include <cstdint>

struct machine;

// Reads the word at an address; the disassembler reads every word through one of these,
// with the context it was given.
using disasm_word_reader = uint16_t (*)(void* context, uint16_t address);

// The address of the next word to read. Each thread disassembles with its own cursor and
// operand text, so the trace and the debug overlay never disturb each other.
extern thread_local uint16_t disasm_cursor;

// Writes the instruction at address into text (at most 28 characters and the terminating 0,
// so text must hold 29) and returns its length in bytes: 2, 4 or 6. Words are read from the
// machine with read_cpu_word, or with read(context, address).
int disassemble(machine& m, char* text, uint16_t address);
int disassemble(char* text, uint16_t address, disasm_word_reader read, void* context);

// The text of one general-address operand (mode 0-3, register 0-15); mode 2 reads one
// extension word at disasm_cursor. The text lives until the next call on the same thread.
const char* format_operand(int mode, int reg);
// The same, reading the extension word from the machine.
const char* format_operand(machine& m, int mode, int reg);
