// The console's keyboard as its key caps show it, written out on its own for the tests (an
// oracle apart from the emulator's tables): the character of each matrix position without a
// modifier, with SHIFT and with FCTN (0 where the combination types nothing).
#pragma once

struct cap {
  char plain, shift, fctn;
};
inline constexpr cap caps[6][8] = {
    {{'=', '+', 0}, {' ', ' ', 0}, {'\n', '\n', 0}, {}, {}, {}, {}, {}},
    {{'.', '>', 0}, {'l', 'L', 0}, {'o', 'O', '\''}, {'9', '(', 0}, {'2', '@', 0},
     {'s', 'S', 0}, {'w', 'W', '~'}, {'x', 'X', 0}},
    {{',', '<', 0}, {'k', 'K', 0}, {'i', 'I', '?'}, {'8', '*', 0}, {'3', '#', 0},
     {'d', 'D', 0}, {'e', 'E', 0}, {'c', 'C', '`'}},
    {{'m', 'M', 0}, {'j', 'J', 0}, {'u', 'U', '_'}, {'7', '&', 0}, {'4', '$', 0},
     {'f', 'F', '{'}, {'r', 'R', '['}, {'v', 'V', 0}},
    {{'n', 'N', 0}, {'h', 'H', 0}, {'y', 'Y', 0}, {'6', '^', 0}, {'5', '%', 0},
     {'g', 'G', '}'}, {'t', 'T', ']'}, {'b', 'B', 0}},
    {{'/', '-', 0}, {';', ':', 0}, {'p', 'P', '"'}, {'0', ')', 0}, {'1', '!', 0},
     {'a', 'A', '|'}, {'q', 'Q', 0}, {'z', 'Z', '\\'}},
};

// The character a key that went down types, with the modifiers read in the same scan.
inline char cap_character(int column, int input, bool shift, bool fctn) {
  const cap& c = caps[column][input];
  return fctn ? c.fctn : shift ? c.shift : c.plain;
}
