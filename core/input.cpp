/*
 * Turns text into key chords and presses them at the pace of the program that reads the keyboard.
 * typing_start decodes the text, queues a chord for each character it can type and shows the first
 * phase. From then on a read reported to typing_saw may finish a phase, and apply_phase then works
 * out the next set of keys in next_forced. That set reaches forced through typing_show_phase at
 * the next column selection. When the chords run out, apply_phase ends the typing itself.
 */
#include "core/input.h"

#include <cstring>

#include "core/machine.h"

namespace {
// The character each matrix position types without SHIFT (letters as capitals; '\n' is
// ENTER), 0 for the modifier and empty positions.
constexpr char plain_keys[6][8] = {
    {'=', ' ', '\n', 0, 0, 0, 0, 0},
    {'.', 'L', 'O', '9', '2', 'S', 'W', 'X'},
    {',', 'K', 'I', '8', '3', 'D', 'E', 'C'},
    {'M', 'J', 'U', '7', '4', 'F', 'R', 'V'},
    {'N', 'H', 'Y', '6', '5', 'G', 'T', 'B'},
    {'/', ';', 'P', '0', '1', 'A', 'Q', 'Z'},
};

struct combined {
  char typed, key;
};
// Characters the console types with SHIFT, and with FCTN, by the key that carries them.
constexpr combined with_shift[] = {
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'}, {'(', '9'}, {')', '0'}, {'+', '='}, {'>', '.'}, {'<', ','}, {'-', '/'},
    {':', ';'},
};
constexpr combined with_fctn[] = {
    {'|', 'A'}, {'`', 'C'}, {'{', 'F'}, {'}', 'G'}, {'?', 'I'}, {'\'', 'O'},
    {'"', 'P'}, {'[', 'R'}, {']', 'T'}, {'_', 'U'}, {'~', 'W'}, {'\\', 'Z'},
};

}  // namespace

// Zero is refused first because it marks the empty positions of the table and would otherwise
// match column 0, input 3.
bool console_key_position(char key, key_position& out) {
  if (key == 0) return false;
  for (uint8_t c = 0; c < 6; c++)
    for (uint8_t i = 0; i < 8; i++)
      if (plain_keys[c][i] == key) {
        out = {c, i};
        return true;
      }
  return false;
}

