/*
 * Turns a key's name into its code by trying the forms in turn: hex number, single letter or
 * digit, function key, then the name table. The name is upper-cased first, so case doesn't matter
 * and the table needs capitals alone.
 */
#include "host/keynames.h"

#include <cctype>
#include <cstdlib>

namespace {
struct named_key {
  const char* name;
  int code;
};
constexpr named_key named_keys[] = {
    {"BACKSPACE", 0x08}, {"TAB", 0x09},       {"ENTER", 0x0D},     {"RETURN", 0x0D},
    {"SHIFT", 0x10},     {"CTRL", 0x11},      {"CONTROL", 0x11},   {"ALT", 0x12},
    {"FCTN", 0x12},      {"PAUSE", 0x13},     {"CAPSLOCK", 0x14},  {"ESC", 0x1B},
    {"ESCAPE", 0x1B},    {"SPACE", 0x20},     {"PAGEUP", 0x21},    {"PAGEDOWN", 0x22},
    {"END", 0x23},       {"HOME", 0x24},      {"LEFT", 0x25},      {"UP", 0x26},
    {"RIGHT", 0x27},     {"DOWN", 0x28},      {"INSERT", 0x2D},    {"DELETE", 0x2E},
    {"SEMICOLON", 0xBA}, {"EQUALS", 0xBB},    {"COMMA", 0xBC},     {"MINUS", 0xBD},
    {"PERIOD", 0xBE},    {"SLASH", 0xBF},     {"BACKQUOTE", 0xC0}, {"LBRACKET", 0xDB},
    {"BACKSLASH", 0xDC}, {"RBRACKET", 0xDD},  {"QUOTE", 0xDE},
};
}  // namespace

int key_code_from_name(const std::string& raw) {
  std::string name;
  for (char c : raw) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.empty()) return -1;
  if (name.size() > 2 && name[0] == '0' && name[1] == 'X') {
    char* end;
    long v = std::strtol(name.c_str() + 2, &end, 16);
    // Rejects trailing characters, a missing number and values above one byte: 0x41 gives 65,
    // while 0x4G and 0x1FF give -1.
    if (*end || end == name.c_str() + 2 || v < 0 || v > 0xFF) return -1;
    return static_cast<int>(v);
  }
  // Letters and digits have their ASCII codes as virtual-key codes, so A gives 0x41 and 7 gives
  // 0x37.
  if (name.size() == 1 && (std::isupper(static_cast<unsigned char>(name[0])) ||
                           std::isdigit(static_cast<unsigned char>(name[0]))))
    return name[0];
  if (name[0] == 'F' && name.size() <= 3) {
    char* end;
    long n = std::strtol(name.c_str() + 1, &end, 10);
    // F12 gives 0x70 + 11 = 0x7B. F0 and F25 fall through to the table, which has neither, and end
    // as -1.
    if (!*end && n >= 1 && n <= 24) return static_cast<int>(0x70 + n - 1);
  }
  for (const auto& k : named_keys)
    if (name == k.name) return k.code;
  return -1;
}
