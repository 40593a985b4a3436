// The disassembler and the processor's decode table, two decoders written apart, agree on
// every one of the 65,536 instruction words.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cpu/cpu.h"
#include "cpu/operands.h"
#include "debug/disasm.h"
#include "support/machine_fixture.h"

namespace {

// What a handler executes: the mnemonic, and the operand forms it was specialised for.
struct handler_info {
  std::string name;
  int src = -1, dst = -1;  // amode, -1 where the handler has none
  int byte_op = -1;        // LDCR/STCR: the byte-sized transfer, -1 for the others
};

// Every handler the table may hold, named from the handler families of the instruction set.
std::map<op_handler, handler_info> known_handlers() {
  std::map<op_handler, handler_info> m;
  auto add = [&](op_handler h, handler_info info) {
    auto [it, fresh] = m.emplace(h, info);
    if (!fresh)
      ADD_FAILURE() << "one handler serves both " << it->second.name << " and " << info.name;
  };
  const char* two[6][2] = {{"szc", "szcb"}, {"s", "sb"},     {"c", "cb"},
                           {"a", "ab"},     {"mov", "movb"}, {"soc", "socb"}};
  for (int k = 0; k < 6; k++)
    for (int b = 0; b < 2; b++)
      for (amode s : MODES)
        for (amode d : MODES)
          add(two_operand_handler(static_cast<two_op_kind>(k), b, s, d), {two[k][b], s, d});
  const char* reg_ops[5] = {"coc", "czc", "xor", "mpy", "div"};
  for (int k = 0; k < 5; k++)
    for (amode s : MODES) add(register_operand_handler(static_cast<reg_op_kind>(k), s), {reg_ops[k], s});
  const char* singles[15] = {"blwp", "b",    "x",    "clr",  "neg",  "inv",  "inc", "inct",
                             "dec",  "dect", "bl",   "swpb", "seto", "abs",  "xop"};
  for (int k = 0; k < 15; k++)
    for (amode s : MODES) add(single_operand_handler(static_cast<single_op_kind>(k), s), {singles[k], s});
  for (int store = 0; store < 2; store++)
    for (amode s : MODES)
      for (int b = 0; b < 2; b++)
        add(cru_transfer_handler(store, s, b), {store ? "stcr" : "ldcr", s, -1, b});
  const std::pair<op_handler, const char*> plain[] = {
      {op_li, "li"},     {op_ai, "ai"},     {op_andi, "andi"}, {op_ori, "ori"},   {op_ci, "ci"},
      {op_stwp, "stwp"}, {op_stst, "stst"}, {op_lwpi, "lwpi"}, {op_limi, "limi"}, {op_rtwp, "rtwp"},
      {op_idle, "idle"}, {op_rset, "rset"}, {op_ckon, "ckon"}, {op_ckof, "ckof"}, {op_lrex, "lrex"},
      {op_jmp, "jmp"},   {op_jlt, "jlt"},   {op_jle, "jle"},   {op_jeq, "jeq"},   {op_jhe, "jhe"},
      {op_jgt, "jgt"},   {op_jne, "jne"},   {op_jnc, "jnc"},   {op_joc, "joc"},   {op_jno, "jno"},
      {op_jl, "jl"},     {op_jh, "jh"},     {op_jop, "jop"},   {op_sbo, "sbo"},   {op_sbz, "sbz"},
      {op_tb, "tb"},     {op_sra, "sra"},   {op_srl, "srl"},   {op_sla, "sla"},   {op_src, "src"},
      {op_ill, "ill"}};
  for (const auto& [h, name] : plain) add(h, {name});
  return m;
}

// The word under test at >6000, zero extension words after it.
uint16_t word_under_test;
uint16_t word_reader(void*, uint16_t address) { return address == 0x6000 ? word_under_test : 0; }

TEST(DecodeTableAgainstDisassembler, AgreeOnEveryWord) {
  fresh_machine();
  std::map<op_handler, handler_info> handlers = known_handlers();
  int illegal = 0, mismatches = 0;
  for (uint32_t w = 0; w < 0x10000 && mismatches < 10; w++) {
    auto it = handlers.find(opcode_table[w]);
    if (it == handlers.end()) {
      ADD_FAILURE() << std::hex << w << ": the table holds an unknown handler";
      mismatches++;
      continue;
    }
    const handler_info& h = it->second;
    char text[32];
    word_under_test = static_cast<uint16_t>(w);
    disassemble(text, 0x6000, word_reader, nullptr);
    std::string line = text;
    std::string mnemonic = line.substr(0, line.find(' '));
    bool is_illegal = h.name == "ill";
    illegal += is_illegal;
    if (is_illegal ? mnemonic != "data" : mnemonic != h.name) {
      ADD_FAILURE() << std::hex << "word " << w << ": the table runs " << h.name
                    << ", the disassembler reads '" << line << "'";
      mismatches++;
      continue;
    }
    // The handler is the one specialised for the word's own operand forms.
    amode src = operand_mode((w >> 4) & 3, w & 0xF), dst = operand_mode((w >> 10) & 3, (w >> 6) & 0xF);
    unsigned count = (w >> 6) & 0xF;
    if ((h.src >= 0 && h.src != src) || (h.dst >= 0 && h.dst != dst) ||
        (h.byte_op >= 0 && h.byte_op != (count >= 1 && count <= 8))) {
      ADD_FAILURE() << std::hex << "word " << w << " (" << line << "): handler for the wrong operand forms";
      mismatches++;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(illegal, 1696);
}

}  // namespace
