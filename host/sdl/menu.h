// The window's menu bar: the menus and items with their command numbers, check marks and
// keyboard shortcuts, the layout shared by drawing and mouse hits, and the commands.
#pragma once
#include <atomic>
#include <cstdint>

#include "host/pc_keys.h"

struct machine;

namespace cmd {
constexpr int ABOUT = 40001, LOAD_CARTRIDGE = 40002, QUIT = 40003, DRAW_INACTIVE = 40004,
              PAUSE_INACTIVE = 40005, SPEED_ADJUST = 40006, MUTE = 40007, RATE = 40008,
              FULL_SCREEN = 40009, KEEP_ASPECT = 40010, IMPORT_CARTRIDGE = 40011, PATHS = 40012,
              REFRESH_50HZ = 40013, SPRITE_FLICKER = 40014, START_AVI = 40015, STOP_AVI = 40016,
              IMPORT_ASCII = 40018, RESET = 40019, SAVE_STATE = 40020, LOAD_STATE = 40021,
              SPEED_MAXIMUM = 40022, SPEED_100 = 40023, SPEED_200 = 40024, SPEED_400 = 40025;
// Commands of our own, beyond the original menu's.
constexpr int PASTE_TEXT = 40101, KEYBOARD_CONSOLE = 40102, KEYBOARD_PC = 40103,
              SAVE_SCREENSHOT = 40104, VOLUME_UP = 40105, VOLUME_DOWN = 40106,
              VOLUME_LEVEL = 40110;  // + k: the level 100 - VOLUME_STEP x k percent (k = 0-4)
}

// The Sound menu's steps: levels of VOLUME_STEP percent up to 100.
constexpr int VOLUME_STEP = 20;

struct menu_item {
  const char* label;
  int command;
  bool grayed;
  const char* shortcut;  // shown beside the label; null when the item has none
  int shortcut_vk;       // virtual-key code of the shortcut, 0 when none
};

struct menu_def {
  const char* title;
  const menu_item* items;
  int count;
};

constexpr int MENU_COUNT = 6;
extern const menu_def menus[MENU_COUNT];
// The index of the menu titled title, -1 when there is none.
int menu_index(const char* title);

// Check marks, written by the commands on the emulation thread, read when drawing.
bool menu_checked(int command);

// The speed items' check marks follow the processor's speed setting: called after start-up
// has read it (the menu's own commands keep it up to date).
void menu_show_speed(int percent);

// The command a shortcut key stands for (keys with no meaning for the emulated console),
// 0 when the key is none. Alt+Enter (Full Screen) and Shift+Insert (Paste Text) are the
// window's own: shortcuts with a modifier are not found here.
int menu_shortcut_command(int vk);

// Runs a menu command as the window does; grayed and unknown commands do nothing and return
// false. After every handled command except About, after_command runs (the window's aspect
// handling).
bool menu_command(machine& m, int command);
extern void (*menu_show_about)();    // shows the About box
extern void (*menu_show_error)(const char* text);  // shows a failure in a box
extern void (*menu_hold_sound)(bool held);  // true: the sound device renders nothing until false
extern void (*menu_after_command)(machine& m);  // the size handling
// What the window does for the commands that need it; each does nothing until set.
extern void (*menu_toggle_full_screen)(machine& m);
extern bool (*menu_is_full_screen)();
extern void (*menu_paste_text)(machine& m);    // types the clipboard's text
extern void (*menu_save_screenshot)();       // the screenshot (default: at once)
const char* about_text();

// ---- Remembered choices ----------------------------------------------------------------------
// The window's choices that live here (keyboard mode, sound level, mute) and those of the
// window options (50 Hz, aspect, draw and pause when inactive): applied from the run's
// settings at start-up, with their check marks, and stored into them after every change.
void menu_apply_settings(machine& m);
void menu_store_settings(machine& m);
// A loaded state brings its frame rate: the 50 Hz check mark and the frame timer follow it.
void menu_follow_refresh(machine& m);
keyboard_mode menu_keyboard_mode();
int menu_volume();   // percent, a multiple of VOLUME_STEP
bool menu_muted();

// The colours of the menu bar and of everything drawn in its style.
namespace ui_colours {
constexpr uint32_t BAR = 0xD4D0C8, INK = 0x000000, GRAY_INK = 0x808080, HIGHLIGHT = 0x0A246A,
                   HIGHLIGHT_INK = 0xFFFFFF, EDGE = 0x404040, LIST = 0xFFFFFF;
}

// ---- Layout, in window pixels, for a user-interface scale s (1 or 2) ----------------------
// A drop-down that would reach past the window's right edge moves left to fit (the window sets
// its width here; 0, the default, lets menus reach as far as they are wide).
void menu_set_bar_width(int width);
struct ui_rect {
  int x, y, w, h;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};
int menu_bar_height(int s);
int menu_text_width(const char* text, int s);  // glyphs advance 6 pixels (times s)
ui_rect menu_title_rect(int menu, int s);
ui_rect menu_drop_rect(int menu, int s);
ui_rect menu_item_rect(int menu, int item, int s);
// x offset in its item of an item's shortcut text: right-aligned in the drop-down.
int menu_shortcut_x(int menu, int item, int s);

// What lies under the mouse: a title (item -1), an item of the open menu, or nothing
// (menu -1).
struct menu_hit {
  int menu, item;
};
menu_hit menu_hit_test(int x, int y, int open_menu, int s);

// ---- Window geometry -----------------------------------------------------------------------
// The aspect handling: the change of the picture area's height that makes a w x h area 4:3
// (d = 0.75 w - h in single precision, truncated toward zero); 0 when it is 4:3 already.
int aspect_height_change(int w, int h);

// Where the picture is drawn in a w x h picture area: all of it, or with fit_4_3 the largest
// 4:3 rectangle centred in it (black bars beside it or above and below).
ui_rect picture_rect(int w, int h, bool fit_4_3);

// The mouse in pixels of the emulated picture, for a position (x, y) in a w x h picture area
// showing a screen_w x screen_h picture. False (nothing to store) for an empty area.
bool convert_mouse(int x, int y, int w, int h, int screen_w, int screen_h, int& mx, int& my);
