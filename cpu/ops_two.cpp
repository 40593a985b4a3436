// Two-operand instructions: A, AB, C, CB, S, SB, SOC, SOCB, SZC, SZCB, MOV, MOVB with a
// general source and destination, and COC, CZC, XOR, MPY, DIV whose second operand is a
// workspace register. Every handler is specialised for its addressing modes when the table
// is built; the memory accesses are those of the generic form, in the same order: operand
// resolution (source, then destination), source read, destination read, destination write.
#include <array>
#include <cstring>
#include <utility>

#include "cpu/instructions.h"

ZELK4_CPU_BEGIN

namespace {

template <two_op_kind K, bool B, amode S, amode D>
ZELK4_ALWAYS_INLINE inline void two_operand_general(machine& m) {
  machine_cpu c{m};
  c.with_workspace([&](const auto& ws) { ins::two_operand<K, B, S, D>(c, ws); });
}

// Where a word operand at a (reduced, even) lies when it reads straight from cpu_mem: plain
// memory, the scratchpad copy, or the cartridge window without a second bank answering.
// Null for anything the map must answer.
ZELK4_ALWAYS_INLINE inline uint8_t* plain_read_word(machine& m, unsigned a) {
  if (mem::is_plain_read(a) || (mem::is_cartridge(a) && !mem::bank2_answers(m))) return m.mem.cpu_mem + a;
  if (mem::is_scratchpad(a)) return mem::scratchpad(m, a);
  return nullptr;
}
// The same for a word write: unprotected plain memory or the scratchpad copy.
ZELK4_ALWAYS_INLINE inline uint8_t* plain_write_word(machine& m, unsigned a) {
  uint16_t protect;
  std::memcpy(&protect, m.mem.rom_protect + a, 2);
  if (protect) return nullptr;
  if (mem::is_plain_write(a)) return m.mem.cpu_mem + a;
  if (mem::is_scratchpad(a)) return mem::scratchpad(m, a);
  return nullptr;
}

// MOV *Rs+,*Rd+ (the block copy) with a directly held workspace whose two registers are
// unprotected and whose source and destination words are plain memory: every access is a
// plain one, so the whole instruction runs on cpu_mem without calls and the compiler keeps it
// a leaf. The accesses keep the general order (register writes before the source read), so a
// copy through the workspace itself reads what the general path would. Anything else is left
// untouched for the general path: false before any side effect.
ZELK4_ALWAYS_INLINE inline bool mov_inc_inc_plain(machine& m) {
  unsigned w = m.cpu.wp;
  unsigned index = ws_index.index[w];
  if (index == WS_THROUGH_MAP) [[unlikely]]
    return false;
  const unsigned sreg = m.cpu.opcode & 0xFu, dreg = (m.cpu.opcode >> 6) & 0xFu;
  uint8_t* regs = m.mem.cpu_mem + index;
  uint16_t sprot, dprot;
  std::memcpy(&sprot, m.mem.rom_protect + w + 2 * sreg, 2);
  std::memcpy(&dprot, m.mem.rom_protect + w + 2 * dreg, 2);
  if (sprot | dprot) [[unlikely]]
    return false;
  unsigned sa = mem::load_be16(regs + 2 * sreg);
  // With the same register twice the destination is read after the source's increment.
  unsigned da = sreg == dreg ? static_cast<uint16_t>(sa + 2) : mem::load_be16(regs + 2 * dreg);
  uint8_t* src = plain_read_word(m, sa & 0xFFFEu);
  uint8_t* dst = plain_write_word(m, da & 0xFFFEu);
  if (!src || !dst) [[unlikely]]
    return false;
  mem::store_be16(regs + 2 * sreg, static_cast<uint16_t>(sa + 2));
  mem::store_be16(regs + 2 * dreg, static_cast<uint16_t>(da + 2));
  uint16_t v = mem::load_be16(src);
  zero_compare(m.cpu.st, v);
  mem::store_be16(dst, v);
  return true;
}

template <two_op_kind K, bool B, amode S, amode D>
[[gnu::noinline]] void two_operand_slow(machine& m) {
  two_operand_general<K, B, S, D>(m);
}

template <two_op_kind K, bool B, amode S, amode D>
ZELK4_ALWAYS_INLINE inline void two_operand(machine& m) {
  if constexpr (K == K_MOV && !B && S == M_INC && D == M_INC && !tally::COUNTING) {
    if (mov_inc_inc_plain(m)) [[likely]]
      return;
    two_operand_slow<K, B, S, D>(m);
  } else {
    two_operand_general<K, B, S, D>(m);
  }
}

template <reg_op_kind K, amode S>
ZELK4_ALWAYS_INLINE inline void register_operand(machine& m) {
  machine_cpu c{m};
  c.with_workspace([&](const auto& ws) { ins::register_operand<K, S>(c, ws); });
}

}  // namespace

