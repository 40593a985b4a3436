// Fuzz target: the "tidata" reader. Each input is written as the tidata of a scratch folder
// that holds a few image files, and read into one machine.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "core/file_io.h"
#include "core/machine.h"

namespace {
machine& fuzz_machine() {
  static machine* m = [] {
    auto* made = new machine;
    made->host.log = [](machine&, const char*) {};
    return made;
  }();
  return *m;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/zelk4-fuzz-tidata-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  write_file("rom.bin", std::string(0x2000, 'r'));
  write_file("small.bin", std::string(300, 's'));
  std::filesystem::create_directory("folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!write_file("tidata", data, size)) return 0;
  machine& m = fuzz_machine();
  config_defaults(m);
  config_report report;
  read_configuration(m, report);
  describe_configuration(report);
  return 0;
}
