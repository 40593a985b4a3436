// The assembler against hand-encoded instruction words, its directives and expressions, its
// error messages and the zasm tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "debug/assembler.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {

// Collects the output as big-endian words from the given address through out.highest, which is
// inclusive. The 32-bit counter can step past 0xFFFF, so code ending at the top of memory still
// ends the loop. Empty output gives an empty vector.
std::vector<uint16_t> words_at(const asm_output& out, uint32_t from) {
  std::vector<uint16_t> w;
  for (uint32_t a = from; a <= out.highest && !out.empty(); a += 2) w.push_back(out.word(static_cast<uint16_t>(a)));
  return w;
}

// The source is one bare instruction, with no label and no leading blanks, since the test adds the
// indentation. The words are the opcode followed by its extension words, source operand before
// destination.
struct encoding_case {
  const char* source;
  std::vector<uint16_t> words;
};

// Every instruction format and addressing mode, encoded by hand from the TMS9900 formats.
const encoding_case ENCODINGS[] = {
    // Two-operand, all four modes on each side and both orders of extension words.
    {"A    R1,R2", {0xA081}},
    {"AB   *R1,@>8300", {0xB811, 0x8300}},
    {"MOV  *R1,R2", {0xC091}},
    {"MOV  @>8300,@>8302", {0xC820, 0x8300, 0x8302}},
    {"MOVB *R3+,@>10(R4)", {0xD933, 0x0010}},
    {"MOV  @2(R1),*R15+", {0xCFE1, 0x0002}},
    {"SZC  R0,R15", {0x43C0}},
    {"SZCB R1,R2", {0x5081}},
    {"S    R1,R2", {0x6081}},
    {"SB   R1,R2", {0x7081}},
    {"C    R1,R2", {0x8081}},
    {"CB   R1,R2", {0x9081}},
    {"SOC  R1,R2", {0xE081}},
    {"SOCB R1,R2", {0xF081}},
    {"mov  r1,r2", {0xC081}},
    {"MOV  1,2", {0xC081}},
    // Source operand and workspace register.
    {"COC  @>1234,R5", {0x2160, 0x1234}},
    {"CZC  R1,R2", {0x2481}},
    {"XOR  *R1,R3", {0x28D1}},
    {"MPY  R4,R6", {0x3984}},
    {"DIV  @>A000(R2),R7", {0x3DE2, 0xA000}},
    {"XOP  R1,1", {0x2C41}},
    {"XOP  @>2000,15", {0x2FE0, 0x2000}},
    {"LDCR R1,16", {0x3001}},
    {"LDCR *R2,8", {0x3212}},
    {"STCR R3,1", {0x3443}},
    // Single operand.
    {"BLWP @>0004", {0x0420, 0x0004}},
    {"B    *R11", {0x045B}},
    {"X    R5", {0x0485}},
    {"CLR  R1", {0x04C1}},
    {"NEG  R2", {0x0502}},
    {"INV  R3", {0x0543}},
    {"INC  R4", {0x0584}},
    {"INCT *R5+", {0x05F5}},
    {"DEC  R6", {0x0606}},
    {"DECT R7", {0x0647}},
    {"BL   @>1234", {0x06A0, 0x1234}},
    {"SWPB R8", {0x06C8}},
    {"SETO R9", {0x0709}},
    {"ABS  R10", {0x074A}},
    // Jumps: word displacement from $+2, both limits.
    {"JMP  $", {0x10FF}},
    {"JMP  $+2", {0x1000}},
    {"JLT  $+256", {0x117F}},
    {"JLE  $-254", {0x1280}},
    {"JEQ  $+4", {0x1301}},
    {"JHE  $", {0x14FF}},
    {"JGT  $", {0x15FF}},
    {"JNE  $", {0x16FF}},
    {"JNC  $", {0x17FF}},
    {"JOC  $", {0x18FF}},
    {"JNO  $", {0x19FF}},
    {"JL   $", {0x1AFF}},
    {"JH   $", {0x1BFF}},
    {"JOP  $", {0x1CFF}},
    {"JMP  >6000", {0x10FF}},
    // CRU bits: signed displacement.
    {"SBO  1", {0x1D01}},
    {"SBO  -1", {0x1DFF}},
    {"SBO  >FF80", {0x1D80}},
    {"SBZ  127", {0x1E7F}},
    {"TB   -128", {0x1F80}},
    // Shifts: count 0 (R0's low nibble) is encoded as 0.
    {"SLA  R0,0", {0x0A00}},
    {"SRA  R1,3", {0x0831}},
    {"SRL  R2,15", {0x09F2}},
    {"SRC  R3,8", {0x0B83}},
    // Immediates and control.
    {"LI   R1,>1234", {0x0201, 0x1234}},
    {"AI   R2,-1", {0x0222, 0xFFFF}},
    {"ANDI R3,>00FF", {0x0243, 0x00FF}},
    {"ORI  R4,1", {0x0264, 0x0001}},
    {"CI   R15,100", {0x028F, 0x0064}},
    {"STWP R5", {0x02A5}},
    {"STST R6", {0x02C6}},
    {"LWPI >83E0", {0x02E0, 0x83E0}},
    {"LIMI 2", {0x0300, 0x0002}},
    {"IDLE", {0x0340}},
    {"RSET", {0x0360}},
    {"RTWP", {0x0380}},
    {"CKON", {0x03A0}},
    {"CKOF", {0x03C0}},
    {"LREX", {0x03E0}},
    {"NOP", {0x1000}},
    {"RT", {0x045B}},
    // Operand syntax: blanks after commas, numbers in every notation, expressions.
    {"MOV  R1, R2", {0xC081}},
    {"LI   R0,0x1F", {0x0200, 0x001F}},
    {"LI   R0,'A'", {0x0200, 0x0041}},
    {"LI   R0,'AB'", {0x0200, 0x4142}},
    {"LI   R0,2+3*4", {0x0200, 14}},
    {"LI   R0,(2+3)*4", {0x0200, 20}},
    {"LI   R0,-(7/2)", {0x0200, 0xFFFD}},
    {"LI   R0,$", {0x0200, 0x6000}},
    {"MOV  @(>8300+2),R1", {0xC060, 0x8302}},
    {"MOV  @>8300+2(R1),R2", {0xC0A1, 0x8302}},
};

