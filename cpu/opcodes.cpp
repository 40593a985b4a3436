// The decode table: one handler for each of the 65,536 instruction words, chosen once at
// start-up. Handlers are specialised for the addressing modes (and, for LDCR and STCR, the
// transfer size) that the word names, so nothing is decoded at dispatch time.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "cpu/batch.h"
#include "cpu/operands.h"


ZELK4_CPU_BEGIN

op_handler opcode_table[0x10000];

void op_ill(machine& m) { machine_halt(m, "Illegal opcode!"); }

namespace {

// Every handler the table holds, with the mnemonic it executes, sorted by address: the table
// can then be read back as instructions (tests, tools).
std::vector<std::pair<uintptr_t, const char*>> handler_names;

struct choice {
  op_handler handler;
  const char* mnemonic;
};

amode src_mode_of(uint16_t w) { return operand_mode((w >> 4) & 3, w & 0xF); }
amode dst_mode_of(uint16_t w) { return operand_mode((w >> 10) & 3, (w >> 6) & 0xF); }

choice classify(uint16_t w) {
  unsigned t = w >> 12;
  if (t >= 4) {
    static const struct {
      two_op_kind kind;
      const char* word_name;
      const char* byte_name;
    } two[6] = {{K_SZC, "szc", "szcb"}, {K_S, "s", "sb"},     {K_C, "c", "cb"},
                {K_A, "a", "ab"},       {K_MOV, "mov", "movb"}, {K_SOC, "soc", "socb"}};
    const auto& e = two[(t - 4) / 2];
    bool byte_op = (t & 1) != 0;
    return {two_operand_handler(e.kind, byte_op, src_mode_of(w), dst_mode_of(w)),
            byte_op ? e.byte_name : e.word_name};
  }
  unsigned k = (w >> 10) & 3;
  if (t == 3) {
    if (k <= 1) {
      unsigned count = (w >> 6) & 0xF;
      bool byte_op = count >= 1 && count <= 8;
      return {cru_transfer_handler(k == 1, src_mode_of(w), byte_op), k == 1 ? "stcr" : "ldcr"};
    }
    if (k == 2) return {register_operand_handler(K_MPY, src_mode_of(w)), "mpy"};
    return {register_operand_handler(K_DIV, src_mode_of(w)), "div"};
  }
  if (t == 2) {
    if (k == 3) return {single_operand_handler(K_XOP, src_mode_of(w)), "xop"};
    static const reg_op_kind kinds[3] = {K_COC, K_CZC, K_XOR};
    static const char* const names[3] = {"coc", "czc", "xor"};
    return {register_operand_handler(kinds[k], src_mode_of(w)), names[k]};
  }
  unsigned n = (w >> 8) & 0xF;
  if (t == 1) {
    static const choice jumps[16] = {
        {op_jmp, "jmp"}, {op_jlt, "jlt"}, {op_jle, "jle"}, {op_jeq, "jeq"},
        {op_jhe, "jhe"}, {op_jgt, "jgt"}, {op_jne, "jne"}, {op_jnc, "jnc"},
        {op_joc, "joc"}, {op_jno, "jno"}, {op_jl, "jl"},   {op_jh, "jh"},
        {op_jop, "jop"}, {op_sbo, "sbo"}, {op_sbz, "sbz"}, {op_tb, "tb"}};
    return jumps[n];
  }
  // t == 0
  if (n < 2 || n > 11) return {op_ill, "ill"};
  if (n >= 8) {
    static const choice shifts[4] = {
        {op_sra, "sra"}, {op_srl, "srl"}, {op_sla, "sla"}, {op_src, "src"}};
    return shifts[n - 8];
  }
  if (n == 2) {
    static const choice immediates[8] = {
        {op_li, "li"},   {op_ai, "ai"},     {op_andi, "andi"}, {op_ori, "ori"},
        {op_ci, "ci"},   {op_stwp, "stwp"}, {op_stst, "stst"}, {op_lwpi, "lwpi"}};
    return immediates[(w >> 5) & 7];
  }
  if (n == 3) {
    static const choice controls[8] = {
        {op_limi, "limi"}, {op_ill, "ill"},   {op_idle, "idle"}, {op_rset, "rset"},
        {op_rtwp, "rtwp"}, {op_ckon, "ckon"}, {op_ckof, "ckof"}, {op_lrex, "lrex"}};
    return controls[(w >> 5) & 7];
  }
  // n = 4 to 7: one general operand.
  static const struct {
    single_op_kind kind;
    const char* name;
  } singles[4][4] = {
      {{K_BLWP, "blwp"}, {K_B, "b"}, {K_X, "x"}, {K_CLR, "clr"}},
      {{K_NEG, "neg"}, {K_INV, "inv"}, {K_INC, "inc"}, {K_INCT, "inct"}},
      {{K_DEC, "dec"}, {K_DECT, "dect"}, {K_BL, "bl"}, {K_SWPB, "swpb"}},
      {{K_SETO, "seto"}, {K_ABS, "abs"}, {K_SETO, nullptr}, {K_SETO, nullptr}},
  };
  const auto& e = singles[n - 4][(w >> 6) & 3];
  if (!e.name) return {op_ill, "ill"};
  return {single_operand_handler(e.kind, src_mode_of(w)), e.name};
}

}  // namespace

void build_opcode_table() {
#if !ZELK4_COUNT_CYCLES
  // The counting table never changes once built (tests rebuild this one often).
  static bool counted_built = false;
  if (!counted_built) counted::build_opcode_table();
  counted_built = true;
#endif
  // The names follow from the decoding alone: they are listed by the first build (tests
  // build the table for every machine they start).
  const bool named = !handler_names.empty();
  for (uint32_t w = 0; w < 0x10000; w++) {
    choice c = classify(static_cast<uint16_t>(w));
    opcode_table[w] = c.handler;
    if (!named) handler_names.emplace_back(reinterpret_cast<uintptr_t>(c.handler), c.mnemonic);
  }
  if (!named) {
    std::sort(handler_names.begin(), handler_names.end());
    handler_names.erase(std::unique(handler_names.begin(), handler_names.end()),
                        handler_names.end());
  }
#if !ZELK4_COUNT_CYCLES
  build_batch_table();
#endif
}

const char* opcode_mnemonic(uint16_t word) {
  uintptr_t h = reinterpret_cast<uintptr_t>(opcode_table[word]);
  auto it = std::lower_bound(handler_names.begin(), handler_names.end(),
                             std::pair<uintptr_t, const char*>(h, nullptr));
  if (it == handler_names.end() || it->first != h) return nullptr;
  return it->second;
}

ZELK4_CPU_END
