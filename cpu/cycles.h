// The processor's clock: what each instruction costs in clock cycles of the 3 MHz TMS9900,
// from the instruction execution times of its data manual, and the console's wait states.
//
// An instruction costs its base cycles (with its operands in registers) plus the address
// modification cycles of each general operand, plus 4 wait cycles for every memory access
// outside the console ROM (>0000->1FFF) and the scratchpad (>8000->83FF with its mirrors):
// everything else sits on the console's 8-bit bus, which makes each 16-bit access two
// byte transfers. The accesses are counted where the instructions make them.
#pragma once
#include <cstdint>

namespace cycles {

constexpr long long CLOCK_HZ = 3000000;

// Clock cycles in one frame of the frame timer: 50,000 at 60 Hz, 60,000 at 50 Hz.
constexpr long long per_frame(int refresh_hz) { return CLOCK_HZ / (refresh_hz == 50 ? 50 : 60); }

// Wait cycles of one memory access at address a.
constexpr unsigned WAIT = 4;
constexpr unsigned wait_at(unsigned a) {
  a &= 0xFFFFu;
  return (a < 0x2000u || (a & 0xFC00u) == 0x8000u) ? 0 : WAIT;
}

// ---- Base cycles, operands in registers ---------------------------------------------------
// Two-operand instructions with general operands (A, AB, C, CB, S, SB, SOC, SOCB, SZC,
// SZCB, MOV, MOVB), and COC, CZC, XOR.
constexpr unsigned TWO_OPERAND = 14;
constexpr unsigned MPY = 52;
constexpr unsigned DIV_OVERFLOW = 16;
// The manual gives 92 to 124 cycles for a division that does not overflow, depending on the
// data; the clock counts the longest.
constexpr unsigned DIV = 124;

constexpr unsigned BLWP = 26, B = 8, BL = 12, XOP = 36;
// X costs 8 of its own, and the instruction it executes costs 4 less than when fetched.
constexpr unsigned X = 8, X_TARGET_SAVING = 4;
constexpr unsigned CLR = 10, SETO = 10, INV = 10, INC = 10, INCT = 10, DEC = 10, DECT = 10,
                   SWPB = 10, NEG = 12;
constexpr unsigned ABS_POSITIVE = 12, ABS_NEGATIVE = 14;

constexpr unsigned LI = 12, AI = 14, ANDI = 14, ORI = 14, CI = 14;
constexpr unsigned STWP = 8, STST = 8, LWPI = 10, LIMI = 16, RTWP = 14;
// IDLE, RSET, CKON, CKOF, LREX; and a word that is no instruction.
constexpr unsigned EXTERNAL = 12, ILLEGAL = 6;

constexpr unsigned JUMP_TAKEN = 10, JUMP_NOT_TAKEN = 8;  // JMP is always taken
constexpr unsigned SBO = 12, SBZ = 12, TB = 12;

// Shifts by a count of c (1 to 15) in the instruction, or by the count n (1 to 16, 0 meaning
// 16) taken from R0 when the instruction's count is 0.
constexpr unsigned shift(unsigned c) { return 12 + 2 * c; }
constexpr unsigned shift_by_r0(unsigned n) { return 20 + 2 * n; }

// LDCR and STCR of c bits (1 to 16; the instruction's 0 means 16).
constexpr unsigned ldcr(unsigned c) { return 20 + 2 * c; }
constexpr unsigned stcr(unsigned c) { return c <= 7 ? 42 : c == 8 ? 44 : c <= 15 ? 58 : 60; }

// ---- Address modification, by operand mode -------------------------------------------------
// Rn 0, *Rn 4, *Rn+ 6 for a byte operand and 8 for a word, @sym 8, @x(Rn) 8; the memory
// accesses they add (register reads, the write-back of *Rn+, the extension word) are counted
// where they happen.
constexpr unsigned MOD_REGISTER = 0, MOD_INDIRECT = 4, MOD_INCREMENT_BYTE = 6,
                   MOD_INCREMENT_WORD = 8, MOD_SYMBOLIC = 8, MOD_INDEXED = 8;

}  // namespace cycles