namespace {
// The modifier goes first and the key last, the order apply_phase and typing_saw count on: '!'
// gives SHIFT, then the position of '1'.
bool with_modifier(key_position modifier, char key, console_chord& out) {
  key_position p;
  if (!console_key_position(key, p)) return false;
  out.count = 2;
  out.keys[0] = modifier;
  out.keys[1] = p;
  return true;
}

// Decodes one UTF-8 sequence at text[i], advancing i; malformed bytes come out as U+FFFD.
char32_t next_code_point(const std::string& text, size_t& i) {
  unsigned char b = static_cast<unsigned char>(text[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  // Bytes from 0xF8 up got 2 from the chain above, so they need this second test.
  if (extra < 0 || b >= 0xF8) return 0xFFFD;
  // The mask keeps the lead byte's payload: for 0xC3 0xA9 extra is 1, 0xC3 & 0x1F is 3, and (3 <<
  // 6) | 0x29 gives U+00E9.
  char32_t c = b & (0x3F >> extra);
  for (int k = 0; k < extra; k++) {
    if (i >= text.size()) return 0xFFFD;
    unsigned char n = static_cast<unsigned char>(text[i]);
    // The offending byte is not consumed, so the next call decodes it as the start of a character.
    if ((n & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (n & 0x3F);
    i++;
  }
  return c;
}

// Holds the keys the current phase of the current chord wants down.
void apply_phase(console_input& in) {
  typing_state& t = in.typed;
  t.seen[0] = t.seen[1] = t.seen[2] = 0;
  // Nothing read in the scan under way counts.
  t.last_scan[0] = t.last_scan[1] = t.last_scan[2] = in.scan;
  if (t.next >= t.chords.size()) {
    typing_stop(in);
    return;
  }
  const console_chord& c = t.chords[t.next];
  // A one-key chord holds nothing outside the held phase, as count - 1 is 0.
  int keys = t.phase == typing_phase::held ? c.count : c.count - 1;  // the key is last
  std::memset(t.next_forced, 0, sizeof t.next_forced);
  for (int k = 0; k < keys; k++)
    t.next_forced[c.keys[k].column] |= static_cast<uint8_t>(1u << c.keys[k].input);
  t.change_pending = true;
}
}  // namespace

void console_input_reset(console_input& in) { in = console_input{}; }

uint8_t joystick_lines(const machine& m, int j) {
  const console_input& in = m.input;
  const uint8_t* key_down = m.cru.key_down;
  uint8_t lines = in.controller[j & 1];
  if (j == 0 && in.arrows_are_joystick) {
    if (key_down[0x09]) lines |= JOY_FIRE;  // Tab
    if (key_down[0x25]) lines |= JOY_LEFT;
    if (key_down[0x27]) lines |= JOY_RIGHT;
    if (key_down[0x28]) lines |= JOY_DOWN;
    if (key_down[0x26]) lines |= JOY_UP;
  }
  return lines;
}

bool chord_for_character(char32_t c, console_chord& out) {
  if (c >= 0x80 || c == 0) return false;
  char ch = static_cast<char>(c);
  // Capitals must be caught before the table lookup, which lists letters as capitals: 'A' needs
  // SHIFT, while 'a' is folded to 'A' and found as a single key.
  if (ch >= 'A' && ch <= 'Z') return with_modifier(KEY_SHIFT, ch, out);
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  key_position p;
  if (console_key_position(ch, p)) {
    out.count = 1;
    out.keys[0] = p;
    return true;
  }
  for (const auto& s : with_shift)
    if (s.typed == ch) return with_modifier(KEY_SHIFT, s.key, out);
  for (const auto& f : with_fctn)
    if (f.typed == ch) return with_modifier(KEY_FCTN, f.key, out);
  return false;
}

size_t typing_start(console_input& in, const std::string& text, char32_t& first_skipped) {
  typing_stop(in);
  typing_state& t = in.typed;
  size_t skipped = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    if (c == '\r') {
      c = '\n';
      if (i < text.size() && text[i] == '\n') i++;
    }
    console_chord chord{};
    if (chord_for_character(c, chord)) {
      t.chords.push_back(chord);
    } else {
      if (!skipped) first_skipped = c;
      skipped++;
    }
  }
  if (!t.chords.empty()) {
    in.typing = true;
    // The user's own keys are not seen while the text is typed.
    for (int k = 0; k < 6; k++) in.hidden[k] = 0xFF;
    apply_phase(in);
    typing_show_phase(in);
  }
  return skipped;
}

void typing_show_phase(console_input& in) {
  std::memcpy(in.forced, in.typed.next_forced, sizeof in.forced);
  in.typed.change_pending = false;
}

void typing_stop(console_input& in) {
  // The arrays are cleared only while typing is on, so bits put in forced at other times survive a
  // call made when nothing is being typed.
  if (in.typing) {
    std::memset(in.forced, 0, sizeof in.forced);
    std::memset(in.hidden, 0, sizeof in.hidden);
  }
  in.typing = false;
  in.typed = typing_state{};
}

size_t typing_left(const console_input& in) {
  if (!in.typing) return 0;
  return in.typed.chords.size() - in.typed.next;
}

void typing_saw(console_input& in, unsigned column, unsigned input, bool down) {
  typing_state& t = in.typed;
  if (t.next >= t.chords.size()) return;
  const console_chord& c = t.chords[t.next];
  bool held = t.phase == typing_phase::held;
  int first = held ? 0 : c.count - 1;  // otherwise only the key itself is waited for
  for (int k = first; k < c.count; k++) {
    if (c.keys[k].column != column || c.keys[k].input != input) continue;
    // A read counts only in the state the phase waits for, and once per scan. As apply_phase set
    // last_scan to the current scan, reads before the next column selection are ignored.
    if (down != held || t.last_scan[k] == in.scan) return;
    t.last_scan[k] = in.scan;
    t.seen[k]++;
    break;
  }
  // For '!' the held phase ends once SHIFT and '1' have each been read down on two scans; reads of
  // one of them alone can't end it.
  int needed = held ? 2 : 1;
  for (int k = first; k < c.count; k++)
    if (t.seen[k] < needed) return;
  switch (t.phase) {
    case typing_phase::modifiers: t.phase = typing_phase::held; break;
    case typing_phase::held: t.phase = typing_phase::released; break;
    case typing_phase::released:
      t.phase = typing_phase::modifiers;
      t.next++;
      break;
  }
  apply_phase(in);
}
