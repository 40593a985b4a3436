// TMS9900 disassembler: one instruction as a line of lower-case assembler with TI-style
// hexadecimal (">1234"), decoded from its own tables, apart from the processor's decode table.
#pragma once
#include <cstdint>

// Reads the word at an address; the disassembler reads every word through one of these.
using disasm_word_reader = uint16_t (*)(uint16_t address);

// The address of the next word to read. Each thread disassembles with its own cursor and
// operand text, so the trace and the debug overlay never disturb each other.
extern thread_local uint16_t disasm_cursor;

// Writes the instruction at address into text (at most 28 characters and the terminating 0,
// so text must hold 29) and returns its length in bytes: 2, 4 or 6. Words are read with
// read_cpu_word, or with read when given (peek_cpu_word reads without side effects).
int disassemble(char* text, uint16_t address);
int disassemble(char* text, uint16_t address, disasm_word_reader read);

// The text of one general-address operand (mode 0-3, register 0-15); mode 2 reads one
// extension word at disasm_cursor. The text lives until the next call on the same thread.
const char* format_operand(int mode, int reg);
