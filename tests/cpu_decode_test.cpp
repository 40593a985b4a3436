/*
 * Checks instruction decoding over the whole 16-bit opcode space, first by inspecting the
 * decoder's tables and then by running words. The handler table and the mnemonic lookup are walked
 * word by word and must agree on which words are illegal, and the instruction ranges plus the
 * illegal words must add up to all 65,536. Further checks compare handlers to show which operand
 * fields select different code. The last test places stopping words in memory and steps the
 * machine once, expecting a fatal message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/machine.h"
#include "cpu/cpu.h"
#include "support/machine_fixture.h"

namespace {
class Decode : public ::testing::Test {
 protected:
  // The tests share the global machine m, so each one begins by resetting it.
  void SetUp() override { fresh_machine(); }
};

TEST_F(Decode, IllegalWordsAreExactlyTheFourGaps) {
  int illegal = 0;
  // The counter is wider than 16 bits because a uint16_t would wrap to 0 after 0xFFFF and the loop
  // would never end.
  for (uint32_t w = 0; w < 0x10000; w++) {
    // An assertion, not an expectation: one empty entry ends the test here instead of reporting
    // thousands of words.
    ASSERT_NE(opcode_table[w], nullptr) << w;
    bool gap = w <= 0x01FF || (w >= 0x0320 && w <= 0x033F) || (w >= 0x0780 && w <= 0x07FF) ||
               (w >= 0x0C00 && w <= 0x0FFF);
    EXPECT_EQ(opcode_table[w] == op_ill, gap) << std::hex << w;
    EXPECT_EQ(std::string(opcode_mnemonic(static_cast<uint16_t>(w))) == "ill", gap) << w;
    illegal += opcode_table[w] == op_ill;
  }
  // The gaps hold 512 + 32 + 128 + 1024 words, which makes 1696.
  EXPECT_EQ(illegal, 1696);
}

// The first and last word of every instruction's range name that instruction.
TEST_F(Decode, EveryRangeNamesItsInstruction) {
  const struct {
    uint16_t first, last;
    const char* mnemonic;
  } ranges[] = {
      {0x0200, 0x021F, "li"},   {0x0220, 0x023F, "ai"},   {0x0240, 0x025F, "andi"},
      {0x0260, 0x027F, "ori"},  {0x0280, 0x029F, "ci"},   {0x02A0, 0x02BF, "stwp"},
      {0x02C0, 0x02DF, "stst"}, {0x02E0, 0x02FF, "lwpi"}, {0x0300, 0x031F, "limi"},
      {0x0340, 0x035F, "idle"}, {0x0360, 0x037F, "rset"}, {0x0380, 0x039F, "rtwp"},
      {0x03A0, 0x03BF, "ckon"}, {0x03C0, 0x03DF, "ckof"}, {0x03E0, 0x03FF, "lrex"},
      {0x0400, 0x043F, "blwp"}, {0x0440, 0x047F, "b"},    {0x0480, 0x04BF, "x"},
      {0x04C0, 0x04FF, "clr"},  {0x0500, 0x053F, "neg"},  {0x0540, 0x057F, "inv"},
      {0x0580, 0x05BF, "inc"},  {0x05C0, 0x05FF, "inct"}, {0x0600, 0x063F, "dec"},
      {0x0640, 0x067F, "dect"}, {0x0680, 0x06BF, "bl"},   {0x06C0, 0x06FF, "swpb"},
      {0x0700, 0x073F, "seto"}, {0x0740, 0x077F, "abs"},  {0x0800, 0x08FF, "sra"},
      {0x0900, 0x09FF, "srl"},  {0x0A00, 0x0AFF, "sla"},  {0x0B00, 0x0BFF, "src"},
      {0x1000, 0x10FF, "jmp"},  {0x1100, 0x11FF, "jlt"},  {0x1200, 0x12FF, "jle"},
      {0x1300, 0x13FF, "jeq"},  {0x1400, 0x14FF, "jhe"},  {0x1500, 0x15FF, "jgt"},
      {0x1600, 0x16FF, "jne"},  {0x1700, 0x17FF, "jnc"},  {0x1800, 0x18FF, "joc"},
      {0x1900, 0x19FF, "jno"},  {0x1A00, 0x1AFF, "jl"},   {0x1B00, 0x1BFF, "jh"},
      {0x1C00, 0x1CFF, "jop"},  {0x1D00, 0x1DFF, "sbo"},  {0x1E00, 0x1EFF, "sbz"},
      {0x1F00, 0x1FFF, "tb"},   {0x2000, 0x23FF, "coc"},  {0x2400, 0x27FF, "czc"},
      {0x2800, 0x2BFF, "xor"},  {0x2C00, 0x2FFF, "xop"},  {0x3000, 0x33FF, "ldcr"},
      {0x3400, 0x37FF, "stcr"}, {0x3800, 0x3BFF, "mpy"},  {0x3C00, 0x3FFF, "div"},
      {0x4000, 0x4FFF, "szc"},  {0x5000, 0x5FFF, "szcb"}, {0x6000, 0x6FFF, "s"},
      {0x7000, 0x7FFF, "sb"},   {0x8000, 0x8FFF, "c"},    {0x9000, 0x9FFF, "cb"},
      {0xA000, 0xAFFF, "a"},    {0xB000, 0xBFFF, "ab"},   {0xC000, 0xCFFF, "mov"},
      {0xD000, 0xDFFF, "movb"}, {0xE000, 0xEFFF, "soc"},  {0xF000, 0xFFFF, "socb"},
  };
  // Counts the words of all the rows, to prove that the table above leaves no legal instruction
  // out.
  uint32_t covered = 0;
  for (const auto& r : ranges) {
    for (uint32_t w = r.first; w <= r.last; w++)
      ASSERT_STREQ(opcode_mnemonic(static_cast<uint16_t>(w)), r.mnemonic) << std::hex << w;
    // Both ends belong to the range, hence the added 1: LI's 0x0200 to 0x021F is 32 words.
    covered += r.last - r.first + 1u;
  }
  // The ranges must hold 63,840 words. A missing row leaves the sum short even though every listed
  // word has the right name.
  EXPECT_EQ(covered + 1696, 0x10000u);
}

// Words whose fields differ only in bits the decoder ignores run the same code.
TEST_F(Decode, IgnoredBitsSelectTheSameHandler) {
  EXPECT_EQ(opcode_table[0x0200], opcode_table[0x0210]);  // LI R0, bit 4 ignored
  EXPECT_EQ(opcode_table[0x0380], opcode_table[0x0390]);  // RTWP
  EXPECT_EQ(opcode_table[0x1000], opcode_table[0x10FF]);  // JMP, any displacement
  // Two-operand handlers depend on the modes only, not on the registers.
  EXPECT_EQ(opcode_table[0xC000], opcode_table[0xC3CF]);  // MOV R0,R0 / MOV R15,R15
  // Bits 4 and 5 hold the source mode, so 0x0010 turns the register operand into an indirect one.
  EXPECT_NE(opcode_table[0xC000], opcode_table[0xC010]);  // MOV *R0,R0 differs in mode
  // Mode 2 with register 0 (symbolic) and with another register (indexed) differ.
  EXPECT_NE(opcode_table[0xC020], opcode_table[0xC021]);
}

TEST_F(Decode, StoppingWordsEndTheRunWithTheirMessages) {
  const struct {
    uint16_t word;
    const char* message;
  } cases[] = {
      {0x0000, "Illegal opcode!"},
      {0x01FF, "Illegal opcode!"},
      {0x0320, "Illegal opcode!"},
      {0x0780, "Illegal opcode!"},
      {0x07C0, "Illegal opcode!"},
      {0x0C00, "Illegal opcode!"},
      {0x0340, "IDLE instruction encountered!"},
      {0x0360, "ReSET instruction encountered!"},
      {0x03A0, "ClocK ON instruction encountered!"},
      {0x03C0, "ClocK OFf instruction encountered!"},
      {0x03E0, "Load or REstart eXecution instruction encountered!"},
  };
  for (const auto& c : cases) {
    // The previous case ended in a fatal error part way through a step, so no state is carried
    // over from it.
    fresh_machine();
    m.cpu.wp = 0x8300;
    m.cpu.pc = 0xA000;
    // The CPU reads words high byte first, so the opcode is stored as two bytes in that order at
    // the program counter.
    m.mem.cpu_mem[0xA000] = static_cast<uint8_t>(c.word >> 8);
    m.mem.cpu_mem[0xA001] = static_cast<uint8_t>(c.word);
    // The step has to run inside expect_fatal, which hands back the message of the stop for
    // comparison.
    EXPECT_EQ(expect_fatal([] { execute_step(m); }), c.message) << std::hex << c.word;
  }
}
}  // namespace
