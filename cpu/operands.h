// What the instruction handlers share: workspace registers, the addressing modes with their
// extension words and memory accesses, and the status rules.
#pragma once
#include <array>
#include <cstring>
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

// ---- The processor an instruction runs on ------------------------------------------------
// The instructions are written once, as templates over the processor state they run on. That
// type C has the registers pc, wp, st and op (the instruction word) as members, the memory
// accesses rb, rw, wb and ww (on an unreduced address: only its low 16 bits count) and
// with_workspace(body), which runs body with the register access its workspace allows (an
// object with addr, rb, rw, wb and ww by register number). machine_cpu is the machine's own
// state with every access through the memory map; the step loop has a faster one of its own.

// Registers through the memory map.
template <class MEM>
struct ws_map {
  MEM& c;
  unsigned w;
  ZELK4_ALWAYS_INLINE unsigned addr(unsigned n) const { return w + 2 * n; }
  ZELK4_ALWAYS_INLINE uint16_t rw(unsigned n) const { return c.rw(addr(n)); }
  ZELK4_ALWAYS_INLINE uint8_t rb(unsigned n) const { return c.rb(addr(n)); }
  ZELK4_ALWAYS_INLINE void ww(unsigned n, uint16_t v) const { c.ww(addr(n), v); }
  ZELK4_ALWAYS_INLINE void wb(unsigned n, uint8_t v) const { c.wb(addr(n), v); }
};

// Every register access behaves as the map's access at wp + 2n. A workspace whose 32 bytes
// all lie in memory that reads as cpu_mem holds it (plain memory below 0x6000 or from 0xA000,
// or one 256-byte stretch of the scratchpad copy, folding included) reads its registers
// straight from there; its writes still test rom_protect on the register's own address and
// hand protected bytes to the map. Any other workspace (odd, on device ports or the
// cartridge window, crossing a region's end or wrapping past 0xFFFF) goes through the map.
// Which kind a workspace is depends on wp alone, so it is looked up per instruction.
constexpr uint16_t WS_THROUGH_MAP = 1;  // odd: never an index of register 0
constexpr auto make_ws_index() {
  struct table {
    uint16_t index[0x10000];
  } t{};
  for (unsigned w = 0; w < 0x10000; w++) {
    uint16_t index = WS_THROUGH_MAP;
    if (w % 2 == 0) {
      unsigned last = w + 31;
      if (last <= 0x5FFF || (w >= 0xA000 && last <= 0xFFFF)) index = static_cast<uint16_t>(w);
      if (w >= 0x8000 && last <= 0x83FF && (w & 0xFF) <= 0xE0)
        index = static_cast<uint16_t>(0x8000 + (w & 0xFF));
    }
    t.index[w] = index;
  }
  return t;
}
inline constexpr auto ws_index = make_ws_index();

ZELK4_CPU_BEGIN

// The step that X runs its target through: the one that counts in the counted build.
ZELK4_ALWAYS_INLINE inline step_stop step_for_x(machine& m) {
#if ZELK4_COUNT_CYCLES
  return execute_step_counted(m);
#else
  return execute_step(m);
#endif
}

// Registers straight in cpu_mem (a workspace that ws_index gives an index for).
struct ws_direct {
  machine& m;
  unsigned w;
  uint8_t* regs;
  ZELK4_ALWAYS_INLINE unsigned addr(unsigned n) const { return w + 2 * n; }
  ZELK4_ALWAYS_INLINE uint16_t rw(unsigned n) const {
    tally::access(m, addr(n));
    return mem::load_be16(regs + 2 * n);
  }
  ZELK4_ALWAYS_INLINE uint8_t rb(unsigned n) const {
    tally::access(m, addr(n));
    return regs[2 * n];
  }
  ZELK4_ALWAYS_INLINE void ww(unsigned n, uint16_t v) const {
    tally::access(m, addr(n));
    uint16_t protect;
    std::memcpy(&protect, m.mem.rom_protect + addr(n), 2);
    if (!protect) [[likely]]
      mem::store_be16(regs + 2 * n, v);
    else
      write_cpu_word(m, static_cast<uint16_t>(addr(n)), v);
  }
  ZELK4_ALWAYS_INLINE void wb(unsigned n, uint8_t v) const {
    tally::access(m, addr(n));
    if (!m.mem.rom_protect[addr(n)]) [[likely]]
      regs[2 * n] = v;
    else
      write_cpu_byte(m, static_cast<uint16_t>(addr(n)), v);
  }
};

