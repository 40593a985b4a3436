// The debugger's pieces without a run: the stop-condition parser, labels from listings and
// symbol files, labels in disassembled lines, the name-table search and the history ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

#include "core/machine.h"
#include "core/state.h"
#include "debug/debugger.h"
#include "debug/symbols.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {

// ---- Conditions ------------------------------------------------------------------------------

TEST(StopCondition, ParsesEveryForm) {
  // Two labels stand ready so that the table can name an address by label, alone (pc=LOOP) and as
  // the start of a range (write=BUF-0xA0FF).
  symbol_table symbols;
  symbols.add("LOOP", 0x6010);
  symbols.add("BUF", 0xA000);
  // The expected fields of one parsed address condition. Both ends of the range are inclusive, so
  // a single address has from equal to to; value is -1 when no byte was given, because 0 is itself
  // a byte that can be watched for.
  struct good_case {
    const char* text;
    stop_condition::kind_t kind;
    uint32_t from, to;
    int value;
  };
  // The spellings mix on purpose: hexadecimal with > or 0x, labels, and after the colon a byte in
  // hexadecimal or decimal. VDP addresses go up to >3FFFF, which is why from and to are wider than
  // 16 bits.
  const good_case cases[] = {
      {"pc=>6000", stop_condition::PC, 0x6000, 0x6000, -1},
      {"pc=0x6000", stop_condition::PC, 0x6000, 0x6000, -1},
      {"pc=LOOP", stop_condition::PC, 0x6010, 0x6010, -1},
      {"write=>8300", stop_condition::WRITE, 0x8300, 0x8300, -1},
      {"write=>8300->83FF", stop_condition::WRITE, 0x8300, 0x83FF, -1},
      {"write=BUF-0xA0FF", stop_condition::WRITE, 0xA000, 0xA0FF, -1},
      {"write=>A000:>12", stop_condition::WRITE, 0xA000, 0xA000, 0x12},
      {"write=>A000:0", stop_condition::WRITE, 0xA000, 0xA000, 0},
      {"write=>A000:255", stop_condition::WRITE, 0xA000, 0xA000, 255},
      {"read=>8800", stop_condition::READ, 0x8800, 0x8800, -1},
      {"vdp-write=>3FFFF", stop_condition::VDP_WRITE, 0x3FFFF, 0x3FFFF, -1},
      {"vdp-write=>0000->02FF", stop_condition::VDP_WRITE, 0, 0x2FF, -1},
      {"grom-read=>6000", stop_condition::GROM_READ, 0x6000, 0x6000, -1},
  };
  for (const good_case& g : cases) {
    stop_condition c;
    std::string error;
    // A failed parse ends the test here, since the fields compared below would then mean nothing.
    ASSERT_TRUE(parse_condition(g.text, &symbols, c, error)) << g.text << ": " << error;
    EXPECT_EQ(c.kind, g.kind) << g.text;
    EXPECT_EQ(c.from, g.from) << g.text;
    EXPECT_EQ(c.to, g.to) << g.text;
    EXPECT_EQ(c.value, g.value) << g.text;
    // The condition keeps its text exactly as typed, labels and number forms included.
    EXPECT_EQ(c.source, g.text);
  }
  stop_condition c;
  std::string error;
  // No symbol table is needed when the condition names no label, so a null pointer is passed from
  // here on. The same c is parsed into again and again, and only the fields that belong to its new
  // kind are checked.
  ASSERT_TRUE(parse_condition("text=HELLO CART!", nullptr, c, error));
  EXPECT_EQ(c.kind, stop_condition::TEXT);
  EXPECT_EQ(c.text, "HELLO CART!");
  ASSERT_TRUE(parse_condition("text=A=B", nullptr, c, error));  // only the first = separates
  EXPECT_EQ(c.text, "A=B");
  ASSERT_TRUE(parse_condition("frames=600", nullptr, c, error));
  EXPECT_EQ(c.kind, stop_condition::FRAMES);
  EXPECT_EQ(c.count, 600);
  // Zero is a valid count; the negative one is refused in the test of malformed conditions.
  ASSERT_TRUE(parse_condition("steps=0", nullptr, c, error));
  EXPECT_EQ(c.kind, stop_condition::STEPS);
  EXPECT_EQ(c.count, 0);
}

