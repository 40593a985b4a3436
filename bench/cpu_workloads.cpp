/*
 * Builds five assembler programs as text, loads one into a machine and runs it in timer-sized
 * batches. The texts are fixed or generated from fixed seeds, gathered once in a static list and
 * found by name; a source file can stand in for them. prepare_cpu_workload resets the machine and
 * assembles the chosen text into it, so it has to succeed before run_cpu_workload or a caller's
 * own step loop starts. The generated programs and the memory fill belong together: the pointers
 * and addresses in the programs lie in the area that the fill gives known contents.
 */
#include "bench/cpu_workloads.h"

#include <cstdint>
#include <cstdio>

#include "core/config.h"
#include "core/file_io.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "debug/assembler.h"
#include "host/frame_timer.h"

namespace {

// copy: a block copy between expansion RAM areas.
const char* const BLOCK_COPY = R"(
       AORG >A000
START  LWPI >8300
OUTER  LI   R1,>E000
       LI   R2,>C000
       LI   R3,>0800
COPY   MOV  *R1+,*R2+
       DEC  R3
       JNE  COPY
       JMP  OUTER
)";

// arith and cart: an arithmetic loop with A, MOV in all four modes, INC, CI and JNE.
std::string arithmetic_loop(unsigned origin) {
  char head[64];
  std::snprintf(head, sizeof head, "       AORG >%04X\n", origin);
  // The jumps are relative and the one store outside the registers goes to >E102, so the same text
  // runs in RAM at >A000 and write-protected at >6000. A pass is ten instructions. R6 moves on by
  // 2 in each, so the 100 passes read up to >E0C8, short of >E100, before OUTER puts it back. R2
  // is not reset there and wraps at 16 bits.
  return std::string(head) + R"(
START  LWPI >8300
       LI   R1,3
       LI   R2,0
OUTER  LI   R5,0
       LI   R6,>E000
LOOP   A    R1,R2
       MOV  R2,R3
       MOV  *R6,R4
       MOV  @2(R6),R7
       MOV  @>E100,R8
       MOV  *R6+,R9
       MOV  R9,@>E102
       INC  R5
       CI   R5,100
       JNE  LOOP
       JMP  OUTER
)";
}

// A fixed-seed generator keeps the generated programs the same on every run.
struct lcg {
  uint32_t seed;
  unsigned next() {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so bits 16 to 30 are used: 0 to
    // 32767. Seed 12345 gives 21468 first.
    return (seed >> 16) & 0x7FFF;
  }
};

// zmix: a long straight-line mix of register and simple memory instructions with
// data-dependent jumps, ending with a branch back to its start.
std::string straight_line_mix() {
  std::string s = "       AORG >A000\nSTART  LWPI >8300\n       LI R10,>E000\n       LI R11,>E400\n";
  lcg r{12345};
  static const char* const forms[] = {
      "A    R%d,R%d",       "S    R%d,R%d",        "MOV  R%d,R%d",      "MOVB R%d,R%d",
      "AB   R%d,R%d",       "SOC  R%d,R%d",        "SZC  R%d,R%d",      "XOR  R%d,R%d",
      "C    R%d,R%d",       "CB   R%d,R%d",        "MOV  *R10,R%d",     "MOV  R%d,*R11",
      "MOV  @4(R10),R%d",   "MOV  R%d,@6(R11)",    "MOVB @>E011,R%d",   "A    @>E020,R%d",
      "INC  R%d",           "DEC  R%d",            "INV  R%d",          "NEG  R%d",
      "SWPB R%d",           "INCT R%d",            "ABS  R%d",          "SRL  R%d,3",
      "SLA  R%d,1",         "SRC  R%d,5",          "SRA  R%d,2",        "AI   R%d,>1234",
      "ANDI R%d,>7F7F",     "ORI  R%d,>0101",      "CI   R%d,>4000",    "COC  R%d,R%d",
      "MPY  R%d,R%d",       "MOV  *R10+,R%d",      "MOV  R%d,*R11+",    "CLR  @8(R11)",
  };
  constexpr int FORMS = sizeof forms / sizeof forms[0];
  static const char* const jumps[] = {"JEQ", "JNE", "JGT", "JLT", "JOC", "JNC", "JH", "JL"};
  // Draws three numbers for every instruction, even for forms with one register: snprintf ignores
  // the argument left over. Adding or removing a form changes FORMS and with it the whole program.
  auto plain = [&] {
    char body[32], line[48];
    // Registers 0-9 only: R10 and R11 are the memory pointers.
    std::snprintf(body, sizeof body, forms[r.next() % FORMS], r.next() % 10, r.next() % 10);
    std::snprintf(line, sizeof line, "       %s\n", body);
    return std::string(line);
  };
  for (int i = 0; i < 3000; i++) {
    char line[64];
    if (i % 7 == 6) {
      // Skip the next instruction or not, depending on the flags the data left.
      std::snprintf(line, sizeof line, "       %s  SKIP%d\n", jumps[r.next() % 8], i);
      s += line + plain();
      std::snprintf(line, sizeof line, "SKIP%d\n", i);
      s += line;
    } else if (i % 64 == 63) {
      // The autoincrement forms move the pointers, so they are put back here. The jump case is
      // tested first: i = 447 is 6 modulo 7 and also 63 modulo 64, and gets a jump instead of this
      // reload.
      s += "       LI   R10,>E000\n       LI   R11,>E400\n";
    } else {
      s += plain();
    }
  }
  // B takes a full address; JMP reaches only about 128 words back, far less than the length of
  // this program.
  s += "       B    @START\n";
  return s;
}

