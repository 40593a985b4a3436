// The batch loop. Each instruction is the same template that its decode-table handler runs
// (cpu/instructions.h), here on the batch's own processor: pc, wp, st and the opcode in
// locals, the workspace as a host pointer, memory through the page maps. Instructions the
// batch does not run itself (X, XOP, the CRU transfers and bits, the illegal and external
// ones) go to their decode-table handler with the registers written back and read again.
#include "cpu/batch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "cpu/instructions.h"

namespace {

// The batch's dispatch table: the label of each instruction word's handler (the same for
// every machine, as opcode_table is).
const void* dispatch[0x10000];

// A workspace that lies in one page that reads and writes as the same host bytes.
struct ws_page {
  unsigned w;
  uint8_t* regs;
  ZELK4_ALWAYS_INLINE unsigned addr(unsigned n) const { return w + 2 * n; }
  ZELK4_ALWAYS_INLINE uint16_t rw(unsigned n) const { return mem::load_be16(regs + 2 * n); }
  ZELK4_ALWAYS_INLINE uint8_t rb(unsigned n) const { return regs[2 * n]; }
  ZELK4_ALWAYS_INLINE void ww(unsigned n, uint16_t v) const { mem::store_be16(regs + 2 * n, v); }
  ZELK4_ALWAYS_INLINE void wb(unsigned n, uint8_t v) const { regs[2 * n] = v; }
};

// The batch's calls out of line keep every general register of the caller (they save what
// they use), so that the batch can keep its registers across them. Elsewhere than on x86 they
// are ordinary calls.
#if defined(__x86_64__) || defined(__i386__)
#define ZELK4_OUT_OF_LINE \
  [[gnu::noinline, gnu::no_caller_saved_registers]]
#else
#define ZELK4_OUT_OF_LINE [[gnu::noinline]]
#endif

// Reads of device ports.
ZELK4_OUT_OF_LINE uint8_t read_byte_mapped(machine& m, unsigned a) {
  return read_cpu_byte(m, static_cast<uint16_t>(a));
}
ZELK4_OUT_OF_LINE uint16_t read_word_mapped(machine& m, unsigned a) {
  return read_cpu_word(m, static_cast<uint16_t>(a));
}

// The decode table's handler of an instruction word.
ZELK4_OUT_OF_LINE void run_table_handler(machine& m, unsigned op) { opcode_table[op](m); }
// The workspace page for writes, the first time it is seen.
ZELK4_OUT_OF_LINE uint8_t* find_writable(page_map& pages, unsigned p) { return pages.writable(p); }
// The cartridge pages after a bank switch.
ZELK4_OUT_OF_LINE void sync_cartridge(page_map& pages) { pages.sync_cartridge(); }

// Writes that the page map does not answer: a page seen for the first time, protected bytes
// (and the bank switch behind them), device ports.
ZELK4_OUT_OF_LINE void write_byte_mapped(page_map& pages, unsigned a, uint8_t v) {
  if (uint8_t* host = pages.writable(a >> 8)) {
    host[a & 0xFF] = v;
    return;
  }
  write_cpu_byte(*pages.m, static_cast<uint16_t>(a), v);
  pages.sync_cartridge();
}
ZELK4_OUT_OF_LINE void write_word_mapped(page_map& pages, unsigned a, uint16_t v) {
  if (uint8_t* host = pages.writable(a >> 8)) {
    mem::store_be16(host + (a & 0xFF), v);
    return;
  }
  write_cpu_word(*pages.m, static_cast<uint16_t>(a), v);
  pages.sync_cartridge();
}

// What the batch keeps in memory: values that few instructions need, so that the hot ones
// keep the host's registers.
struct batch_memory {
  unsigned wp;
  long long n;  // steps since the machine's counters were last brought up to date
  long long total;  // the steps the batch may run (X may shorten it): it ran total - left
  long long left;
  bool pending;     // the frame interrupt was pending when the batch began
  const batch_context* b;
};

// The batch's processor. left counts the steps the batch may still run; the last n - left of
// them have run since the counters were brought up to date.
struct batch_cpu {
  machine& m;
  unsigned pc;
  unsigned& wp;
  unsigned st, op;
  uint8_t* regs;
  long long& n;
  long long& total;
  long long& left;

