// The processor's clock at a speed: every instruction's clock cycles and memory accesses in each
// addressing mode, against the TMS9900 data manual's instruction execution times (typed here
// from the manual, apart from the emulator's own table). Each instruction runs once with code,
// workspace and operands in the console ROM and the scratchpad, where no access waits, which
// gives its clock cycles; and once with all of them in the expansion RAM, where each access
// adds 4 wait cycles, which gives its accesses.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/clock.h"
#include "cpu_rig.h"

using namespace rig;

namespace {

struct placement {
  uint16_t code, ws, opnd, opnd2, vec, new_ws;
};
constexpr placement FAST{0x1000, 0x8300, 0x8340, 0x8360, 0x8380, 0x83A0};
constexpr placement SLOW{0xA000, 0xB000, 0xC000, 0xC100, 0xC200, 0xC300};

struct operand {
  const char* text;  // R6 / R7 stand for the register operand
  int cycles, accesses;
};

// The manual's address modification table, for a source (R2, R3 point at OPND) and a
// destination (R4, R5 at OPND2); *Rn+ costs 6 for a byte and 8 for a word.
std::vector<operand> source_modes(bool byte) {
  return {{"R6", 0, 0}, {"*R2", 4, 1}, {"*R2+", byte ? 6 : 8, 2}, {"@OPND", 8, 1}, {"@2(R3)", 8, 2}};
}
std::vector<operand> destination_modes(bool byte) {
  return {{"R7", 0, 0}, {"*R4", 4, 1}, {"*R4+", byte ? 6 : 8, 2}, {"@OPND2", 8, 1}, {"@2(R5)", 8, 2}};
}

struct setup {
  uint16_t r6 = 0x1234, r8 = 0x0001, r0 = 0, opnd = 0x1234, status = 0;
  bool vector_at_operand = false;  // BLWP: the operand is a vector into the placement
};

// Runs the one instruction `code` at the placement with the counting step; the clock cycles.
long long run_once(const std::string& code, const placement& p, const setup& s) {
  char equates[160];
  std::snprintf(equates, sizeof equates,
                "OPND   EQU >%04X\nOPND2  EQU >%04X\nVEC    EQU >%04X\nNEWWS  EQU >%04X\n",
                p.opnd, p.opnd2, p.vec, p.new_ws);
  char origin[32];
  std::snprintf(origin, sizeof origin, "       AORG >%04X\n", p.code);
  load(std::string(equates) + origin + "START  " + code + "\nNEXT   JMP NEXT\n");
  m.cpu.wp = p.ws;
  set_reg(m, 0, s.r0);
  set_reg(m, 2, p.opnd);
  set_reg(m, 3, static_cast<uint16_t>(p.opnd - 2));
  set_reg(m, 4, p.opnd2);
  set_reg(m, 5, static_cast<uint16_t>(p.opnd2 - 2));
  set_reg(m, 6, s.r6);
  set_reg(m, 7, 0x0010);
  set_reg(m, 8, s.r8);
  set_reg(m, 9, 0x0000);
  set_reg(m, 12, 0x0200);
  set_reg(m, 13, p.ws);
  set_reg(m, 14, p.code);
  set_reg(m, 15, 0);
  put_word(p.opnd, s.opnd);
  put_word(p.opnd2, 0x0010);
  put_words(p.vec, {p.new_ws, p.code});
  if (s.vector_at_operand) put_words(p.opnd, {p.new_ws, p.code});
  put_words(0x0044, {p.new_ws, p.code});  // XOP 1's vector, in the console ROM
  m.cpu.st = s.status;
  m.clock.speed = 100;
  m.clock.cycles = 0;
  m.clock.frame_end = LLONG_MAX;
  execute_steps(m, 1);
  long long used = m.clock.cycles;
  m.clock = clock_state{};
  return used;
}

// Checks one instruction: cycles (no waits) and accesses (all waiting), less `rom_accesses`
// that lie in the console ROM in both placements.
void check(const std::string& code, int cycles, int accesses, const setup& s = {},
           int rom_accesses = 0) {
  SCOPED_TRACE(code);
  long long fast = run_once(code, FAST, s);
  long long slow = run_once(code, SLOW, s);
  EXPECT_EQ(fast, cycles) << "clock cycles";
  EXPECT_EQ((slow - fast) % 4, 0);
  EXPECT_EQ((slow - fast) / 4, accesses - rom_accesses) << "memory accesses";
}

std::string with(std::string text, const char* reg, const char* by) {
  auto at = text.find(reg);
  if (at != std::string::npos) text.replace(at, 2, by);
  return text;
}

TEST(CpuCycles, TwoOperandInstructionsInEveryModePair) {
  const struct {
    const char* name;
    int cycles, accesses;
  } table[] = {
      {"A", 14, 4},   {"AB", 14, 4}, {"C", 14, 3},    {"CB", 14, 3},   {"S", 14, 4},   {"SB", 14, 4},
      {"SOC", 14, 4}, {"SOCB", 14, 4}, {"SZC", 14, 4}, {"SZCB", 14, 4}, {"MOV", 14, 4}, {"MOVB", 14, 4},
  };
  for (const auto& i : table) {
    bool byte = std::string(i.name).back() == 'B';
    for (const auto& s : source_modes(byte))
      for (const auto& d : destination_modes(byte))
        check(std::string(i.name) + " " + s.text + "," + d.text, i.cycles + s.cycles + d.cycles,
              i.accesses + s.accesses + d.accesses);
  }
}

TEST(CpuCycles, RegisterDestinationInstructionsInEverySourceMode) {
  setup overflow;
  overflow.r8 = 0xFFFF;  // the divisor is not above the high word
  const struct {
    const char* name;
    int cycles, accesses;
    setup s;
  } table[] = {
      {"COC", 14, 3, {}}, {"CZC", 14, 3, {}}, {"XOR", 14, 4, {}}, {"MPY", 52, 5, {}},
      {"DIV", 124, 6, {}},  // the manual: 92 to 124, by the data; the clock counts the longest
      {"DIV", 16, 3, overflow},
  };
  for (const auto& i : table)
    for (const auto& s : source_modes(false))
      check(std::string(i.name) + " " + s.text + ",R8", i.cycles + s.cycles, i.accesses + s.accesses,
            i.s);
}

TEST(CpuCycles, SingleOperandInstructionsInEveryMode) {
  setup negative;
  negative.r6 = negative.opnd = 0x8234;
  setup x_target;  // X executes INC R7 (10 cycles, 3 accesses less its fetch)
  x_target.r6 = x_target.opnd = 0x0587;
  setup vector;
  vector.vector_at_operand = true;
  const struct {
    const char* name;
    int cycles, accesses;
    setup s;
    int rom_accesses;
  } table[] = {
      {"B", 8, 2, {}, 0},       {"BL", 12, 3, {}, 0},    {"BLWP", 26, 6, vector, 0},
      {"CLR", 10, 3, {}, 0},    {"SETO", 10, 3, {}, 0},  {"INV", 10, 3, {}, 0},
      {"NEG", 12, 3, {}, 0},    {"ABS", 12, 2, {}, 0},   {"ABS", 14, 3, negative, 0},
      {"SWPB", 10, 3, {}, 0},   {"INC", 10, 3, {}, 0},   {"INCT", 10, 3, {}, 0},
      {"DEC", 10, 3, {}, 0},    {"DECT", 10, 3, {}, 0},
      {"X", 8 + 10 - 4, 2 + 3 - 1, x_target, 0},
      {"XOP", 36, 8, {}, 2},  // the two vector reads at >0044 are in the console ROM
  };
  for (const auto& i : table)
    for (const auto& s : source_modes(false)) {
      std::string op = s.text;
      // BLWP's register operand: the vector in R2, R3 (pointing at the placement's memory).
      if (std::string(i.name) == "BLWP") op = with(op, "R6", "R2");
      std::string code = std::string(i.name) + " " + op + (std::string(i.name) == "XOP" ? ",1" : "");
      check(code, i.cycles + s.cycles, i.accesses + s.accesses, i.s, i.rom_accesses);
    }
}

TEST(CpuCycles, ImmediateWorkspaceAndStatusInstructions) {
  const struct {
    const char* code;
    int cycles, accesses;
  } table[] = {
      {"LI R6,1", 12, 3},   {"AI R6,1", 14, 4},   {"ANDI R6,1", 14, 4}, {"ORI R6,1", 14, 4},
      {"CI R6,1", 14, 3},   {"STWP R6", 8, 2},    {"STST R6", 8, 2},    {"LWPI NEWWS", 10, 2},
      {"LIMI 0", 16, 2},    {"RTWP", 14, 4},
  };
  for (const auto& i : table) check(i.code, i.cycles, i.accesses);
}

TEST(CpuCycles, JumpsTakenAndNotTakenAndCruBitInstructions) {
  const struct {
    const char* code;
    int cycles, accesses;
  } table[] = {
      {"JMP NEXT", 10, 1}, {"JNE NEXT", 10, 1}, {"JEQ NEXT", 8, 1}, {"JOC NEXT", 8, 1},
      {"JNC NEXT", 10, 1}, {"JLT NEXT", 10, 1}, {"JGT NEXT", 8, 1},  // st = 0: only "not" jumps
      {"SBO 1", 12, 2},    {"SBZ 1", 12, 2},    {"TB 1", 12, 2},
  };
  for (const auto& i : table) check(i.code, i.cycles, i.accesses);
}

TEST(CpuCycles, ShiftsByTheirCountAndByR0) {
  setup r0_five, r0_zero;
  r0_five.r0 = 0xFFF5;  // only the low four bits count
  const struct {
    const char* code;
    int cycles, accesses;
    setup s;
  } table[] = {
      {"SRA R6,1", 12 + 2, 3, {}},  {"SRL R6,3", 12 + 6, 3, {}},  {"SLA R6,15", 12 + 30, 3, {}},
      {"SRC R6,8", 12 + 16, 3, {}}, {"SRL R6,0", 20 + 10, 4, r0_five},
      {"SRA R6,0", 20 + 32, 4, r0_zero},  // a count of 0 in R0 shifts by 16
  };
  for (const auto& i : table) check(i.code, i.cycles, i.accesses, i.s);
}

TEST(CpuCycles, LdcrAndStcrByTheirBitCountInEveryMode) {
  const struct {
    const char* name;
    int count;
    int cycles, accesses;
  } table[] = {
      {"LDCR", 1, 22, 3},  {"LDCR", 8, 36, 3},  {"LDCR", 9, 38, 3},  {"LDCR", 16, 52, 3},
      {"STCR", 1, 42, 4},  {"STCR", 7, 42, 4},  {"STCR", 8, 44, 4},  {"STCR", 9, 58, 4},
      {"STCR", 15, 58, 4}, {"STCR", 16, 60, 4},
  };
  for (const auto& i : table) {
    bool byte = i.count <= 8;  // 1 to 8 bits move a byte: *Rn+ steps by one
    for (const auto& s : source_modes(byte))
      check(std::string(i.name) + " " + s.text + "," + std::to_string(i.count), i.cycles + s.cycles,
            i.accesses + s.accesses);
  }
}

// Device ports wait as expansion memory does; the scratchpad's mirrors do not.
TEST(CpuCycles, DevicePortsWaitAndScratchpadMirrorsDoNot) {
  SCOPED_TRACE("MOVB @>8800,R7 / MOV @>8120,R7 from the console ROM");
  EXPECT_EQ(run_once("MOVB @>8800,R7", FAST, {}), 14 + 8 + 4);  // the VDP read
  EXPECT_EQ(run_once("MOV @>8120,R7", FAST, {}), 14 + 8);
  EXPECT_EQ(run_once("MOV @>2000,R7", FAST, {}), 14 + 8 + 4);  // low expansion RAM
  EXPECT_EQ(run_once("MOV @>6000,R7", FAST, {}), 14 + 8 + 4);  // cartridge window
}

}  // namespace