// Assembles the table's rows one at a time at >6000, so $ has a known value. JMP $ targets >6000
// and counts from >6002: -2 bytes is -1 word, giving 0x10FF. JLE $-254 gives -256 bytes or -128
// words, the lower limit, 0x1280.
TEST(Assembler, EncodesEveryInstructionFormat) {
  for (const encoding_case& c : ENCODINGS) {
    asm_output out;
    // The blanks before the instruction matter: text starting in the first column is taken as a
    // label.
    std::string src = "       AORG >6000\n       " + std::string(c.source) + "\n";
    ASSERT_TRUE(assemble(src, out)) << c.source << "\n" << out.error_text("src");
    EXPECT_EQ(out.lowest, 0x6000u) << c.source;
    // The comparison runs to the end of the output, so a surplus extension word fails as surely as
    // a wrong one.
    EXPECT_EQ(words_at(out, 0x6000), c.words) << c.source;
  }
}

// Assembles one program that mixes code, text, bytes, words and reserved space, then checks the
// resulting layout address by address. The line after END would be an unknown mnemonic if it were
// read, so success also shows that assembly stops there.
TEST(Assembler, LabelsDirectivesAndForwardReferences) {
  const char* src =
      "* a whole program\n"
      "WS     EQU  >8300\n"
      "COUNT  EQU  3\n"
      "       DEF  START\n"
      "       REF  NOTHING\n"
      "       AORG >6000\n"
      "START  LWPI WS              set the workspace\n"
      "       LI   R1,COUNT*2      ; a semicolon comment\n"
      "LOOP:  DEC  R1\n"
      "       JNE  LOOP\n"
      "       B    @DONE\n"
      "MSG    TEXT 'HI, ''YOU'''\n"
      "       BYTE 1,-1\n"
      "TAB    DATA 1,LOOP,-2,TAB\n"
      "BUF    BSS  5\n"
      "       EVEN\n"
      "AFTER\n"
      "DONE   JMP  DONE\n"
      "       END  START\n"
      "       THIS IS NOT ASSEMBLED\n";
  asm_output out;
  ASSERT_TRUE(assemble(src, out)) << out.error_text("src");
  EXPECT_EQ(out.symbols.at("WS"), 0x8300);
  EXPECT_EQ(out.symbols.at("START"), 0x6000);
  EXPECT_EQ(out.symbols.at("LOOP"), 0x6008);
  EXPECT_EQ(out.symbols.at("MSG"), 0x6010);
  EXPECT_EQ(out.entry, 0x6000);
  // JNE sits at 0x600A and counts from 0x600C, so LOOP at 0x6008 is -4 bytes or -2 words: 0x16FE.
  // The last word is the address of DONE, a label defined further down than the branch that uses
  // it.
  std::vector<uint16_t> code = {0x02E0, 0x8300, 0x0201, 0x0006, 0x0601, 0x16FE, 0x0460, 0x602A};
  std::vector<uint16_t> all = words_at(out, 0x6000);
  // Eight words cover 0x6000 to 0x600F, the instructions ahead of MSG; what follows is data and is
  // checked as bytes.
  std::vector<uint16_t> got(all.begin(), all.begin() + 8);
  EXPECT_EQ(got, code);
  // The end address of bytes() is exclusive. The text is nine characters once the doubled quotes
  // become single ones, so it fills 0x6010 to 0x6018 and the tenth byte is the 1 from BYTE.
  EXPECT_EQ(out.bytes(0x6010, 0x601A), std::string("HI, 'YOU'") + '\x01');
  // The -1 is stored as 0xFF at 0x601A. The next byte is padding: it reads as 0, but its written
  // flag stays clear, which tells it apart from an assembled zero.
  EXPECT_EQ(out.bytes(0x601A, 0x601C), std::string("\xFF\0", 2));
  EXPECT_EQ(out.written[0x601B], 0);
  // DATA after an odd number of bytes starts on the next even address.
  EXPECT_EQ(out.symbols.at("TAB"), 0x601C);
  // Words are stored high byte first: 1, LOOP, -2 as 0xFFFE, and TAB's own address. The explicit
  // length is needed because the first byte is zero and would otherwise end the string.
  EXPECT_EQ(out.bytes(0x601C, 0x6024), std::string("\x00\x01\x60\x08\xFF\xFE\x60\x1C", 8));
  EXPECT_EQ(out.symbols.at("BUF"), 0x6024);
  EXPECT_EQ(out.written[0x6024], 0);  // BSS reserves without writing
  // BSS 5 ends just before 0x6029 and EVEN moves on to 0x602A. A label alone on its line takes
  // that address, so AFTER and DONE are equal.
  EXPECT_EQ(out.symbols.at("AFTER"), 0x602A);
  EXPECT_EQ(out.symbols.at("DONE"), 0x602A);
  // The closing JMP takes two bytes at 0x602A, and highest names the second of them, not the
  // address after it.
  EXPECT_EQ(out.highest, 0x602Bu);
  EXPECT_EQ(out.word(0x602A), 0x10FF);
  // Without arguments, bytes() spans lowest to highest inclusive, hence the explicit end of
  // 0x602C, one past highest.
  EXPECT_EQ(out.bytes(), out.bytes(0x6000, 0x602C));
}

