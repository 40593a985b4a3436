// Single-operand instructions (arithmetic, B, BL, BLWP, X, XOP), the immediate instructions,
// the workspace and status instructions, RTWP, and the external-control instructions that
// stop the system.
#include "cpu/operands.h"
#include "core/machine.h"
#include "debug/trace.h"

#include "core/log.h"

namespace {

template <single_op_kind K, amode S, class WS>
ZELK4_ALWAYS_INLINE inline void single_operand(machine& m, const WS& ws) {
  [[maybe_unused]] uint16_t at_instruction = static_cast<uint16_t>(m.cpu.pc - 2);  // for the trace
  if constexpr (K == K_X) {
    if (m.cpu.x_active) {
      machine_halt(m, "Recursive X instruction!!!!!");
      return;
    }
  }
  if constexpr (K == K_XOP) log_message(m, "Executing XOP");
  const unsigned sreg = m.cpu.opcode & 0xFu;
  operand_fields f{sreg, 0};
  resolve_operands<S, M_NONE, false>(m, ws, f);
  unsigned a = f.src_operand;

  if constexpr (K == K_B) {
    m.cpu.pc = static_cast<uint16_t>(a);
  } else if constexpr (K == K_BL) {
    mem::ww(m, reg_addr(m, 11), m.cpu.pc);
    m.cpu.pc = static_cast<uint16_t>(a);
  } else if constexpr (K == K_BLWP) {
    uint16_t old = m.cpu.wp;
    m.cpu.wp = mem::rw(m, a);
    mem::ww(m, reg_addr(m, 13), old);
    mem::ww(m, reg_addr(m, 14), m.cpu.pc);
    mem::ww(m, reg_addr(m, 15), m.cpu.st);
    m.cpu.pc = mem::rw(m, a + 2);
  } else if constexpr (K == K_XOP) {
    unsigned n = (m.cpu.opcode >> 6) & 0xF;
    uint16_t old = m.cpu.wp;
    m.cpu.st |= ST_X;
    m.cpu.wp = mem::rw(m, static_cast<uint16_t>(0x0040 + 4 * n));
    mem::ww(m, reg_addr(m, 11), static_cast<uint16_t>(a));
    mem::ww(m, reg_addr(m, 13), old);
    mem::ww(m, reg_addr(m, 14), m.cpu.pc);
    mem::ww(m, reg_addr(m, 15), m.cpu.st);
    m.cpu.pc = mem::rw(m, static_cast<uint16_t>(0x0042 + 4 * n));
  } else if constexpr (K == K_X) {
    m.cpu.opcode = mem::rw(m, a);
    if (m.debug.trace_file) trace_instruction(m, at_instruction, m.cpu.opcode);
    m.cpu.x_active = 1;
    execute_step(m);
    m.cpu.x_active = 0;
  } else if constexpr (K == K_CLR) {
    write_operand<S, false>(m, ws, sreg, a, 0x0000);
  } else if constexpr (K == K_SETO) {
    write_operand<S, false>(m, ws, sreg, a, 0xFFFF);
  } else {
    unsigned v = read_operand<S, false>(m, ws, sreg, a);
    unsigned r;
    if constexpr (K == K_INV) r = ~v & 0xFFFF;
    if constexpr (K == K_NEG) r = (0x10000 - v) & 0xFFFF;
    if constexpr (K == K_ABS) r = (v & 0x8000) ? (0x10000 - v) & 0xFFFF : v;
    if constexpr (K == K_SWPB) r = ((v & 0xFF) << 8) | (v >> 8);
    if constexpr (K == K_INC) r = (v + 1) & 0xFFFF;
    if constexpr (K == K_INCT) r = (v + 2) & 0xFFFF;
    if constexpr (K == K_DEC) r = (v - 1) & 0xFFFF;
    if constexpr (K == K_DECT) r = (v - 2) & 0xFFFF;
    if constexpr (K == K_INV) zero_compare(m, r);
    if constexpr (K == K_NEG || K == K_ABS) {
      // ABS describes the operand before it was made positive, NEG the result.
      uint16_t bits = zero_compare_bits<false>(K == K_ABS ? v : r);
      if (v == 0x8000) bits |= ST_OV;
      m.cpu.st = static_cast<uint16_t>((m.cpu.st & ~(ST_LGT | ST_AGT | ST_EQ | ST_OV)) | bits);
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
      m.cpu.st = static_cast<uint16_t>((m.cpu.st & ~(ST_LGT | ST_AGT | ST_EQ | ST_C | ST_OV)) | bits);
    }
    // The status is set first (nothing behind the write reads st), so the write ends the handler.
    write_operand<S, false>(m, ws, sreg, a, r);
  }
}

// The context switches and X change wp or run a nested step: they reach their registers
// through the map. The others take the workspace access the current wp allows.
template <single_op_kind K, amode S>
ZELK4_ALWAYS_INLINE inline void single_operand(machine& m) {
  if constexpr (K == K_BLWP || K == K_XOP || K == K_X)
    single_operand<K, S>(m, ws_map{m, m.cpu.wp});
  else
    with_workspace(m, [&](const auto& ws) { single_operand<K, S>(m, ws); });
}

// The immediate word that follows the instruction.
ZELK4_ALWAYS_INLINE inline uint16_t fetch_immediate(machine& m) {
  uint16_t i = mem::rw(m, m.cpu.pc);
  m.cpu.pc = static_cast<uint16_t>(m.cpu.pc + 2);
  return i;
}

}  // namespace

