// Radix-100 numbers, the console's 8-byte decimal floating-point format, and their
// conversion to and from host doubles.
//
// Byte 0 is the exponent (excess 64, a power of 100), bytes 1 to 7 are base-100 digits.
// A negative number stores the two's complement of the first word; a first word of 0 is zero.
#pragma once
#include <cstdint>

struct machine;

// Scratchpad locations of the console's floating-point package (console addresses).
constexpr uint16_t FAC_ADDRESS = 0x834A;          // accumulator: first operand and result
constexpr uint16_t ARG_ADDRESS = 0x835C;          // argument: second operand
constexpr uint16_t FP_ERROR_ADDRESS = 0x8354;     // 0 none, 1 overflow, 2 division by zero
constexpr uint16_t GPL_STATUS_ADDRESS = 0x837C;   // 0x20 zero, 0x40 positive, 0x00 negative

// Reads the 8 bytes at cpu_mem[index] (index is a cpu_mem index, not a console address:
// a scratchpad number is at scratchpad_index(address)).
double radix_to_double(machine& m, uint32_t index);

// Stores x at cpu_mem[index]: 8 bytes, or only the first two for zero and underflow.
// Sets the floating-point error byte (0, or 1 on overflow) and the GPL status byte.
void double_to_radix(machine& m, double x, uint32_t index);
