// Runs a processor workload for an exact number of steps, as the benchmark does, and prints
// the end state; for counting host instructions (valgrind --tool=callgrind) and for
// comparing end states with another interpreter.
//
//   zelk4_cpu_run WORKLOAD STEPS [STATE_FILE]
//   zelk4_cpu_run --source WORKLOAD          prints the workload's program
//
// WORKLOAD is copy, arith, cart, zmix, mix or an assembler source file. STATE_FILE receives
// pc, wp and st (16-bit little-endian each) and the 64 KiB the processor sees (device ports
// read as 0).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/cpu_workloads.h"
#include "core/file_io.h"
#include "core/machine.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--source") {
    cpu_workload w;
    std::string error;
    if (!find_cpu_workload(argv[2], w, error)) {
      std::fprintf(stderr, "zelk4_cpu_run: %s\n", error.c_str());
      return 2;
    }
    std::fputs(w.source.c_str(), stdout);
    return 0;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: zelk4_cpu_run WORKLOAD STEPS [STATE_FILE]\n       zelk4_cpu_run --source WORKLOAD\n");
    return 2;
  }
  cpu_workload w;
  std::string error;
  if (!find_cpu_workload(argv[1], w, error)) {
    std::fprintf(stderr, "zelk4_cpu_run: %s\n", error.c_str());
    return 2;
  }
  char* end = nullptr;
  long long steps = std::strtoll(argv[2], &end, 10);
  if (!*argv[2] || *end || steps < 0) {
    std::fprintf(stderr, "zelk4_cpu_run: STEPS must be a number of steps, not %s\n", argv[2]);
    return 2;
  }
  auto m = std::make_unique<machine>();
  if (!prepare_cpu_workload(*m, w)) return 1;
  run_cpu_workload(*m, steps);
  std::printf("pc=%04X wp=%04X st=%04X\n", m->cpu.pc, m->cpu.wp, m->cpu.st);
  if (argc == 4) {
    std::vector<uint8_t> image;
    for (uint16_t r : {m->cpu.pc, m->cpu.wp, m->cpu.st}) {
      image.push_back(static_cast<uint8_t>(r & 0xFF));
      image.push_back(static_cast<uint8_t>(r >> 8));
    }
    for (unsigned a = 0; a < 0x10000; a++)
      image.push_back(peek_cpu_byte(*m, static_cast<uint16_t>(a)));
    file_status status = write_file(argv[3], image.data(), image.size());
    if (!status) {
      std::fprintf(stderr, "zelk4_cpu_run: %s\n", status.message().c_str());
      return 1;
    }
  }
  return 0;
}
