/*
 * Holds the menu bar's tables, the state behind its check marks, the commands themselves and the
 * geometry that drawing and mouse hits share. A shortcut or a click becomes a command number,
 * which menu_command looks up in the tables, runs on the emulation thread and, for most commands,
 * follows by saving the settings and calling the size-handling hook. The video thread meanwhile
 * asks menu_checked and the layout functions what to draw, so the state they read is atomic. Work
 * that needs the window goes through function pointers, which have harmless defaults until the
 * window sets them. The layout functions build on each other, so drawing and hit testing agree on
 * every rectangle.
 */
#include "host/sdl/menu.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "core/clock.h"
#include "core/config.h"
#include "core/machine.h"
#include "core/state.h"
#include "host/avi.h"
#include "host/exit.h"
#include "host/frame_timer.h"
#include "host/log.h"
#include "host/screenshot.h"
#include "host/session.h"
#include "host/settings.h"
#include "host/state_file.h"
#include "host/sdl/chooser.h"
#include "host/sdl/import_ascii.h"
#include "host/video_thread.h"
#include "sound/mixer.h"
#include "video/vdp.h"

namespace {
// The last field is what menu_shortcut_command matches. Quit shows Alt+F4 but holds 0 there,
// because the window handles shortcuts with a modifier itself; plain F4 is Load State.
constexpr menu_item file_items[] = {
    {"Load Cartridge", cmd::LOAD_CARTRIDGE, false, nullptr, 0},
    {"Import New Cartridge", cmd::IMPORT_CARTRIDGE, true, nullptr, 0},
    {"Paths", cmd::PATHS, true, nullptr, 0},
    {"Save State", cmd::SAVE_STATE, false, "F3", 0x72},
    {"Load State", cmd::LOAD_STATE, false, "F4", 0x73},
    {"Reset", cmd::RESET, false, "F5", 0x74},
    {"Quit", cmd::QUIT, false, "Alt+F4", 0},
};
constexpr menu_item edit_items[] = {
    {"Paste Text", cmd::PASTE_TEXT, false, "Shift+Ins", 0},
    {"Import ASCII File...", cmd::IMPORT_ASCII, false, nullptr, 0},
};
constexpr menu_item options_items[] = {
    {"Draw When Window Inactive", cmd::DRAW_INACTIVE, false, "F6", 0x75},
    {"Pause When Window Inactive", cmd::PAUSE_INACTIVE, false, "F7", 0x76},
    {"Speed: Maximum", cmd::SPEED_MAXIMUM, false, nullptr, 0},
    {"Speed: 100%", cmd::SPEED_100, false, nullptr, 0},
    {"Speed: 200%", cmd::SPEED_200, false, nullptr, 0},
    {"Speed: 400%", cmd::SPEED_400, false, nullptr, 0},
    {"Keyboard: Console layout", cmd::KEYBOARD_CONSOLE, false, nullptr, 0},
    {"Keyboard: PC keys", cmd::KEYBOARD_PC, false, nullptr, 0},
};
constexpr menu_item video_items[] = {
    {"Full Screen", cmd::FULL_SCREEN, false, "Alt+Enter", 0},
    {"Maintain Aspect Ratio on Window", cmd::KEEP_ASPECT, false, "F8", 0x77},
    {"50hz (60hz if Off)", cmd::REFRESH_50HZ, false, "F9", 0x78},
    {"Sprite Flicker", cmd::SPRITE_FLICKER, true, nullptr, 0},
    {"Start Recording Video", cmd::START_AVI, false, "F10", 0x79},
    {"Stop Recording Video", cmd::STOP_AVI, false, "F11", 0x7A},
    {"Save Screenshot", cmd::SAVE_SCREENSHOT, false, "PrtSc", 0x2C},
};
constexpr menu_item sound_items[] = {
    {"Mute", cmd::MUTE, false, "Pause", 0x13},
    {"Volume Up", cmd::VOLUME_UP, false, "PgUp", 0x21},
    {"Volume Down", cmd::VOLUME_DOWN, false, "PgDn", 0x22},
    {"Volume 100%", cmd::VOLUME_LEVEL + 0, false, nullptr, 0},
    {"Volume 80%", cmd::VOLUME_LEVEL + 1, false, nullptr, 0},
    {"Volume 60%", cmd::VOLUME_LEVEL + 2, false, nullptr, 0},
    {"Volume 40%", cmd::VOLUME_LEVEL + 3, false, nullptr, 0},
    {"Volume 20%", cmd::VOLUME_LEVEL + 4, false, nullptr, 0},
    {"Rate", cmd::RATE, true, nullptr, 0},
};
constexpr menu_item help_items[] = {
    {"About", cmd::ABOUT, false, "F12", 0x7B},
};
// 100 / 20 gives 5 levels, the commands VOLUME_LEVEL + 0 to + 4. The Sound menu needs one item for
// each of them.
constexpr int VOLUME_LEVELS = 100 / VOLUME_STEP;

// Written by the commands on the emulation thread, read when the video thread draws.
std::atomic<bool> checked_draw_inactive, checked_pause_inactive, checked_keep_aspect,
    checked_50hz;
std::atomic<keyboard_mode> mode{keyboard_mode::console_layout};
// In percent. It keeps its value while muted, so unmuting brings the old level back.
std::atomic<int> volume{100};
std::atomic<bool> muted;
// In window pixels; 0 means no limit for the drop-downs.
std::atomic<int> bar_width;
std::atomic<int> checked_speed;  // the speed setting the items show, in percent

// The speed items and the percentages they choose (Maximum: 0, flat out).
constexpr std::pair<int, int> speed_items[] = {
    {cmd::SPEED_MAXIMUM, 0}, {cmd::SPEED_100, 100}, {cmd::SPEED_200, 200}, {cmd::SPEED_400, 400}};
// -1 marks a command that is no speed item. 0 can't serve for that, because it is the setting of
// Speed: Maximum.
int speed_of(int command) {
  for (auto [c, percent] : speed_items)
    if (c == command) return percent;
  return -1;
}

// A speed item: the processor's pace from the next drawn frame on, remembered for later runs.
void choose_speed(machine& m, int percent) {
  // Saved here because menu_store_settings does not write the speed. The check mark is set by hand
  // too, as menu_checked compares checked_speed and not the clock.
  m.clock.speed = percent;
  checked_speed.store(percent);
  log_speed(m);
  user_settings().set_int(SPEED_SETTING, percent);
  user_settings_save();
}

// Covers only the items with a plain on/off mark. Keyboard, volume, speed and full screen marks
// are worked out in menu_checked, and null here means the item has no mark of this kind.
std::atomic<bool>* check_of(int command) {
  switch (command) {
    case cmd::DRAW_INACTIVE: return &checked_draw_inactive;
    case cmd::PAUSE_INACTIVE: return &checked_pause_inactive;
    case cmd::KEEP_ASPECT: return &checked_keep_aspect;
    case cmd::REFRESH_50HZ: return &checked_50hz;
    case cmd::MUTE: return &muted;
    default: return nullptr;
  }
}

// The pointer leads into the constant tables, so it stays valid for the whole run. Null means that
// no menu lists the command.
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

// Must follow every change of muted or volume, since the mixer is given only the resulting level.
void apply_sound(machine& m) {
  mixer_set_output_level(m.sound.mixer, muted.load() ? 0 : volume.load());
}

void log_sound() {
  if (muted.load())
    log_format("Sound muted (volume %d%%)", volume.load());
  else
    log_format("Sound volume %d%%", volume.load());
}

// Clamps to 20-100 and then rounds down to a step: 75 becomes 75 / 20 * 20 = 60, 0 becomes 20 and
// 120 becomes 100. Silence therefore comes only from muting, and one of the Volume items is always
// checked.
void set_volume(machine& m, int percent) {
  if (percent < VOLUME_STEP) percent = VOLUME_STEP;
  if (percent > 100) percent = 100;
  volume.store(percent / VOLUME_STEP * VOLUME_STEP);
  apply_sound(m);
}

// Stand in for the window's hooks below, so that callers need no null test.
bool no() { return false; }
void save_screenshot_now() { save_screenshot_in_tidata(); }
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

// Expands to two initialisers, the array and its length. It needs a real array: with a pointer,
// sizeof would give a wrong count.
#define ITEMS(list) list, static_cast<int>(sizeof list / sizeof list[0])
// The order is the order on the bar, and the position here is the menu index used by the layout
// functions and menu_hit. There must be MENU_COUNT entries: a missing one would have a null title,
// which menu_index and the layout functions pass to string functions.
const menu_def menus[MENU_COUNT] = {
    {"File", ITEMS(file_items)},   {"Edit", ITEMS(edit_items)},   {"Options", ITEMS(options_items)},
    {"Video", ITEMS(video_items)}, {"Sound", ITEMS(sound_items)}, {"Help", ITEMS(help_items)},
};
#undef ITEMS

int menu_index(const char* title) {
  for (int m = 0; m < MENU_COUNT; m++)
    if (std::strcmp(menus[m].title, title) == 0) return m;
  return -1;
}

void (*menu_show_about)() = no_op;
void (*menu_show_error)(const char*) = no_message;
void (*menu_hold_sound)(bool) = no_hold;
void (*menu_after_command)(machine&) = no_machine_op;
void (*menu_toggle_full_screen)(machine&) = no_machine_op;
bool (*menu_is_full_screen)() = no;
void (*menu_paste_text)(machine&) = no_machine_op;
void (*menu_save_screenshot)() = save_screenshot_now;

const char* about_text() {
  return "Zelk4 DXL2.0\n"
         "An emulator of the Texas Instruments TI-99/4A home computer.\n"
         "Written by the Zelk4 developers.";
}

void menu_show_speed(int percent) { checked_speed.store(percent); }

// Also runs on the video thread while the bar is drawn, so whatever is set as menu_is_full_screen
// must be fit to be called from there.
bool menu_checked(int command) {
  switch (command) {
    case cmd::FULL_SCREEN: return menu_is_full_screen();
    case cmd::KEYBOARD_CONSOLE: return mode.load() == keyboard_mode::console_layout;
    case cmd::KEYBOARD_PC: return mode.load() == keyboard_mode::pc_keys;
    default: break;
  }
  // Exactly one level is checked at a time: VOLUME_LEVEL + 2 stands for 100 - 20 * 2 = 60 percent.
  if (command >= cmd::VOLUME_LEVEL && command < cmd::VOLUME_LEVEL + VOLUME_LEVELS)
    return volume.load() == 100 - VOLUME_STEP * (command - cmd::VOLUME_LEVEL);
  int speed = speed_of(command);
  // The test is >= 0 so that Speed: Maximum, whose setting is 0, counts as a speed item.
  if (speed >= 0) return checked_speed.load(std::memory_order_relaxed) == speed;
  auto* c = check_of(command);
  return c && c->load(std::memory_order_relaxed);
}

keyboard_mode menu_keyboard_mode() { return mode.load(); }
int menu_volume() { return volume.load(); }
bool menu_muted() { return muted.load(); }

void menu_apply_settings(machine& m) {
  const settings& s = user_settings();
  draw_when_inactive.store(s.get_bool("window.draw_inactive", false) ? 1 : 0);
  checked_draw_inactive.store(draw_when_inactive.load() != 0);
  m.pacing.pause_inactive = s.get_bool("window.pause_inactive", false) ? 1 : 0;
  checked_pause_inactive.store(m.pacing.pause_inactive != 0);
  keep_aspect_ratio.store(s.get_bool("video.keep_aspect", false) ? 1 : 0);
  checked_keep_aspect.store(keep_aspect_ratio.load() != 0);
  int hz = static_cast<int>(s.get_int("video.refresh_hz", 60, 50, 60));
  // The menu knows two rates only, so a value in between, such as 55, counts as 60.
  if (hz != 50) hz = 60;
  // The timer restarts only for a rate that really changes.
  if (hz != m.pacing.refresh_hz.load()) {
    m.pacing.refresh_hz.store(static_cast<uint8_t>(hz));
    restart_timer(m);
  }
  checked_50hz.store(hz == 50);
  mode.store(s.get("keyboard.mode") == "pc" ? keyboard_mode::pc_keys
                                             : keyboard_mode::console_layout);
  // Set before set_volume, which sends the mixer its level from both values. The other way round,
  // a remembered mute would not reach the mixer.
  muted.store(s.get_bool("sound.mute", false));
  set_volume(m, static_cast<int>(s.get_int("sound.volume", 100, 0, 100)));
}

void menu_follow_refresh(machine& m) {
  bool at_50 = m.pacing.refresh_hz.load() == 50;
  // The check mark still holds the rate from before the state was loaded, and exchange returns it
  // while storing the new one. Going from 60 to 50 Hz it returns false against true, so the timer
  // restarts; with an unchanged rate it is left alone.
  if (checked_50hz.exchange(at_50) != at_50) restart_timer(m);
}

// Reads the live values and not the check marks. After Load State this also remembers the frame
// rate that the state brought.
void menu_store_settings(machine& m) {
  settings& s = user_settings();
  s.set_bool("window.draw_inactive", draw_when_inactive.load() != 0);
  s.set_bool("window.pause_inactive", m.pacing.pause_inactive != 0);
  s.set_bool("video.keep_aspect", keep_aspect_ratio.load() != 0);
  s.set_int("video.refresh_hz", m.pacing.refresh_hz.load());
  s.set("keyboard.mode", mode.load() == keyboard_mode::pc_keys ? "pc" : "console");
  s.set_int("sound.volume", volume.load());
  s.set_bool("sound.mute", muted.load());
  user_settings_save();
}

int menu_shortcut_command(int vk) {
  // Items without a shortcut hold 0, so a search for 0 would find Load Cartridge, the first of
  // them.
  if (vk == 0) return 0;
  for (const auto& m : menus)
    for (int i = 0; i < m.count; i++)
      if (m.items[i].shortcut_vk == vk) return m.items[i].command;
  return 0;
}

// A case that ends in break goes on to save the settings and run menu_after_command, even when its
// work failed; a case that returns skips both. True means the command was handled, not that it
// succeeded.
bool menu_command(machine& m, int command) {
  const menu_item* item = find_item(command);
  // A new command needs an item in one of the tables as well as a case below, or it is turned away
  // here.
  if (!item || item->grayed) return false;
  switch (command) {
    case cmd::ABOUT:
      menu_show_about();
      return true;  // no size handling after About
    case cmd::QUIT:
      // Only raises the flag. The window's main loop sees it between batches of steps, so the
      // settings are still saved below.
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
      bool was_paused = m.config.ipf == 0;
      menu_hold_sound(true);
      file_status loaded = state_file_load(m, STATE_FILE_NAME);
      // Released before a failure is reported: the error box waits for the user, and the sound
      // device would stay held all that time.
      menu_hold_sound(false);
      if (!loaded) {
        report_failure("Can't load state " + loaded.message());
        break;
      }
      menu_follow_refresh(m);
      // A state saved while paused loads paused (and the other way round): the title says so.
      if ((m.config.ipf == 0) != was_paused) m.host.pause_changed(m, m.config.ipf == 0);
      break;
    }
    case cmd::FULL_SCREEN:
      menu_toggle_full_screen(m);
      break;
    case cmd::PASTE_TEXT:
      menu_paste_text(m);
      break;
    case cmd::IMPORT_ASCII:
      open_ascii_chooser(m);
      break;
    case cmd::SAVE_SCREENSHOT:
      menu_save_screenshot();
      break;
    case cmd::KEYBOARD_CONSOLE:
    case cmd::KEYBOARD_PC:
      mode.store(command == cmd::KEYBOARD_PC ? keyboard_mode::pc_keys
                                             : keyboard_mode::console_layout);
      break;
    case cmd::MUTE:
      muted.store(!muted.load());
      apply_sound(m);
      log_sound();
      break;
    case cmd::VOLUME_UP:
    case cmd::VOLUME_DOWN:
      // set_volume does the clamping: Volume Down at 20 asks for 0 and stays at 20.
      set_volume(m, volume.load() + (command == cmd::VOLUME_UP ? VOLUME_STEP : -VOLUME_STEP));
      log_sound();
      break;
    case cmd::LOAD_CARTRIDGE:
      open_cartridge_chooser(m);
      break;
    case cmd::SPEED_MAXIMUM:
    case cmd::SPEED_100:
    case cmd::SPEED_200:
    case cmd::SPEED_400:
      choose_speed(m, speed_of(command));
      break;
    default:
      // The volume levels are a range of numbers counted from VOLUME_LEVEL, tested here instead of
      // with five case labels.
      if (command >= cmd::VOLUME_LEVEL && command < cmd::VOLUME_LEVEL + VOLUME_LEVELS) {
        set_volume(m, 100 - VOLUME_STEP * (command - cmd::VOLUME_LEVEL));
        log_sound();
        break;
      }
      return false;
  }
  menu_store_settings(m);
  menu_after_command(m);
  return true;
}

