// Reading the JSON that `zelk4 --dump` writes: integers, texts and the hex memory arrays.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct machine_dump {
  std::string json;

  // Loads FILE; an empty json when it cannot be read.
  static machine_dump load(const std::string& path);
  // The integer value of key, or def when the key is missing.
  long long integer(const std::string& key, long long def = -1) const;
  // The text value of key (escapes other than \" and \\ are left as they are).
  std::string text(const std::string& key) const;
  // A hex-string array ("cpu_mem", "vdp_ram") decoded to bytes.
  std::vector<uint8_t> bytes(const std::string& key) const;
  // An integer array ("vdp_regs", "vdp_status").
  std::vector<int> numbers(const std::string& key) const;
};
