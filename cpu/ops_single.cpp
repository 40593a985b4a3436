// Single-operand instructions (arithmetic, B, BL, BLWP, X, XOP), the immediate instructions,
// the workspace and status instructions, RTWP, and the external-control instructions that
// stop the system.
#include "cpu/instructions.h"
#include "debug/trace.h"
#include "core/log.h"

ZELK4_CPU_BEGIN

namespace {

// X stores its target in opcode and runs it in a nested step, which neither fetches nor lets
// the budget stop it.
template <amode S>
ZELK4_ALWAYS_INLINE inline void execute_target(machine& m) {
  // pc already stands past the X word, so X at >6000 is seen with pc at >6002; the cast keeps the
  // result within 16 bits when pc has wrapped to 0.
  uint16_t at_instruction = static_cast<uint16_t>(m.cpu.pc - 2);  // for the trace
  // An X whose target is another X comes back here from the nested step. It halts before its
  // operand is resolved, so no register is incremented for it.
  if (m.cpu.x_active) {
    machine_halt(m, "Recursive X instruction!!!!!");
    return;
  }
  tally::add(m, ins::single_cycles(K_X));
  machine_cpu c{m};
  // Must come before the opcode is replaced, because the low four bits of the X word name the
  // operand register.
  unsigned a = resolve_operand<S, false>(c, m.cpu.opcode & 0xFu);
  m.cpu.opcode = mem::rw(m, a);
  m.debug.debugger.x_target = static_cast<uint16_t>(a);
  // Called after the load, so the trace gets the target's opcode together with the address of the
  // X itself.
  if (m.debug.trace_file) trace_instruction(m, at_instruction, m.cpu.opcode);
  // Set just around the nested step: it lets the test above catch a nested X, and clearing it lets
  // the next X in the program run.
  m.cpu.x_active = 1;
  step_for_x(m);
  m.cpu.x_active = 0;
}

// The context switches reach their registers through the map. The others take the
// workspace access the current wp allows.
template <single_op_kind K, amode S>
ZELK4_ALWAYS_INLINE inline void single_operand(machine& m) {
  machine_cpu c{m};
  if constexpr (K == K_X) {
    execute_target<S>(m);
  } else if constexpr (K == K_BLWP || K == K_XOP) {
    if constexpr (K == K_XOP) log_message(m, "Executing XOP");
    // The register access is built on wp as it stands before the context switch.
    ins::single_operand<K, S>(c, ws_map<machine_cpu>{c, m.cpu.wp});
  } else {
    c.with_workspace([&](const auto& ws) { ins::single_operand<K, S>(c, ws); });
  }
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
// Indexed by single_op_kind, so the rows must keep that enum's order. Up to ABS they also follow
// the opcodes in steps of >40 from BLWP at >0400: INCT at >05C0 is >1C0 / >40 = row 7. XOP, with
// an opcode layout of its own, comes last.
const std::array<op_handler, 5> single_tables[] = {
    ZELK4_MODE_TABLE(op_blwp), ZELK4_MODE_TABLE(op_b),    ZELK4_MODE_TABLE(op_x),
    ZELK4_MODE_TABLE(op_clr),  ZELK4_MODE_TABLE(op_neg),  ZELK4_MODE_TABLE(op_inv),
    ZELK4_MODE_TABLE(op_inc),  ZELK4_MODE_TABLE(op_inct), ZELK4_MODE_TABLE(op_dec),
    ZELK4_MODE_TABLE(op_dect), ZELK4_MODE_TABLE(op_bl),   ZELK4_MODE_TABLE(op_swpb),
    ZELK4_MODE_TABLE(op_seto), ZELK4_MODE_TABLE(op_abs),  ZELK4_MODE_TABLE(op_xop),
};
}  // namespace

// Row by instruction, column by addressing mode: mode_index() must agree with the order in which
// ZELK4_MODE_TABLE lays out the modes.
op_handler single_operand_handler(single_op_kind kind, amode src) {
  return single_tables[kind][mode_index(src)];
}

// ---- Immediate instructions, workspace and status --------------------------------------
namespace {
template <ins::immediate_kind K>
ZELK4_ALWAYS_INLINE inline void immediate(machine& m) {
  // The lambda takes ws by generic reference, so each kind of register access gets its own
  // compiled body with K fixed.
  machine_cpu c{m};
  c.with_workspace([&](const auto& ws) { ins::immediate<K>(c, ws); });
}
}  // namespace

void op_li(machine& m) { immediate<ins::I_LI>(m); }
void op_ai(machine& m) { immediate<ins::I_AI>(m); }
void op_andi(machine& m) { immediate<ins::I_ANDI>(m); }
void op_ori(machine& m) { immediate<ins::I_ORI>(m); }
void op_ci(machine& m) { immediate<ins::I_CI>(m); }
void op_stwp(machine& m) { machine_cpu c{m}; ins::stwp(c); }
void op_stst(machine& m) { machine_cpu c{m}; ins::stst(c); }
void op_lwpi(machine& m) { machine_cpu c{m}; ins::lwpi(c); }
void op_limi(machine& m) { machine_cpu c{m}; ins::limi(c); }
void op_rtwp(machine& m) { machine_cpu c{m}; ins::rtwp(c); }

// ---- External control: not emulated, each ends the run ----------------------------------
void op_idle(machine& m) { machine_halt(m, "IDLE instruction encountered!", step_stop::instruction); }
void op_rset(machine& m) { machine_halt(m, "ReSET instruction encountered!", step_stop::instruction); }
void op_ckon(machine& m) { machine_halt(m, "ClocK ON instruction encountered!", step_stop::instruction); }
void op_ckof(machine& m) { machine_halt(m, "ClocK OFf instruction encountered!", step_stop::instruction); }
void op_lrex(machine& m) { machine_halt(m, "Load or REstart eXecution instruction encountered!", step_stop::instruction); }

ZELK4_CPU_END