// ---- Layout --------------------------------------------------------------------------------
int menu_bar_height(int s) { return 12 * s; }

int menu_text_width(const char* text, int s) {
  // One glyph for each byte, so labels must be plain ASCII. "File" at scale 2 is 4 * 6 * 2 = 48
  // pixels wide.
  return static_cast<int>(std::strlen(text)) * 6 * s;
}

// Adds up the titles to the left, each with 6 pixels of padding on both sides. At scale 1 File
// starts at 2 and is 24 + 12 = 36 wide, so Edit starts at 38. The index must be a valid menu.
ui_rect menu_title_rect(int menu, int s) {
  int x = 2 * s;
  for (int m = 0; m < menu; m++) x += menu_text_width(menus[m].title, s) + 12 * s;
  return {x, 0, menu_text_width(menus[menu].title, s) + 12 * s, menu_bar_height(s)};
}

void menu_set_bar_width(int width) { bar_width.store(width); }

// As wide as its widest item. For Help at scale 1, the check column 14, About 30, gap 18 and F12
// 18 make 80, and the right margin of 8 makes 88.
ui_rect menu_drop_rect(int menu, int s) {
  int width = 0;
  for (int i = 0; i < menus[menu].count; i++) {
    const menu_item& item = menus[menu].items[i];
    // check-mark column, label, and a gap before a right-aligned shortcut
    int w = 14 * s + menu_text_width(item.label, s);
    if (item.shortcut) w += 18 * s + menu_text_width(item.shortcut, s);
    if (w > width) width = w;
  }
  width += 8 * s;
  ui_rect title = menu_title_rect(menu, s);
  int x = title.x, limit = bar_width.load();
  // Help starts at x = 212 at scale 1. In a window 256 wide, 212 + 88 = 300 is too far, so it
  // moves to 256 - 88 = 168. A drop-down wider than the window starts at 0 and loses its right
  // end.
  if (limit > 0 && x + width > limit) x = limit - width > 0 ? limit - width : 0;
  return {x, menu_bar_height(s), width, menus[menu].count * 12 * s + 4 * s};
}

