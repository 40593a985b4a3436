/*
 * Picks single values out of dump JSON by searching the text for the quoted key, without parsing
 * its structure. Each reader starts from value_at, so the first match at any depth wins. A missing
 * key gives def from integer and an empty result from the others.
 */
#include "support/dump.h"

#include <cstdlib>

#include "support/machine_fixture.h"

namespace {
// Position right after "key": in json, or npos.
size_t value_at(const std::string& json, const std::string& key) {
  size_t p = json.find("\"" + key + "\":");
  // The 3 covers two quotes and the colon: for key pc the value starts 5 characters on.
  return p == std::string::npos ? p : p + key.size() + 3;
}
}  // namespace

machine_dump machine_dump::load(const std::string& path) { return {read_file(path)}; }

long long machine_dump::integer(const std::string& key, long long def) const {
  size_t p = value_at(json, key);
  return p == std::string::npos ? def : std::strtoll(json.c_str() + p, nullptr, 10);
}

std::string machine_dump::text(const std::string& key) const {
  size_t p = value_at(json, key);
  if (p == std::string::npos || json[p] != '"') return {};
  std::string out;
  for (size_t i = p + 1; i < json.size() && json[i] != '"'; i++) {
    // The backslash is dropped and the next character taken as it is, so an escaped quote does not
    // end the text.
    if (json[i] == '\\' && i + 1 < json.size()) i++;
    out += json[i];
  }
  return out;
}

std::vector<uint8_t> machine_dump::bytes(const std::string& key) const {
  std::vector<uint8_t> out;
  size_t p = value_at(json, key);
  if (p == std::string::npos || json[p] != '"') return out;
  // Expects lowercase hex digits: 3f gives 3 * 16 + 15 = 63.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = p + 1; i + 1 < json.size() && json[i] != '"'; i += 2)
    out.push_back(static_cast<uint8_t>(nibble(json[i]) * 16 + nibble(json[i + 1])));
  return out;
}

std::vector<int> machine_dump::numbers(const std::string& key) const {
  std::vector<int> out;
  size_t p = value_at(json, key);
  if (p == std::string::npos || json[p] != '[') return out;
  const char* s = json.c_str() + p + 1;
  while (*s && *s != ']') {
    char* end;
    out.push_back(static_cast<int>(std::strtol(s, &end, 10)));
    s = *end == ',' ? end + 1 : end;
  }
  return out;
}