// Each text breaks one rule of the syntax, and the message must both quote the whole condition and
// give the reason that fits.
TEST(StopCondition, MalformedOnesAreNamedWithTheReason) {
  symbol_table symbols;
  symbols.add("LOOP", 0x6010);
  struct bad_case {
    const char* text;
    const char* reason;  // a part of the message after the condition
  };
  // Several cases sit just past a limit: >10000 for a CPU or GROM address, >40000 for VDP memory,
  // >100 for a byte. The steps count of twenty nines does not fit in 64 bits, so it has to be
  // refused rather than wrapped, and the last letter of the text= case is two UTF-8 bytes outside
  // ASCII.
  const bad_case cases[] = {
      {"pc", "expected NAME=VALUE"},
      {"pc=", "address is missing"},
      {"pc=6000", "write >6000 or 0x6000"},  // a bare number is not taken for hexadecimal
      {"pc=>10000", "up to >FFFF"},
      {"pc=>6000->6010", "one address"},
      {"pc=NOWHERE", "known label"},
      {"pc=>60G0", "not a hexadecimal address"},
      {"write=>A010->A000", "ends below its start"},
      {"write=>A000:>100", "not a byte value"},
      {"write=>A000:", "not a byte value"},
      {"read=>A000:>12", "write= only"},
      {"vdp-write=>40000", "up to >3FFFF"},
      {"grom-read=>10000", "up to >FFFF"},
      {"text=", "empty"},
      {"text=caf\xc3\xa9", "printable ASCII"},
      {"frames=-1", "not a count"},
      {"steps=1e3", "not a count"},
      {"steps=99999999999999999999", "not a count"},
      {"break=>6000", "unknown condition 'break'"},
  };
  for (const bad_case& b : cases) {
    stop_condition c;
    std::string error;
    EXPECT_FALSE(parse_condition(b.text, &symbols, c, error)) << b.text;
    // Position 0 means that the message starts with the quoted condition; the reason may stand
    // anywhere in it.
    EXPECT_EQ(error.find("bad condition '" + std::string(b.text) + "'"), 0u) << error;
    EXPECT_NE(error.find(b.reason), std::string::npos) << b.text << ": " << error;
  }
}

// ---- Symbols ---------------------------------------------------------------------------------

const char* const LABELLED_SOURCE = R"(
WS     EQU  >8300
COUNT  EQU  10
LIMIT  EQU  COUNT*2
       AORG >6000
START  LWPI WS
       LI   R1,COUNT
LOOP:  DEC  R1
       JNE  LOOP
DONE
       B    @DONE
BUF    BSS  16
TAB    DATA 1,2
    TEXT 'NOT A LABEL'
)";

TEST(Symbols, ReadsEveryLabelOfAZasmListing) {
  // The assembler's own symbol table is the oracle: the listing names every one of them.
  asm_output out = assemble_or_fail(LABELLED_SOURCE);
  symbol_table table;
  std::string error;
  ASSERT_TRUE(table.load_text(out.listing, "p.lst", error)) << error;
  // Equal sizes catch an extra label, such as a word of the indented TEXT line taken for one; the
  // loop below catches a missing label or a wrong address. Together they prove that the two tables
  // are the same.
  EXPECT_EQ(table.size(), out.symbols.size());
  for (const auto& [name, address] : out.symbols) {
    uint16_t a = 0;
    EXPECT_TRUE(table.find(name, a)) << name;
    EXPECT_EQ(a, address) << name;
  }
  EXPECT_STREQ(table.label_at(0x6000), "START");
  // LWPI takes two words, >6000 and >6002. A label belongs to its exact address only, so the
  // operand word has none.
  EXPECT_EQ(table.label_at(0x6002), nullptr);
}

