// What the instruction handlers share: workspace registers, the addressing modes with their
// extension words and memory accesses, and the status rules.
#pragma once
#include <array>
#include <cstdint>
#include <utility>

#include "core/machine.h"
#include "cpu/cpu.h"
#include "cpu/memory_access.h"

// ---- Status register bits --------------------------------------------------------------
constexpr uint16_t ST_LGT = 0x8000;
constexpr uint16_t ST_AGT = 0x4000;
constexpr uint16_t ST_EQ = 0x2000;
constexpr uint16_t ST_C = 0x1000;
constexpr uint16_t ST_OV = 0x0800;
constexpr uint16_t ST_OP = 0x0400;
constexpr uint16_t ST_X = 0x0200;
constexpr uint16_t ST_MASK = 0x000F;

// Addressing modes as the handlers are specialised for them when the table is built. The
// first four are the instruction word's mode field; mode 2 splits into indexed (a register
// other than 0) and symbolic (register 0), which is known from the word as well.
enum amode : int {
  M_REG = 0,   // Rn
  M_IND = 1,   // *Rn
  M_IDX = 2,   // @addr(Rn)
  M_INC = 3,   // *Rn+
  M_NONE = 4,  // no operand
  M_SYM = 5,   // @addr
};

constexpr amode operand_mode(uint16_t word_mode_bits, uint16_t reg) {
  return word_mode_bits == 2 ? (reg ? M_IDX : M_SYM) : static_cast<amode>(word_mode_bits);
}

// The general modes in the order of the handler tables: index = the mode field, with index 4
// standing for symbolic.
constexpr amode MODES[5] = {M_REG, M_IND, M_IDX, M_INC, M_SYM};
constexpr int mode_index(amode m) { return m == M_SYM ? 4 : static_cast<int>(m); }

// Tables of one handler template's instances, for every mode (pair), in that order.
#define ZELK4_PAIR_TABLE(NAME)                                               \
  []<size_t... I>(std::index_sequence<I...>) {                               \
    return std::array<op_handler, 25>{&NAME<MODES[I / 5], MODES[I % 5]>...}; \
  }(std::make_index_sequence<25>{})
#define ZELK4_MODE_TABLE(NAME)                                \
  []<size_t... I>(std::index_sequence<I...>) {                \
    return std::array<op_handler, 5>{&NAME<MODES[I]>...};     \
  }(std::make_index_sequence<5>{})

// Address of workspace register n, unreduced: the memory accesses keep its low 16 bits, so
// a workspace at 0xFFF0 has register 8 at 0x0000.
ZELK4_ALWAYS_INLINE inline unsigned reg_addr(unsigned n) { return wp + 2 * n; }

// The effective address of one general operand: register r in the given mode, with its
// extension word read at pc and its auto-increment written back, in the processor's order.
// BYTE selects the auto-increment step (1 for byte operands, 2 for words).
// The result may be unreduced (above 0xFFFF); only its low 16 bits are the address.
template <amode M, bool BYTE>
ZELK4_ALWAYS_INLINE inline unsigned resolve_operand(unsigned r) {
  if constexpr (M == M_REG) {
    return reg_addr(r);
  } else if constexpr (M == M_IND) {
    return mem::rw(reg_addr(r));
  } else if constexpr (M == M_SYM) {
    unsigned a = mem::rw(pc);
    pc = static_cast<uint16_t>(pc + 2);
    return a;
  } else if constexpr (M == M_IDX) {
    // The extension word is read before the index register.
    unsigned a = mem::rw(pc);
    unsigned b = mem::rw(reg_addr(r));
    pc = static_cast<uint16_t>(pc + 2);
    return a + b;
  } else if constexpr (M == M_INC) {
    unsigned ra = reg_addr(r);
    unsigned v = mem::rw(ra);
    mem::ww(ra, static_cast<uint16_t>(v + (BYTE ? 1 : 2)));
    return v;
  } else {
    return r;
  }
}

// The operand fields: the source and destination register numbers before resolution, their
// effective addresses after it. The modes and the byte flag are the handler's template
// arguments, fixed when the table was built.
struct operand_fields {
  unsigned src_operand;
  unsigned dst_operand;
};

// Resolves the source completely, then the destination.
template <amode SRC_MODE, amode DST_MODE, bool BYTE_OP>
ZELK4_ALWAYS_INLINE inline void resolve_operands(operand_fields& f) {
  f.src_operand = resolve_operand<SRC_MODE, BYTE_OP>(f.src_operand);
  f.dst_operand = resolve_operand<DST_MODE, BYTE_OP>(f.dst_operand);
}