// Compares the listing as one exact string, so column widths count. Lines that produce no code
// leave the address and word columns blank, which keeps the source text aligned.
TEST(Assembler, ListingShowsAddressesWordsAndSource) {
  asm_output out;
  ASSERT_TRUE(assemble(" AORG >A000\nL LI R1,>1234\n* note\n", out));
  EXPECT_EQ(out.listing,
            "    1                         AORG >A000\n"
            "    2  A000  0201 1234       L LI R1,>1234\n"
            "    3                        * note\n");
}

// The line is counted from 1 and belongs, like the message, to the first error reported; later
// errors are not compared.
struct error_case {
  const char* source;
  int line;
  const char* message;
};

// The jump rows sit one word beyond the limits: $+258 is 256 bytes or 128 words from $+2, and
// $-256 is -258 bytes or -129 words. In the >FFFE row the first DATA word still fits and the
// second would start at >10000.
const error_case ERRORS[] = {
    {" FOO R1", 1, "unknown mnemonic 'FOO'"},
    {" MOV R1", 1, "MOV takes two operands, not 1"},
    {" RTWP R1", 1, "RTWP takes no operands, not 1"},
    {" MOV R16,R1", 1, "expected a register R0-R15, not 'R16'"},
    {" MOV @5(R0),R1", 1, "R0 cannot be an index register"},
    {" LI R1,NOWHERE", 1, "undefined symbol 'NOWHERE'"},
    {" LI R1,70000", 1, "value 70000 does not fit in 16 bits"},
    {" LI R1,1/0", 1, "division by zero"},
    {" LI R1,(1+2", 1, "missing ')' in expression '(1+2'"},
    {" LI R1,>FG", 1, "bad hexadecimal number in '>FG'"},
    {" LI R1,'ABC'", 1, "a character constant holds one or two characters: 'ABC'"},
    {" BYTE 256", 1, "value 256 does not fit in a byte"},
    {" TEXT HELLO", 1, "TEXT takes one quoted string, like 'HELLO'"},
    {" AORG >6000\n JMP $+258", 2, "jump target >6102 out of range (128 words from $+2, the limit is -128 to 127)"},
    {" AORG >6000\n JMP $-256", 2, "jump target >5F00 out of range (-129 words from $+2, the limit is -128 to 127)"},
    {" JMP 3", 1, "jump target >0003 is odd"},
    {" SBO 128", 1, "CRU displacement must be -128 to 127, not 128"},
    {" SLA R1,16", 1, "shift count must be 0 to 15, not 16"},
    {" LDCR R1,17", 1, "bit count must be 1 to 16, not 17"},
    {" XOP R1,16", 1, "XOP number must be 0 to 15, not 16"},
    {"A EQU 1\nA EQU 2", 2, "symbol 'A' already defined on line 1"},
    {"R3 DATA 0", 1, "'R3' is a register name and cannot be a label"},
    {" EQU 5", 1, "EQU needs a label"},
    {" AORG LATER\nLATER EQU >6000", 1, "AORG needs a value defined above it"},
    {" AORG >FFFE\n DATA 1,2", 2, "code runs past >FFFF"},
    {" AORG >6000\n DATA 1\n AORG >6000\n DATA 2", 4, "address >6000 is assembled twice"},
};