int menu_shortcut_x(int menu, int item, int s) {
  const char* sc = menus[menu].items[item].shortcut;
  // Leaves the 8-pixel margin on the right. In Help at scale 1 this is 88 - 8 - 18 = 62, relative
  // to the item's left edge.
  return menu_drop_rect(menu, s).w - 8 * s - (sc ? menu_text_width(sc, s) : 0);
}

ui_rect menu_item_rect(int menu, int item, int s) {
  ui_rect drop = menu_drop_rect(menu, s);
  // The 2-pixel margin at the top matches half of the 4 extra pixels in the drop-down's height;
  // the other half lies below the last item.
  return {drop.x, drop.y + 2 * s + item * 12 * s, drop.w, 12 * s};
}

// Pass -1 as open_menu when none is open. The margins above the first item and below the last
// belong to no item, so a point there counts as nothing.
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
  // A 513 x 400 area gives 384.75 - 400 = -15.25, so -15. At the new height of 385 the rest is
  // -0.25, which truncates to 0. The window applies this again after each size change, and the 0
  // is what ends the resizing.
  float d = 0.75f * static_cast<float>(w) - static_cast<float>(h);
  return static_cast<int>(d);
}

ui_rect picture_rect(int w, int h, bool fit_4_3) {
  if (!fit_4_3 || w <= 0 || h <= 0) return {0, 0, w, h};
  // Tries the full width first and falls back to the full height. For 640 x 400 the height would
  // be 480, so the picture becomes 533 x 400 at x = (640 - 533) / 2 = 53. An empty area has
  // already been returned as it is.
  int fw = w, fh = w * 3 / 4;
  if (fh > h) {
    fh = h;
    fw = h * 4 / 3;
  }
  return {(w - fw) / 2, (h - fh) / 2, fw, fh};
}

// Divides by the window pixels per picture pixel: 512 across for a 256-wide picture is 2, so x =
// 101 gives 50.5, cut to 50. The position is not clamped, and on false mx and my keep their old
// values.
bool convert_mouse(int x, int y, int w, int h, int screen_w, int screen_h, int& mx, int& my) {
  if (w <= 0 || h <= 0 || screen_w <= 0 || screen_h <= 0) return false;
  float dx = static_cast<float>(w) / static_cast<float>(screen_w);
  float dy = static_cast<float>(h) / static_cast<float>(screen_h);
  mx = static_cast<int>(static_cast<float>(x) / dx);
  my = static_cast<int>(static_cast<float>(y) / dy);
  return true;
}
