// The status bits each instruction family computes, one instruction per case.
#include <gtest/gtest.h>

#include <string>

#include "cpu_rig.h"

using namespace rig;

namespace {
// L>, A>, EQ, carry, OV and OP, from bit 15 down. Some cases also set the bits below them, such as
// 0x0200 (X) and the interrupt mask in the low four bits, to show that arithmetic leaves them
// alone.
constexpr uint16_t L = 0x8000, A = 0x4000, E = 0x2000, C = 0x1000, O = 0x0800, P = 0x0400;

// One row of the table: a single instruction with the machine state before and after it. Only the
// registers listed in after are compared, so a row with an empty list checks just the status and
// the program counter.
struct status_case {
  const char* what;
  // The length matters too: the program counter is expected to advance by two bytes for each word
  // here.
  std::vector<uint16_t> words;                     // the instruction and its extension words
  std::vector<std::pair<int, uint16_t>> before;    // registers set first
  // Often holds bits the instruction must clear, or must keep, so that a flag left stale or
  // wrongly touched shows up in st_after.
  uint16_t st_before;
  std::vector<std::pair<int, uint16_t>> after;     // registers expected afterwards
  uint16_t st_after;                               // the whole status register
};

// Register-mode encodings used below: source R1, destination R2.
const uint16_t A_12 = two(0xA000, 0, 1, 0, 2), S_12 = two(0x6000, 0, 1, 0, 2),
               C_12 = two(0x8000, 0, 1, 0, 2), AB_12 = two(0xB000, 0, 1, 0, 2),
               SB_12 = two(0x7000, 0, 1, 0, 2), CB_12 = two(0x9000, 0, 1, 0, 2),
               MOVB_12 = two(0xD000, 0, 1, 0, 2), MOV_12 = two(0xC000, 0, 1, 0, 2),
               SZC_12 = two(0x4000, 0, 1, 0, 2), SZCB_12 = two(0x5000, 0, 1, 0, 2),
               SOC_12 = two(0xE000, 0, 1, 0, 2), SOCB_12 = two(0xF000, 0, 1, 0, 2),
               COC_12 = regop(0x2000, 0, 1, 2), CZC_12 = regop(0x2400, 0, 1, 2),
               XOR_12 = regop(0x2800, 0, 1, 2), MPY_12 = regop(0x3800, 0, 1, 2),
               DIV_12 = regop(0x3C00, 0, 1, 2);

// Subtraction computes destination minus source, and carry means no borrow: 5 - 5 sets C, while 0
// - 1 clears it. L> compares unsigned and A> signed, so C of 0x0001 with 0xFFFF gives A> without
// L>. DIV takes the register pair as a 32-bit dividend: R2 = 1, R3 = 0 is 0x10000, and divided by
// 2 it leaves 0x8000 in R2 and remainder 0 in R3. If the divisor is not above the high word, OV is
// set and the pair stays as it was.
const status_case cases[] = {
    // Two-operand arithmetic, word and byte.
    {"A to 0x8000", {A_12}, {{1, 0x0001}, {2, 0x7FFF}}, 0, {{2, 0x8000}}, L | O},
    {"A to 0", {A_12}, {{1, 0x0001}, {2, 0xFFFF}}, 0, {{2, 0x0000}}, E | C},
    {"A keeps OP X mask", {A_12}, {{1, 1}, {2, 1}}, P | 0x0200 | 0x01F5, {{2, 2}}, L | A | P | 0x03F5},
    {"S equal", {S_12}, {{1, 5}, {2, 5}}, L | A | O, {{2, 0}}, E | C},
    {"S 0 - 1", {S_12}, {{1, 1}, {2, 0}}, C | E, {{2, 0xFFFF}}, L},
    {"S 0x8000 - 1", {S_12}, {{1, 1}, {2, 0x8000}}, 0, {{2, 0x7FFF}}, L | A | C | O},
    {"S 0 from 0", {S_12}, {{1, 0}, {2, 0}}, 0, {{2, 0}}, E | C},
    {"AB high bytes", {AB_12}, {{1, 0x0300}, {2, 0x0481}}, 0, {{1, 0x0300}, {2, 0x0781}}, L | A | P},
    {"AB carry", {AB_12}, {{1, 0xFF00}, {2, 0x0100}}, 0, {{2, 0x0000}}, E | C},
    {"AB overflow", {AB_12}, {{1, 0x0100}, {2, 0x7F00}}, 0, {{2, 0x8000}}, L | O | P},
    {"SB borrow", {SB_12}, {{1, 0x0100}, {2, 0x0022}}, C, {{2, 0xFF22}}, L},
    {"C 1 vs 0xFFFF", {C_12}, {{1, 0x0001}, {2, 0xFFFF}}, E | C | O, {{2, 0xFFFF}}, A | C | O},
    {"C equal", {C_12}, {{1, 0x1234}, {2, 0x1234}}, L | A, {}, E},
    {"C unsigned greater", {C_12}, {{1, 0x8000}, {2, 0x0001}}, 0, {}, L},
    {"CB greater", {CB_12}, {{1, 0x0500}, {2, 0x0300}}, P, {}, L | A},
    {"CB parity of source", {CB_12}, {{1, 0x0700}, {2, 0x0700}}, 0, {}, E | P},
    {"MOV zero", {MOV_12}, {{1, 0}, {2, 0x5555}}, L | A | C | O | P, {{2, 0}}, E | C | O | P},
    {"MOVB 0x80", {MOVB_12}, {{1, 0x80FF}, {2, 0x1234}}, 0, {{2, 0x8034}}, L | P},
    {"SZC", {SZC_12}, {{1, 0x00FF}, {2, 0xFFFF}}, 0, {{2, 0xFF00}}, L},
    {"SZCB", {SZCB_12}, {{1, 0x0F00}, {2, 0x3F11}}, 0, {{2, 0x3011}}, L | A},
    {"SOC", {SOC_12}, {{1, 0x00F0}, {2, 0x0F00}}, 0, {{2, 0x0FF0}}, L | A},
    {"SOCB", {SOCB_12}, {{1, 0x0100}, {2, 0x8000}}, 0, {{2, 0x8100}}, L},
    // Register-operand instructions.
    {"COC match", {COC_12}, {{1, 0x0003}, {2, 0x0007}}, L | A | C, {}, L | A | C | E},
    {"COC miss", {COC_12}, {{1, 0x0009}, {2, 0x0007}}, E | O, {}, O},
    {"CZC match", {CZC_12}, {{1, 0x0003}, {2, 0x0004}}, 0, {}, E},
    {"XOR", {XOR_12}, {{1, 0x0F0F}, {2, 0xFFFF}}, C, {{2, 0xF0F0}}, L | C},
    {"MPY", {MPY_12}, {{1, 0xFFFF}, {2, 0xFFFF}, {3, 0x1111}}, L | E | O, {{2, 0xFFFE}, {3, 0x0001}}, L | E | O},
    {"DIV", {DIV_12}, {{1, 2}, {2, 1}, {3, 0}}, O | C, {{2, 0x8000}, {3, 0}}, C},
    {"DIV remainder", {DIV_12}, {{1, 7}, {2, 0}, {3, 100}}, 0, {{2, 14}, {3, 2}}, 0},
    {"DIV overflow", {DIV_12}, {{1, 1}, {2, 1}, {3, 0x5555}}, L, {{2, 1}, {3, 0x5555}}, L | O},
    {"DIV by zero", {DIV_12}, {{1, 0}, {2, 0}, {3, 9}}, 0, {{2, 0}, {3, 9}}, O},
    // Single-operand arithmetic on R1.
    {"ABS negative", {one(0x0740, 0, 1)}, {{1, 0xFFFF}}, C, {{1, 0x0001}}, L | C},
    {"ABS positive", {one(0x0740, 0, 1)}, {{1, 0x0005}}, O, {{1, 0x0005}}, L | A},
    {"ABS 0x8000", {one(0x0740, 0, 1)}, {{1, 0x8000}}, 0, {{1, 0x8000}}, L | O},
    {"NEG 0x8000", {one(0x0500, 0, 1)}, {{1, 0x8000}}, C, {{1, 0x8000}}, L | O | C},
    {"NEG 0", {one(0x0500, 0, 1)}, {{1, 0}}, O, {{1, 0}}, E},
    {"NEG 1", {one(0x0500, 0, 1)}, {{1, 1}}, 0, {{1, 0xFFFF}}, L},
    {"INV", {one(0x0540, 0, 1)}, {{1, 0x00FF}}, C | O, {{1, 0xFF00}}, L | C | O},
    {"INC 0xFFFF", {one(0x0580, 0, 1)}, {{1, 0xFFFF}}, O, {{1, 0}}, E | C},
    {"INC 0x7FFF", {one(0x0580, 0, 1)}, {{1, 0x7FFF}}, C, {{1, 0x8000}}, L | O},
    {"INCT 0xFFFF", {one(0x05C0, 0, 1)}, {{1, 0xFFFF}}, 0, {{1, 0x0001}}, L | A | C},
    {"INCT 0x7FFF", {one(0x05C0, 0, 1)}, {{1, 0x7FFF}}, 0, {{1, 0x8001}}, L | O},
    {"DEC 0", {one(0x0600, 0, 1)}, {{1, 0}}, C, {{1, 0xFFFF}}, L},
    {"DEC 0x8000", {one(0x0600, 0, 1)}, {{1, 0x8000}}, 0, {{1, 0x7FFF}}, L | A | C | O},
    {"DEC 1", {one(0x0600, 0, 1)}, {{1, 1}}, 0, {{1, 0}}, E | C},
    {"DECT 0x8001", {one(0x0640, 0, 1)}, {{1, 0x8001}}, 0, {{1, 0x7FFF}}, L | A | C | O},
    {"DECT 0x8000", {one(0x0640, 0, 1)}, {{1, 0x8000}}, 0, {{1, 0x7FFE}}, L | A | C | O},
    {"DECT 5", {one(0x0640, 0, 1)}, {{1, 5}}, O, {{1, 3}}, L | A | C},
    {"DECT 1", {one(0x0640, 0, 1)}, {{1, 1}}, C, {{1, 0xFFFF}}, L},
    {"SWPB", {one(0x06C0, 0, 1)}, {{1, 0x12AB}}, E | P, {{1, 0xAB12}}, E | P},
    {"CLR", {one(0x04C0, 0, 1)}, {{1, 0x1234}}, L | A, {{1, 0}}, L | A},
    {"SETO", {one(0x0700, 0, 1)}, {{1, 0}}, E, {{1, 0xFFFF}}, E},
    // Immediate instructions on R1.
    {"LI 0", {0x0201, 0x0000}, {{1, 5}}, L | A | C, {{1, 0}}, E | C},
    {"LI R0 with bit 4", {0x0210, 0x8000}, {{0, 5}}, 0, {{0, 0x8000}}, L},
    {"AI overflow", {0x0221, 0x0001}, {{1, 0x7FFF}}, 0, {{1, 0x8000}}, L | O},
    {"AI carry", {0x0221, 0xFFFF}, {{1, 0x0001}}, 0, {{1, 0}}, E | C},
    {"ANDI", {0x0241, 0x0F0F}, {{1, 0x00FF}}, C, {{1, 0x000F}}, L | A | C},
    {"ORI", {0x0261, 0x8000}, {{1, 0x0001}}, 0, {{1, 0x8001}}, L},
    {"CI 0x8000 with 0", {0x0281, 0x0000}, {{1, 0x8000}}, E, {{1, 0x8000}}, L},
    {"CI signed greater", {0x0281, 0xFFFF}, {{1, 0x0001}}, 0, {}, A},
    {"LIMI", {0x0300, 0xFFF3}, {}, 0xFFF0 & ~0x0200, {}, 0xFDF3},
    // Shifts of R1; a count field of 0 takes the count from R0.
    {"SRA 0x8001 by 1", {shift(0x0800, 1, 1)}, {{1, 0x8001}}, 0, {{1, 0xC000}}, L | C},
    {"SRA by 16", {shift(0x0800, 0, 1)}, {{0, 0}, {1, 0x8000}}, 0, {{1, 0xFFFF}}, L | C},
    {"SRL 0x8000 by 16", {shift(0x0900, 0, 1)}, {{0, 0x0010}, {1, 0x8000}}, 0, {{1, 0}}, E | C},
    {"SRL by R0 low bits", {shift(0x0900, 0, 1)}, {{0, 0x0013}, {1, 0x0080}}, 0, {{1, 0x0010}}, L | A},
    {"SLA 0x4000 by 1", {shift(0x0A00, 1, 1)}, {{1, 0x4000}}, C, {{1, 0x8000}}, L | O},
    {"SLA 0x4000 by 2", {shift(0x0A00, 2, 1)}, {{1, 0x4000}}, O, {{1, 0}}, E | C},
    {"SLA sign back", {shift(0x0A00, 2, 1)}, {{1, 0xA000}}, 0, {{1, 0x8000}}, L},
    {"SRC 1 by 1", {shift(0x0B00, 1, 1)}, {{1, 0x0001}}, 0, {{1, 0x8000}}, L | C},
    {"SRC by 16", {shift(0x0B00, 0, 1)}, {{0, 0x0010}, {1, 0x8001}}, 0, {{1, 0x8001}}, L | C},
    {"SRC by 4", {shift(0x0B00, 4, 1)}, {{1, 0x1234}}, C, {{1, 0x4123}}, L | A},
    {"shift keeps OV OP", {shift(0x0900, 1, 1)}, {{1, 2}}, O | P, {{1, 1}}, L | A | O | P},
};

TEST(CpuStatus, EachFamilySetsItsBits) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come first: it replaces the whole machine, and the register writes below need the
    // workspace pointer it sets.
    start(c.words);
    m.cpu.st = c.st_before;
    for (auto [n, v] : c.before) set_reg(m, n, v);
    steps(1);
    for (auto [n, v] : c.after) EXPECT_EQ(reg(m, n), v) << "R" << n;
    // Compares all 16 bits, so a change to a flag the instruction should not affect fails as well.
    EXPECT_EQ(m.cpu.st, c.st_after) << std::hex << m.cpu.st;
    // No row jumps, so execution ends just past the instruction: 0xA002 for one word, 0xA004 with
    // an immediate.
    EXPECT_EQ(m.cpu.pc, CODE + 2 * c.words.size());
  }
}