// mix: varied code as programs run it, about 4,000 instructions of twenty kinds with
// operands in all five addressing modes (Rn, *Rn, *Rn+, @ADDR, @D(Rn)), forward jumps on the
// flags the data leaves, calls of short subroutines and branches. R0-R9 are data registers;
// R13 points into the data for reading, R14 into a scratch area for writing, R11 links.
std::string varied_mix() {
  lcg r{2718};
  auto reg = [&] { return static_cast<int>(r.next() % 10); };
  // A source operand in any mode, reading the data area.
  auto source = [&](char* out, size_t size) {
    switch (r.next() % 5) {
      case 0: std::snprintf(out, size, "R%d", reg()); break;
      case 1: std::snprintf(out, size, "*R13"); break;
      case 2: std::snprintf(out, size, "*R13+"); break;
      // Even addresses from >E100 to >E1FE. Destinations use >E600 to >E6FE and what R14 points
      // at, from >E400 up, so stores leave this data as it was filled.
      case 3: std::snprintf(out, size, "@>E%03X", 0x100 + 2 * (r.next() % 128)); break;
      default: std::snprintf(out, size, "@%d(R13)", 2 * (r.next() % 16)); break;
    }
  };
  // A destination operand in any mode, writing registers or the scratch area.
  auto destination = [&](char* out, size_t size) {
    switch (r.next() % 5) {
      case 0: std::snprintf(out, size, "R%d", reg()); break;
      case 1: std::snprintf(out, size, "*R14"); break;
      case 2: std::snprintf(out, size, "*R14+"); break;
      case 3: std::snprintf(out, size, "@>E6%02X", 2 * (r.next() % 128)); break;
      default: std::snprintf(out, size, "@%d(R14)", 2 * (r.next() % 16)); break;
    }
  };
  // Repeated entries are weights: MOV comes up three times in ten here, JNE twice in eight below.
  static const char* const two_ops[] = {"MOV ", "MOV ", "MOV ", "MOVB", "A   ",
                                        "S   ", "C   ", "SOC ", "SZC ", "AB  "};
  static const char* const one_ops[] = {"CLR ", "SETO", "INC ", "DEC ", "INV ", "SWPB"};
  static const char* const imm_ops[] = {"LI  ", "AI  ", "ANDI", "CI  "};
  static const char* const shifts[] = {"SRL ", "SLA "};
  static const char* const jumps[] = {"JEQ", "JNE", "JNE", "JGT", "JLT", "JOC", "JNC", "JH"};
  constexpr int SUBROUTINES = 8;
  // Of sixteen kinds, eight give two operands, three one operand, three an immediate and two a
  // shift. Named register operands stop at R9, so R11 is never written and R13 and R14 change just
  // by autoincrement; the subroutines need this to find their way back.
  auto instruction = [&] {
    char s[24], d[24], line[64];
    unsigned kind = r.next() % 16;
    if (kind < 8) {
      source(s, sizeof s);
      destination(d, sizeof d);
      std::snprintf(line, sizeof line, "       %s %s,%s\n", two_ops[r.next() % 10], s, d);
    } else if (kind < 11) {
      destination(d, sizeof d);
      std::snprintf(line, sizeof line, "       %s %s\n", one_ops[r.next() % 6], d);
    } else if (kind < 14) {
      // The generator stops at >7FFF, so times 3 lets immediates have the top bit set too. 30000
      // becomes 90000, which is >5F90 after the mask.
      std::snprintf(line, sizeof line, "       %s R%d,>%04X\n", imm_ops[r.next() % 4], reg(),
                    r.next() * 3 & 0xFFFF);
    } else {
      std::snprintf(line, sizeof line, "       %s R%d,%u\n", shifts[r.next() % 2], reg(),
                    1 + r.next() % 7);
    }
    return std::string(line);
  };
  std::string p = "       AORG >A000\nSTART  LWPI >8300\n";
  const std::string pointers = "       LI   R13,>E000\n       LI   R14,>E400\n";
  p += pointers;
  for (int i = 0; i < 3600; i++) {
    char line[64];
    // The first test that holds decides. i = 49 is also 4 modulo 9, but the reload wins, so the
    // pointers go back every 50 rounds without a gap.
    if (i % 50 == 49) {
      p += pointers;
    } else if (i % 9 == 4) {
      // Skip the next instruction or not, on the flags.
      std::snprintf(line, sizeof line, "       %s  M%d\n", jumps[r.next() % 8], i);
      p += line + instruction();
      std::snprintf(line, sizeof line, "M%d\n", i);
      p += line;
    } else if (i % 23 == 11) {
      std::snprintf(line, sizeof line, "       BL   @SUB%u\n", r.next() % SUBROUTINES);
      p += line;
    } else if (i % 37 == 20) {
      std::snprintf(line, sizeof line, "       B    @M%dB\n", i);
      // The instruction between the branch and its label is passed over each time; it is there so
      // that the branch has something to skip.
      p += line + instruction();
      std::snprintf(line, sizeof line, "M%dB\n", i);
      p += line;
    } else if (i % 41 == 30) {
      std::snprintf(line, sizeof line, "       JMP  M%dJ\n", i);
      p += line + instruction();
      std::snprintf(line, sizeof line, "M%dJ\n", i);
      p += line;
    } else {
      p += instruction();
    }
  }
  p += "       B    @START\n";
  // These stand behind the closing branch, so only BL reaches them. Their bodies contain no BL,
  // since R11 has room for a single return address.
  for (int k = 0; k < SUBROUTINES; k++) {
    char line[32];
    std::snprintf(line, sizeof line, "SUB%d\n", k);
    p += line;
    for (int i = 0; i < 4; i++) p += instruction();
    p += "       B    *R11\n";
  }
  return p;
}

}  // namespace

