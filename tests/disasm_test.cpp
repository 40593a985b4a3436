// The disassembler's lines letter for letter, and the assembler checked against it: every
// instruction assembled, disassembled and compared, and every word disassembled and assembled
// back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "debug/assembler.h"
#include "debug/disasm.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {

// A private memory for the disassembler to read, so no machine state is involved.
uint16_t test_mem[0x8000];
// Shifting the byte address right by one gives the word index, so the whole 16-bit range maps onto
// the 0x8000 entries and an odd address reads the word that contains it.
uint16_t read_test_mem(void*, uint16_t address) { return test_mem[address >> 1]; }

// The mask wraps the index the way addresses wrap: a second word placed from 0xFFFE lands at
// address 0. Words beyond those given keep whatever an earlier call put there.
void place(uint16_t address, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); i++) test_mem[((address >> 1) + i) & 0x7FFF] = words[i];
}

// One instruction at a given address, with the exact line it must give and its length in bytes,
// extension words included.
struct line_case {
  uint16_t address;
  std::vector<uint16_t> words;
  const char* text;
  int length;
};

TEST(Disassembler, WritesTheseLinesExactly) {
  // Jump targets are the address after the jump plus twice the signed low byte. 0x10FF at >6000
  // gives 0x6002 - 2 = >6000, and 0x1080 at 0 gives 2 - 256, which wraps to >ff02. A count field
  // of 0 in LDCR stands for 16 bits, hence the "16" for 0x3001.
  const line_case cases[] = {
      {0x6000, {0xC091}, "mov  *R1,R2", 2},
      {0x6000, {0xC820, 0x8300, 0x8302}, "mov  @>8300,@>8302", 6},
      {0x6000, {0x0201, 0x1234}, "li   R1,>1234", 4},
      {0x6000, {0x06A0, 0x1234}, "bl   @>1234", 4},
      {0x6000, {0x10FF}, "jmp  >6000", 2},
      {0x6000, {0x1D01}, "sbo  >0001", 2},
      {0x6000, {0x1DFF}, "sbo  >ffff", 2},
      {0x6000, {0x3001}, "ldcr R1,16", 2},
      {0x6000, {0x2C41}, "xop  R1,1", 2},
      {0x6000, {0x0A00}, "sla  R0,0", 2},
      {0x6000, {0x0320}, "data >0320", 2},
      {0x6000, {0x0000}, "data >0000", 2},
      {0x6000, {0x0380}, "rtwp", 2},
      // The longest line: both operands indexed on a four-letter mnemonic.
      {0x6000, {0xFFFF, 0xABCD, 0xFFFF}, "socb *R15+,*R15+", 2},
      {0x6000, {0x5BEF, 0xFFFF, 0xEEEE}, "szcb @>ffff(R15),@>eeee(R15)", 6},
      // Jumps wrap around the address space; a byte displacement is signed.
      {0xFFFE, {0x1000}, "jmp  >0000", 2},
      {0x0000, {0x1080}, "jmp  >ff02", 2},
      {0x6000, {0x137F}, "jeq  >6100", 2},
      // Ignored bits still decode: 0x0210 is LI on R0, 0x0390 is RTWP.
      {0x6000, {0x0210, 0x0001}, "li   R0,>0001", 4},
      {0x6000, {0x0390}, "rtwp", 2},
      {0x6000, {0x0780}, "data >0780", 2},
      {0x6000, {0x0C00}, "data >0c00", 2},
      {0x6000, {0x0300, 0x0002}, "limi >0002", 4},
      {0x6000, {0x02A5}, "stwp R5", 2},
      {0x6000, {0x3DE2, 0xA000}, "div  @>a000(R2),R7", 4},
      {0x6000, {0x3443}, "stcr R3,1", 2},
      {0x6000, {0x0B83}, "src  R3,8", 2},
  };
  for (const line_case& c : cases) {
    place(c.address, c.words);
    char text[64];
    // With the buffer full of nonzero bytes, the terminator that ends the compared string has to
    // come from disassemble and cannot be a leftover zero.
    std::memset(text, 'x', sizeof text);
    int length = disassemble(text, c.address, read_test_mem, nullptr);
    EXPECT_STREQ(text, c.text) << std::hex << c.words[0];
    EXPECT_EQ(length, c.length) << c.text;
    // The global cursor must end just past the instruction. The cast wraps the sum as the cursor
    // does: 0xFFFE + 2 is 0.
    EXPECT_EQ(disasm_cursor, static_cast<uint16_t>(c.address + c.length)) << c.text;
    // 28 is the SZCB line with two indexed operands: 5 for the padded mnemonic, 11 for each
    // operand and 1 for the comma. With its terminator it fits the 32-byte buffers used by the
    // other tests.
    EXPECT_LE(std::strlen(text), 28u);
  }
}

