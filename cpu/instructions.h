// The instructions, written once over the processor they run on (see operands.h): the
// handlers of the decode table run them on the machine (machine_cpu), the step loop on its
// own registers. Each is specialised for its addressing modes; the memory accesses are those
// of the generic form, in the same order.
#pragma once
#include "cpu/cycles.h"
#include "cpu/operands.h"

// In the counted build (see memory_access.h) every instruction also adds its clock cycles:
// tally::add for its base and address modification cycles, tally::access for the reads the
// processor makes without needing them. In the flat-out build both compile to nothing.
ZELK4_CPU_BEGIN

namespace ins {

// ---- Two-operand instructions --------------------------------------------------------------
// A, AB, C, CB, S, SB, SOC, SOCB, SZC, SZCB, MOV, MOVB with a general source and destination:
// operand resolution (source, then destination), source read, destination read, destination
// write.

// The console interrupt service counts frames in this scratchpad byte; CB against it also
// reports "equal" once the counter has passed the value compared with.
constexpr uint16_t FRAME_COUNTER = 0x8379;

// The status bits are set before the result is written: only memory and devices see the
// write, and none of them reads st, so the write can end the handler.
template <two_op_kind K, bool B, amode S, amode D, class C, class WS>
ZELK4_ALWAYS_INLINE inline void two_operand(C& c, const WS& ws) {
  tally::add(c.m, cycles::TWO_OPERAND);
  const unsigned sreg = c.op & 0xFu, dreg = (c.op >> 6) & 0xFu;
  operand_fields f{sreg, dreg};
  resolve_operands<S, D, B>(c, ws, f);
  unsigned s = read_operand<S, B>(c, ws, sreg, f.src_operand);
  // MOV only writes its destination, but the processor reads it first: that access is
  // counted, not made.
  if constexpr (K == K_MOV) tally::access(c.m, f.dst_operand);
  if constexpr (B) {
    if constexpr (K == K_MOV) {
      zero_compare<true>(c.st, s);
      set_parity(c.st, s);
      write_operand<D, true>(c, ws, dreg, f.dst_operand, s);
      return;
    } else {
      unsigned d = read_operand<D, true>(c, ws, dreg, f.dst_operand);
      if constexpr (K == K_C) {
        compare_status<true>(c.st, s, d);
        set_parity(c.st, s);
        if ((c.st & ST_LGT) && (f.src_operand & 0xFFFF) == FRAME_COUNTER) c.st |= ST_EQ;
        return;
      } else {
        unsigned r;
        if constexpr (K == K_A) r = (s + d) & 0xFF;
        if constexpr (K == K_S) r = (d - s) & 0xFF;
        if constexpr (K == K_SOC) r = d | s;
        if constexpr (K == K_SZC) r = d & ~s & 0xFF;
        if constexpr (K == K_A) add_status<true>(c.st, s, d, r);
        if constexpr (K == K_S) sub_status<true>(c.st, s, d, r);
        if constexpr (K == K_SOC || K == K_SZC) zero_compare<true>(c.st, r);
        set_parity(c.st, r);
        write_operand<D, true>(c, ws, dreg, f.dst_operand, r);
      }
    }
  } else {
    if constexpr (K == K_MOV) {
      zero_compare(c.st, s);
      write_operand<D, false>(c, ws, dreg, f.dst_operand, s);
      return;
    } else {
      unsigned d = read_operand<D, false>(c, ws, dreg, f.dst_operand);
      if constexpr (K == K_C) {
        compare_status<false>(c.st, s, d);
        return;
      } else {
        unsigned r;
        if constexpr (K == K_A) r = (s + d) & 0xFFFF;
        if constexpr (K == K_S) r = (d - s) & 0xFFFF;
        if constexpr (K == K_SOC) r = d | s;
        if constexpr (K == K_SZC) r = d & ~s & 0xFFFF;
        if constexpr (K == K_A) add_status<false>(c.st, s, d, r);
        if constexpr (K == K_S) sub_status<false>(c.st, s, d, r);
        if constexpr (K == K_SOC || K == K_SZC) zero_compare(c.st, r);
        write_operand<D, false>(c, ws, dreg, f.dst_operand, r);
      }
    }
  }
}

// COC, CZC, XOR, MPY, DIV: the source in any mode, the second operand a workspace register.
template <reg_op_kind K, amode S, class C, class WS>
ZELK4_ALWAYS_INLINE inline void register_operand(C& c, const WS& ws) {
  unsigned src = c.op & 0xFu;
  unsigned dreg = (c.op >> 6) & 0xF;
  if constexpr (K == K_COC || K == K_CZC || K == K_XOR) {
    tally::add(c.m, cycles::TWO_OPERAND);
    operand_fields f{src, dreg};
    resolve_operands<S, M_REG, false>(c, ws, f);
    unsigned s = read_operand<S, false>(c, ws, src, f.src_operand);
    unsigned d = ws.rw(dreg);
    if constexpr (K == K_COC) {
      c.st = static_cast<uint16_t>(((s & d) == s) ? (c.st | ST_EQ) : (c.st & ~ST_EQ));
    } else if constexpr (K == K_CZC) {
      c.st = static_cast<uint16_t>(((s & d) == 0) ? (c.st | ST_EQ) : (c.st & ~ST_EQ));
    } else {
      unsigned r = s ^ d;
      zero_compare(c.st, r);
      ws.ww(dreg, static_cast<uint16_t>(r));
    }
  } else {
    operand_fields f{src, 0};
    resolve_operands<S, M_NONE, false>(c, ws, f);
    // The second register of the pair is register dreg + 1: for R15 that is the word after
    // the workspace, at wp + 32, reached through memory.
    uint32_t s = read_operand<S, false>(c, ws, src, f.src_operand);
    uint32_t h = ws.rw(dreg);
    unsigned rd2 = ws.addr(dreg) + 2;
    if constexpr (K == K_MPY) {
      tally::add(c.m, cycles::MPY);
      uint32_t p = s * h;
      ws.ww(dreg, static_cast<uint16_t>(p >> 16));
      c.ww(rd2, static_cast<uint16_t>(p & 0xFFFF));
    } else {
      // A divisor not above the high word (zero included) overflows: nothing is read or written.
      if (s <= h) {
        tally::add(c.m, cycles::DIV_OVERFLOW);
        c.st |= ST_OV;
        return;
      }
      tally::add(c.m, cycles::DIV);
      uint32_t l = c.rw(rd2);
      uint32_t n = (h << 16) | l;
      ws.ww(dreg, static_cast<uint16_t>(n / s));
      c.ww(rd2, static_cast<uint16_t>(n % s));
      c.st &= static_cast<uint16_t>(~ST_OV);
    }
  }
}

// ---- Single-operand instructions -----------------------------------------------------------
// The arithmetic ones and B, BL, BLWP, XOP (X runs a nested step and is the machine's own,
// in ops_single.cpp). The context switches reach their registers through memory: ws is only
// used by the others.
// Base cycles of the single-operand instructions (X's own, less what its target saves).
constexpr unsigned single_cycles(single_op_kind k) {
  switch (k) {
    case K_BLWP: return cycles::BLWP;
    case K_B: return cycles::B;
    case K_X: return cycles::X - cycles::X_TARGET_SAVING;
    case K_CLR: return cycles::CLR;
    case K_NEG: return cycles::NEG;
    case K_INV: return cycles::INV;
    case K_INC: return cycles::INC;
    case K_INCT: return cycles::INCT;
    case K_DEC: return cycles::DEC;
    case K_DECT: return cycles::DECT;
    case K_BL: return cycles::BL;
    case K_SWPB: return cycles::SWPB;
    case K_SETO: return cycles::SETO;
    case K_ABS: return cycles::ABS_POSITIVE;
    case K_XOP: return cycles::XOP;
  }
  return 0;
}

template <single_op_kind K, amode S, class C, class WS>
ZELK4_ALWAYS_INLINE inline void single_operand(C& c, const WS& ws) {
  tally::add(c.m, single_cycles(K));
  const unsigned sreg = c.op & 0xFu;
  operand_fields f{sreg, 0};
  resolve_operands<S, M_NONE, false>(c, ws, f);
  unsigned a = f.src_operand;
  // The processor reads the operand of B, BL and XOP, which need only its address, and the
  // destination of CLR and SETO before writing it: accesses counted, not made.
  if constexpr (K == K_B || K == K_BL || K == K_XOP || K == K_CLR || K == K_SETO)
    tally::access(c.m, a);

  if constexpr (K == K_B) {
    c.pc = static_cast<uint16_t>(a);
  } else if constexpr (K == K_BL) {
    c.ww(reg_addr(c, 11), c.pc);
    c.pc = static_cast<uint16_t>(a);
  } else if constexpr (K == K_BLWP) {
    uint16_t old = c.wp;
    c.wp = c.rw(a);
    c.ww(reg_addr(c, 13), old);
    c.ww(reg_addr(c, 14), c.pc);
    c.ww(reg_addr(c, 15), c.st);
    c.pc = c.rw(a + 2);
  } else if constexpr (K == K_XOP) {
    unsigned n = (c.op >> 6) & 0xF;
    uint16_t old = c.wp;
    c.st |= ST_X;
    c.wp = c.rw(static_cast<uint16_t>(0x0040 + 4 * n));
    c.ww(reg_addr(c, 11), static_cast<uint16_t>(a));
    c.ww(reg_addr(c, 13), old);
    c.ww(reg_addr(c, 14), c.pc);
    c.ww(reg_addr(c, 15), c.st);
    c.pc = c.rw(static_cast<uint16_t>(0x0042 + 4 * n));
  } else if constexpr (K == K_CLR) {
    write_operand<S, false>(c, ws, sreg, a, 0x0000);
  } else if constexpr (K == K_SETO) {
    write_operand<S, false>(c, ws, sreg, a, 0xFFFF);
  } else {
    unsigned v = read_operand<S, false>(c, ws, sreg, a);
    unsigned r;
    if constexpr (K == K_INV) r = ~v & 0xFFFF;
    if constexpr (K == K_NEG) r = (0x10000 - v) & 0xFFFF;
    if constexpr (K == K_ABS) r = (v & 0x8000) ? (0x10000 - v) & 0xFFFF : v;
    if constexpr (K == K_SWPB) r = ((v & 0xFF) << 8) | (v >> 8);
    if constexpr (K == K_INC) r = (v + 1) & 0xFFFF;
    if constexpr (K == K_INCT) r = (v + 2) & 0xFFFF;
    if constexpr (K == K_DEC) r = (v - 1) & 0xFFFF;
    if constexpr (K == K_DECT) r = (v - 2) & 0xFFFF;
    if constexpr (K == K_INV) zero_compare(c.st, r);
    if constexpr (K == K_ABS) {
      if (v & 0x8000) tally::add(c.m, cycles::ABS_NEGATIVE - cycles::ABS_POSITIVE);
    }
    if constexpr (K == K_NEG || K == K_ABS) {
      // ABS describes the operand before it was made positive, NEG the result.
      uint16_t bits = zero_compare_bits<false>(K == K_ABS ? v : r);
      if (v == 0x8000) bits |= ST_OV;
      c.st = static_cast<uint16_t>((c.st & ~(ST_LGT | ST_AGT | ST_EQ | ST_OV)) | bits);
    }
    if constexpr (K == K_INC || K == K_INCT || K == K_DEC || K == K_DECT) {
      uint16_t bits = zero_compare_bits<false>(r);
      if constexpr (K == K_INC) {
        if (r == 0) bits |= ST_C;
        if (r == 0x8000) bits |= ST_OV;
      } else if constexpr (K == K_INCT) {
        if (r <= 1) bits |= ST_C;
        if (r == 0x8000 || r == 0x8001) bits |= ST_OV;
      } else if constexpr (K == K_DEC) {
        if (r != 0xFFFF) bits |= ST_C;
        if (r == 0x7FFF) bits |= ST_OV;
      } else {
        if (r < 0xFFFE) bits |= ST_C;
        if (r == 0x7FFF || r == 0x7FFE) bits |= ST_OV;
      }
      c.st = static_cast<uint16_t>((c.st & ~(ST_LGT | ST_AGT | ST_EQ | ST_C | ST_OV)) | bits);
    }
    // The status is set first (nothing behind the write reads st), so the write ends the handler.
    write_operand<S, false>(c, ws, sreg, a, r);
    // ABS writes a positive value back unchanged, which the processor does not do.
    if constexpr (K == K_ABS) {
      if (!(v & 0x8000)) tally::unmade(c.m, a);
    }
  }
}

// ---- Immediate instructions: the register is read only after the immediate word ---------
enum immediate_kind { I_LI, I_AI, I_ANDI, I_ORI, I_CI };

template <immediate_kind K, class C, class WS>
ZELK4_ALWAYS_INLINE inline void immediate(C& c, const WS& ws) {
  constexpr unsigned base[] = {cycles::LI, cycles::AI, cycles::ANDI, cycles::ORI, cycles::CI};
  tally::add(c.m, base[K]);
  unsigned r = c.op & 0xF;
  unsigned i = fetch_immediate(c);
  if constexpr (K == I_LI) {
    zero_compare(c.st, i);
    ws.ww(r, static_cast<uint16_t>(i));
  } else if constexpr (K == I_CI) {
    compare_status<false>(c.st, ws.rw(r), i);
  } else {
    unsigned d = ws.rw(r);
    unsigned v;
    if constexpr (K == I_AI) {
      v = (i + d) & 0xFFFF;
      add_status<false>(c.st, i, d, v);
    } else {
      v = K == I_ANDI ? (i & d) : (i | d);
      zero_compare(c.st, v);
    }
    ws.ww(r, static_cast<uint16_t>(v));
  }
}

// ---- Workspace and status ----------------------------------------------------------------
template <class C> ZELK4_ALWAYS_INLINE inline void stwp(C& c) {
  tally::add(c.m, cycles::STWP);
  c.ww(reg_addr(c, c.op & 0xF), c.wp);
}
template <class C> ZELK4_ALWAYS_INLINE inline void stst(C& c) {
  tally::add(c.m, cycles::STST);
  c.ww(reg_addr(c, c.op & 0xF), c.st);
}
template <class C> ZELK4_ALWAYS_INLINE inline void lwpi(C& c) {
  tally::add(c.m, cycles::LWPI);
  c.wp = fetch_immediate(c);
}
template <class C> ZELK4_ALWAYS_INLINE inline void limi(C& c) {
  tally::add(c.m, cycles::LIMI);
  uint16_t i = fetch_immediate(c);
  c.st = static_cast<uint16_t>((c.st & 0xFFF0) | (i & ST_MASK));
}
template <class C> ZELK4_ALWAYS_INLINE inline void rtwp(C& c) {
  tally::add(c.m, cycles::RTWP);
  c.st = c.rw(reg_addr(c, 15));
  c.pc = c.rw(reg_addr(c, 14));
  c.wp = c.rw(reg_addr(c, 13));
  c.st &= static_cast<uint16_t>(~ST_X);
}

// ---- Jumps -------------------------------------------------------------------------------
// The condition of each jump on the status, by the instruction word's bits 8-11 (0 JMP to
// 12 JOP).
template <unsigned N>
ZELK4_ALWAYS_INLINE inline bool jump_condition(unsigned st) {
  auto is = [st](unsigned bit) { return (st & bit) != 0; };
  if constexpr (N == 0) return true;                            // JMP
  if constexpr (N == 1) return !is(ST_AGT) && !is(ST_EQ);       // JLT
  if constexpr (N == 2) return !is(ST_LGT) || is(ST_EQ);        // JLE
  if constexpr (N == 3) return is(ST_EQ);                       // JEQ
  if constexpr (N == 4) return is(ST_LGT) || is(ST_EQ);         // JHE
  if constexpr (N == 5) return is(ST_AGT);                      // JGT
  if constexpr (N == 6) return !is(ST_EQ);                      // JNE
  if constexpr (N == 7) return !is(ST_C);                       // JNC
  if constexpr (N == 8) return is(ST_C);                        // JOC
  if constexpr (N == 9) return !is(ST_OV);                      // JNO
  if constexpr (N == 10) return !is(ST_LGT) && !is(ST_EQ);      // JL
  if constexpr (N == 11) return is(ST_LGT) && !is(ST_EQ);       // JH
  if constexpr (N == 12) return is(ST_OP);                      // JOP
}

template <unsigned N, class C>
ZELK4_ALWAYS_INLINE inline void jump(C& c) {
  if constexpr (tally::COUNTING)
    tally::add(c.m, jump_condition<N>(c.st) ? cycles::JUMP_TAKEN : cycles::JUMP_NOT_TAKEN);
  if (jump_condition<N>(c.st)) c.pc = static_cast<uint16_t>(c.pc + 2 * static_cast<int8_t>(c.op & 0xFF));
}

// ---- CRU bit instructions ----------------------------------------------------------------
// The CRU bit addressed by a single-bit instruction: half of R12 plus the displacement.
// The CRU keeps only the 12 low bits of the number, so a negative sum needs no care here.
template <class C>
ZELK4_ALWAYS_INLINE inline uint16_t cru_bit(C& c) {
  unsigned r12 = c.rw(reg_addr(c, 12));
  return static_cast<uint16_t>((r12 >> 1) + static_cast<int8_t>(c.op & 0xFF));
}
template <class C> ZELK4_ALWAYS_INLINE inline void sbo(C& c) {
  tally::add(c.m, cycles::SBO);
  cru_write_bit(c.m, cru_bit(c), 1);
}
template <class C> ZELK4_ALWAYS_INLINE inline void sbz(C& c) {
  tally::add(c.m, cycles::SBZ);
  cru_write_bit(c.m, cru_bit(c), 0);
}
template <class C> ZELK4_ALWAYS_INLINE inline void tb(C& c) {
  tally::add(c.m, cycles::TB);
  c.st = static_cast<uint16_t>(cru_read_bit(c.m, cru_bit(c)) ? (c.st | ST_EQ) : (c.st & ~ST_EQ));
}

// ---- Shifts ------------------------------------------------------------------------------
enum shift_kind { SHIFT_SRA, SHIFT_SRL, SHIFT_SLA, SHIFT_SRC };

template <shift_kind K, class C, class WS>
ZELK4_ALWAYS_INLINE inline void shift(C& c, const WS& ws) {
  unsigned k = (c.op >> 4) & 0xF;
  unsigned r = c.op & 0xF;
  // A count field of 0 takes the count from the low 4 bits of R0 (read before the operand
  // register), and 0 there means 16.
  if (k == 0) {
    k = ws.rw(0) & 0xF;
    if (k == 0) k = 16;
    tally::add(c.m, cycles::shift_by_r0(k));
  } else {
    tally::add(c.m, cycles::shift(k));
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
  c.st = static_cast<uint16_t>((c.st & ~cleared) | bits);
  ws.ww(r, static_cast<uint16_t>(result));  // last: nothing behind the write reads st
}

// ---- LDCR and STCR -------------------------------------------------------------------------
// Transfers of 1 to 8 bits are byte-sized (a byte operand, *Rn+ steps by 1), 9 to 16 bits
// word-sized. Bit i of the value goes to (or comes from) CRU bit (R12 >> 1) + i; R12 is read
// again for every bit.
template <bool STORE, amode S, bool BYTE, class C>
ZELK4_ALWAYS_INLINE inline void cru_transfer(C& c) {
  unsigned n = (c.op >> 6) & 0xF;
  if (n == 0) n = 16;
  tally::add(c.m, STORE ? cycles::stcr(n) : cycles::ldcr(n));
  unsigned a = resolve_operand<S, BYTE>(c, c.op & 0xFu);
  unsigned value;
  if constexpr (!STORE) {
    value = BYTE ? c.rb(a) : c.rw(a);
    for (unsigned i = 0; i < n; i++) {
      unsigned base = c.rw(reg_addr(c, 12)) >> 1;
      if (i) tally::unmade(c.m, reg_addr(c, 12));  // the processor reads R12 once
      cru_write_bit(c.m, static_cast<uint16_t>(base + i), (value >> i) & 1);
    }
  } else {
    value = 0;
    for (unsigned i = 0; i < n; i++) {
      unsigned base = c.rw(reg_addr(c, 12)) >> 1;
      if (i) tally::unmade(c.m, reg_addr(c, 12));
      if (cru_read_bit(c.m, static_cast<uint16_t>(base + i)) == 1) value |= 1u << i;
    }
    // The destination is only written; the processor reads it first.
    tally::access(c.m, a);
    if constexpr (BYTE)
      c.wb(a, static_cast<uint8_t>(value));
    else
      c.ww(a, static_cast<uint16_t>(value));
  }
  zero_compare<BYTE>(c.st, value);
  if constexpr (BYTE) set_parity(c.st, value);
}

}  // namespace ins

ZELK4_CPU_END
