// The processor workloads that the benchmark and the step runner share: each one a program
// in assembler, loaded as a headless run would find it (power-on state, the program, a data
// area at >E000->E7FF holding (address x 7) AND >FF, WP = >8300, pc at START).
#pragma once
#include <string>
#include <vector>

struct machine;

struct cpu_workload {
  std::string name;
  std::string source;
  bool cartridge;  // >6000->7FFF is write-protected, as a cartridge ROM
};

// copy, arith, cart, zmix and mix (see cpu_workloads.cpp).
const std::vector<cpu_workload>& cpu_workloads();
// The workload with that name, or the program in the file of that name (a cartridge when it
// starts in >6000->7FFF). False, with the reason in error, when there is neither.
bool find_cpu_workload(const std::string& name_or_file, cpu_workload& out, std::string& error);

// Power-on, the program and the data; false (with the assembler's messages on standard
// error) when the source does not assemble.
bool prepare_cpu_workload(machine& m, const cpu_workload& w);

// Runs steps as the headless loop does: batches of TICK_STEPS steps with a virtual timer
// tick after each full batch.
constexpr long CPU_TICK_STEPS = 20000;
void run_cpu_workload(machine& m, long long steps);