template <amode S> void op_blwp(machine& m) { single_operand<K_BLWP, S>(m); }
template <amode S> void op_b(machine& m) { single_operand<K_B, S>(m); }
template <amode S> void op_x(machine& m) { single_operand<K_X, S>(m); }
template <amode S> void op_clr(machine& m) { single_operand<K_CLR, S>(m); }
template <amode S> void op_neg(machine& m) { single_operand<K_NEG, S>(m); }
template <amode S> void op_inv(machine& m) { single_operand<K_INV, S>(m); }
template <amode S> void op_inc(machine& m) { single_operand<K_INC, S>(m); }
template <amode S> void op_inct(machine& m) { single_operand<K_INCT, S>(m); }
template <amode S> void op_dec(machine& m) { single_operand<K_DEC, S>(m); }
template <amode S> void op_dect(machine& m) { single_operand<K_DECT, S>(m); }
template <amode S> void op_bl(machine& m) { single_operand<K_BL, S>(m); }
template <amode S> void op_swpb(machine& m) { single_operand<K_SWPB, S>(m); }
template <amode S> void op_seto(machine& m) { single_operand<K_SETO, S>(m); }
template <amode S> void op_abs(machine& m) { single_operand<K_ABS, S>(m); }
template <amode S> void op_xop(machine& m) { single_operand<K_XOP, S>(m); }

namespace {
const std::array<op_handler, 5> single_tables[] = {
    ZELK4_MODE_TABLE(op_blwp), ZELK4_MODE_TABLE(op_b),    ZELK4_MODE_TABLE(op_x),
    ZELK4_MODE_TABLE(op_clr),  ZELK4_MODE_TABLE(op_neg),  ZELK4_MODE_TABLE(op_inv),
    ZELK4_MODE_TABLE(op_inc),  ZELK4_MODE_TABLE(op_inct), ZELK4_MODE_TABLE(op_dec),
    ZELK4_MODE_TABLE(op_dect), ZELK4_MODE_TABLE(op_bl),   ZELK4_MODE_TABLE(op_swpb),
    ZELK4_MODE_TABLE(op_seto), ZELK4_MODE_TABLE(op_abs),  ZELK4_MODE_TABLE(op_xop),
};
}  // namespace

op_handler single_operand_handler(single_op_kind kind, amode src) {
  return single_tables[kind][mode_index(src)];
}

// ---- Immediate instructions: the register is read only after the immediate word ---------
void op_li(machine& m) {
  with_workspace(m, [&](const auto& ws) {
    unsigned r = m.cpu.opcode & 0xF;
    uint16_t i = fetch_immediate(m);
    zero_compare(m, i);
    ws.ww(r, i);
  });
}

void op_ai(machine& m) {
  with_workspace(m, [&](const auto& ws) {
    unsigned r = m.cpu.opcode & 0xF;
    unsigned i = fetch_immediate(m);
    unsigned d = ws.rw(r);
    unsigned sum = (i + d) & 0xFFFF;
    add_status<false>(m, i, d, sum);
    ws.ww(r, static_cast<uint16_t>(sum));
  });
}

void op_andi(machine& m) {
  with_workspace(m, [&](const auto& ws) {
    unsigned r = m.cpu.opcode & 0xF;
    unsigned i = fetch_immediate(m);
    unsigned v = i & ws.rw(r);
    zero_compare(m, v);
    ws.ww(r, static_cast<uint16_t>(v));
  });
}

void op_ori(machine& m) {
  with_workspace(m, [&](const auto& ws) {
    unsigned r = m.cpu.opcode & 0xF;
    unsigned i = fetch_immediate(m);
    unsigned v = i | ws.rw(r);
    zero_compare(m, v);
    ws.ww(r, static_cast<uint16_t>(v));
  });
}

void op_ci(machine& m) {
  with_workspace(m, [&](const auto& ws) {
    unsigned r = m.cpu.opcode & 0xF;
    unsigned i = fetch_immediate(m);
    compare_status<false>(m, ws.rw(r), i);
  });
}

// ---- Workspace and status ----------------------------------------------------------------
void op_stwp(machine& m) { mem::ww(m, reg_addr(m, m.cpu.opcode & 0xF), m.cpu.wp); }
void op_stst(machine& m) { mem::ww(m, reg_addr(m, m.cpu.opcode & 0xF), m.cpu.st); }
void op_lwpi(machine& m) { m.cpu.wp = fetch_immediate(m); }
void op_limi(machine& m) {
  uint16_t i = fetch_immediate(m);
  m.cpu.st = static_cast<uint16_t>((m.cpu.st & 0xFFF0) | (i & ST_MASK));
}

void op_rtwp(machine& m) {
  m.cpu.st = mem::rw(m, reg_addr(m, 15));
  m.cpu.pc = mem::rw(m, reg_addr(m, 14));
  m.cpu.wp = mem::rw(m, reg_addr(m, 13));
  m.cpu.st &= static_cast<uint16_t>(~ST_X);
}

// ---- External control: not emulated, each ends the run ----------------------------------
void op_idle(machine& m) { machine_halt(m, "IDLE instruction encountered!"); }
void op_rset(machine& m) { machine_halt(m, "ReSET instruction encountered!"); }
void op_ckon(machine& m) { machine_halt(m, "ClocK ON instruction encountered!"); }
void op_ckof(machine& m) { machine_halt(m, "ClocK OFf instruction encountered!"); }
void op_lrex(machine& m) { machine_halt(m, "Load or REstart eXecution instruction encountered!"); }
