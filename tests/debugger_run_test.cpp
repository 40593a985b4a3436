// Stop conditions in whole headless runs of zelk4: programs of ours assembled here (a loop
// that reaches an address after a known count, watched writes by MOV, MOVB and the VDP, an X
// target), a third-party cartridge's screen text, the exit statuses, the history file and
// labels in the trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {
namespace fs = std::filesystem;

struct debug_run {
  process_result result;
  machine_dump dump;
};

// Runs the program's ROM set with args (and --dump), the listing written beside it as p.lst.
debug_run run_program(const temp_dir& dir, const asm_output& prog, std::vector<std::string> args) {
  std::string folder = write_rom_set(dir, prog, 0x0000, 0x0200);
  dir.write("p.lst", prog.listing);
  auto dump = dir / "dump.json";
  args.insert(args.begin(), "--headless");
  args.push_back("--dump");
  args.push_back(dump.string());
  args.push_back(folder);
  debug_run r;
  r.result = run_zelk4(args);
  r.dump = machine_dump::load(dump.string());
  return r;
}

uint16_t word_at(const std::vector<uint8_t>& mem, uint16_t a) {
  return static_cast<uint16_t>(mem[a] << 8 | mem[a + 1]);
}

const char* const COUNTING_LOOP = R"(
       AORG >0000
       DATA >8300,START
START  LI   R1,5
       CLR  @>A000
LOOP   INC  @>A000
       DEC  R1
       JNE  LOOP
DONE   INC  @>A002
       JMP  $
)";

TEST(DebuggerRun, StopsBeforeTheInstructionAtALabelAfterAKnownCount) {
  temp_dir dir;
  asm_output prog = assemble_or_fail(COUNTING_LOOP);
  auto r = run_program(dir, prog,
                       {"--symbols", (dir / "p.lst").string(), "--until", "pc=DONE", "--steps", "100000"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.dump.text("exit_message"), "Stopped: pc=DONE");
  EXPECT_NE(r.result.err.find("\nStopped: pc=DONE\n"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.dump.integer("pc"), prog.symbols.at("DONE"));
  auto mem = r.dump.bytes("cpu_mem");
  ASSERT_EQ(mem.size(), 0x10000u);
  EXPECT_EQ(word_at(mem, 0xA000), 5);  // five rounds
  EXPECT_EQ(word_at(mem, 0xA002), 0);  // the instruction at DONE has not run
  // 2 + 5 x 3 instructions ran; the step that met the condition counts, and no step after.
  EXPECT_EQ(r.dump.integer("instr_total"), 18);
}

TEST(DebuggerRun, ExitStatusTellsMetFromNotMetAndBadConditions) {
  temp_dir dir;
  asm_output prog = assemble_or_fail(COUNTING_LOOP);
  // Never met before the limit: status 3, "Condition not met" in the report and the dump.
  auto r = run_program(dir, prog, {"--until", "pc=>0100", "--frames", "3", "--tick-steps", "100"});
  EXPECT_EQ(r.result.status, 3) << r.result.err;
  EXPECT_NE(r.result.err.find("\nCondition not met\n"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.dump.text("exit_message"), "Condition not met");
  r = run_program(dir, prog, {"--until", "pc=>0100", "--steps", "50"});
  EXPECT_EQ(r.result.status, 3) << r.result.err;
  EXPECT_EQ(r.dump.integer("instr_total"), 50);
  // The first of several that holds ends the run.
  r = run_program(dir, prog, {"--until", "pc=>0100", "--until", "steps=40", "--until", "frames=2",
                              "--tick-steps", "100"});
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.dump.text("exit_message"), "Stopped: steps=40");
  EXPECT_EQ(r.dump.integer("instr_total"), 40);
  r = run_program(dir, prog, {"--until", "frames=2", "--tick-steps", "100", "--frames", "5"});
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.dump.text("exit_message"), "Stopped: frames=2");
  EXPECT_EQ(r.dump.integer("instr_total"), 200);
  // A malformed condition or label, or an unreadable symbol file, is a bad command line.
  struct bad_line {
    std::vector<std::string> args;
    const char* message;
  };
  const bad_line bad[] = {
      {{"--until", "pc=6000"}, "bad condition 'pc=6000'"},
      {{"--until", "write=>A000:>100"}, "bad condition 'write=>A000:>100'"},
      {{"--until", "pc=DONE"}, "bad condition 'pc=DONE'"},  // no --symbols
      {{"--symbols", "/nonexistent/p.lst", "--until", "pc=>6000"}, "can't read symbol file /nonexistent/p.lst"},
      {{"--until"}, "option --until needs a value"},
  };
  for (const bad_line& b : bad) {
    std::vector<std::string> args = b.args;
    args.insert(args.begin(), "--headless");
    auto p = run_zelk4(args);
    EXPECT_EQ(p.status, 2) << b.message;
    EXPECT_NE(p.err.find(b.message), std::string::npos) << p.err;
  }
  // Labels may come from a --symbols given after the condition.
  r = run_program(dir, prog, {"--until", "pc=DONE", "--symbols", (dir / "p.lst").string(), "--steps", "100"});
  EXPECT_EQ(r.result.status, 0) << r.result.err;
}

// Each watched write stops the run right after the instruction that made it.
TEST(DebuggerRun, WatchedWritesStopAfterTheWritingInstruction) {
  asm_output prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  LI   R1,>1234
       LI   R2,>5600
       MOV  R1,@>A000        ; >12 at >A000, >34 at >A001
AFTER1 MOVB R2,@>A003        ; >56 at >A003
AFTER2 MOV  R1,@>8000        ; the scratchpad at >8300, through its mirror at >8000
AFTER3 LI   R0,>4100         ; VDP write address >0100: low byte >00, then >41
       MOVB @>8301,@>8C02
       MOVB R0,@>8C02
       MOVB R2,@>8C00        ; >56 at VDP >0100
AFTER4 MOVB @>8800,R3        ; a read of the VDP data port
AFTER5 MOV  R1,@>A004
AFTER6 INC  @>A006
       JMP  $
)");
  struct watch_case {
    const char* condition;
    const char* stop_label;  // the instruction after the one that met it
  };
  const watch_case cases[] = {
      {"write=>A001", "AFTER1"},            // a word write reaches both bytes
      {"write=>A002->A003", "AFTER2"},      // MOVB
      {"write=>A000->A005:>34", "AFTER1"},  // the byte written at >A001
      {"write=>A004:>12", "AFTER6"},
      {"write=>8300", "AFTER3"},            // R0 written through the mirror
      {"write=>8100", "AFTER3"},            // and a mirror watched
      {"vdp-write=>0100", "AFTER4"},
      {"vdp-write=>00FF", nullptr},
      {"read=>8800", "AFTER5"},
      {"write=>A000:>99", nullptr},
  };
  for (const watch_case& c : cases) {
    SCOPED_TRACE(c.condition);
    temp_dir dir;
    auto r = run_program(dir, prog, {"--until", c.condition, "--steps", "1000"});
    auto mem = r.dump.bytes("cpu_mem");
    ASSERT_EQ(mem.size(), 0x10000u);
    if (!c.stop_label) {
      EXPECT_EQ(r.result.status, 3) << r.result.err;
      EXPECT_EQ(word_at(mem, 0xA006), 1);
      continue;
    }
    EXPECT_EQ(word_at(mem, 0xA006), 0);
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.dump.text("exit_message"), std::string("Stopped: ") + c.condition);
    EXPECT_EQ(r.dump.integer("pc"), prog.symbols.at(c.stop_label));
  }
  // The watch does not change what the program writes.
  temp_dir dir;
  auto r = run_program(dir, prog, {"--until", "write=>A001", "--until", "write=>8300", "--steps", "4"});
  auto mem = r.dump.bytes("cpu_mem");
  ASSERT_EQ(mem.size(), 0x10000u);
  EXPECT_EQ(word_at(mem, 0xA000), 0x1234);
}

