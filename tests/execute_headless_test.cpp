// Whole programs through the headless machine: the keyboard scanned through the CRU with
// scripted keys, and an endless loop for a fixed number of steps.
#include <gtest/gtest.h>

#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {

TEST(ExecuteHeadless, ScriptedKeysReachTheKeyboardMatrix) {
  temp_dir dir;
  auto prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  LI   R12,>0024        ; CRU bit 18: the column select
       LI   R1,>0300         ; column 3
       LDCR R1,3
       LI   R12,>0006        ; CRU bit 3: the first row input
       SETO R4
LOOP   STCR R3,8             ; inputs 3-10 into the high byte
       MOV  R3,@>A000        ; the last scan
       INV  R3
       SZC  R3,R4            ; R4 keeps the inputs ever seen active (0)
       MOV  R4,@>A002
       INC  @>A004
       JMP  LOOP
)");
  std::string folder = write_rom_set(dir, prog, 0x0000, 0x0100);
  temp_dir out;
  out.write("keys", "2 down M\n3 down U\n4 up M\n4 up U\n");
  auto dump = out / "dump.json";
  auto r = run_zelk4({"--headless", "--frames", "6", "--tick-steps", "500", "--input",
                      (out / "keys").string(), "--dump", dump.string(), folder});
  ASSERT_EQ(r.status, 0) << r.err;
  auto d = machine_dump::load(dump.string());
  auto mem = d.bytes("cpu_mem");
  ASSERT_EQ(mem.size(), 0x10000u);
  EXPECT_EQ(mem[0xA000], 0xFF);  // every key up at the end
  // Column 3: M on input 3 (bit 0), U on input 5 (bit 2); J (input 4) never pressed.
  EXPECT_EQ(mem[0xA002], 0xFA);
  EXPECT_EQ(d.integer("instr_total"), 6 * 500);
}

// Scripted keys change right before their tick, between two steps: Caps Lock toggles on each
// press (not on release), and F1 pauses from the first step after its tick on. With 40 steps
// per tick and four instructions per scan, every tick falls just before a TB.
TEST(ExecuteHeadless, ScriptedKeysChangeRightBeforeTheirTick) {
  temp_dir dir;
  auto prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  LI   R12,>002A        ; CRU bit 21: the alpha-lock select
       SBZ  0
       LI   R12,>000E        ; CRU bit 7 reads Caps Lock while bit 21 is 0
       JMP  LOOP
LOOP   TB   0                ; EQ while Caps Lock is off
       JEQ  OFF
       INC  R2               ; a scan with Caps Lock on
       JMP  LOOP
OFF    INC  R3               ; a scan with Caps Lock off
       JMP  LOOP
)");
  std::string folder = write_rom_set(dir, prog, 0x0000, 0x0020);
  temp_dir out;
  out.write("keys",
            "0 down CAPSLOCK\n1 up CAPSLOCK\n2 down CAPSLOCK\n3 up CAPSLOCK\n"
            "4 down CAPSLOCK\n5 down F1\n");
  auto dump = out / "dump.json";
  auto r = run_zelk4({"--headless", "--frames", "7", "--tick-steps", "40", "--input",
                      (out / "keys").string(), "--dump", dump.string(), folder});
  ASSERT_EQ(r.status, 0) << r.err;
  auto d = machine_dump::load(dump.string());
  auto mem = d.bytes("cpu_mem");
  ASSERT_EQ(mem.size(), 0x10000u);
  // Ticks 0-1 on (9 + 10 scans), 2-3 off (20), 4 on (10); paused from step 201.
  EXPECT_EQ(mem[0x8004] << 8 | mem[0x8005], 29);
  EXPECT_EQ(mem[0x8006] << 8 | mem[0x8007], 20);
  EXPECT_EQ(d.integer("pc"), prog.symbols.at("LOOP"));
  EXPECT_EQ(d.integer("ipf"), 0);
  // The run ends right after the 7th tick: 280 steps, and no step saw that tick.
  EXPECT_EQ(d.integer("instr_total"), 280);
  EXPECT_EQ(d.integer("tick_count"), 6);
  EXPECT_EQ(d.integer("frames_drawn"), 6);
}

TEST(ExecuteHeadless, EndlessLoopRunsForTheGivenSteps) {
  temp_dir dir;
  auto prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  INC  R0
       JMP  START
)");
  std::string folder = write_rom_set(dir, prog, 0x0000, 0x0010);
  temp_dir out;
  auto dump = out / "dump.json";
  auto r = run_zelk4({"--headless", "--steps", "10000000", "--dump", dump.string(), folder});
  ASSERT_EQ(r.status, 0) << r.err;
  auto d = machine_dump::load(dump.string());
  EXPECT_EQ(d.integer("instr_total"), 10000000);
  // 500 ticks of 20,000 steps; the budget never ran out, so every step ran an instruction:
  // half of them INC.
  EXPECT_EQ(d.integer("tick_count"), 499);
  auto mem = d.bytes("cpu_mem");
  EXPECT_EQ(mem[0x8000] << 8 | mem[0x8001], (10000000 / 2) & 0xFFFF);
}
}  // namespace