TEST(Disassembler, FormatOperandReadsOnlyModeTwoExtensionWords) {
  fresh_machine();
  // Words lie high byte first, so this byte makes the extension word >8300 as long as the byte
  // after it is zero.
  m.mem.cpu_mem[0x2000] = 0x83;
  // Mode 2 with register 0 is a plain address, with any other register an indexed one. Both
  // consume one extension word and move the cursor by 2; the other modes must leave it alone.
  struct {
    int mode, reg;
    const char* text;
    uint16_t cursor_after;
  } cases[] = {{0, 5, "R5", 0x2000}, {1, 15, "*R15", 0x2000}, {3, 0, "*R0+", 0x2000}, {2, 0, "@>8300", 0x2002},
               {2, 3, "@>8300(R3)", 0x2002}};
  for (const auto& c : cases) {
    // Set again for each case, because a mode 2 operand leaves the cursor at 0x2002.
    disasm_cursor = 0x2000;
    EXPECT_STREQ(format_operand(m, c.mode, c.reg), c.text);
    EXPECT_EQ(disasm_cursor, c.cursor_after) << c.text;
  }
}

TEST(Disassembler, ReadsCpuMemoryOrThroughThePeek) {
  fresh_machine();
  m.mem.cpu_mem[0x2000] = 0x04;
  m.mem.cpu_mem[0x2001] = 0x5B;
  char text[32];
  EXPECT_EQ(disassemble(m, text, 0x2000), 2);
  EXPECT_STREQ(text, "b    *R11");
  // Through the peek, device ports read as 0 and the GROM and VDP addresses stay put.
  m.grom.grom_addr = 0x1234;
  uint16_t vdp_before = m.vdp.vdp_addr;
  for (uint16_t a : {0x8800, 0x8802, 0x9800, 0x9802}) {
    // The lambda captures nothing and receives the machine through the context pointer, so it has
    // the same shape as read_test_mem.
    EXPECT_EQ(disassemble(text, a, [](void* c, uint16_t w) { return peek_cpu_word(*static_cast<machine*>(c), w); }, &m), 2);
    EXPECT_STREQ(text, "data >0000");
  }
  EXPECT_EQ(m.grom.grom_addr, 0x1234);
  EXPECT_EQ(m.vdp.vdp_addr, vdp_before);
}

// ---- The assembler against the disassembler ----------------------------------------------

struct round_trip_case {
  // The two sides differ where the assembler accepts several spellings: -2, 'A' and 1000 all come
  // back as four hex digits, and $ as the address >6000.
  const char* source;
  const char* text;
};