// The machine's registers, memory through the map (the inline paths of memory_access.h).
struct machine_cpu {
  machine& m;
  uint16_t& pc = m.cpu.pc;
  uint16_t& wp = m.cpu.wp;
  uint16_t& st = m.cpu.st;
  uint16_t& op = m.cpu.opcode;
  ZELK4_ALWAYS_INLINE uint8_t rb(unsigned a) const { return mem::rb(m, a); }
  ZELK4_ALWAYS_INLINE uint16_t rw(unsigned a) const { return mem::rw(m, a); }
  ZELK4_ALWAYS_INLINE void wb(unsigned a, uint8_t v) const { mem::wb(m, a, v); }
  ZELK4_ALWAYS_INLINE void ww(unsigned a, uint16_t v) const { mem::ww(m, a, v); }
  template <class F>
  ZELK4_ALWAYS_INLINE void with_workspace(F&& body) {
    unsigned w = wp;
    unsigned index = ws_index.index[w];
    if (index != WS_THROUGH_MAP) [[likely]]
      body(ws_direct{m, w, m.mem.cpu_mem + index});
    else
      body(ws_map<machine_cpu>{*this, w});
  }
};

// Address of workspace register n, unreduced: the memory accesses keep its low 16 bits, so
// a workspace at 0xFFF0 has register 8 at 0x0000.
template <class C>
ZELK4_ALWAYS_INLINE inline unsigned reg_addr(const C& c, unsigned n) { return c.wp + 2 * n; }

// Reads and writes of an operand at its effective address a. An operand in register mode is
// the register itself, reached through the workspace access ws; the others through memory.
template <amode M, bool BYTE, class C, class WS>
ZELK4_ALWAYS_INLINE inline unsigned read_operand(C& c, const WS& ws, unsigned reg, unsigned a) {
  if constexpr (M == M_REG) return BYTE ? ws.rb(reg) : ws.rw(reg);
  else return BYTE ? c.rb(a) : c.rw(a);
}
template <amode M, bool BYTE, class C, class WS>
ZELK4_ALWAYS_INLINE inline void write_operand(C& c, const WS& ws, unsigned reg, unsigned a,
                                              unsigned v) {
  if constexpr (M == M_REG) {
    if constexpr (BYTE) ws.wb(reg, static_cast<uint8_t>(v));
    else ws.ww(reg, static_cast<uint16_t>(v));
  } else {
    if constexpr (BYTE) c.wb(a, static_cast<uint8_t>(v));
    else c.ww(a, static_cast<uint16_t>(v));
  }
}

// The word at pc (an immediate or an extension word); pc moves past it.
template <class C>
ZELK4_ALWAYS_INLINE inline uint16_t fetch_immediate(C& c) {
  uint16_t i = c.rw(c.pc);
  c.pc = static_cast<uint16_t>(c.pc + 2);
  return i;
}

// The effective address of one general operand: register r in the given mode, with its
// extension word read at pc and its auto-increment written back, in the processor's order.
// BYTE selects the auto-increment step (1 for byte operands, 2 for words).
// The result may be unreduced (above 0xFFFF); only its low 16 bits are the address.
template <amode M, bool BYTE, class C, class WS>
ZELK4_ALWAYS_INLINE inline unsigned resolve_operand(C& c, const WS& ws, unsigned r) {
  if constexpr (M == M_IND) tally::add(c.m, cycles::MOD_INDIRECT);
  if constexpr (M == M_INC) tally::add(c.m, BYTE ? cycles::MOD_INCREMENT_BYTE : cycles::MOD_INCREMENT_WORD);
  if constexpr (M == M_SYM) tally::add(c.m, cycles::MOD_SYMBOLIC);
  if constexpr (M == M_IDX) tally::add(c.m, cycles::MOD_INDEXED);
  if constexpr (M == M_REG) {
    return ws.addr(r);
  } else if constexpr (M == M_IND) {
    return ws.rw(r);
  } else if constexpr (M == M_SYM) {
    return fetch_immediate(c);
  } else if constexpr (M == M_IDX) {
    // The extension word is read before the index register.
    unsigned a = c.rw(c.pc);
    unsigned b = ws.rw(r);
    c.pc = static_cast<uint16_t>(c.pc + 2);
    return a + b;
  } else if constexpr (M == M_INC) {
    unsigned v = ws.rw(r);
    ws.ww(r, static_cast<uint16_t>(v + (BYTE ? 1 : 2)));
    return v;
  } else {
    return r;
  }
}
template <amode M, bool BYTE, class C>
ZELK4_ALWAYS_INLINE inline unsigned resolve_operand(C& c, unsigned r) {
  return resolve_operand<M, BYTE>(c, ws_map<C>{c, c.wp}, r);
}

