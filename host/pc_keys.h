// The keyboard's two modes. "Console layout": every PC key stands for the console key at its
// position (the matrix in core/cru.cpp). "PC keys": in addition, the PC keys that have no
// console key, and the characters a PC keyboard (US layout) puts elsewhere than the console,
// press the console keys that type what a PC user means: arrows are FCTN+E/S/D/X (and
// joystick 1 only with Scroll Lock on), Backspace FCTN+S, Delete FCTN+1, Insert FCTN+2,
// Escape FCTN+9 (BACK), ' is FCTN+O, Shift+/ (?) FCTN+I and so on.
#pragma once
#include "core/input.h"

enum class keyboard_mode { console_layout, pc_keys };

// The console keys the PC key vk (Windows virtual-key code) with Shift held (shift) or not
// presses in the PC keys mode, false for keys that type as their position does.
bool pc_key_chord(int vk, bool shift, console_chord& out);

// The PC keys held down in the PC keys mode, and what they hold on the console. While one
// is held, SHIFT, FCTN and CTRL are seen only as its chord has them, so Shift+' types " and
// not SHIFT with FCTN+P.
class pc_key_state {
 public:
  // A key went down. True when the PC keys mode took it (its console keys are held now).
  bool press(console_input& in, int vk, bool shift);
  // A key went up; releases its console keys when it had any.
  void release(console_input& in, int vk);
  // Everything up (a change of mode, the window losing focus, typing starting).
  void clear(console_input& in);

 private:
  void apply(console_input& in) const;
  struct held {
    int vk;
    console_chord chord;
  };
  static constexpr int MAX_HELD = 8;
  held held_[MAX_HELD];
  int count_ = 0;
};