// Every instruction, assembled at >6000 and disassembled back.
const round_trip_case EVERY_INSTRUCTION[] = {
    {"A    R1,*R2", "a    R1,*R2"},
    {"AB   *R3+,@>8300", "ab   *R3+,@>8300"},
    {"C    @>10(R4),R5", "c    @>0010(R4),R5"},
    {"CB   R6,R7", "cb   R6,R7"},
    {"S    R8,R9", "s    R8,R9"},
    {"SB   R10,R11", "sb   R10,R11"},
    {"SOC  R12,R13", "soc  R12,R13"},
    {"SOCB R14,R15", "socb R14,R15"},
    {"SZC  R0,R1", "szc  R0,R1"},
    {"SZCB R2,R3", "szcb R2,R3"},
    {"MOV  @>8300,@>8302", "mov  @>8300,@>8302"},
    {"MOVB *R1,*R2+", "movb *R1,*R2+"},
    {"COC  R1,R2", "coc  R1,R2"},
    {"CZC  *R1,R3", "czc  *R1,R3"},
    {"XOR  @>2000,R4", "xor  @>2000,R4"},
    {"MPY  R5,R6", "mpy  R5,R6"},
    {"DIV  *R7+,R8", "div  *R7+,R8"},
    {"XOP  @>1000(R9),2", "xop  @>1000(R9),2"},
    {"LDCR R1,16", "ldcr R1,16"},
    {"LDCR *R12,8", "ldcr *R12,8"},
    {"STCR R2,1", "stcr R2,1"},
    {"B    *R11", "b    *R11"},
    {"BL   @>6100", "bl   @>6100"},
    {"BLWP @>0004", "blwp @>0004"},
    {"X    R1", "x    R1"},
    {"CLR  R2", "clr  R2"},
    {"SETO R3", "seto R3"},
    {"INV  R4", "inv  R4"},
    {"NEG  R5", "neg  R5"},
    {"ABS  R6", "abs  R6"},
    {"SWPB R7", "swpb R7"},
    {"INC  R8", "inc  R8"},
    {"INCT R9", "inct R9"},
    {"DEC  R10", "dec  R10"},
    {"DECT R11", "dect R11"},
    {"SBO  0", "sbo  >0000"},
    {"SBZ  -2", "sbz  >fffe"},
    {"TB   127", "tb   >007f"},
    {"JMP  $", "jmp  >6000"},
    {"JLT  $+256", "jlt  >6100"},
    {"JLE  $-254", "jle  >5f02"},
    {"JEQ  $+2", "jeq  >6002"},
    {"JHE  $", "jhe  >6000"},
    {"JGT  $", "jgt  >6000"},
    {"JNE  $", "jne  >6000"},
    {"JNC  $", "jnc  >6000"},
    {"JOC  $", "joc  >6000"},
    {"JNO  $", "jno  >6000"},
    {"JL   $", "jl   >6000"},
    {"JH   $", "jh   >6000"},
    {"JOP  $", "jop  >6000"},
    {"SLA  R1,0", "sla  R1,0"},
    {"SRA  R2,15", "sra  R2,15"},
    {"SRC  R3,4", "src  R3,4"},
    {"SRL  R4,8", "srl  R4,8"},
    {"AI   R1,-1", "ai   R1,>ffff"},
    {"ANDI R2,>F0F0", "andi R2,>f0f0"},
    {"CI   R3,1000", "ci   R3,>03e8"},
    {"LI   R4,'A'", "li   R4,>0041"},
    {"ORI  R5,>8000", "ori  R5,>8000"},
    {"LWPI >83E0", "lwpi >83e0"},
    {"LIMI 2", "limi >0002"},
    {"STST R1", "stst R1"},
    {"STWP R2", "stwp R2"},
    {"RTWP", "rtwp"},
    {"IDLE", "idle"},
    {"RSET", "rset"},
    {"CKOF", "ckof"},
    {"CKON", "ckon"},
    {"LREX", "lrex"},
    {"DATA >0780", "data >0780"},
};