// The operand fields: the source and destination register numbers before resolution, their
// effective addresses after it. The modes and the byte flag are the handler's template
// arguments, fixed when the table was built.
struct operand_fields {
  unsigned src_operand;
  unsigned dst_operand;
};

// Resolves the source completely, then the destination.
template <amode SRC_MODE, amode DST_MODE, bool BYTE_OP, class C, class WS>
ZELK4_ALWAYS_INLINE inline void resolve_operands(C& c, const WS& ws, operand_fields& f) {
  f.src_operand = resolve_operand<SRC_MODE, BYTE_OP>(c, ws, f.src_operand);
  f.dst_operand = resolve_operand<DST_MODE, BYTE_OP>(c, ws, f.dst_operand);
}

// ---- Status rules ----------------------------------------------------------------------
// Each works on the status register st of the processor it is given.
template <class ST>
ZELK4_ALWAYS_INLINE inline void set_parity(ST& st, unsigned value) {
  st = static_cast<uint16_t>(__builtin_parity(value & 0xFF) ? (st | ST_OP) : (st & ~ST_OP));
}

// L> when not 0, A> when not 0 and the sign bit clear, EQ when 0.
template <bool BYTE>
ZELK4_ALWAYS_INLINE inline uint16_t zero_compare_bits(unsigned r) {
  constexpr unsigned sign = BYTE ? 0x80 : 0x8000;
  unsigned nonzero = (r & sign) ? ST_LGT : (ST_LGT | ST_AGT);
  return static_cast<uint16_t>(r ? nonzero : ST_EQ);
}

template <bool BYTE = false, class ST>
ZELK4_ALWAYS_INLINE inline void zero_compare(ST& st, unsigned r) {
  st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ)) | zero_compare_bits<BYTE>(r));
}

// Add: r = s + d; C from the carry out of the top bit, OV when s and d share a sign that r
// does not have. Also the zero compare of r.
template <bool BYTE, class ST>
ZELK4_ALWAYS_INLINE inline void add_status(ST& st, unsigned s, unsigned d, unsigned r) {
  constexpr unsigned sign = BYTE ? 0x80 : 0x8000;
  uint16_t bits = zero_compare_bits<BYTE>(r);
  if (r < d) bits |= ST_C;
  if (((~(s ^ d)) & (r ^ d)) & sign) bits |= ST_OV;
  st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ | ST_C | ST_OV)) | bits);
}

// Subtract: r = d - s; C when no borrow (r <= d), OV when s and d differ in sign and r's
// sign differs from d's. Also the zero compare of r.
template <bool BYTE, class ST>
ZELK4_ALWAYS_INLINE inline void sub_status(ST& st, unsigned s, unsigned d, unsigned r) {
  constexpr unsigned sign = BYTE ? 0x80 : 0x8000;
  uint16_t bits = zero_compare_bits<BYTE>(r);
  if (r <= d) bits |= ST_C;
  if (((s ^ d) & (r ^ d)) & sign) bits |= ST_OV;
  st = static_cast<uint16_t>((st & ~(ST_LGT | ST_AGT | ST_EQ | ST_C | ST_OV)) | bits);
}

// Compare x with y: L> unsigned greater, A> signed greater, EQ equal.
template <bool BYTE, class ST>
ZELK4_ALWAYS_INLINE inline void compare_status(ST& st, unsigned x, unsigned y) {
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
void op_li(machine& m);
void op_ai(machine& m);
void op_andi(machine& m);
void op_ori(machine& m);
void op_ci(machine& m);
void op_stwp(machine& m);
void op_stst(machine& m);
void op_lwpi(machine& m);
void op_limi(machine& m);
void op_rtwp(machine& m);
void op_idle(machine& m);
void op_rset(machine& m);
void op_ckon(machine& m);
void op_ckof(machine& m);
void op_lrex(machine& m);
void op_jmp(machine& m);
void op_jlt(machine& m);
void op_jle(machine& m);
void op_jeq(machine& m);
void op_jhe(machine& m);
void op_jgt(machine& m);
void op_jne(machine& m);
void op_jnc(machine& m);
void op_joc(machine& m);
void op_jno(machine& m);
void op_jl(machine& m);
void op_jh(machine& m);
void op_jop(machine& m);
void op_sbo(machine& m);
void op_sbz(machine& m);
void op_tb(machine& m);
void op_sra(machine& m);
void op_srl(machine& m);
void op_sla(machine& m);
void op_src(machine& m);

ZELK4_CPU_END
