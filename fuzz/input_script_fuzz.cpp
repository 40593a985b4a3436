// Fuzz target: the --input key script parser.
#include <cstdint>
#include <string>
#include <vector>

#include "host/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<scripted_key> keys;
  std::string error;
  parse_input_script(text, "keys", keys, error);
  return 0;
}
