// Fuzz target: the noise sample loader. Each input is written as a sample file of a scratch
// folder and loaded.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/file_io.h"
#include "core/machine.h"
#include "sound/sound.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/zelk4-fuzz-noise-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static machine* m = [] {
    auto* made = new machine;
    made->host.log = [](machine&, const char*) {};
    return made;
  }();
  if (!write_file("noise1.voc", data, size)) return 0;
  std::vector<uint8_t> sample;
  if (load_voc_sample(*m, "noise1.voc", sample) && sample.size() > VOC_MAX_SAMPLE_BYTES) std::abort();
  return 0;
}