TEST(DebuggerRun, WatchedReadsStopAfterTheReadingInstruction) {
  asm_output prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  LI   R1,>1234
       MOV  R1,@>A000        ; reads R1 (>8302), writes >A000
AFTER1 MOV  @>A002,R2        ; reads >A002->A003
AFTER2 C    R2,@>A004        ; reads R2 (>8304) and >A004
AFTER3 LI   R4,>A010
       MOVB *R4+,R3          ; reads R4 (>8308) and the byte >A010
AFTER4 MOVB @>8800,R3        ; a read of the VDP data port
AFTER5 LI   R6,>A020
       X    @XWORD           ; X reads its target, the target reads >A020
AFTER6 INC  @>A006
       JMP  $
XWORD  MOV  *R6,R5
)");
  struct watch_case {
    const char* condition;
    const char* stop_label;  // the instruction after the one that met it
  };
  const watch_case cases[] = {
      {"read=>A000", nullptr},  // written, never read
      {"read=>A003", "AFTER2"}, {"read=>A004", "AFTER3"},
      {"read=>A011", nullptr},  {"read=>A010", "AFTER4"},
      {"read=>8302", "AFTER1"}, {"read=>8104", "AFTER3"},  // R2 through a mirror
      {"read=>8308", "AFTER4"}, {"read=>8800", "AFTER5"},
      {"read=>A020", "AFTER6"},
  };
  for (const watch_case& c : cases) {
    SCOPED_TRACE(c.condition);
    temp_dir dir;
    auto r = run_program(dir, prog, {"--until", c.condition, "--steps", "1000"});
    auto mem = r.dump.bytes("cpu_mem");
    ASSERT_EQ(mem.size(), 0x10000u);
    if (!c.stop_label) {
      EXPECT_EQ(r.result.status, 3) << r.result.err;
      EXPECT_EQ(word_at(mem, 0xA006), 1);
      continue;
    }
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.dump.text("exit_message"), std::string("Stopped: ") + c.condition);
    EXPECT_EQ(r.dump.integer("pc"), prog.symbols.at(c.stop_label));
  }
}