  // The machine's registers and counters as the steps so far leave them, for anything that
  // may look at them (decode-table handlers, devices, the end of a run).
  ZELK4_ALWAYS_INLINE void write_back() {
    m.cpu.pc = static_cast<uint16_t>(pc);
    m.cpu.wp = static_cast<uint16_t>(wp);
    m.cpu.st = static_cast<uint16_t>(st);
    m.cpu.opcode = static_cast<uint16_t>(op);
    m.pacing.instr_total += n - left;
    m.pacing.frame_instr += n - left;
    n = left;
  }
  // After a call out that may have halted the machine (a device refusing a write): the
  // instruction completes, and it is the batch's last step.
  ZELK4_ALWAYS_INLINE void stop_if_halted() {
    if (m.run.halt_message) [[unlikely]] {
      total -= left;
      left = n = 0;
    }
  }

  ZELK4_ALWAYS_INLINE uint8_t rb(unsigned address) {
    unsigned a = address & 0xFFFFu;
    if (const uint8_t* host = m.pages.read[a >> 8]) [[likely]]
      return host[a & 0xFF];
    write_back();
    return read_byte_mapped(m, a);
  }
  ZELK4_ALWAYS_INLINE uint16_t rw(unsigned address) {
    unsigned a = address & 0xFFFEu;
    if (const uint8_t* host = m.pages.read[a >> 8]) [[likely]]
      return mem::load_be16(host + (a & 0xFF));
    write_back();
    return read_word_mapped(m, a);
  }
  ZELK4_ALWAYS_INLINE void wb(unsigned address, uint8_t v) {
    unsigned a = address & 0xFFFFu;
    if (uint8_t* host = m.pages.write[a >> 8]) [[likely]] {
      host[a & 0xFF] = v;
    } else {
      write_back();
      write_byte_mapped(m.pages, a, v);
      stop_if_halted();
    }
  }
  ZELK4_ALWAYS_INLINE void ww(unsigned address, uint16_t v) {
    unsigned a = address & 0xFFFEu;
    if (uint8_t* host = m.pages.write[a >> 8]) [[likely]] {
      mem::store_be16(host + (a & 0xFF), v);
    } else {
      write_back();
      write_word_mapped(m.pages, a, v);
      stop_if_halted();
    }
  }
  ZELK4_ALWAYS_INLINE ws_page ws() const { return ws_page{wp, regs}; }