// ---- Status rules ----------------------------------------------------------------------
ZELK4_ALWAYS_INLINE inline void set_parity(unsigned value) {
  st = static_cast<uint16_t>(__builtin_parity(value & 0xFF) ? (st | ST_OP) : (st & ~ST_OP));
}

// L> when not 0, A> when not 0 and the sign bit clear, EQ when 0.
template <bool BYTE>
ZELK4_ALWAYS_INLINE inline uint16_t zero_compare_bits(unsigned r) {
  constexpr unsigned sign = BYTE ? 0x80 : 0x8000;
  if (r == 0) return ST_EQ;
  return (r & sign) ? ST_LGT : static_cast<uint16_t>(ST_LGT | ST_AGT);
}

template <bool BYTE = false>
ZELK4_ALWAYS_INLINE inline void zero_compare(unsigned r) {
  st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ)) | zero_compare_bits<BYTE>(r));
}

// Add: r = s + d; C from the carry out of the top bit, OV when s and d share a sign that r
// does not have. Also the zero compare of r.
template <bool BYTE>
ZELK4_ALWAYS_INLINE inline void add_status(unsigned s, unsigned d, unsigned r) {
  constexpr unsigned sign = BYTE ? 0x80 : 0x8000;
  uint16_t bits = zero_compare_bits<BYTE>(r);
  if (r < d) bits |= ST_C;
  if (((~(s ^ d)) & (r ^ d)) & sign) bits |= ST_OV;
  st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ | ST_C | ST_OV)) | bits);
}

// Subtract: r = d - s; C when no borrow (r <= d), OV when s and d differ in sign and r's
// sign differs from d's. Also the zero compare of r.
template <bool BYTE>
ZELK4_ALWAYS_INLINE inline void sub_status(unsigned s, unsigned d, unsigned r) {
  constexpr unsigned sign = BYTE ? 0x80 : 0x8000;
  uint16_t bits = zero_compare_bits<BYTE>(r);
  if (r <= d) bits |= ST_C;
  if (((s ^ d) & (r ^ d)) & sign) bits |= ST_OV;
  st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ | ST_C | ST_OV)) | bits);
}

// Compare x with y: L> unsigned greater, A> signed greater, EQ equal.
template <bool BYTE>
ZELK4_ALWAYS_INLINE inline void compare_status(unsigned x, unsigned y) {
  uint16_t bits = 0;
  if (x > y) bits |= ST_LGT;
  int sx = BYTE ? static_cast<int8_t>(x) : static_cast<int16_t>(x);
  int sy = BYTE ? static_cast<int8_t>(y) : static_cast<int16_t>(y);
  if (sx > sy) bits |= ST_AGT;
  if (x == y) bits |= ST_EQ;
  st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ)) | bits);
}

// ---- Handler families, for the table builder -------------------------------------------
// Two-operand instructions with a general source and destination.
enum two_op_kind : int { K_SZC, K_S, K_C, K_A, K_MOV, K_SOC };
op_handler two_operand_handler(two_op_kind kind, bool byte_op, amode src, amode dst);
// Source in any mode, the second operand a workspace register.
enum reg_op_kind : int { K_COC, K_CZC, K_XOR, K_MPY, K_DIV };
op_handler register_operand_handler(reg_op_kind kind, amode src);
// One general operand.
enum single_op_kind : int {
  K_BLWP, K_B, K_X, K_CLR, K_NEG, K_INV, K_INC, K_INCT, K_DEC, K_DECT, K_BL, K_SWPB,
  K_SETO, K_ABS, K_XOP
};
op_handler single_operand_handler(single_op_kind kind, amode src);
// LDCR and STCR, specialised by mode and by the transfer size (byte for 1 to 8 bits).
op_handler cru_transfer_handler(bool store, amode src, bool byte_op);

// Handlers without operand modes.
void op_li();
void op_ai();
void op_andi();
void op_ori();
void op_ci();
void op_stwp();
void op_stst();
void op_lwpi();
void op_limi();
void op_rtwp();
void op_idle();
void op_rset();
void op_ckon();
void op_ckof();
void op_lrex();
void op_jmp();
void op_jlt();
void op_jle();
void op_jeq();
void op_jhe();
void op_jgt();
void op_jne();
void op_jnc();
void op_joc();
void op_jno();
void op_jl();
void op_jh();
void op_jop();
void op_sbo();
void op_sbz();
void op_tb();
void op_sra();
void op_srl();
void op_sla();
void op_src();
