// The window's debugger keys, while the overlay is shown. Every key is one the console never
// reads (the keypad, Insert, Delete, Page Up, Page Down); while an address or a byte is being
// typed, the hexadecimal digits, Backspace, Enter and Escape go to that prompt.
//
//   Keypad 5          next pane: code, CPU memory, VDP memory, GROM
//   Keypad 8 / 2      cursor up / down a line (an instruction, 8 bytes, a breakpoint)
//   Keypad 4 / 6      cursor left / right a byte (memory panes)
//   Page Up / Down    a page up / down
//   Keypad .          go to an address (typed in hexadecimal, Enter)
//   Keypad -          change the byte at the cursor (CPU RAM, VDP memory): two hex digits
//   Insert            toggle a breakpoint at the cursor: pc= (code), write= (CPU),
//                     vdp-write= (VDP), grom-read= (GROM); in the list: enable or disable
//   Delete            remove the breakpoint at the list's cursor
//   Keypad /          the pane under the trace: log, code, breakpoint list (then automatic)
//   Keypad 0          step over (a BL, BLWP or XOP runs to its return; else one step)
//   Keypad *          step out (to R11, the return of a BL, or past the next RTWP)
//   Keypad +          run to the code cursor
#pragma once

struct debugger_state;
struct machine;

// Virtual-key codes of the debugger keys.
constexpr int VK_PAGE_UP = 0x21, VK_PAGE_DOWN = 0x22, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
              VK_PAD0 = 0x60, VK_PAD_MULTIPLY = 0x6A, VK_PAD_PLUS = 0x6B, VK_PAD_MINUS = 0x6D,
              VK_PAD_POINT = 0x6E, VK_PAD_DIVIDE = 0x6F;

// Handles a key press (emulation thread, between steps). True when the debugger took the key,
// which then does not reach the console.
bool debugger_key(machine& m, debugger_state& d, int vk);