// MPY and DIV with register 15: the pair's second word lies just past the workspace.
TEST(CpuStatus, MultiplyAndDivideIntoRegister15) {
  // R15 is at WS + 30, so the low half of the product goes to WS + 32, which no register number
  // reaches. That is why the test uses get_word and put_word there.
  start({regop(0x3800, 0, 1, 15)});  // MPY R1,R15
  set_reg(m, 1, 0x1234);
  set_reg(m, 15, 0x0100);
  steps(1);
  // 0x1234 * 0x0100 = 0x00123400: the high word 0x0012 goes to R15 and the low word 0x3400 follows
  // it.
  EXPECT_EQ(reg(m, 15), 0x0012);
  EXPECT_EQ(get_word(WS + 32), 0x3400);
  // Starts over on a fresh machine, so the dividend is written out in full below and nothing of
  // the product remains.
  start({regop(0x3C00, 0, 1, 15)});  // DIV R1,R15
  set_reg(m, 1, 0x0100);
  set_reg(m, 15, 0x0012);
  put_word(WS + 32, 0x3456);
  steps(1);
  // 0x00123456 / 0x0100 gives quotient 0x1234 and remainder 0x56. The divisor is above the high
  // word 0x0012, so the quotient fits in 16 bits.
  EXPECT_EQ(reg(m, 15), 0x1234);
  EXPECT_EQ(get_word(WS + 32), 0x0056);
}

