// What the host holds on the console's keyboard and joysticks on top of the physical keys in
// key_down: the game controllers' joystick lines, console keys pressed for a PC key (the PC
// keys mode) and the typing of text, which presses console keys at the pace of the program's
// own keyboard scans.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Joystick lines, one bit per CRU input of the joystick's column (input 3 is bit 0).
constexpr uint8_t JOY_FIRE = 0x01, JOY_LEFT = 0x02, JOY_RIGHT = 0x04, JOY_DOWN = 0x08,
                  JOY_UP = 0x10;

// A position of the keyboard matrix: column 0-7 (CRU output bits 18-20), input 0-7 (CRU
// input bits 3-10).
struct key_position {
  uint8_t column, input;
};
constexpr key_position KEY_SHIFT{0, 5}, KEY_FCTN{0, 4}, KEY_CTRL{0, 6}, KEY_ENTER{0, 2};

// The host virtual-key code that stands for each position of columns 0-5 in key_down
// (Escape fills the positions that have no console key). Columns 6 and 7 are the joysticks.
extern const uint8_t key_matrix[6][8];

// The position of the console key printed key: a capital letter, a digit, one of "= . , / ;",
// ' ' (space) or '\n' (ENTER). False for anything else.
bool console_key_position(char key, key_position& out);

// The console keys one character needs: its key, with SHIFT, FCTN or CTRL before it.
struct console_chord {
  uint8_t count;  // 1 to 3
  key_position keys[3];
};

// Each character goes through three phases: its modifiers alone (the scan's idea of SHIFT,
// FCTN and CTRL is right before the key appears), then its key with them, then its key
// released while they stay.
enum class typing_phase : uint8_t { modifiers, held, released };

struct typing_state {
  std::vector<console_chord> chords;
  size_t next = 0;  // the chord being typed
  typing_phase phase = typing_phase::modifiers;
  uint8_t seen[3] = {};  // scans that read each key of the chord in the state it waits for
  uint32_t last_scan[3] = {};
  // A phase decided by a read shows from the next column selection on, so that no scan sees
  // two phases.
  bool change_pending = false;
  uint8_t next_forced[8] = {};
};

struct console_input {
  uint8_t forced[8] = {};      // bit i of column k: position (k, i) reads down
  uint8_t hidden[8] = {};      // bit i of column k: the key_down key at (k, i) is not seen
  uint8_t controller[2] = {};  // JOY_ bits held by the game controllers of joysticks 1 and 2
  bool arrows_are_joystick = true;  // the arrow keys and Tab drive joystick 1
  uint32_t scan = 0;           // column selections so far: a new one starts a new scan
  bool typing = false;         // typed text is being pressed
  typing_state typed;
};

// Everything up, no typing; the arrow keys drive joystick 1.
void console_input_reset(console_input& in);

struct machine;

// The JOY_ bits joystick j (0 or 1) of machine m shows: its controller, and for joystick 1 the
// arrow keys with Tab as fire when they drive it.
uint8_t joystick_lines(const machine& m, int j);

// The console keys that type c (a Unicode code point; '\n' is ENTER). False for characters
// the console's keyboard has no keys for.
bool chord_for_character(char32_t c, console_chord& out);

// Starts typing text (UTF-8; CR LF and lone CR are one ENTER), replacing anything still being
// typed. Returns the number of characters skipped because the console can't type them;
// first_skipped gets the first of them.
size_t typing_start(console_input& in, const std::string& text, char32_t& first_skipped);
// Ends the typing at once with every typed key up.
void typing_stop(console_input& in);
// Characters still to come, counting the one being pressed.
size_t typing_left(const console_input& in);

// A column is selected (CRU output bits 18-20): a new scan of the keyboard begins.
inline void keyboard_column_selected(console_input& in);

// The CRU read of position (column, input) with the result down: moves the typing on. A
// phase ends when the program has read the positions it waits for on a scan after it began
// (a scan is one selection of a column): the modifiers phase when the key's position was read
// (up), the held phase when every key of the chord was read down on two different scans, the
// released phase when the key was read up. So a key is never lost however slowly the program
// reads, and a doubled letter is seen released in between.
void typing_saw(console_input& in, unsigned column, unsigned input, bool down);

void typing_show_phase(console_input& in);
inline void keyboard_column_selected(console_input& in) {
  in.scan++;
  if (in.typed.change_pending) typing_show_phase(in);
}
