// Processor speed: emulated instructions per second on the workloads of cpu_workloads.h,
// run through the execution step exactly as the headless loop runs it (a virtual timer tick
// every 20,000 steps, default budget). Each benchmark iteration is the 20,000 steps between
// two ticks; the rate counter "instr/s" counts the instructions the steps executed.
//
//   cmake --build build --target bench      or      build/bench/zelk4_bench
//
// With ZELK4_BENCH_SOURCES=DIR in the environment, every DIR/NAME.asm also runs, as
// BM_source/NAME, for --benchmark_min_time (tools/cpu-vs-reference.py runs another
// interpreter's workloads that way).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "bench/cpu_workloads.h"
#include "core/config.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "host/frame_timer.h"

namespace {

void run(benchmark::State& state, const cpu_workload& w) {
  if (!prepare_cpu_workload(m, w)) {
    state.SkipWithError("program does not assemble");
    return;
  }
  for (auto _ : state) {
    execute_steps(m, CPU_TICK_STEPS);
    timer_tick(m);
  }
  // With the default budget far above the steps of one tick, every step executed exactly one
  // instruction; make sure nothing paused the run.
  if (m.config.ipf != m.config.max_ipf || m.pacing.frame_instr > CPU_TICK_STEPS + 1) {
    state.SkipWithError("the run paused or ran out of budget");
    return;
  }
  double steps = static_cast<double>(state.iterations()) * CPU_TICK_STEPS;
  state.counters["instr/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
  state.counters["ns/step"] = benchmark::Counter(
      steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const cpu_workload& workload(const char* name) {
  for (const cpu_workload& w : cpu_workloads())
    if (w.name == name) return w;
  std::abort();  // the names above are cpu_workloads()' own
}

void BM_block_copy(benchmark::State& s) { run(s, workload("copy")); }
void BM_arithmetic_loop(benchmark::State& s) { run(s, workload("arith")); }
void BM_arithmetic_loop_cartridge(benchmark::State& s) { run(s, workload("cart")); }
void BM_straight_line_mix(benchmark::State& s) { run(s, workload("zmix")); }
void BM_straight_line_varied(benchmark::State& s) { run(s, workload("mix")); }

// The programs of ZELK4_BENCH_SOURCES, registered before main runs.
const bool sources_registered = [] {
  const char* dir = std::getenv("ZELK4_BENCH_SOURCES");
  if (!dir || !*dir) return false;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".asm") files.push_back(entry.path());
  if (ec) std::fprintf(stderr, "ZELK4_BENCH_SOURCES: can't list %s: %s\n", dir, ec.message().c_str());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    cpu_workload w;
    std::string error;
    if (!find_cpu_workload(file.string(), w, error)) {
      std::fprintf(stderr, "ZELK4_BENCH_SOURCES: %s\n", error.c_str());
      continue;
    }
    std::string name = "BM_source/" + file.stem().string();
    benchmark::RegisterBenchmark(name.c_str(), [w](benchmark::State& s) { run(s, w); });
  }
  return true;
}();

}  // namespace

BENCHMARK(BM_block_copy)->MinTime(1.0);
BENCHMARK(BM_arithmetic_loop)->MinTime(1.0);
BENCHMARK(BM_arithmetic_loop_cartridge)->MinTime(1.0);
BENCHMARK(BM_straight_line_mix)->MinTime(1.0);
BENCHMARK(BM_straight_line_varied)->MinTime(1.0);
