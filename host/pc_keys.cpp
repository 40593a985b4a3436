#include "host/pc_keys.h"

#include <cstring>

namespace {
constexpr uint8_t ESC = 0x1B;

struct direct_key {
  int vk;
  char key;  // the console key pressed with FCTN
};
// PC keys with no console key of their own, as FCTN with a console key.
constexpr direct_key fctn_keys[] = {
    {0x26, 'E'},  // Up
    {0x25, 'S'},  // Left
    {0x27, 'D'},  // Right
    {0x28, 'X'},  // Down
    {0x08, 'S'},  // Backspace: left, as the console's editor moves back
    {0x2E, '1'},  // Delete: DEL
    {0x2D, '2'},  // Insert: INS
    {ESC, '9'},   // Escape: BACK
};

struct symbol_key {
  int vk;
  char plain, shifted;  // what the PC key types without and with Shift (US layout); 0: as is
};
constexpr symbol_key symbol_keys[] = {
    {0xDE, '\'', '"'}, {0xBD, '-', '_'}, {0xDB, '[', '{'}, {0xDD, ']', '}'},
    {0xDC, '\\', '|'}, {0xC0, '`', '~'}, {0xBF, 0, '?'},   {'1', 0, '!'},
    {'2', 0, '@'},     {'3', 0, '#'},    {'4', 0, '$'},     {'5', 0, '%'},
    {'6', 0, '^'},     {'7', 0, '&'},    {'8', 0, '*'},     {'9', 0, '('},
    {'0', 0, ')'},     {0xBB, 0, '+'},   {0xBA, 0, ':'},    {0xBC, 0, '<'},
    {0xBE, 0, '>'},
};

}  // namespace

bool pc_key_chord(int vk, bool shift, console_chord& out) {
  for (const auto& k : fctn_keys)
    if (k.vk == vk) {
      out.count = 2;
      out.keys[0] = KEY_FCTN;
      return console_key_position(k.key, out.keys[1]);
    }
  for (const auto& k : symbol_keys)
    if (k.vk == vk) {
      char c = shift ? k.shifted : k.plain;
      return c && chord_for_character(static_cast<unsigned char>(c), out);
    }
  return false;
}

bool pc_key_state::press(console_input& in, int vk, bool shift) {
  console_chord chord{};
  if (!pc_key_chord(vk, shift, chord)) return false;
  for (int i = 0; i < count_; i++)
    if (held_[i].vk == vk) {  // auto-repeat
      held_[i].chord = chord;
      apply(in);
      return true;
    }
  if (count_ == MAX_HELD) return true;  // no hand holds more; the key is taken, not pressed
  held_[count_++] = {vk, chord};
  apply(in);
  return true;
}

void pc_key_state::release(console_input& in, int vk) {
  for (int i = 0; i < count_; i++)
    if (held_[i].vk == vk) {
      held_[i] = held_[--count_];
      apply(in);
      return;
    }
}

void pc_key_state::clear(console_input& in) {
  if (count_ == 0) return;
  count_ = 0;
  apply(in);
}

void pc_key_state::apply(console_input& in) const {
  if (in.typing) return;  // typed text owns the matrix until it ends
  std::memset(in.forced, 0, sizeof in.forced);
  std::memset(in.hidden, 0, sizeof in.hidden);
  for (int i = 0; i < count_; i++) {
    const held& h = held_[i];
    for (key_position m : {KEY_SHIFT, KEY_FCTN, KEY_CTRL})
      in.hidden[m.column] |= static_cast<uint8_t>(1u << m.input);
    for (int c = 0; c < 6; c++)
      for (int n = 0; n < 8; n++)
        if (key_matrix[c][n] == h.vk) in.hidden[c] |= static_cast<uint8_t>(1u << n);
    for (int k = 0; k < h.chord.count; k++)
      in.forced[h.chord.keys[k].column] |= static_cast<uint8_t>(1u << h.chord.keys[k].input);
  }
}
