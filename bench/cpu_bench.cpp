// Processor speed: emulated instructions per second on four workloads, run through the
// execution step exactly as the headless loop runs it (a virtual timer tick every 20,000
// steps, default budget). Each benchmark iteration is the 20,000 steps between two ticks;
// the rate counter "instr/s" counts the instructions the steps executed.
//
//   cmake --build build --target bench      or      build/bench/zelk4_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_machine.h"
#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "debug/assembler.h"
#include "host/frame_timer.h"

namespace {

// (1) Block copy between expansion RAM areas.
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

// (2) and (3): an arithmetic loop with A, MOV in all four modes, INC, CI and JNE.
std::string arithmetic_loop(unsigned origin) {
  char head[64];
  std::snprintf(head, sizeof head, "       AORG >%04X\n", origin);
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

// (4) A long straight-line mix of varied instructions with data-dependent jumps, ending
// with a branch back to its start. A fixed-seed generator keeps it the same on every run.
std::string straight_line_mix() {
  std::string s = "       AORG >A000\nSTART  LWPI >8300\n       LI R10,>E000\n       LI R11,>E400\n";
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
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
  auto plain = [&] {
    char body[32], line[48];
    // Registers 0-9 only: R10 and R11 are the memory pointers.
    std::snprintf(body, sizeof body, forms[next() % FORMS], next() % 10, next() % 10);
    std::snprintf(line, sizeof line, "       %s\n", body);
    return std::string(line);
  };
  for (int i = 0; i < 3000; i++) {
    char line[64];
    if (i % 7 == 6) {
      // Skip the next instruction or not, depending on the flags the data left.
      std::snprintf(line, sizeof line, "       %s  SKIP%d\n", jumps[next() % 8], i);
      s += line + plain();
      std::snprintf(line, sizeof line, "SKIP%d\n", i);
      s += line;
    } else if (i % 64 == 63) {
      s += "       LI   R10,>E000\n       LI   R11,>E400\n";
    } else {
      s += plain();
    }
  }
  s += "       B    @START\n";
  return s;
}

bool prepare(const std::string& source, bool cartridge) {
  machine_power_on(m);
  config_defaults(m);
  host_hooks_defaults(m.host);
  build_opcode_table();
  asm_output out;
  if (!assemble(source, out)) {
    std::fprintf(stderr, "%s", out.error_text("bench").c_str());
    return false;
  }
  for (uint32_t a = out.lowest; a <= out.highest; a++)
    if (out.written[a]) m.mem.cpu_mem[a] = out.image[a];
  if (cartridge)
    for (uint32_t a = 0x6000; a < 0x8000; a++) m.mem.rom_protect[a] = 1;
  for (uint32_t a = 0xE000; a < 0xE800; a++) m.mem.cpu_mem[a] = static_cast<uint8_t>(a * 7);
  m.cpu.pc = static_cast<uint16_t>(out.symbols.at("START"));
  m.cpu.wp = 0x8300;
  m.cpu.x_active = 0;
  m.pacing.frames_since_draw.store(0);
  m.pacing.instr_total = m.pacing.frames_drawn = m.pacing.tick_count = 0;
  return true;
}

void run(benchmark::State& state, const std::string& source, bool cartridge) {
  if (!prepare(source, cartridge)) {
    state.SkipWithError("program does not assemble");
    return;
  }
  constexpr long TICK_STEPS = 20000;
  for (auto _ : state) {
    execute_steps(m, TICK_STEPS);
    timer_tick(m);
  }
  // With the default budget far above the steps of one tick, every step executed exactly one
  // instruction; make sure nothing paused the run.
  if (m.config.ipf != m.config.max_ipf || m.pacing.frame_instr > TICK_STEPS + 1) {
    state.SkipWithError("the run paused or ran out of budget");
    return;
  }
  double steps = static_cast<double>(state.iterations()) * TICK_STEPS;
  state.counters["instr/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
  state.counters["ns/step"] = benchmark::Counter(
      steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_block_copy(benchmark::State& s) { run(s, BLOCK_COPY, false); }
void BM_arithmetic_loop(benchmark::State& s) { run(s, arithmetic_loop(0xA000), false); }
void BM_arithmetic_loop_cartridge(benchmark::State& s) { run(s, arithmetic_loop(0x6000), true); }
void BM_straight_line_mix(benchmark::State& s) { run(s, straight_line_mix(), false); }

}  // namespace

BENCHMARK(BM_block_copy)->MinTime(1.0);
BENCHMARK(BM_arithmetic_loop)->MinTime(1.0);
BENCHMARK(BM_arithmetic_loop_cartridge)->MinTime(1.0);
BENCHMARK(BM_straight_line_mix)->MinTime(1.0);
