// Single-operand instructions (arithmetic, B, BL, BLWP, X, XOP), the immediate instructions,
// the workspace and status instructions, RTWP, and the external-control instructions that
// stop the system.
#include "cpu/operands.h"
#include "debug/trace.h"
#include "host/exit.h"
#include "host/log.h"

namespace {

template <single_op_kind K, amode S, class WS>
ZELK4_ALWAYS_INLINE inline void single_operand(const WS& ws) {
  [[maybe_unused]] uint16_t at_instruction = static_cast<uint16_t>(pc - 2);  // for the trace
  if constexpr (K == K_X) {
    if (x_active) fatal_exit("Recursive X instruction!!!!!");
  }
  if constexpr (K == K_XOP) log_message("Executing XOP");
  const unsigned sreg = opcode & 0xFu;
  operand_fields f{sreg, 0};
  resolve_operands<S, M_NONE, false>(ws, f);
  unsigned a = f.src_operand;

  if constexpr (K == K_B) {
    pc = static_cast<uint16_t>(a);
  } else if constexpr (K == K_BL) {
    mem::ww(reg_addr(11), pc);
    pc = static_cast<uint16_t>(a);
  } else if constexpr (K == K_BLWP) {
    uint16_t old = wp;
    wp = mem::rw(a);
    mem::ww(reg_addr(13), old);
    mem::ww(reg_addr(14), pc);
    mem::ww(reg_addr(15), st);
    pc = mem::rw(a + 2);
  } else if constexpr (K == K_XOP) {
    unsigned n = (opcode >> 6) & 0xF;
    uint16_t old = wp;
    st |= ST_X;
    wp = mem::rw(static_cast<uint16_t>(0x0040 + 4 * n));
    mem::ww(reg_addr(11), static_cast<uint16_t>(a));
    mem::ww(reg_addr(13), old);
    mem::ww(reg_addr(14), pc);
    mem::ww(reg_addr(15), st);
    pc = mem::rw(static_cast<uint16_t>(0x0042 + 4 * n));
  } else if constexpr (K == K_X) {
    opcode = mem::rw(a);
    if (trace_file) trace_instruction(at_instruction, opcode);
    x_active = 1;
    execute_step();
    x_active = 0;
  } else if constexpr (K == K_CLR) {
    write_operand<S, false>(ws, sreg, a, 0x0000);
  } else if constexpr (K == K_SETO) {
    write_operand<S, false>(ws, sreg, a, 0xFFFF);
  } else {
    unsigned v = read_operand<S, false>(ws, sreg, a);
    unsigned r;
    if constexpr (K == K_INV) r = ~v & 0xFFFF;
    if constexpr (K == K_NEG) r = (0x10000 - v) & 0xFFFF;
    if constexpr (K == K_ABS) r = (v & 0x8000) ? (0x10000 - v) & 0xFFFF : v;
    if constexpr (K == K_SWPB) r = ((v & 0xFF) << 8) | (v >> 8);
    if constexpr (K == K_INC) r = (v + 1) & 0xFFFF;
    if constexpr (K == K_INCT) r = (v + 2) & 0xFFFF;
    if constexpr (K == K_DEC) r = (v - 1) & 0xFFFF;
    if constexpr (K == K_DECT) r = (v - 2) & 0xFFFF;
    if constexpr (K == K_INV) zero_compare(r);
    if constexpr (K == K_NEG || K == K_ABS) {
      // ABS describes the operand before it was made positive, NEG the result.
      uint16_t bits = zero_compare_bits<false>(K == K_ABS ? v : r);
      if (v == 0x8000) bits |= ST_OV;
      st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ | ST_OV)) | bits);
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
      st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ | ST_C | ST_OV)) | bits);
    }
    // The status is set first (nothing behind the write reads st), so the write ends the handler.
    write_operand<S, false>(ws, sreg, a, r);
  }
}

// The context switches and X change wp or run a nested step: they reach their registers
// through the map. The others take the workspace access the current wp allows.
template <single_op_kind K, amode S>
ZELK4_ALWAYS_INLINE inline void single_operand() {
  if constexpr (K == K_BLWP || K == K_XOP || K == K_X)
    single_operand<K, S>(ws_map{wp});
  else
    with_workspace([](const auto& ws) { single_operand<K, S>(ws); });
}

