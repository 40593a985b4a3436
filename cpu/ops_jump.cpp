// Jumps, shifts and the CRU instructions (SBO, SBZ, TB, LDCR, STCR).
#include "cpu/instructions.h"

ZELK4_CPU_BEGIN

void op_jmp(machine& m) { machine_cpu c{m}; ins::jump<0>(c); }
// The template argument equals bits 8 to 11 of the jump's opcode: JLT is >1100 and takes 1, JOP is
// >1C00 and takes 12. A handler given another's number would run that jump's condition.
void op_jlt(machine& m) { machine_cpu c{m}; ins::jump<1>(c); }
void op_jle(machine& m) { machine_cpu c{m}; ins::jump<2>(c); }
void op_jeq(machine& m) { machine_cpu c{m}; ins::jump<3>(c); }
void op_jhe(machine& m) { machine_cpu c{m}; ins::jump<4>(c); }
void op_jgt(machine& m) { machine_cpu c{m}; ins::jump<5>(c); }
void op_jne(machine& m) { machine_cpu c{m}; ins::jump<6>(c); }
void op_jnc(machine& m) { machine_cpu c{m}; ins::jump<7>(c); }
void op_joc(machine& m) { machine_cpu c{m}; ins::jump<8>(c); }
void op_jno(machine& m) { machine_cpu c{m}; ins::jump<9>(c); }
void op_jl(machine& m) { machine_cpu c{m}; ins::jump<10>(c); }
void op_jh(machine& m) { machine_cpu c{m}; ins::jump<11>(c); }
void op_jop(machine& m) { machine_cpu c{m}; ins::jump<12>(c); }

void op_sbo(machine& m) { machine_cpu c{m}; ins::sbo(c); }
void op_sbz(machine& m) { machine_cpu c{m}; ins::sbz(c); }
void op_tb(machine& m) { machine_cpu c{m}; ins::tb(c); }

// ---- Shifts ------------------------------------------------------------------------------
namespace {
template <ins::shift_kind K>
ZELK4_ALWAYS_INLINE inline void shift(machine& m) {
  // with_workspace() picks the form of register access that suits the current workspace and passes
  // it as ws, so the generic lambda is compiled separately for each form, with K fixed.
  machine_cpu c{m};
  c.with_workspace([&](const auto& ws) { ins::shift<K>(c, ws); });
}
}  // namespace

void op_sra(machine& m) { shift<ins::SHIFT_SRA>(m); }
void op_srl(machine& m) { shift<ins::SHIFT_SRL>(m); }
void op_sla(machine& m) { shift<ins::SHIFT_SLA>(m); }
void op_src(machine& m) { shift<ins::SHIFT_SRC>(m); }

// ---- LDCR and STCR -------------------------------------------------------------------------
template <amode S, bool BYTE> void op_ldcr(machine& m) { machine_cpu c{m}; ins::cru_transfer<false, S, BYTE>(c); }
template <amode S, bool BYTE> void op_stcr(machine& m) { machine_cpu c{m}; ins::cru_transfer<true, S, BYTE>(c); }

// Gives the handler for one mix of direction, operand size and source mode, so the mode is settled
// at lookup and not while the instruction runs.
op_handler cru_transfer_handler(bool store, amode src, bool byte_op) {
  // Each lambda expands indices 0 to 4 into one handler per entry of MODES, in that order.
  // mode_index() must return the same positions, or a lookup gives a handler for another mode.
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
  // A byte STCR, for example, comes from tables[1][1], the last of the four rows.
  return tables[store ? 1 : 0][byte_op ? 1 : 0][mode_index(src)];
}

ZELK4_CPU_END
