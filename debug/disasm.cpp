/*
 * Turns the machine words of one TMS9900 instruction into a line of text and reports how many
 * bytes it took. disassemble() sets the word reader and the cursor, decode() finds the mnemonic
 * from the first word, and extension words are fetched through next_word() as the operands are
 * formatted. Reader, cursor and operand buffer are shared per thread, so operands must be
 * formatted in the order their words lie in memory.
 */
#include "debug/disasm.h"

#include <cstdio>

#include "core/machine.h"

// Address of the next word to fetch. disassemble() leaves it behind the last word it used, and a
// direct format_operand() call goes on from there.
thread_local uint16_t disasm_cursor;

namespace {
uint16_t machine_word(void* context, uint16_t address) {
  return read_cpu_word(*static_cast<machine*>(context), address);
}

// Replaced for the length of one call and then put back, so a caller's own reader does not outlast
// its call.
thread_local disasm_word_reader reader = machine_word;
thread_local void* reader_context;
thread_local char operand_text[16];

// Mnemonics by decode-table index; null where the table holds no instruction.
const char* const TABLE_A[16] = {nullptr, nullptr, nullptr, nullptr, "szc", "szcb", "s",  "sb",
                                 "c",     "cb",    "a",     "ab",    "mov", "movb", "soc", "socb"};
// Looked up for words below >4000. The empty first half covers words below >2000, which fall
// through to the next table; the tables after it pass on their lower half in the same way.
const char* const TABLE_B[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 "coc",   "czc",   "xor",   "xop",   "ldcr",  "stcr",  "mpy",   "div"};
const char* const TABLE_C[32] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 "sra",   "srl",   "sla",   "src",   nullptr, nullptr, nullptr, nullptr,
                                 "jmp",   "jlt",   "jle",   "jeq",   "jhe",   "jgt",   "jne",   "jnc",
                                 "joc",   "jno",   "jl",    "jh",    "jop",   "sbo",   "sbz",   "tb"};
const char* const TABLE_D[32] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 "blwp",  "b",     "x",     "clr",   "neg",   "inv",   "inc",   "inct",
                                 "dec",   "dect",  "bl",    "swpb",  "seto",  "abs",   nullptr, nullptr};
const char* const TABLE_E[32] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 "li",    "ai",    "andi",  "ori",   "ci",    "stwp",  "stst",  "lwpi",
                                 "limi",  nullptr, "idle",  "rset",  "rtwp",  "ckon",  "ckof",  "lrex"};

// The cursor wraps from >FFFE to 0.
uint16_t next_word() {
  uint16_t w = reader(reader_context, disasm_cursor);
  disasm_cursor = static_cast<uint16_t>(disasm_cursor + 2);
  return w;
}

constexpr int LINE = 29;  // 28 characters and the terminating 0

bool is(const char* m, const char* name) {
  while (*m && *m == *name) m++, name++;
  return *m == *name;
}

