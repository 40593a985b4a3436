// Jumps, shifts and the CRU instructions (SBO, SBZ, TB, LDCR, STCR).
#include "cpu/operands.h"

namespace {

// The signed displacement byte of a jump or a CRU bit instruction.
ZELK4_ALWAYS_INLINE inline int displacement() { return static_cast<int8_t>(opcode & 0xFF); }

ZELK4_ALWAYS_INLINE inline void jump_if(bool condition) {
  if (condition) pc = static_cast<uint16_t>(pc + 2 * displacement());
}

ZELK4_ALWAYS_INLINE inline bool is(uint16_t bit) { return (st & bit) != 0; }

// The CRU bit addressed by a single-bit instruction: half of R12 plus the displacement.
// The CRU keeps only the 12 low bits of the number, so a negative sum needs no care here.
ZELK4_ALWAYS_INLINE inline uint16_t cru_bit() {
  unsigned r12 = mem::rw(reg_addr(12));
  return static_cast<uint16_t>((r12 >> 1) + displacement());
}

}  // namespace

void op_jmp() { jump_if(true); }
void op_jlt() { jump_if(!is(ST_AGT) && !is(ST_EQ)); }
void op_jle() { jump_if(!is(ST_LGT) || is(ST_EQ)); }
void op_jeq() { jump_if(is(ST_EQ)); }
void op_jhe() { jump_if(is(ST_LGT) || is(ST_EQ)); }
void op_jgt() { jump_if(is(ST_AGT)); }
void op_jne() { jump_if(!is(ST_EQ)); }
void op_jnc() { jump_if(!is(ST_C)); }
void op_joc() { jump_if(is(ST_C)); }
void op_jno() { jump_if(!is(ST_OV)); }
void op_jl() { jump_if(!is(ST_LGT) && !is(ST_EQ)); }
void op_jh() { jump_if(is(ST_LGT) && !is(ST_EQ)); }
void op_jop() { jump_if(is(ST_OP)); }

void op_sbo() { cru_write_bit(cru_bit(), 1); }
void op_sbz() { cru_write_bit(cru_bit(), 0); }
void op_tb() {
  st = static_cast<uint16_t>(cru_read_bit(cru_bit()) ? (st | ST_EQ) : (st & ~ST_EQ));
}

// ---- Shifts ------------------------------------------------------------------------------
namespace {
enum shift_kind { SHIFT_SRA, SHIFT_SRL, SHIFT_SLA, SHIFT_SRC };

template <shift_kind K, class WS>
ZELK4_ALWAYS_INLINE inline void shift(const WS& ws) {
  unsigned k = (opcode >> 4) & 0xF;
  unsigned r = opcode & 0xF;
  // A count field of 0 takes the count from the low 4 bits of R0 (read before the operand
  // register), and 0 there means 16.
  if (k == 0) {
    k = ws.rw(0) & 0xF;
    if (k == 0) k = 16;
  }
  unsigned v = ws.rw(r);
  unsigned result, carry;
  if constexpr (K == SHIFT_SRA) {
    result = static_cast<unsigned>(static_cast<int32_t>(static_cast<int16_t>(v)) >> k) & 0xFFFF;
    carry = (v >> (k - 1)) & 1;
  } else if constexpr (K == SHIFT_SRL) {
    result = v >> k;
    carry = (v >> (k - 1)) & 1;
  } else if constexpr (K == SHIFT_SLA) {
    result = (v << k) & 0xFFFF;
    carry = (v >> (16 - k)) & 1;
  } else {
    result = ((v >> (k & 15)) | (v << ((16 - k) & 15))) & 0xFFFF;
    carry = result >> 15;
  }
  uint16_t bits = zero_compare_bits<false>(result);
  if (carry) bits |= ST_C;
  uint16_t cleared = ST_LGT | ST_AGT | ST_EQ | ST_C;
  if constexpr (K == SHIFT_SLA) {
    // Only the sign before and after the whole shift counts.
    if ((v ^ result) & 0x8000) bits |= ST_OV;
    cleared |= ST_OV;
  }
  st = static_cast<uint16_t>((st & ~cleared) | bits);
  ws.ww(r, static_cast<uint16_t>(result));  // last: nothing behind the write reads st
}

template <shift_kind K>
ZELK4_ALWAYS_INLINE inline void shift() {
  with_workspace([](const auto& ws) { shift<K>(ws); });
}
}  // namespace

void op_sra() { shift<SHIFT_SRA>(); }
void op_srl() { shift<SHIFT_SRL>(); }
void op_sla() { shift<SHIFT_SLA>(); }
void op_src() { shift<SHIFT_SRC>(); }

// ---- LDCR and STCR -------------------------------------------------------------------------
namespace {
// Transfers of 1 to 8 bits are byte-sized (a byte operand, *Rn+ steps by 1), 9 to 16 bits
// word-sized. Bit i of the value goes to (or comes from) CRU bit (R12 >> 1) + i; R12 is read
// again for every bit.
template <bool STORE, amode S, bool BYTE>
ZELK4_ALWAYS_INLINE inline void cru_transfer() {
  unsigned n = (opcode >> 6) & 0xF;
  if (n == 0) n = 16;
  operand_fields f{opcode & 0xFu, 0};
  resolve_operands<S, M_NONE, BYTE>(f);
  unsigned a = f.src_operand;
  unsigned value;
  if constexpr (!STORE) {
    value = BYTE ? mem::rb(a) : mem::rw(a);
    for (unsigned i = 0; i < n; i++) {
      unsigned base = mem::rw(reg_addr(12)) >> 1;
      cru_write_bit(static_cast<uint16_t>(base + i), (value >> i) & 1);
    }
  } else {
    value = 0;
    for (unsigned i = 0; i < n; i++) {
      unsigned base = mem::rw(reg_addr(12)) >> 1;
      if (cru_read_bit(static_cast<uint16_t>(base + i)) == 1) value |= 1u << i;
    }
    if constexpr (BYTE)
      mem::wb(a, static_cast<uint8_t>(value));
    else
      mem::ww(a, static_cast<uint16_t>(value));
  }
  zero_compare<BYTE>(value);
  if constexpr (BYTE) set_parity(value);
}
}  // namespace

template <amode S, bool BYTE> void op_ldcr() { cru_transfer<false, S, BYTE>(); }
template <amode S, bool BYTE> void op_stcr() { cru_transfer<true, S, BYTE>(); }

op_handler cru_transfer_handler(bool store, amode src, bool byte_op) {
  static const std::array<op_handler, 5> tables[2][2] = {
      {[]<size_t... I>(std::index_sequence<I...>) {
         return std::array<op_handler, 5>{&op_ldcr<MODES[I], false>...};
       }(std::make_index_sequence<5>{}),
       []<size_t... I>(std::index_sequence<I...>) {
         return std::array<op_handler, 5>{&op_ldcr<MODES[I], true>...};
       }(std::make_index_sequence<5>{})},
      {[]<size_t... I>(std::index_sequence<I...>) {
         return std::array<op_handler, 5>{&op_stcr<MODES[I], false>...};
       }(std::make_index_sequence<5>{}),
       []<size_t... I>(std::index_sequence<I...>) {
         return std::array<op_handler, 5>{&op_stcr<MODES[I], true>...};
       }(std::make_index_sequence<5>{})},
  };
  return tables[store ? 1 : 0][byte_op ? 1 : 0][mode_index(src)];
}