TEST(AssemblerAgainstDisassembler, EveryInstructionReadsBackAsWritten) {
  for (const round_trip_case& c : EVERY_INSTRUCTION) {
    asm_output out;
    ASSERT_TRUE(assemble(std::string(" AORG >6000\n ") + c.source + "\n", out)) << c.source;
    // Three words are copied whatever the instruction's size, as the longest form has two
    // extension words.
    for (uint32_t a = 0x6000; a < 0x6006; a += 2) place(static_cast<uint16_t>(a), {out.word(static_cast<uint16_t>(a))});
    char text[32];
    int length = disassemble(text, 0x6000, read_test_mem, nullptr);
    EXPECT_STREQ(text, c.text) << c.source;
    // highest is the address of the last byte assembled, so a four-byte instruction ends at 0x6003
    // and gives 4. This catches a wrong size even when the text matches.
    EXPECT_EQ(static_cast<uint32_t>(length), out.highest + 1 - 0x6000) << c.source;
  }
}

// Every one of the 65,536 words, disassembled with extension words after it, assembles back
// to itself (to the canonical word where the processor ignores bits), and that disassembles
// to the same line.
TEST(AssemblerAgainstDisassembler, EveryWordAssemblesBackFromItsLine) {
  // Each word gets a slot of 8 bytes, so 0x1000 of them fill 0x2000 to 0x9FFF. All 65,536 at once
  // would not fit in the address space, hence 16 batches.
  constexpr uint32_t BATCH = 0x1000;
  for (uint32_t first = 0; first < 0x10000; first += BATCH) {
    std::string source;
    std::vector<std::string> lines(BATCH);
    std::vector<int> lengths(BATCH);
    for (uint32_t i = 0; i < BATCH; i++) {
      uint16_t w = static_cast<uint16_t>(first + i);
      uint16_t at = static_cast<uint16_t>(0x2000 + 8 * i);
      // The extension words change with the slot and stay in separate ranges (0x1234 to 0x2233,
      // 0xEEDD to 0xFEDC), so swapped operands or a neighbour's words show up as a mismatch.
      place(at, {w, static_cast<uint16_t>(0x1234 + i), static_cast<uint16_t>(0xFEDC - i)});
      char text[32];
      lengths[i] = disassemble(text, at, read_test_mem, nullptr);
      lines[i] = text;
      // Each line is assembled at the address it was disassembled from; jumps print absolute
      // targets and would otherwise get another displacement.
      source += " AORG " + std::to_string(at) + "\n " + lines[i] + "\n";
    }
    asm_output out;
    ASSERT_TRUE(assemble(source, out)) << out.error_text("words").substr(0, 400);
    for (uint32_t i = 0; i < BATCH; i++) {
      uint16_t w = static_cast<uint16_t>(first + i);
      uint16_t at = static_cast<uint16_t>(0x2000 + 8 * i);
      uint16_t canonical = w;
      if (w >= 0x0200 && w < 0x02E0) canonical = w & ~0x0010;  // register in bits 3-0 only
      // Here the low five bits are ignored, so 0x0390 comes back as 0x0380. Illegal words in this
      // range, such as 0x0325, print as data and must keep every bit.
      if (w >= 0x02E0 && w < 0x0400 && lines[i].rfind("data", 0) != 0) canonical = w & ~0x001F;
      ASSERT_EQ(out.word(at), canonical) << std::hex << w << " " << lines[i];
      ASSERT_EQ(out.written[at + lengths[i] - 1], 1) << lines[i];
      // An instruction takes at most 6 of the slot's 8 bytes, so the byte after it belongs to no
      // other line and must be unwritten.
      ASSERT_EQ(out.written[at + lengths[i]], 0) << lines[i];
      // Starts at 2 because the first word was compared with its canonical form above.
      for (int k = 2; k < lengths[i]; k += 2) ASSERT_EQ(out.word(static_cast<uint16_t>(at + k)), test_mem[(at + k) >> 1]) << lines[i];
      // Only the first word is replaced; the extension words from the first pass are still in the
      // slot for the second disassembly.
      place(at, {out.word(at)});
      char again[32];
      disassemble(again, at, read_test_mem, nullptr);
      ASSERT_EQ(lines[i], again) << std::hex << w;
    }
  }
}

}  // namespace