TEST(Assembler, ReportsErrorsWithTheirLines) {
  for (const error_case& c : ERRORS) {
    asm_output out;
    EXPECT_FALSE(assemble(c.source, out)) << c.source;
    // This must stop the test rather than merely record a failure, because the next checks read
    // errors[0].
    ASSERT_FALSE(out.errors.empty()) << c.source;
    EXPECT_EQ(out.errors[0].line, c.line) << c.source;
    EXPECT_EQ(out.errors[0].message, c.message) << c.source;
  }
}

// A bad line must neither end the assembly nor take up space: CLR R1 lands at >6000, where BAD
// would have stood. The name passed to error_text becomes the prefix of each message.
TEST(Assembler, GoesOnAfterAnErrorAndFormatsEachOne) {
  asm_output out;
  EXPECT_FALSE(assemble(" AORG >6000\n BAD\n CLR R1\n LI R1,X\n", out));
  EXPECT_EQ(out.error_text("t.asm"),
            "t.asm:2: unknown mnemonic 'BAD'\n"
            "t.asm:4: undefined symbol 'X'\n");
  // The good line after the error is still in place.
  EXPECT_EQ(out.word(0x6000), 0x04C1);
}

// A parser that recursed once per parenthesis or sign would need 100,000 nested calls for the
// first two sources. The test asks for an ordinary failure with exactly one error, not a cascade
// of them.
TEST(Assembler, BoundsHostileExpressions) {
  const std::string deep = " LI R1," + std::string(100000, '(') + "1\n";
  const std::string signs = " LI R1," + std::string(100000, '-') + "1\n";
  const std::string chars = " LI R1,'" + std::string(1000, 'A') + "'\n";
  for (const std::string& src : {deep, signs, chars}) {
    asm_output out;
    EXPECT_FALSE(assemble(src, out));
    ASSERT_EQ(out.errors.size(), 1u);
  }
  asm_output out;
  // Arithmetic wraps at 32 bits: (2^32 - 1)^2 is 1, modulo 2^32.
  ASSERT_TRUE(assemble(" LI R1,>FFFFFFFF*>FFFFFFFF*3\n", out));
  // With no AORG the code starts at address 0, so the immediate word of LI is at 2. The 16-bit
  // range check sees the wrapped product, 3, not the operands.
  EXPECT_EQ(out.word(2), 3);
}

// ---- zasm --------------------------------------------------------------------------------

std::filesystem::path zasm_path() { return std::filesystem::path(ZELK4_BINARY).parent_path() / "zasm"; }