TEST(Symbols, ReadsTheEquFormAndWritesIt) {
  asm_output out = assemble_or_fail(LABELLED_SOURCE);
  // The first 30 characters are the 16 of COUNT's line, newline included, and 14 of LIMIT's, which
  // stop just before the last digit of >0014.
  std::string text = symbols_equ_text(out.symbols);
  // In address order: COUNT (>000A), LIMIT (>0014), START (>6000) ...
  EXPECT_EQ(text.substr(0, 30), "COUNT EQU >000A\nLIMIT EQU >001");
  symbol_table table;
  std::string error;
  ASSERT_TRUE(table.load_text(text, "p.sym", error)) << error;
  EXPECT_EQ(table.size(), out.symbols.size());
  uint16_t a;
  ASSERT_TRUE(table.find("BUF", a));
  EXPECT_EQ(a, out.symbols.at("BUF"));

  // Other writers' spellings: a colon, lower-case EQU, 0x and decimal, comments.
  symbol_table other;
  // Decimal 33792 is 132 x 256, that is >8400, the value expected for FRAME below.
  ASSERT_TRUE(other.load_text("* symbols\nVDPWA: equ 0x8C02\n  KSCAN EQU >000E ; console\n"
                              "FRAME EQU 33792\n\n; done\n",
                              "x.sym", error))
      << error;
  ASSERT_TRUE(other.find("VDPWA", a));
  EXPECT_EQ(a, 0x8C02);
  ASSERT_TRUE(other.find("KSCAN", a));
  EXPECT_EQ(a, 0x000E);
  ASSERT_TRUE(other.find("FRAME", a));
  EXPECT_EQ(a, 0x8400);

  // A name defined twice keeps its first address; a bad value names its line.
  symbol_table twice;
  ASSERT_TRUE(twice.load_text("A EQU >1000\nA EQU >2000\n", "t.sym", error));
  ASSERT_TRUE(twice.find("A", a));
  EXPECT_EQ(a, 0x1000);
  EXPECT_FALSE(twice.load_text("B EQU >1000\nC EQU >12345\n", "bad.sym", error));
  EXPECT_EQ(error.find("bad.sym:2: bad value"), 0u) << error;
  EXPECT_FALSE(twice.load_file("/nonexistent/zelk4.sym", error));
  EXPECT_NE(error.find("can't read symbol file /nonexistent/zelk4.sym"), std::string::npos);
}

TEST(Symbols, LabelsMemoryOperandsAndJumpTargetsOnly) {
  // TEN and TAB share their values with the immediates and the CRU bit in the cases below. Without
  // them those lines would stay unchanged merely for want of a label, and the test would prove
  // nothing.
  symbol_table t;
  t.add("PRINT", 0x6100);
  t.add("TAB", 0xA000);
  t.add("LOOP", 0x6010);
  t.add("TEN", 0x000A);
  struct label_case {
    const char* line;
    const char* labelled;
  };
  // An address is replaced after @ or as the target of a jump, indexed operands included. The
  // digits are matched by value, so the lower-case >a000 finds TAB.
  const label_case cases[] = {
      {"bl   @>6100", "bl   @PRINT"},
      {"mov  @>a000(R1),@>6100", "mov  @TAB(R1),@PRINT"},
      {"jne  >6010", "jne  LOOP"},
      {"jmp  >6012", "jmp  >6012"},           // no label there
      {"li   R1,>000a", "li   R1,>000a"},     // immediates stay numbers
      {"sbo  >000a", "sbo  >000a"},           // so do CRU bits
      {"lwpi >a000", "lwpi >a000"},
      {"data >6100", "data >6100"},
      {"mov  *R1+,@>a000", "mov  *R1+,@TAB"},
  };
  char out[96];
  for (const label_case& c : cases) {
    t.label_operands(c.line, out, sizeof out);
    EXPECT_STREQ(out, c.labelled);
  }
  // A result longer than the buffer is cut, never overrun.
  char small[8];
  // Eight bytes hold seven characters and the closing zero, so "bl   @PRINT" ends after its P.
  t.label_operands("bl   @>6100", small, sizeof small);
  EXPECT_STREQ(small, "bl   @P");
}