// The immediate word that follows the instruction.
ZELK4_ALWAYS_INLINE inline uint16_t fetch_immediate() {
  uint16_t i = mem::rw(pc);
  pc = static_cast<uint16_t>(pc + 2);
  return i;
}

}  // namespace

template <amode S> void op_blwp() { single_operand<K_BLWP, S>(); }
template <amode S> void op_b() { single_operand<K_B, S>(); }
template <amode S> void op_x() { single_operand<K_X, S>(); }
template <amode S> void op_clr() { single_operand<K_CLR, S>(); }
template <amode S> void op_neg() { single_operand<K_NEG, S>(); }
template <amode S> void op_inv() { single_operand<K_INV, S>(); }
template <amode S> void op_inc() { single_operand<K_INC, S>(); }
template <amode S> void op_inct() { single_operand<K_INCT, S>(); }
template <amode S> void op_dec() { single_operand<K_DEC, S>(); }
template <amode S> void op_dect() { single_operand<K_DECT, S>(); }
template <amode S> void op_bl() { single_operand<K_BL, S>(); }
template <amode S> void op_swpb() { single_operand<K_SWPB, S>(); }
template <amode S> void op_seto() { single_operand<K_SETO, S>(); }
template <amode S> void op_abs() { single_operand<K_ABS, S>(); }
template <amode S> void op_xop() { single_operand<K_XOP, S>(); }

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
void op_li() {
  with_workspace([](const auto& ws) {
    unsigned r = opcode & 0xF;
    uint16_t i = fetch_immediate();
    zero_compare(i);
    ws.ww(r, i);
  });
}

void op_ai() {
  with_workspace([](const auto& ws) {
    unsigned r = opcode & 0xF;
    unsigned i = fetch_immediate();
    unsigned d = ws.rw(r);
    unsigned sum = (i + d) & 0xFFFF;
    add_status<false>(i, d, sum);
    ws.ww(r, static_cast<uint16_t>(sum));
  });
}

void op_andi() {
  with_workspace([](const auto& ws) {
    unsigned r = opcode & 0xF;
    unsigned i = fetch_immediate();
    unsigned v = i & ws.rw(r);
    zero_compare(v);
    ws.ww(r, static_cast<uint16_t>(v));
  });
}

void op_ori() {
  with_workspace([](const auto& ws) {
    unsigned r = opcode & 0xF;
    unsigned i = fetch_immediate();
    unsigned v = i | ws.rw(r);
    zero_compare(v);
    ws.ww(r, static_cast<uint16_t>(v));
  });
}

void op_ci() {
  with_workspace([](const auto& ws) {
    unsigned r = opcode & 0xF;
    unsigned i = fetch_immediate();
    compare_status<false>(ws.rw(r), i);
  });
}

// ---- Workspace and status ----------------------------------------------------------------
void op_stwp() { mem::ww(reg_addr(opcode & 0xF), wp); }
void op_stst() { mem::ww(reg_addr(opcode & 0xF), st); }
void op_lwpi() { wp = fetch_immediate(); }
void op_limi() {
  uint16_t i = fetch_immediate();
  st = static_cast<uint16_t>((st & 0xFFF0) | (i & ST_MASK));
}

void op_rtwp() {
  st = mem::rw(reg_addr(15));
  pc = mem::rw(reg_addr(14));
  wp = mem::rw(reg_addr(13));
  st &= static_cast<uint16_t>(~ST_X);
}

// ---- External control: not emulated, each ends the run ----------------------------------
void op_idle() { fatal_exit("IDLE instruction encountered!"); }
void op_rset() { fatal_exit("ReSET instruction encountered!"); }
void op_ckon() { fatal_exit("ClocK ON instruction encountered!"); }
void op_ckof() { fatal_exit("ClocK OFf instruction encountered!"); }
void op_lrex() { fatal_exit("Load or REstart eXecution instruction encountered!"); }