// Runs the tool through the shell from inside the temporary folder, so relative names in args and
// stderr.txt resolve there. The args are not quoted here: a caller passing a > number must quote
// it, or the shell takes it as a redirection.
int run_zasm(const temp_dir& dir, const std::string& args, std::string* err = nullptr) {
  std::string cmd = "cd '" + dir.path().string() + "' && '" + zasm_path().string() + "' " + args +
                    " 2>stderr.txt";
  int rc = std::system(cmd.c_str());
  if (err) *err = read_file(dir / "stderr.txt");
  // Gives the exit status, or 128 when the shell itself did not exit normally, a value distinct
  // from the 0, 1 and 2 the tests expect.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

// The source leaves a gap between the LI at >6000 and the byte at >6010. The default image spans
// both, 0x6010 - 0x6000 + 1 = 0x11 bytes.
TEST(Zasm, WritesTheAssembledRangeOrTheGivenOne) {
  temp_dir dir;
  dir.write("p.asm", "       AORG >6000\nSTART  LI   R1,>1234\n       AORG >6010\n       BYTE 7\n");
  ASSERT_EQ(run_zasm(dir, "p.asm -o p.bin --list p.lst"), 0);
  std::string img = read_file(dir / "p.bin");
  ASSERT_EQ(img.size(), 0x11u);
  EXPECT_EQ(img.substr(0, 4), "\x02\x01\x12\x34");
  EXPECT_EQ(img[0x10], 7);
  EXPECT_NE(read_file(dir / "p.lst").find("6000  0201 1234"), std::string::npos);

  // The two limits use different hexadecimal notations, and --to is exclusive: 0x6004 - 0x5FFE is
  // 6 bytes. The two bytes before the first instruction are filled with zeros.
  ASSERT_EQ(run_zasm(dir, "p.asm -o q.bin --from '>5FFE' --to 0x6004"), 0);
  EXPECT_EQ(read_file(dir / "q.bin"), std::string("\0\0\x02\x01\x12\x34", 6));
}

// Separates the exit codes: 1 for a source that fails to assemble or cannot be found, 2 for a
// command line that is not accepted.
TEST(Zasm, ErrorsNameFileAndLineAndExitOne) {
  temp_dir dir;
  dir.write("bad.asm", " AORG >6000\n MOV R1\n");
  std::string err;
  EXPECT_EQ(run_zasm(dir, "bad.asm -o bad.bin", &err), 1);
  EXPECT_EQ(err, "bad.asm:2: MOV takes two operands, not 1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.bin"));
  EXPECT_EQ(run_zasm(dir, "missing.asm -o x.bin", &err), 1);
  // The source is still the faulty one, so status 2 shows that the absent -o takes precedence over
  // the assembly error.
  EXPECT_EQ(run_zasm(dir, "bad.asm", &err), 2);
  EXPECT_EQ(run_zasm(dir, "bad.asm -o x.bin --from 10", &err), 2);
}

// ---- The test-program helpers ------------------------------------------------------------

TEST(ProgramSupport, WritesARomSetThatZelk4Runs) {
  // The first two words are the reset vector: workspace >8300 and START, which is 4 because the
  // vector takes four bytes.
  asm_output out = assemble_or_fail(
      "       AORG >0000\n"
      "       DATA >8300,START\n"
      "START  LI   R0,>BEEF\n"
      "       MOV  R0,@>A000\n"
      "       JMP  0\n");
  temp_dir dir;
  std::string folder = write_rom_set(dir, out, 0, 0x2000);
  EXPECT_EQ(read_file(dir / "tidata"), "C 0000 2000 program-0000.bin\n");
  // Zero steps means no instruction runs, so the dump shows the state straight after reset.
  auto r = run_zelk4({"--headless", "--steps", "0", "--dump", (dir / "d.json").string(), folder});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string dump = read_file(dir / "d.json");
  // The reset vector and the first instructions, as loaded.
  EXPECT_NE(dump.find("\"pc\":4,\"wp\":33536,"), std::string::npos) << dump.substr(0, 200);
  // Memory is dumped as a hex string from address 0. The opening quote in the search text pins the
  // match to the start: the vector, then LI and MOV with their extension words.
  EXPECT_NE(dump.find("\"cpu_mem\":\"830000040200beefc800a000"), std::string::npos);
}

}  // namespace