// The handlers, by mnemonic, for one pair of addressing modes.
template <amode S, amode D> void op_szc(machine& m) { two_operand<K_SZC, false, S, D>(m); }
template <amode S, amode D> void op_szcb(machine& m) { two_operand<K_SZC, true, S, D>(m); }
template <amode S, amode D> void op_s(machine& m) { two_operand<K_S, false, S, D>(m); }
template <amode S, amode D> void op_sb(machine& m) { two_operand<K_S, true, S, D>(m); }
template <amode S, amode D> void op_c(machine& m) { two_operand<K_C, false, S, D>(m); }
template <amode S, amode D> void op_cb(machine& m) { two_operand<K_C, true, S, D>(m); }
template <amode S, amode D> void op_a(machine& m) { two_operand<K_A, false, S, D>(m); }
template <amode S, amode D> void op_ab(machine& m) { two_operand<K_A, true, S, D>(m); }
template <amode S, amode D> void op_mov(machine& m) { two_operand<K_MOV, false, S, D>(m); }
template <amode S, amode D> void op_movb(machine& m) { two_operand<K_MOV, true, S, D>(m); }
template <amode S, amode D> void op_soc(machine& m) { two_operand<K_SOC, false, S, D>(m); }
template <amode S, amode D> void op_socb(machine& m) { two_operand<K_SOC, true, S, D>(m); }

template <amode S> void op_coc(machine& m) { register_operand<K_COC, S>(m); }
template <amode S> void op_czc(machine& m) { register_operand<K_CZC, S>(m); }
template <amode S> void op_xor(machine& m) { register_operand<K_XOR, S>(m); }
template <amode S> void op_mpy(machine& m) { register_operand<K_MPY, S>(m); }
template <amode S> void op_div(machine& m) { register_operand<K_DIV, S>(m); }

namespace {
using pair_table = std::array<op_handler, 25>;

const pair_table two_tables[6][2] = {
    {ZELK4_PAIR_TABLE(op_szc), ZELK4_PAIR_TABLE(op_szcb)},
    {ZELK4_PAIR_TABLE(op_s), ZELK4_PAIR_TABLE(op_sb)},
    {ZELK4_PAIR_TABLE(op_c), ZELK4_PAIR_TABLE(op_cb)},
    {ZELK4_PAIR_TABLE(op_a), ZELK4_PAIR_TABLE(op_ab)},
    {ZELK4_PAIR_TABLE(op_mov), ZELK4_PAIR_TABLE(op_movb)},
    {ZELK4_PAIR_TABLE(op_soc), ZELK4_PAIR_TABLE(op_socb)},
};

const std::array<op_handler, 5> register_tables[5] = {
    ZELK4_MODE_TABLE(op_coc), ZELK4_MODE_TABLE(op_czc), ZELK4_MODE_TABLE(op_xor),
    ZELK4_MODE_TABLE(op_mpy), ZELK4_MODE_TABLE(op_div),
};
}  // namespace

op_handler two_operand_handler(two_op_kind kind, bool byte_op, amode src, amode dst) {
  return two_tables[kind][byte_op ? 1 : 0][mode_index(src) * 5 + mode_index(dst)];
}

op_handler register_operand_handler(reg_op_kind kind, amode src) {
  return register_tables[kind][mode_index(src)];
}

ZELK4_CPU_END