TEST(CpuStatus, ParityRule) {
  const struct {
    uint16_t value;
    // True when the byte has an odd number of one bits, which is when OP is set: 0x07 has three,
    // 0x03 has two.
    bool odd;
  } cases[] = {{0x07, true}, {0x03, false}, {0x100, false}, {0x01, true}, {0xFF, false}};
  for (auto c : cases) {
    // MOVB of the byte sets OP from it.
    start({MOVB_12});
    // MOVB takes a register's high byte, so the value is shifted up: 0x07 becomes 0x0700. For
    // 0x100 the shifted bit is lost in the cast, and a zero byte is moved.
    set_reg(m, 1, static_cast<uint16_t>(c.value << 8));
    // OP starts as the opposite of the expected result, so an instruction that left it alone would
    // fail in both directions.
    m.cpu.st = c.odd ? 0 : P;
    steps(1);
    EXPECT_EQ((m.cpu.st & P) != 0, c.odd && c.value < 0x100) << c.value;
  }
}

// CB reports "equal" as well when it finds the frame counter byte past the value compared.
TEST(CpuStatus, CbFrameCounterRule) {
  // The rows vary one condition at a time: the address, then the order of the two bytes, then
  // their signs. In the last row 0x90 is above 0x10 unsigned but negative as a signed byte, which
  // shows that the added EQ goes with L> and does not need A>.
  const struct {
    uint16_t source;
    uint8_t value, other;
    uint16_t st;
  } cases[] = {
      {0x8379, 5, 3, L | A | E},  // counter past the value
      {0x8378, 5, 3, L | A},      // any other address
      {0x8379, 3, 5, 0},          // counter below: no L>, no EQ added
      {0x8379, 0x90, 0x10, L | E},  // L> without A>
  };
  for (auto c : cases) {
    // CB @source,R2
    start({two(0x9000, 2, 0, 0, 2), c.source});
    // Written as a single byte through index_of, since put_word would round the odd address 0x8379
    // down to 0x8378. The scratchpad folding puts it at index 0x8079.
    m.mem.cpu_mem[index_of(c.source)] = c.value;
    // CB compares the high byte of a register operand, so the other value goes there.
    set_reg(m, 2, static_cast<uint16_t>(c.other << 8));
    steps(1);
    // Only the three comparison bits are checked; CB also sets OP from the source byte, which is
    // not the subject here.
    EXPECT_EQ(m.cpu.st & (L | A | E), c.st) << std::hex << c.source << " " << int(c.value);
  }
}
}  // namespace