  // Finds the host bytes of the workspace; false when it is not one writable page.
  bool find_workspace() {
    unsigned p = wp >> 8;
    regs = nullptr;
    if ((wp & 1) || (wp & 0xFF) > 0xE0) return false;
    uint8_t* host = m.pages.write_known[p] ? m.pages.write[p] : find_writable(m.pages, p);
    if (!host || host != m.pages.read[p]) return false;
    regs = host + (wp & 0xFF);
    return true;
  }
};

// ---- The handler list ------------------------------------------------------------------
// Every instruction the batch runs itself, as X(name, statement, after): after says what the
// batch checks once the instruction has run (AFTER_WP: the workspace moved; AFTER_ST: the
// interrupt mask may have changed).
#define Z_MODES_A(F, ...) \
  F(__VA_ARGS__, M_REG) F(__VA_ARGS__, M_IND) F(__VA_ARGS__, M_IDX) F(__VA_ARGS__, M_INC) F(__VA_ARGS__, M_SYM)
#define Z_MODES_B(F, ...) \
  F(__VA_ARGS__, M_REG) F(__VA_ARGS__, M_IND) F(__VA_ARGS__, M_IDX) F(__VA_ARGS__, M_INC) F(__VA_ARGS__, M_SYM)

#define Z_TWO_D(X, K, B, S, D) X(two_##K##_##B##_##S##_##D, (ins::two_operand<K, B, S, D>(c, c.ws())), AFTER_NONE)
#define Z_TWO_S(X, K, B, S) Z_MODES_B(Z_TWO_D, X, K, B, S)
#define Z_TWO(X, K, B) Z_MODES_A(Z_TWO_S, X, K, B)
#define Z_REG(X, K, S) X(reg_##K##_##S, (ins::register_operand<K, S>(c, c.ws())), AFTER_NONE)
#define Z_ONE(X, K, S) X(one_##K##_##S, (ins::single_operand<K, S>(c, c.ws())), AFTER_NONE)
#define Z_ONE_WP(X, K, S) X(one_##K##_##S, (ins::single_operand<K, S>(c, c.ws())), AFTER_WP)

#define BATCH_HANDLERS(X)                                                             \
  Z_TWO(X, K_SZC, false) Z_TWO(X, K_SZC, true) Z_TWO(X, K_S, false) Z_TWO(X, K_S, true) \
  Z_TWO(X, K_C, false) Z_TWO(X, K_C, true) Z_TWO(X, K_A, false) Z_TWO(X, K_A, true)     \
  Z_TWO(X, K_MOV, false) Z_TWO(X, K_MOV, true) Z_TWO(X, K_SOC, false)                    \
  Z_TWO(X, K_SOC, true)                                                                  \
  Z_MODES_A(Z_REG, X, K_COC) Z_MODES_A(Z_REG, X, K_CZC) Z_MODES_A(Z_REG, X, K_XOR)       \
  Z_MODES_A(Z_REG, X, K_MPY) Z_MODES_A(Z_REG, X, K_DIV)                                  \
  Z_MODES_A(Z_ONE_WP, X, K_BLWP) Z_MODES_A(Z_ONE, X, K_B) Z_MODES_A(Z_ONE, X, K_CLR)     \
  Z_MODES_A(Z_ONE, X, K_NEG) Z_MODES_A(Z_ONE, X, K_INV) Z_MODES_A(Z_ONE, X, K_INC)       \
  Z_MODES_A(Z_ONE, X, K_INCT) Z_MODES_A(Z_ONE, X, K_DEC) Z_MODES_A(Z_ONE, X, K_DECT)     \
  Z_MODES_A(Z_ONE, X, K_BL) Z_MODES_A(Z_ONE, X, K_SWPB) Z_MODES_A(Z_ONE, X, K_SETO)      \
  Z_MODES_A(Z_ONE, X, K_ABS)                                                             \
  X(li, (ins::immediate<ins::I_LI>(c, c.ws())), AFTER_NONE)                              \
  X(ai, (ins::immediate<ins::I_AI>(c, c.ws())), AFTER_NONE)                              \
  X(andi, (ins::immediate<ins::I_ANDI>(c, c.ws())), AFTER_NONE)                          \
  X(ori, (ins::immediate<ins::I_ORI>(c, c.ws())), AFTER_NONE)                            \
  X(ci, (ins::immediate<ins::I_CI>(c, c.ws())), AFTER_NONE)                              \
  X(stwp, (ins::stwp(c)), AFTER_NONE)                                                    \
  X(stst, (ins::stst(c)), AFTER_NONE)                                                    \
  X(lwpi, (ins::lwpi(c)), AFTER_WP)                                                      \
  X(limi, (ins::limi(c)), AFTER_ST)                                                      \
  X(rtwp, (ins::rtwp(c)), AFTER_WP_ST)                                                   \
  X(jmp, (ins::jump<0>(c)), AFTER_NONE) X(jlt, (ins::jump<1>(c)), AFTER_NONE)            \
  X(jle, (ins::jump<2>(c)), AFTER_NONE) X(jeq, (ins::jump<3>(c)), AFTER_NONE)            \
  X(jhe, (ins::jump<4>(c)), AFTER_NONE) X(jgt, (ins::jump<5>(c)), AFTER_NONE)            \
  X(jne, (ins::jump<6>(c)), AFTER_NONE) X(jnc, (ins::jump<7>(c)), AFTER_NONE)            \
  X(joc, (ins::jump<8>(c)), AFTER_NONE) X(jno, (ins::jump<9>(c)), AFTER_NONE)            \
  X(jl, (ins::jump<10>(c)), AFTER_NONE) X(jh, (ins::jump<11>(c)), AFTER_NONE)            \
  X(jop, (ins::jump<12>(c)), AFTER_NONE)                                                 \
  X(sra, (ins::shift<ins::SHIFT_SRA>(c, c.ws())), AFTER_NONE)                            \
  X(srl, (ins::shift<ins::SHIFT_SRL>(c, c.ws())), AFTER_NONE)                            \
  X(sla, (ins::shift<ins::SHIFT_SLA>(c, c.ws())), AFTER_NONE)                            \
  X(src, (ins::shift<ins::SHIFT_SRC>(c, c.ws())), AFTER_NONE)

// Handler numbers: 0 is "the decode table's handler", the list follows from 1.
#define Z_ENUM(name, statement, after) H_##name,
enum batch_handler : uint16_t { H_TABLE, BATCH_HANDLERS(Z_ENUM) H_COUNT };
#undef Z_ENUM

// The decode-table handlers that the list runs, in the list's order, so that each table entry
// finds its batch handler by the handler it holds.
std::vector<op_handler> listed_handlers() {
  std::vector<op_handler> h;
  for (int k = K_SZC; k <= K_SOC; k++)
    for (bool byte_op : {false, true})
      for (amode s : MODES)
        for (amode d : MODES)
          h.push_back(two_operand_handler(static_cast<two_op_kind>(k), byte_op, s, d));
  for (int k = K_COC; k <= K_DIV; k++)
    for (amode s : MODES) h.push_back(register_operand_handler(static_cast<reg_op_kind>(k), s));
  for (single_op_kind k : {K_BLWP, K_B, K_CLR, K_NEG, K_INV, K_INC, K_INCT, K_DEC, K_DECT, K_BL,
                           K_SWPB, K_SETO, K_ABS})
    for (amode s : MODES) h.push_back(single_operand_handler(k, s));
  for (op_handler f : {op_li, op_ai, op_andi, op_ori, op_ci, op_stwp, op_stst, op_lwpi, op_limi,
                       op_rtwp, op_jmp, op_jlt, op_jle, op_jeq, op_jhe, op_jgt, op_jne, op_jnc,
                       op_joc, op_jno, op_jl, op_jh, op_jop, op_sra, op_srl, op_sla, op_src})
    h.push_back(f);
  return h;
}

// The batch handler of each instruction word.
uint16_t handler_of[0x10000];

long long batch(long long count, const batch_context* b);

}  // namespace

