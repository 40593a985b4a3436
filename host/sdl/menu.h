// The window's menu bar: the menus and items with their command numbers, check marks and
// keyboard shortcuts, the layout shared by drawing and mouse hits, and the commands.
#pragma once
#include <atomic>

struct machine;

namespace cmd {
constexpr int ABOUT = 40001, LOAD_CARTRIDGE = 40002, QUIT = 40003, DRAW_INACTIVE = 40004,
              PAUSE_INACTIVE = 40005, SPEED_ADJUST = 40006, MUTE = 40007, RATE = 40008,
              FULL_SCREEN = 40009, KEEP_ASPECT = 40010, IMPORT_CARTRIDGE = 40011, PATHS = 40012,
              REFRESH_50HZ = 40013, SPRITE_FLICKER = 40014, START_AVI = 40015, STOP_AVI = 40016,
              IMPORT_ASCII = 40018, RESET = 40019, SAVE_STATE = 40020,
              LOAD_STATE = 40021;
}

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

constexpr int MENU_COUNT = 5;
extern const menu_def menus[MENU_COUNT];

// Check marks, written by the commands on the emulation thread, read when drawing.
bool menu_checked(int command);

// The command a shortcut key stands for (keys with no meaning for the emulated console),
// 0 when the key is none.
int menu_shortcut_command(int vk);

// Runs a menu command as the window does; grayed and unknown commands do nothing and return
// false. After every handled command except About, after_command runs (the window's aspect
// handling).
bool menu_command(machine& m, int command);
extern void (*menu_show_about)();    // shows the About box
extern void (*menu_show_error)(const char* text);  // shows a failure in a box
extern void (*menu_hold_sound)(bool held);  // true: the sound device renders nothing until false
extern void (*menu_after_command)(machine& m);  // the size handling
const char* about_text();

// ---- Layout, in window pixels, for a user-interface scale s (1 or 2) ----------------------
struct ui_rect {
  int x, y, w, h;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};
int menu_bar_height(int s);
int menu_text_width(const char* text, int s);  // glyphs advance 6 pixels (times s)
ui_rect menu_title_rect(int menu, int s);
ui_rect menu_drop_rect(int menu, int s);
ui_rect menu_item_rect(int menu, int item, int s);
int menu_shortcut_column(int menu, int s);  // x offset of the shortcut texts in the drop-down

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

// The mouse in pixels of the emulated picture, for a position (x, y) in a w x h picture area
// showing a screen_w x screen_h picture. False (nothing to store) for an empty area.
bool convert_mouse(int x, int y, int w, int h, int screen_w, int screen_h, int& mx, int& my);