const std::vector<cpu_workload>& cpu_workloads() {
  // Built at the first call and kept until the program ends, so references to the entries stay
  // valid.
  static const std::vector<cpu_workload> all = {
      {"copy", BLOCK_COPY, false},
      {"arith", arithmetic_loop(0xA000), false},
      {"cart", arithmetic_loop(0x6000), true},
      {"zmix", straight_line_mix(), false},
      {"mix", varied_mix(), false},
  };
  return all;
}

// Built-in names come first, so a file called copy has to be given as ./copy. A file is assembled
// here to report its errors and to find START; out keeps just the text, which prepare_cpu_workload
// assembles again. out is unchanged on failure.
bool find_cpu_workload(const std::string& name_or_file, cpu_workload& out, std::string& error) {
  for (const cpu_workload& w : cpu_workloads())
    if (w.name == name_or_file) {
      out = w;
      return true;
    }
  std::vector<uint8_t> bytes;
  file_status status = read_file(name_or_file, 1 << 20, bytes);
  if (!status) {
    error = "no workload named " + name_or_file +
            " (workloads: copy, arith, cart, zmix, mix), and not a source file: " +
            status.message();
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  asm_output asm_out;
  if (!assemble(text, asm_out)) {
    error = asm_out.error_text(name_or_file);
    return false;
  }
  auto start = asm_out.symbols.find("START");
  // prepare_cpu_workload looks START up with at(), which throws when the label is missing.
  if (start == asm_out.symbols.end()) {
    error = name_or_file + ": the program has no START label";
    return false;
  }
  // START alone decides, wherever the rest of the program lies: >7FFE makes it a cartridge, >8000
  // does not.
  out = {name_or_file, text, start->second >= 0x6000 && start->second < 0x8000};
  return true;
}

// The machine may have run another workload before, so power-on and the defaults come first and
// the program is written over them. When the source does not assemble, the machine is left reset,
// without a program.
bool prepare_cpu_workload(machine& m, const cpu_workload& w) {
  machine_power_on(m);
  config_defaults(m);
  host_hooks_defaults(m.host);
  build_opcode_table();
  asm_output out;
  if (!assemble(w.source, out)) {
    std::fprintf(stderr, "%s", out.error_text(w.name).c_str());
    return false;
  }
  // Gaps between the program's sections keep their power-on contents. The counter is wider than an
  // address because a 16-bit one would wrap and never end if highest were >FFFF.
  for (uint32_t a = out.lowest; a <= out.highest; a++)
    if (out.written[a]) m.mem.cpu_mem[a] = out.image[a];
  if (w.cartridge)
    for (uint32_t a = 0x6000; a < 0x8000; a++) m.mem.rom_protect[a] = 1;
  // Runs after the load, so it replaces anything the program placed in this range. >E001 gets 7
  // and >E025 gets 3 (37 x 7 = 259).
  for (uint32_t a = 0xE000; a < 0xE800; a++) m.mem.cpu_mem[a] = static_cast<uint8_t>(a * 7);
  m.cpu.pc = static_cast<uint16_t>(out.symbols.at("START"));
  m.cpu.wp = 0x8300;
  m.cpu.x_active = 0;
  m.pacing.frames_since_draw.store(0);
  m.pacing.instr_total = m.pacing.frames_drawn = m.pacing.tick_count = 0;
  return true;
}

// 50,000 steps run as 20,000, 20,000 and 10,000, with two ticks. A partial batch is not carried
// over to the next call: two calls of 30,000 give two ticks, one of 60,000 gives three.
void run_cpu_workload(machine& m, long long steps) {
  while (steps > 0) {
    long long batch = steps < CPU_TICK_STEPS ? steps : CPU_TICK_STEPS;
    execute_steps(m, batch);
    steps -= batch;
    if (batch == CPU_TICK_STEPS) timer_tick(m);
  }
}