// The formats are tried from the shortest opcode field to the longest, each test narrowing the
// range of w. Changing the order would let a table index drop high bits that matter.
void decode(char* text, uint16_t address, uint16_t w) {
  if (const char* m = TABLE_A[w >> 12]) {
    char src[16];
    // Copied because the second format_operand() call overwrites the shared buffer. The source
    // goes first since its extension word precedes the destination's: >C060 >8300 gives "mov
    // @>8300,R1".
    std::snprintf(src, sizeof src, "%s", format_operand((w >> 4) & 3, w & 0xF));
    std::snprintf(text, LINE, "%-4s %s,%s", m, src, format_operand((w >> 10) & 3, (w >> 6) & 0xF));
    return;
  }
  if (w < 0x4000) {
    if (const char* m = TABLE_B[(w >> 10) & 0xF]) {
      const char* s = format_operand((w >> 4) & 3, w & 0xF);
      int n = (w >> 6) & 0xF;
      // The 4-bit field holds 0 for a transfer of 16 bits.
      if ((is(m, "ldcr") || is(m, "stcr")) && n == 0) n = 16;
      if (is(m, "xop") || is(m, "ldcr") || is(m, "stcr"))
        std::snprintf(text, LINE, "%-4s %s,%d", m, s, n);
      else
        std::snprintf(text, LINE, "%-4s %s,R%d", m, s, n);
      return;
    }
  }
  if (w < 0x2000) {
    if (const char* m = TABLE_C[(w >> 8) & 0x1F]) {
      // Signed: jumps count words from the following instruction, so >10FF at >6000 is -1 and
      // gives >6000 + 2 - 2, a jump to itself. The CRU bit instructions show the displacement
      // itself, sign-extended to 16 bits.
      int d = static_cast<int8_t>(w & 0xFF);
      if (is(m, "sbo") || is(m, "sbz") || is(m, "tb"))
        std::snprintf(text, LINE, "%-4s >%04x", m, static_cast<unsigned>(d & 0xFFFF));
      else if (m[0] == 'j')
        std::snprintf(text, LINE, "%-4s >%04x", m, static_cast<unsigned>((address + 2 + 2 * d) & 0xFFFF));
      else
        std::snprintf(text, LINE, "%-4s R%d,%d", m, w & 0xF, (w >> 4) & 0xF);
      return;
    }
  }
  if (w < 0x0800) {
    if (const char* m = TABLE_D[(w >> 6) & 0x1F]) {
      std::snprintf(text, LINE, "%-4s %s", m, format_operand((w >> 4) & 3, w & 0xF));
      return;
    }
  }
  if (w < 0x0400) {
    if (const char* m = TABLE_E[(w >> 5) & 0x1F]) {
      if (is(m, "li") || is(m, "ai") || is(m, "andi") || is(m, "ori") || is(m, "ci")) {
        uint16_t v = next_word();
        std::snprintf(text, LINE, "%-4s R%d,>%04x", m, w & 0xF, v);
      } else if (is(m, "lwpi") || is(m, "limi")) {
        uint16_t v = next_word();
        std::snprintf(text, LINE, "%-4s >%04x", m, v);
      } else if (is(m, "stwp") || is(m, "stst")) {
        std::snprintf(text, LINE, "%-4s R%d", m, w & 0xF);
      } else {
        std::snprintf(text, LINE, "%-4s", m);
      }
      return;
    }
  }
  // No table knows the word. It still counts as 2 bytes, so a walk through data moves on.
  std::snprintf(text, LINE, "data >%04x", w);
}
}  // namespace

// The result stays valid until the next call on the same thread. Only mode 2 fetches a word and
// moves the cursor; register 0 there means a plain address, as R0 cannot index.
const char* format_operand(int mode, int reg) {
  switch (mode & 3) {
    case 0:
      std::snprintf(operand_text, sizeof operand_text, "R%d", reg);
      break;
    case 1:
      std::snprintf(operand_text, sizeof operand_text, "*R%d", reg);
      break;
    case 2: {
      uint16_t v = next_word();
      if (reg)
        std::snprintf(operand_text, sizeof operand_text, "@>%04x(R%d)", v, reg);
      else
        std::snprintf(operand_text, sizeof operand_text, "@>%04x", v);
      break;
    }
    default:
      std::snprintf(operand_text, sizeof operand_text, "*R%d+", reg);
      break;
  }
  return operand_text;
}

// text must have room for 29 characters, the terminating 0 included.
int disassemble(char* text, uint16_t address, disasm_word_reader read, void* context) {
  disasm_word_reader saved = reader;
  void* saved_context = reader_context;
  reader = read;
  reader_context = context;
  disasm_cursor = address;
  uint16_t w = next_word();
  decode(text, address, w);
  reader = saved;
  reader_context = saved_context;
  // The 16-bit difference holds across the wrap: a 4-byte instruction at >FFFE leaves the cursor
  // at >0002 and still gives 4.
  return static_cast<uint16_t>(disasm_cursor - address);
}

int disassemble(machine& m, char* text, uint16_t address) {
  return disassemble(text, address, machine_word, &m);
}

// Sets the reader but not the cursor, so a mode 2 operand takes its word from wherever
// disasm_cursor stands.
const char* format_operand(machine& m, int mode, int reg) {
  disasm_word_reader saved = reader;
  void* saved_context = reader_context;
  reader = machine_word;
  reader_context = &m;
  const char* text = format_operand(mode, reg);
  reader = saved;
  reader_context = saved_context;
  return text;
}