TEST(DebuggerRun, APcConditionMeetsAnXTargetAndStopsBeforeItRuns) {
  temp_dir dir;
  asm_output prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  X    @TARGET
AFTER  INC  @>A002
       JMP  $
TARGET INC  @>A000
)");
  auto r = run_program(dir, prog,
                       {"--symbols", (dir / "p.lst").string(), "--until", "pc=TARGET", "--steps", "100"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  auto mem = r.dump.bytes("cpu_mem");
  ASSERT_EQ(mem.size(), 0x10000u);
  EXPECT_EQ(word_at(mem, 0xA000), 0);
  EXPECT_EQ(word_at(mem, 0xA002), 0);
  EXPECT_EQ(r.dump.integer("pc"), prog.symbols.at("AFTER"));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(DebuggerRun, HistoryHoldsTheLast256InstructionsBeforeTheStop) {
  temp_dir dir;
  asm_output prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  LI   R1,200
LOOP   DEC  R1
       JNE  LOOP
DONE   JMP  $
)");
  auto history = dir / "history.txt";
  auto r = run_program(dir, prog,
                       {"--symbols", (dir / "p.lst").string(), "--until", "pc=DONE", "--history",
                        history.string(), "--steps", "10000"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  auto lines = lines_of(read_file(history));
  // 401 instructions ran; the last 256 alternate DEC and JNE, the JNE last.
  ASSERT_EQ(lines.size(), 256u);
  EXPECT_EQ(lines.back().substr(0, 12), "000a  16fe  ") << lines.back();
  EXPECT_NE(lines.back().find("jne  LOOP"), std::string::npos) << lines.back();
  EXPECT_EQ(lines.front().substr(0, 12), "0008  0601  ") << lines.front();
  EXPECT_NE(lines[0].find("dec  R1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("<LOOP>"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("wp=>8300 st="), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("jne  LOOP"), std::string::npos) << lines[1];
  // A run with fewer instructions writes them all.
  r = run_program(dir, prog, {"--history", history.string(), "--steps", "3"});
  EXPECT_EQ(lines_of(read_file(history)).size(), 3u);
}

TEST(DebuggerRun, TraceShowsLabelsFromAListingOrASymbolFile) {
  temp_dir dir;
  asm_output prog = assemble_or_fail(COUNTING_LOOP);
  dir.write("p.sym", "COUNTER EQU >A000\n");
  auto trace = dir / "trace.txt";
  auto r = run_program(dir, prog,
                       {"--symbols", (dir / "p.lst").string(), "--symbols", (dir / "p.sym").string(),
                        "--trace", trace.string(), "--steps", "6"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  auto lines = lines_of(read_file(trace));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "0004  0201 0005       li   R1,>0005                 wp=>8300 st=>0000  <START>");
  EXPECT_EQ(lines[1].substr(0, 50), "0008  04e0 a000       clr  @COUNTER               ");
  EXPECT_EQ(lines[2].substr(0, 54), "000c  05a0 a000       inc  @COUNTER                 wp");
  EXPECT_NE(lines[2].find("  <LOOP>"), std::string::npos);
  EXPECT_NE(lines[4].find("jne  LOOP "), std::string::npos) << lines[4];
  EXPECT_EQ(lines[3].find('<'), std::string::npos);  // no label at DEC
}

// The issue's own example: a third-party cartridge that writes "HELLO CART!" on screen.
TEST(DebuggerRun, ThirdPartyCartridgeTextEndsTheRunWhenItShows) {
  fs::path cart = fs::path(ZELK4_SOURCE_DIR) / ".." / "shared" / "testsoft-candidates" / "xdt99" / "cart" / "ASCART.bin";
  fs::path boot = fs::path(ZELK4_DEMO_DIR) / "boot.bin";
  if (!fs::exists(cart)) GTEST_SKIP() << "no " << cart << " here";
  ASSERT_TRUE(fs::exists(boot));
  temp_dir dir;
  fs::create_symlink(fs::absolute(boot), dir / "boot.bin");
  fs::create_symlink(fs::absolute(cart), dir / "cart.bin");
  dir.write("tidata", "C 0000 2000 boot.bin\n" + image_line('C', 0x6000, static_cast<uint16_t>(fs::file_size(cart)), "cart.bin") + "\n");
  auto dump = dir / "dump.json";
  auto r = run_zelk4({"--headless", "--until", "text=HELLO CART!", "--frames", "600", "--dump",
                      dump.string(), dir.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto d = machine_dump::load(dump.string());
  EXPECT_EQ(d.text("exit_message"), "Stopped: text=HELLO CART!");
  EXPECT_LT(d.integer("tick_count"), 600);
  auto vdp = d.bytes("vdp_ram");
  ASSERT_GT(vdp.size(), 0x200u);
  EXPECT_EQ(std::string(vdp.begin() + 0x18B, vdp.begin() + 0x18B + 11), "HELLO CART!");

  r = run_zelk4({"--headless", "--until", "text=HELLO CART?", "--frames", "100", dir.path().string()});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("Condition not met"), std::string::npos);
}

}  // namespace
