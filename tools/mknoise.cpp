// mknoise: writes the noise sample files "noise1.voc" to "noise8.voc" that the sound
// generator loads, into the folder given (default: the current folder).
#include <cstdio>
#include <filesystem>
#include <string>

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
    std::string bytes = voc_file_bytes(make_noise_sample(code));
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
      std::fprintf(stderr, "mknoise: can't write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
