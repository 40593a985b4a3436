// mknoise: writes the noise sample files "noise1.voc" to "noise8.voc" (the samples the sound
// generator also makes in memory when a file is missing) into the folder given (default: the
// current folder), each file complete or not at all.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "sound/noise_gen.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: mknoise [DIR]\n");
    return 2;
  }
  std::filesystem::path dir = argc == 2 ? argv[1] : ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int code = 0; code < 8; code++) {
    std::filesystem::path path = dir / ("noise" + std::to_string(code + 1) + ".voc");
    file_status written = write_file(path.string(), voc_file_bytes(make_noise_sample(code)));
    if (!written) {
      std::fprintf(stderr, "mknoise: can't write %s\n", written.message().c_str());
      return 1;
    }
  }
  return 0;
}
