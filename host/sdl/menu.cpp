#include "host/sdl/menu.h"

#include <cstring>
#include <iterator>
#include <string>

#include "core/machine.h"
#include "core/state.h"
#include "host/avi.h"
#include "host/exit.h"
#include "host/frame_timer.h"
#include "host/log.h"
#include "host/state_file.h"
#include "host/video_thread.h"
#include "video/vdp.h"

namespace {
constexpr menu_item file_items[] = {
    {"Load Cartridge", cmd::LOAD_CARTRIDGE, true, nullptr, 0},
    {"Import New Cartridge", cmd::IMPORT_CARTRIDGE, true, nullptr, 0},
    {"Paths", cmd::PATHS, true, nullptr, 0},
    {"Import ASCII File...", cmd::IMPORT_ASCII, true, nullptr, 0},
    {"Save State", cmd::SAVE_STATE, false, "F3", 0x72},
    {"Load State", cmd::LOAD_STATE, false, "F4", 0x73},
    {"Reset", cmd::RESET, false, "F5", 0x74},
    {"Quit", cmd::QUIT, false, "Alt+F4", 0},
};
constexpr menu_item options_items[] = {
    {"Draw When Window Inactive", cmd::DRAW_INACTIVE, false, "F6", 0x75},
    {"Pause When Window Inactive", cmd::PAUSE_INACTIVE, false, "F7", 0x76},
    {"Speed Adjust", cmd::SPEED_ADJUST, true, nullptr, 0},
};
constexpr menu_item video_items[] = {
    {"Full Screen", cmd::FULL_SCREEN, true, nullptr, 0},
    {"Maintain Aspect Ratio on Window", cmd::KEEP_ASPECT, false, "F8", 0x77},
    {"50hz (60hz if Off)", cmd::REFRESH_50HZ, false, "F9", 0x78},
    {"Sprite Flicker", cmd::SPRITE_FLICKER, true, nullptr, 0},
    {"Start Recording Video", cmd::START_AVI, false, "F10", 0x79},
    {"Stop Recording Video", cmd::STOP_AVI, false, "F11", 0x7A},
};
// The whole Sound menu is grayed.
constexpr menu_item sound_items[] = {
    {"Mute", cmd::MUTE, true, nullptr, 0},
    {"Rate", cmd::RATE, true, nullptr, 0},
};
constexpr menu_item help_items[] = {
    {"About", cmd::ABOUT, false, "F12", 0x7B},
};

std::atomic<bool> checked_draw_inactive, checked_pause_inactive, checked_keep_aspect,
    checked_50hz;

std::atomic<bool>* check_of(int command) {
  switch (command) {
    case cmd::DRAW_INACTIVE: return &checked_draw_inactive;
    case cmd::PAUSE_INACTIVE: return &checked_pause_inactive;
    case cmd::KEEP_ASPECT: return &checked_keep_aspect;
    case cmd::REFRESH_50HZ: return &checked_50hz;
    default: return nullptr;
  }
}

const menu_item* find_item(int command) {
  for (const auto& m : menus)
    for (int i = 0; i < m.count; i++)
      if (m.items[i].command == command) return &m.items[i];
  return nullptr;
}

// The Reset command: a level-0 context switch through the reset vector, as the console's
// reset line does, without touching memory or devices.
void reset_machine(machine& m) {
  console_reset(m);
  reset_palette(m, true);
}

void no_op() {}
void no_message(const char*) {}
void no_hold(bool) {}
void no_machine_op(machine&) {}

// In the log and in a box.
void report_failure(const std::string& text) {
  log_message(text.c_str());
  menu_show_error(text.c_str());
}
}  // namespace

const menu_def menus[MENU_COUNT] = {
    {"File", file_items, static_cast<int>(std::size(file_items))},
    {"Options", options_items, static_cast<int>(std::size(options_items))},
    {"Video", video_items, static_cast<int>(std::size(video_items))},
    {"Sound", sound_items, static_cast<int>(std::size(sound_items))},
    {"Help", help_items, static_cast<int>(std::size(help_items))},
};

void (*menu_show_about)() = no_op;
void (*menu_show_error)(const char*) = no_message;
void (*menu_hold_sound)(bool) = no_hold;
void (*menu_after_command)(machine&) = no_machine_op;

const char* about_text() {
  return "Zelk4 DXL2.0\n"
         "An emulator of the Texas Instruments TI-99/4A home computer.\n"
         "Written by the Zelk4 developers.";
}

bool menu_checked(int command) {
  auto* c = check_of(command);
  return c && c->load(std::memory_order_relaxed);
}

int menu_shortcut_command(int vk) {
  if (vk == 0) return 0;
  for (const auto& m : menus)
    for (int i = 0; i < m.count; i++)
      if (m.items[i].shortcut_vk == vk) return m.items[i].command;
  return 0;
}