TEST(Symbols, ZasmWritesTheSymbolFile) {
  temp_dir dir;
  dir.write("p.asm", LABELLED_SOURCE);
  // The assembler is expected in the same directory as the zelk4 binary.
  std::string zasm = (std::filesystem::path(ZELK4_BINARY).parent_path() / "zasm").string();
  std::string cmd = "cd '" + dir.path().string() + "' && '" + zasm + "' p.asm -o p.bin --symbols p.sym";
  // std::system returns a wait status, not the exit code, so WIFEXITED has to hold before
  // WEXITSTATUS means anything.
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
  // The same source assembled in the test process gives the expected symbols for the file that the
  // command wrote.
  asm_output out = assemble_or_fail(LABELLED_SOURCE);
  EXPECT_EQ(read_file(dir / "p.sym"), symbols_equ_text(out.symbols));
  // An unwritable symbol file is an error.
  cmd = "cd '" + dir.path().string() + "' && '" + zasm + "' p.asm -o p.bin --symbols /nonexistent/p.sym 2>/dev/null";
  rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
}

// ---- The name table and the history ----------------------------------------------------------

TEST(Debugger, NameTableSearchFindsTextAcrossRowsAndWrapsAtTheEnd) {
  // The memory is 16 KB of spaces and the table 768 bytes, 24 rows of 32. Offset >18B is 395,
  // which is row 12, column 11 counted from 0.
  std::vector<uint8_t> vram(0x4000, ' ');
  std::memcpy(&vram[0x18B], "HELLO CART!", 11);
  EXPECT_TRUE(name_table_shows(vram.data(), 0x4000, 0, 768, "HELLO CART!"));
  EXPECT_FALSE(name_table_shows(vram.data(), 0x4000, 0, 768, "HELLO CART?"));
  // This table covers >0400 to >06FF, so the text at >18B lies before it.
  EXPECT_FALSE(name_table_shows(vram.data(), 0x4000, 0x0400, 768, "HELLO"));  // another table
  // The last bytes of the table count, the bytes after it do not.
  std::memcpy(&vram[765], "END!", 4);
  // E, N and D fill offsets 765 to 767, the last three of the table; the exclamation mark at 768
  // is the first byte outside.
  EXPECT_TRUE(name_table_shows(vram.data(), 0x4000, 0, 768, "END"));
  EXPECT_FALSE(name_table_shows(vram.data(), 0x4000, 0, 768, "END!"));
  // A table at the very end of VDP memory wraps to its start.
  std::memcpy(&vram[0x3FFE], "AB", 2);
  vram[0] = 'C';
  // A and B lie at >3FFE and >3FFF; the next address is taken modulo the memory size of >4000,
  // which leads to the C at 0.
  EXPECT_TRUE(name_table_shows(vram.data(), 0x4000, 0x3FFE, 768, "ABC"));
}

TEST(Debugger, HistoryKeepsTheLast256InstructionsOldestFirst) {
  fresh_machine();
  debugger_state d;
  // The flag is set before debugger_update, which brings the machine and the debugger in line with
  // the settings. No conditions are set, so the calls below record and return false.
  d.record_history = true;
  debugger_update(m, d);
  for (unsigned i = 0; i < 300; i++)
    EXPECT_FALSE(debugger_before_instruction(d, static_cast<uint16_t>(2 * i), 0x1000, 0x8300,
                                             static_cast<uint16_t>(i)));
  // The count stops at the capacity of the ring: of 300 entries the first 44, numbers 0 to 43,
  // have been overwritten.
  EXPECT_EQ(d.history_count, 256u);
  std::string text = debugger_history_text(m, d);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 256u);
  // Entry 44 is the oldest kept: pc = 88, st = 44; the newest is 299.
  EXPECT_EQ(text.substr(0, 12), "0058  1000  ");
  EXPECT_NE(text.find("wp=>8300 st=>002c\n"), std::string::npos);
  // The newest entry, 299, has pc 598, which is >0256, and st >012b. The search runs from the end
  // because this entry comes last.
  EXPECT_NE(text.rfind("0256  1000  "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 9), "st=>012b\n");
  debugger_reset(m, d);
  EXPECT_EQ(debugger_history_text(m, d), "");
}