void build_batch_table() {
  std::vector<op_handler> listed = listed_handlers();
  std::vector<std::pair<op_handler, uint16_t>> by_handler;
  for (size_t i = 0; i < listed.size(); i++)
    by_handler.emplace_back(listed[i], static_cast<uint16_t>(i + 1));
  auto less = [](const auto& x, const auto& y) {
    return reinterpret_cast<uintptr_t>(x.first) < reinterpret_cast<uintptr_t>(y.first);
  };
  std::sort(by_handler.begin(), by_handler.end(), less);
  for (uint32_t w = 0; w < 0x10000; w++) {
    std::pair<op_handler, uint16_t> key{opcode_table[w], 0};
    auto it = std::lower_bound(by_handler.begin(), by_handler.end(), key, less);
    bool listed = it != by_handler.end() && it->first == opcode_table[w];
    handler_of[w] = listed ? it->second : static_cast<uint16_t>(H_TABLE);
  }
  batch(0, nullptr);
}

long long run_batch(long long count, const batch_context& b) { return batch(count, &b); }

namespace {

// With no context: fills dispatch from handler_of and runs nothing.
long long batch(long long count, const batch_context* context) {
#define Z_LABEL(name, statement, after) &&L_##name,
  static const void* const labels[H_COUNT] = {&&L_table, BATCH_HANDLERS(Z_LABEL)};
#undef Z_LABEL
  static_assert(H_COUNT == 1 + 300 + 25 + 65 + 27, "the list and listed_handlers() agree");
  if (!context) {
    for (uint32_t w = 0; w < 0x10000; w++) dispatch[w] = labels[handler_of[w]];
    return 0;
  }
  const batch_context& b = *context;
  machine& m = b.m;

  // Frame work due, or an interrupt that the mask lets through: the step does it first.
  const bool pending_at_start = m.pacing.int_pending.load(std::memory_order_relaxed) != 0;
  if (pending_at_start &&
      (m.pacing.frames_since_draw.load(std::memory_order_relaxed) > b.due_after || (m.cpu.st & 2)))
    return 0;
  // The budget: the steps that will execute an instruction.
  long long room = static_cast<long long>(m.config.ipf) - 1 - m.pacing.frame_instr;
  if (room <= 0) return 0;
  long long n = count < room ? count : room;
  // X (through the decode table) may shorten the budget: the steps run are total - c.left.
  m.pages.sync_cartridge();
  batch_memory cold{m.cpu.wp, n, n, n, pending_at_start, &b};
  // Kept in memory: the compiler may not give it a register.
  asm volatile("" : : "r"(&cold) : "memory");
  batch_cpu c{m, m.cpu.pc, cold.wp, m.cpu.st, m.cpu.opcode, nullptr, cold.n, cold.total, cold.left};
  if (!c.find_workspace()) return 0;
  const uint8_t* host;

  // The fetch: a fetch page (plain memory without traps) answers at once; the pages of the
  // trap addresses fetch from the read map when the pc is no trap; device pages stop the batch.
  // The pc may pass 0xFFFF here (to 0x10000, whose fetch page is always null): everything
  // else reduces it.
#define Z_DISPATCH()                                                  \
  do {                                                                \
    if (--c.left < 0) [[unlikely]]                                    \
      goto out_of_steps;                                              \
    host = c.m.pages.fetch[c.pc >> 8];                             \
    if (!host) [[unlikely]]                                           \
      goto fetch_slow;                                                \
    c.op = mem::load_be16(host + (c.pc & 0xFE));                      \
    c.pc += 2;                                                        \
    goto* dispatch[c.op];                                      \
  } while (0)

#define Z_AFTER_NONE()
#define Z_AFTER_WP() \
  if (!c.find_workspace()) goto done;
#define Z_AFTER_ST() \
  if (cold.pending && (c.st & 2)) goto done;
#define Z_AFTER_WP_ST() Z_AFTER_WP() Z_AFTER_ST()
#define Z_BODY(name, statement, after) \
  L_##name : statement;                \
  Z_##after();                         \
  Z_DISPATCH();

  Z_DISPATCH();

  BATCH_HANDLERS(Z_BODY)

L_table: {
  // The decode table's handler, on the machine's registers and counters.
  c.write_back();
  run_table_handler(c.m, c.op);
  c.pc = c.m.cpu.pc;
  c.wp = c.m.cpu.wp;
  c.st = c.m.cpu.st;
  c.op = c.m.cpu.opcode;
  sync_cartridge(c.m.pages);
  if (c.m.run.halt_message) goto done;
  // X runs a nested step, which may have done anything a step does.
  bool now_pending = c.m.pacing.int_pending.load(std::memory_order_relaxed) != 0;
  if (now_pending &&
      (c.m.pacing.frames_since_draw.load(std::memory_order_relaxed) > cold.b->due_after || (c.st & 2)))
    goto done;
  long long now_room = static_cast<long long>(c.m.config.ipf) - 1 - c.m.pacing.frame_instr;
  if (now_room < 0) now_room = 0;
  if (c.left > now_room) {
    cold.total -= c.left - now_room;
    c.left = c.n = now_room;
  }
  if (now_pending != cold.pending || !c.find_workspace()) goto done;
  Z_DISPATCH();
}

out_of_steps:
  c.left = 0;
  goto done;

fetch_slow:
  c.pc &= 0xFFFF;
  host = c.m.pages.read[c.pc >> 8];
  if ((cold.b->pc_kind[c.pc] & cold.b->trap_bits) || !host) {
    c.left++;  // the step is the caller's
    goto done;
  }
  c.op = mem::load_be16(host + (c.pc & 0xFE));
  c.pc = (c.pc + 2) & 0xFFFF;
  goto* dispatch[c.op];

done:
  c.write_back();
  return cold.total - c.left;
}

}  // namespace