bool menu_command(machine& m, int command) {
  const menu_item* item = find_item(command);
  if (!item || item->grayed) return false;
  switch (command) {
    case cmd::ABOUT:
      menu_show_about();
      return true;  // no size handling after About
    case cmd::QUIT:
      quit_requested.store(1);
      break;
    case cmd::DRAW_INACTIVE:
      draw_when_inactive.store(!draw_when_inactive.load());
      checked_draw_inactive.store(draw_when_inactive.load() != 0);
      break;
    case cmd::PAUSE_INACTIVE:
      m.pacing.pause_inactive = !m.pacing.pause_inactive;
      checked_pause_inactive.store(m.pacing.pause_inactive != 0);
      break;
    case cmd::KEEP_ASPECT:
      keep_aspect_ratio.store(!keep_aspect_ratio.load());
      checked_keep_aspect.store(keep_aspect_ratio.load() != 0);
      break;
    case cmd::REFRESH_50HZ:
      if (m.pacing.refresh_hz.load() == 60) {
        m.pacing.refresh_hz.store(50);
        checked_50hz.store(true);
      } else {
        m.pacing.refresh_hz.store(60);
        checked_50hz.store(false);
      }
      restart_timer(m);
      break;
    case cmd::START_AVI:
      avi_start_command(m);
      break;
    case cmd::STOP_AVI:
      avi_stop_command(m);
      break;
    case cmd::RESET:
      reset_machine(m);
      break;
    case cmd::SAVE_STATE: {
      // Into the tidata folder, the working folder of the run.
      file_status saved = state_file_save(m, STATE_FILE_NAME);
      if (!saved) report_failure("Can't save state " + saved.message());
      break;
    }
    case cmd::LOAD_STATE: {
      // A state that cannot be loaded changes nothing: the machine runs on as it was.
      // The sound device's stream is part of the state: it must not render meanwhile.
      menu_hold_sound(true);
      file_status loaded = state_file_load(m, STATE_FILE_NAME);
      menu_hold_sound(false);
      if (!loaded) {
        report_failure("Can't load state " + loaded.message());
        break;
      }
      // The state brings its frame rate: the menu and the frame timer follow it.
      bool at_50 = m.pacing.refresh_hz.load() == 50;
      if (checked_50hz.exchange(at_50) != at_50) restart_timer(m);
      break;
    }
    default:
      return false;
  }
  menu_after_command(m);
  return true;
}

// ---- Layout --------------------------------------------------------------------------------
int menu_bar_height(int s) { return 12 * s; }

int menu_text_width(const char* text, int s) {
  return static_cast<int>(std::strlen(text)) * 6 * s;
}

ui_rect menu_title_rect(int menu, int s) {
  int x = 2 * s;
  for (int m = 0; m < menu; m++) x += menu_text_width(menus[m].title, s) + 12 * s;
  return {x, 0, menu_text_width(menus[menu].title, s) + 12 * s, menu_bar_height(s)};
}

int menu_shortcut_column(int menu, int s) {
  int widest = 0;
  for (int i = 0; i < menus[menu].count; i++) {
    int w = menu_text_width(menus[menu].items[i].label, s);
    if (w > widest) widest = w;
  }
  return 14 * s + widest + 18 * s;  // check-mark column, label, gap
}

ui_rect menu_drop_rect(int menu, int s) {
  int widest = 0;
  for (int i = 0; i < menus[menu].count; i++) {
    const char* sc = menus[menu].items[i].shortcut;
    int w = sc ? menu_text_width(sc, s) : 0;
    if (w > widest) widest = w;
  }
  ui_rect title = menu_title_rect(menu, s);
  return {title.x, menu_bar_height(s), menu_shortcut_column(menu, s) + widest + 8 * s,
          menus[menu].count * 12 * s + 4 * s};
}

ui_rect menu_item_rect(int menu, int item, int s) {
  ui_rect drop = menu_drop_rect(menu, s);
  return {drop.x, drop.y + 2 * s + item * 12 * s, drop.w, 12 * s};
}

menu_hit menu_hit_test(int x, int y, int open_menu, int s) {
  if (open_menu >= 0 && open_menu < MENU_COUNT)
    for (int i = 0; i < menus[open_menu].count; i++)
      if (menu_item_rect(open_menu, i, s).contains(x, y)) return {open_menu, i};
  for (int m = 0; m < MENU_COUNT; m++)
    if (menu_title_rect(m, s).contains(x, y)) return {m, -1};
  return {-1, -1};
}

// ---- Geometry ------------------------------------------------------------------------------
int aspect_height_change(int w, int h) {
  float d = 0.75f * static_cast<float>(w) - static_cast<float>(h);
  return static_cast<int>(d);
}

bool convert_mouse(int x, int y, int w, int h, int screen_w, int screen_h, int& mx, int& my) {
  if (w <= 0 || h <= 0 || screen_w <= 0 || screen_h <= 0) return false;
  float dx = static_cast<float>(w) / static_cast<float>(screen_w);
  float dy = static_cast<float>(h) / static_cast<float>(screen_h);
  mx = static_cast<int>(static_cast<float>(x) / dx);
  my = static_cast<int>(static_cast<float>(y) / dy);
  return true;
}