TEST(Debugger, APcConditionLetsTheInstructionRunWhenContinuedFromIt) {
  fresh_machine();
  debugger_state d;
  stop_condition c;
  std::string error;
  ASSERT_TRUE(parse_condition("pc=>6000", nullptr, c, error));
  d.conditions.push_back(c);
  // Changes to the condition list are followed by an update, which also works out the active flag
  // again.
  debugger_update(m, d);
  EXPECT_TRUE(d.active);
  EXPECT_TRUE(debugger_before_instruction(d, 0x6000, 0, 0, 0));
  // hit is the index of the condition that was met, here the first, and -1 stands for none.
  EXPECT_EQ(d.hit, 0);
  d.hit = -1;  // continued
  // The same address right after a stop must not stop again, or a continued run could never get
  // past it. Once the instruction at >6002 has come between, >6000 counts as a new arrival.
  EXPECT_FALSE(debugger_before_instruction(d, 0x6000, 0, 0, 0));  // leaves the breakpoint
  EXPECT_FALSE(debugger_before_instruction(d, 0x6002, 0, 0, 0));
  EXPECT_TRUE(debugger_before_instruction(d, 0x6000, 0, 0, 0));   // and meets it again
  // A disabled condition never holds.
  d.conditions[0].enabled = false;
  debugger_update(m, d);
  EXPECT_FALSE(d.active);
  d.hit = -1;
  EXPECT_FALSE(debugger_before_instruction(d, 0x6000, 0, 0, 0));
  debugger_reset(m, d);
}

TEST(Debugger, WriteWatchesAreNotPartOfASaveState) {
  fresh_machine();
  // One watch below falls on a byte that is already protected as ROM, the other on plain RAM, so
  // both starting values of rom_protect are covered.
  for (unsigned a = 0x6000; a < 0x6010; a++) m.mem.rom_protect[a] = PROTECT_ROM;
  m.mem.cpu_mem[0xA000] = 0x5A;
  m.mem.cpu_mem[0x6000] = 0x77;
  // The reference state and identity are taken before any watch exists.
  const std::vector<uint8_t> plain = save_state(m);
  const uint32_t identity = state_identity(m);
  debugger_state d;
  stop_condition c;
  std::string error;
  ASSERT_TRUE(parse_condition("write=>A000->A001", nullptr, c, error));
  d.conditions.push_back(c);
  ASSERT_TRUE(parse_condition("write=>6000", nullptr, c, error));
  d.conditions.push_back(c);
  debugger_update(m, d);
  // The watch is a bit in the protection map. If it were not set here, the comparisons that follow
  // would pass without testing anything.
  ASSERT_TRUE(m.mem.rom_protect[0xA000] & PROTECT_WATCHED);
  // The same state with the watches set, and a watched RAM byte comes back from it.
  EXPECT_EQ(state_identity(m), identity);
  const std::vector<uint8_t> watched = save_state(m);
  EXPECT_EQ(watched, plain);
  // Clearing the byte directly shows whether loading really writes it: a loader that skipped bytes
  // with any protection bit set would leave the 0.
  m.mem.cpu_mem[0xA000] = 0;
  std::string reason;
  ASSERT_TRUE(load_state(m, watched, reason)) << reason;
  EXPECT_EQ(m.mem.cpu_mem[0xA000], 0x5A);
  EXPECT_EQ(m.mem.cpu_mem[0x6000], 0x77);
  debugger_reset(m, d);
  // The reset removes the watch bit alone: the RAM byte goes back to 0, while the ROM byte keeps
  // the protection it had before.
  EXPECT_EQ(m.mem.rom_protect[0xA000], 0);
  EXPECT_EQ(m.mem.rom_protect[0x6000], PROTECT_ROM);
}

}  // namespace
