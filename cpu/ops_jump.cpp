// Jumps, shifts and the CRU instructions (SBO, SBZ, TB, LDCR, STCR).
#include "cpu/operands.h"
#include "core/machine.h"

namespace {

// The signed displacement byte of a jump or a CRU bit instruction.
ZELK4_ALWAYS_INLINE inline int displacement(const machine& m) { return static_cast<int8_t>(m.cpu.opcode & 0xFF); }

ZELK4_ALWAYS_INLINE inline void jump_if(machine& m, bool condition) {
  if (condition) m.cpu.pc = static_cast<uint16_t>(m.cpu.pc + 2 * displacement(m));
}

ZELK4_ALWAYS_INLINE inline bool is(const machine& m, uint16_t bit) { return (m.cpu.st & bit) != 0; }

// The CRU bit addressed by a single-bit instruction: half of R12 plus the displacement.
// The CRU keeps only the 12 low bits of the number, so a negative sum needs no care here.
ZELK4_ALWAYS_INLINE inline uint16_t cru_bit(machine& m) {
  unsigned r12 = mem::rw(m, reg_addr(m, 12));
  return static_cast<uint16_t>((r12 >> 1) + displacement(m));
}

}  // namespace

void op_jmp(machine& m) { jump_if(m, true); }
void op_jlt(machine& m) { jump_if(m, !is(m, ST_AGT) && !is(m, ST_EQ)); }
void op_jle(machine& m) { jump_if(m, !is(m, ST_LGT) || is(m, ST_EQ)); }
void op_jeq(machine& m) { jump_if(m, is(m, ST_EQ)); }
void op_jhe(machine& m) { jump_if(m, is(m, ST_LGT) || is(m, ST_EQ)); }
void op_jgt(machine& m) { jump_if(m, is(m, ST_AGT)); }
void op_jne(machine& m) { jump_if(m, !is(m, ST_EQ)); }
void op_jnc(machine& m) { jump_if(m, !is(m, ST_C)); }
void op_joc(machine& m) { jump_if(m, is(m, ST_C)); }
void op_jno(machine& m) { jump_if(m, !is(m, ST_OV)); }
void op_jl(machine& m) { jump_if(m, !is(m, ST_LGT) && !is(m, ST_EQ)); }
void op_jh(machine& m) { jump_if(m, is(m, ST_LGT) && !is(m, ST_EQ)); }
void op_jop(machine& m) { jump_if(m, is(m, ST_OP)); }

void op_sbo(machine& m) { cru_write_bit(m, cru_bit(m), 1); }
void op_sbz(machine& m) { cru_write_bit(m, cru_bit(m), 0); }
void op_tb(machine& m) {
  m.cpu.st = static_cast<uint16_t>(cru_read_bit(m, cru_bit(m)) ? (m.cpu.st | ST_EQ) : (m.cpu.st & ~ST_EQ));
}

// ---- Shifts ------------------------------------------------------------------------------
namespace {
enum shift_kind { SHIFT_SRA, SHIFT_SRL, SHIFT_SLA, SHIFT_SRC };

template <shift_kind K, class WS>
ZELK4_ALWAYS_INLINE inline void shift(machine& m, const WS& ws) {
  unsigned k = (m.cpu.opcode >> 4) & 0xF;
  unsigned r = m.cpu.opcode & 0xF;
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
  m.cpu.st = static_cast<uint16_t>((m.cpu.st & ~cleared) | bits);
  ws.ww(r, static_cast<uint16_t>(result));  // last: nothing behind the write reads st
}

template <shift_kind K>
ZELK4_ALWAYS_INLINE inline void shift(machine& m) {
  with_workspace(m, [&](const auto& ws) { shift<K>(m, ws); });
}
}  // namespace

void op_sra(machine& m) { shift<SHIFT_SRA>(m); }
void op_srl(machine& m) { shift<SHIFT_SRL>(m); }
void op_sla(machine& m) { shift<SHIFT_SLA>(m); }
void op_src(machine& m) { shift<SHIFT_SRC>(m); }

// ---- LDCR and STCR -------------------------------------------------------------------------
namespace {
// Transfers of 1 to 8 bits are byte-sized (a byte operand, *Rn+ steps by 1), 9 to 16 bits
// word-sized. Bit i of the value goes to (or comes from) CRU bit (R12 >> 1) + i; R12 is read
// again for every bit.
template <bool STORE, amode S, bool BYTE>
ZELK4_ALWAYS_INLINE inline void cru_transfer(machine& m) {
  unsigned n = (m.cpu.opcode >> 6) & 0xF;
  if (n == 0) n = 16;
  operand_fields f{m.cpu.opcode & 0xFu, 0};
  resolve_operands<S, M_NONE, BYTE>(m, f);
  unsigned a = f.src_operand;
  unsigned value;
  if constexpr (!STORE) {
    value = BYTE ? mem::rb(m, a) : mem::rw(m, a);
    for (unsigned i = 0; i < n; i++) {
      unsigned base = mem::rw(m, reg_addr(m, 12)) >> 1;
      cru_write_bit(m, static_cast<uint16_t>(base + i), (value >> i) & 1);
    }
  } else {
    value = 0;
    for (unsigned i = 0; i < n; i++) {
      unsigned base = mem::rw(m, reg_addr(m, 12)) >> 1;
      if (cru_read_bit(m, static_cast<uint16_t>(base + i)) == 1) value |= 1u << i;
    }
    if constexpr (BYTE)
      mem::wb(m, a, static_cast<uint8_t>(value));
    else
      mem::ww(m, a, static_cast<uint16_t>(value));
  }
  zero_compare<BYTE>(m, value);
  if constexpr (BYTE) set_parity(m, value);
}
}  // namespace

template <amode S, bool BYTE> void op_ldcr(machine& m) { cru_transfer<false, S, BYTE>(m); }
template <amode S, bool BYTE> void op_stcr(machine& m) { cru_transfer<true, S, BYTE>(m); }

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
