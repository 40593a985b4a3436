// The window shell's input and menu logic, without a window.
#ifdef ZELK4_HAVE_SDL
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <SDL2/SDL_keyboard.h>

#include "core/config.h"
#include "core/machine.h"
#include "host/avi.h"
#include "host/exit.h"
#include "host/frame_timer.h"
#include "host/log.h"
#include "host/screenshot.h"
#include "host/settings.h"
#include "host/sdl/keys.h"
#include "host/sdl/menu.h"
#include "host/video_thread.h"
#include "sound/mixer.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
// Runs the window's key translation, menu commands, menu layout, mouse scaling and remembered
// settings by direct calls, with no window open. Most menu tests send a command through
// menu_command, then compare the machine, the check marks, the log or the timer with what the
// command should have changed. Options, hooks, settings and the frame timer live outside the
// machine, so fresh_machine is not relied on to reset them. Tests that change them put them back
// before they end, because later tests expect the defaults.
int count_log(const std::string& text) {
  auto lines = log_lines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// The menu hooks are plain function pointers and cannot carry state, so the counts live here. The
// test that installs the hooks zeroes them first.
int after_command_calls;
void count_after_command(machine&) { after_command_calls++; }
int about_calls;
void count_about() { about_calls++; }
}  // namespace

TEST(WindowKeys, UsLayoutBecomesVirtualKeyCodes) {
  // Several keys can share one code: left and right Shift both give 0x10, and the keypad's Enter
  // gives 0x0D like Return. Keypad digits stay apart from the top row, so KP_0 is 0x60 while 0 is
  // 0x30. A key without a code gives 0.
  const std::pair<SDL_Scancode, int> cases[] = {
      {SDL_SCANCODE_A, 0x41},         {SDL_SCANCODE_Z, 0x5A},
      {SDL_SCANCODE_1, 0x31},         {SDL_SCANCODE_9, 0x39},
      {SDL_SCANCODE_0, 0x30},         {SDL_SCANCODE_SEMICOLON, 0xBA},
      {SDL_SCANCODE_EQUALS, 0xBB},    {SDL_SCANCODE_COMMA, 0xBC},
      {SDL_SCANCODE_MINUS, 0xBD},     {SDL_SCANCODE_PERIOD, 0xBE},
      {SDL_SCANCODE_SLASH, 0xBF},     {SDL_SCANCODE_GRAVE, 0xC0},
      {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_BACKSLASH, 0xDC},
      {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_APOSTROPHE, 0xDE},
      {SDL_SCANCODE_LEFT, 0x25},      {SDL_SCANCODE_UP, 0x26},
      {SDL_SCANCODE_RIGHT, 0x27},     {SDL_SCANCODE_DOWN, 0x28},
      {SDL_SCANCODE_F1, 0x70},        {SDL_SCANCODE_F2, 0x71},
      {SDL_SCANCODE_F12, 0x7B},       {SDL_SCANCODE_HOME, 0x24},
      {SDL_SCANCODE_END, 0x23},       {SDL_SCANCODE_LSHIFT, 0x10},
      {SDL_SCANCODE_RSHIFT, 0x10},    {SDL_SCANCODE_LCTRL, 0x11},
      {SDL_SCANCODE_RCTRL, 0x11},     {SDL_SCANCODE_LALT, 0x12},
      {SDL_SCANCODE_RALT, 0x12},      {SDL_SCANCODE_RETURN, 0x0D},
      {SDL_SCANCODE_KP_ENTER, 0x0D},  {SDL_SCANCODE_SPACE, 0x20},
      {SDL_SCANCODE_TAB, 0x09},       {SDL_SCANCODE_ESCAPE, 0x1B},
      {SDL_SCANCODE_CAPSLOCK, 0x14},  {SDL_SCANCODE_BACKSPACE, 0x08},
      {SDL_SCANCODE_KP_7, 0x67},      {SDL_SCANCODE_KP_0, 0x60},
      {SDL_SCANCODE_UNKNOWN, 0},      {SDL_SCANCODE_MUTE, 0},
  };
  for (auto [code, vk] : cases) EXPECT_EQ(vk_from_scancode(code), vk) << SDL_GetScancodeName(code);
}

TEST(WindowKeys, EveryKeyOfTheConsoleMatrixIsReachable) {
  // The host keys the keyboard matrix and the step read, each from some US-layout key.
  const int wanted[] = {0xBB, 0x20, 0x0D, 0x1B, 0x12, 0x10, 0x11, 0xBE, 0xBC, 0xBF, 0xBA,
                        0x09, 0x27, 0x25, 0x26, 0x28, 0x70, 0x71, 0x24, 0x23, 0x14};
  for (int vk : wanted) {
    bool found = false;
    // Searches backwards from the code to a key by trying the scancodes in turn, since the
    // translation only runs one way. A code that no scancode yields leaves found false, and the
    // failure prints it in hex.
    for (int c = 0; c < SDL_NUM_SCANCODES && !found; c++)
      found = vk_from_scancode(static_cast<SDL_Scancode>(c)) == vk;
    EXPECT_TRUE(found) << std::hex << vk;
  }
}

TEST(WindowMenu, ShortcutsAvoidEveryKeyTheConsoleReads) {
  // Shortcuts are F5 to F12: the console's matrix, the step (F1, F2, Home, End) and the
  // interrupt service read none of them.
  const std::pair<int, int> shortcuts[] = {
      {0x74, cmd::RESET},        {0x75, cmd::DRAW_INACTIVE}, {0x76, cmd::PAUSE_INACTIVE},
      {0x77, cmd::KEEP_ASPECT},  {0x78, cmd::REFRESH_50HZ},  {0x79, cmd::START_AVI},
      {0x7A, cmd::STOP_AVI},     {0x7B, cmd::ABOUT},
  };
  for (auto [vk, command] : shortcuts) EXPECT_EQ(menu_shortcut_command(vk), command);
  // 0 means no shortcut, so the key is left to the console. The list takes a letter, F1, F2, Home,
  // End, the modifiers, Enter, Escape and the code 0 of an unknown key.
  for (int vk : {0x41, 0x70, 0x71, 0x24, 0x23, 0x12, 0x11, 0x10, 0x0D, 0x1B, 0x00})
    EXPECT_EQ(menu_shortcut_command(vk), 0) << std::hex << vk;
}

TEST(WindowMenu, ResetWritesTheThreeContextWords) {
  fresh_machine();
  m.mem.cpu_mem[0] = 0x83;  // reset vector: WP >83E0, PC >0024 (a RAM-free read of the vector)
  m.mem.cpu_mem[1] = 0xE0;
  m.mem.cpu_mem[2] = 0x00;
  m.mem.cpu_mem[3] = 0x24;
  // The old workspace differs from the vector's >83E0, so a context word written through the wrong
  // pointer would show up at >831A, which is >8300 plus 26.
  m.cpu.wp = 0x8300;
  m.cpu.pc = 0x6A42;
  m.cpu.st = 0x2C0F;
  // Both flags start set, so that the checks at the end can see the reset clear them.
  m.vdp.vdp_latch = 1;
  m.pacing.int_pending = 1;
  ASSERT_TRUE(menu_command(m, cmd::RESET));
  EXPECT_EQ(m.cpu.wp, 0x83E0);
  // R13, R14 and R15 of the new workspace lie at >83E0 plus 26, 28 and 30. R13 gets >FFFF rather
  // than the old workspace pointer >8300, so a program cannot return through it to where it was.
  EXPECT_EQ(read_cpu_word(m, 0x83FA), 0xFFFF);
  EXPECT_EQ(read_cpu_word(m, 0x83FC), 0x6A42);  // the interrupted pc
  EXPECT_EQ(read_cpu_word(m, 0x83FE), 0x2C00);  // st with the interrupt mask cleared
  EXPECT_EQ(read_cpu_word(m, 0x831A), 0x0000);  // nothing went to the old workspace
  EXPECT_EQ(m.cpu.pc, 0x0024);
  EXPECT_EQ(m.cpu.st, 0x2C00);
  EXPECT_EQ(m.vdp.vdp_latch, 0);
  EXPECT_EQ(m.pacing.int_pending.load(), 0);
}

TEST(WindowMenu, FiftyHertzTogglesAndRestartsTheTimer) {
  fresh_machine();
  log_history_clear();
  m.pacing.refresh_hz = 60;
  // The command restarts a running timer, so one has to exist first, and its id must be in
  // timer_id, where the command looks for it.
  timer_id = start_periodic_timer(60, timer_tick_callback, &m);
  ASSERT_TRUE(menu_command(m, cmd::REFRESH_50HZ));
  EXPECT_EQ(m.pacing.refresh_hz.load(), 50);
  EXPECT_TRUE(menu_checked(cmd::REFRESH_50HZ));
  // The id is loaded again for each check because a restart may hand out a new one.
  EXPECT_EQ(periodic_timer_rate(timer_id.load()), 50);
  EXPECT_EQ(count_log("Timer restart to 50hz"), 1);
  ASSERT_TRUE(menu_command(m, cmd::REFRESH_50HZ));
  EXPECT_EQ(m.pacing.refresh_hz.load(), 60);
  EXPECT_FALSE(menu_checked(cmd::REFRESH_50HZ));
  EXPECT_EQ(periodic_timer_rate(timer_id.load()), 60);
  EXPECT_EQ(count_log("Timer restart to 60hz"), 1);
  // Stops the ticks, which would otherwise go on reaching the shared machine during later tests.
  kill_frame_timer();
}

TEST(WindowMenu, OptionsToggleWithTheirCheckMarks) {
  fresh_machine();
  // The getters are lambdas without captures, so they fit a plain function pointer; they can still
  // read m and the host flags, which are globals.
  struct toggle_case {
    int command;
    int (*value)();
  } cases[] = {
      {cmd::DRAW_INACTIVE, [] { return draw_when_inactive.load(); }},
      {cmd::PAUSE_INACTIVE, [] { return m.pacing.pause_inactive; }},
      {cmd::KEEP_ASPECT, [] { return keep_aspect_ratio.load(); }},
  };
  for (auto c : cases) {
    // Holds only if earlier tests left the option off. The second command below switches it off
    // again for those that follow.
    EXPECT_FALSE(menu_checked(c.command));
    ASSERT_TRUE(menu_command(m, c.command));
    EXPECT_EQ(c.value(), 1) << c.command;
    EXPECT_TRUE(menu_checked(c.command));
    ASSERT_TRUE(menu_command(m, c.command));
    EXPECT_EQ(c.value(), 0) << c.command;
    EXPECT_FALSE(menu_checked(c.command));
  }
}

TEST(WindowMenu, StartTwiceRecordsOnce) {
  fresh_machine();
  temp_dir dir;
  log_history_clear();
  // The name has to be set before the first start, so that the recording lands in the temporary
  // directory.
  std::snprintf(m.config.avi_file_name, sizeof m.config.avi_file_name, "%s", (dir / "m.avi").c_str());
  ASSERT_TRUE(menu_command(m, cmd::STOP_AVI));  // nothing recording: nothing happens, no log
  EXPECT_EQ(count_log("Stoping AVI recording"), 0);
  ASSERT_TRUE(menu_command(m, cmd::START_AVI));
  // The second start still returns true, as the command is known, but it must neither log nor
  // begin a new recording.
  ASSERT_TRUE(menu_command(m, cmd::START_AVI));
  // count_log compares whole lines, so these texts must match the log letter for letter, spelling
  // included.
  EXPECT_EQ(count_log("Starting AVI recording"), 1);
  EXPECT_EQ(m.pacing.avi_recording, 1);
  // Ends the recording while its directory still exists; dir goes away when the test returns.
  ASSERT_TRUE(menu_command(m, cmd::STOP_AVI));
  EXPECT_EQ(m.pacing.avi_recording, 0);
  EXPECT_EQ(count_log("Stoping AVI recording"), 1);
}

TEST(WindowMenu, GrayedItemsDoNothingAndAboutSkipsTheSizeHandling) {
  fresh_machine();
  after_command_calls = about_calls = 0;
  // Kept so that the hooks can be put back at the end; the counting ones must not stay in place
  // for other tests.
  auto* old_after_command = menu_after_command;
  auto* old_show_about = menu_show_about;
  menu_after_command = count_after_command;
  menu_show_about = count_about;
  // The last number belongs to no menu item: an unknown command is refused with false just like a
  // grayed one, and neither reaches the after-command hook.
  for (int grayed : {cmd::IMPORT_CARTRIDGE, cmd::PATHS,
                     cmd::SPEED_ADJUST, cmd::SPRITE_FLICKER, cmd::RATE, 12345})
    EXPECT_FALSE(menu_command(m, grayed)) << grayed;
  EXPECT_EQ(after_command_calls, 0);
  EXPECT_TRUE(menu_command(m, cmd::ABOUT));
  EXPECT_EQ(about_calls, 1);
  // About returns true but leaves this count at 0, while the ordinary option below raises it to 1.
  EXPECT_EQ(after_command_calls, 0);
  EXPECT_TRUE(menu_command(m, cmd::DRAW_INACTIVE));
  EXPECT_EQ(after_command_calls, 1);
  // rfind from position 0 can only match at the very start, so this tests for a prefix.
  EXPECT_EQ(std::string(about_text()).rfind("Zelk4 DXL2.0\n", 0), 0u);
  EXPECT_TRUE(menu_command(m, cmd::QUIT));
  EXPECT_EQ(quit_requested.load(), 1);
  // Put back what the commands changed: later tests start from the defaults.
  EXPECT_TRUE(menu_command(m, cmd::DRAW_INACTIVE));
  EXPECT_FALSE(menu_checked(cmd::DRAW_INACTIVE));
  // The flag is global and stays set after Quit until someone clears it.
  quit_requested = 0;
  menu_after_command = old_after_command;
  menu_show_about = old_show_about;
}

TEST(WindowMenu, LayoutHitsTitlesAndItems) {
  // Repeats at two scales, since each distance grows with s. Inside the loop m is a menu index and
  // hides the machine of the same name.
  for (int s : {1, 2}) {
    // Titles sit side by side in the bar, each item below its own title.
    for (int m = 0; m < MENU_COUNT; m++) {
      ui_rect t = menu_title_rect(m, s);
      EXPECT_EQ(t.h, menu_bar_height(s));
      if (m > 0) {
        // Each title begins exactly where the one before ends, leaving neither a gap nor an
        // overlap in which a click could be ambiguous.
        EXPECT_EQ(t.x, menu_title_rect(m - 1, s).x + menu_title_rect(m - 1, s).w);
      }
      // The third argument is the open menu, -1 for none. A title is hit even then, and item -1
      // says that the hit is on the title itself.
      menu_hit h = menu_hit_test(t.x + 1, t.y + 1, -1, s);
      EXPECT_EQ(h.menu, m);
      EXPECT_EQ(h.item, -1);
      for (int i = 0; i < menus[m].count; i++) {
        ui_rect r = menu_item_rect(m, i, s);
        EXPECT_GE(r.y, menu_bar_height(s));
        menu_hit hi = menu_hit_test(r.x + r.w / 2, r.y + r.h / 2, m, s);
        EXPECT_EQ(hi.menu, m);
        EXPECT_EQ(hi.item, i);
        // Items are wide enough for the label and the shortcut, apart.
        const menu_item& item = menus[m].items[i];
        // Labels start 14 units in from the left edge, 28 pixels at scale 2.
        EXPECT_LE(14 * s + menu_text_width(item.label, s), r.w);
        if (item.shortcut) {
          // At least 6 units stay free between the label's end and the shortcut, 12 pixels at
          // scale 2, and the shortcut must still end inside the item.
          EXPECT_GE(menu_shortcut_x(m, i, s), 14 * s + menu_text_width(item.label, s) + 6 * s)
              << item.label;
          EXPECT_LE(menu_shortcut_x(m, i, s) + menu_text_width(item.shortcut, s), r.w);
        }
      }
      // A closed menu's items are not hit.
      ui_rect r0 = menu_item_rect(m, 0, s);
      // The point lies under the bar, where an open menu would have its first item; with none open
      // it belongs to the picture.
      EXPECT_EQ(menu_hit_test(r0.x + 1, r0.y + r0.h / 2, -1, s).menu, -1);
    }
  }
}

TEST(WindowGeometry, AspectResizeMakesThePictureFourByThree) {
  // The change is w * 3 / 4 - h, cut to a whole number only after the subtraction. For 3 x 5 that
  // is 2.25 - 5 = -2.75, so -2; cutting the height to 2 first would give -3.
  struct aspect_case {
    int w, h, change;
  } cases[] = {
      {400, 400, -100},  // 400 x 400 becomes 400 x 300
      {512, 384, 0},     {640, 200, 280}, {333, 100, 149},  // 249.75 - 100, truncated
      {3, 5, -2},        // -2.75 truncates toward zero
  };
  for (auto c : cases) EXPECT_EQ(aspect_height_change(c.w, c.h), c.change) << c.w << "x" << c.h;
}

TEST(WindowGeometry, MouseInPicturePixels) {
  // Each axis scales on its own as position * picture / window: x 300 * 512 / 600 = 256 and y 100
  // * 212 / 400 = 53. The last window pixel stays inside the picture: 511 * 256 / 512 = 255.5
  // becomes 255.
  struct mouse_case {
    int x, y, w, h, sw, sh, mx, my;
  } cases[] = {
      {256, 192, 512, 384, 256, 192, 128, 96},  // the middle of a 2x window
      {0, 0, 512, 384, 256, 192, 0, 0},
      {511, 383, 512, 384, 256, 192, 255, 191},
      {300, 100, 600, 400, 512, 212, 256, 53},  // a Text 2 picture
      {10, -6, 512, 384, 256, 192, 5, -3},      // above the picture: negative, toward zero
  };
  for (auto c : cases) {
    int mx = -1, my = -1;
    ASSERT_TRUE(convert_mouse(c.x, c.y, c.w, c.h, c.sw, c.sh, mx, my));
    EXPECT_EQ(mx, c.mx) << c.x << "," << c.y;
    EXPECT_EQ(my, c.my) << c.x << "," << c.y;
  }
  // 7 is a marker: a window of size 0 gives no scale to divide by, so the call returns false and
  // leaves the caller's position as it was.
  int mx = 7, my = 7;
  EXPECT_FALSE(convert_mouse(5, 5, 0, 0, 256, 192, mx, my));  // a minimised window
  EXPECT_EQ(mx, 7);
}

TEST(WindowMenu, SoundMenuSetsTheMixersLevelWithCheckMarks) {
  fresh_machine();
  // Replacing the settings changes nothing by itself; menu_apply_settings carries them over to the
  // mixer and the check marks.
  user_settings() = settings{};
  menu_apply_settings(m);
  EXPECT_EQ(mixer_output_level(m.sound.mixer), 100);
  EXPECT_TRUE(menu_checked(cmd::VOLUME_LEVEL));
  // The rows build on each other and must stay in order. Volume moves in steps of 20 and stops at
  // 100 and 20. Muting silences the output but keeps the chosen level: from 60, Mute gives output
  // 0 with 60 still checked, Down then moves the check to 40 in silence, and the second Mute
  // brings the sound back at 40.
  const struct {
    int command;
    int level;       // the mixer's output level afterwards
    int checked;     // the level item checked (percent)
  } steps[] = {
      {cmd::VOLUME_UP, 100, 100},   {cmd::VOLUME_DOWN, 80, 80}, {cmd::VOLUME_DOWN, 60, 60},
      {cmd::MUTE, 0, 60},           {cmd::VOLUME_DOWN, 0, 40},  {cmd::MUTE, 40, 40},
      {cmd::VOLUME_DOWN, 20, 20},   {cmd::VOLUME_DOWN, 20, 20}, {cmd::VOLUME_LEVEL + 1, 80, 80},
      {cmd::VOLUME_LEVEL + 4, 20, 20}, {cmd::VOLUME_UP, 40, 40},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(menu_command(m, s.command)) << s.command;
    EXPECT_EQ(mixer_output_level(m.sound.mixer), s.level) << s.command;
    for (int k = 0; k < 5; k++)
      EXPECT_EQ(menu_checked(cmd::VOLUME_LEVEL + k), 100 - 20 * k == s.checked) << s.command;
    // The lowest level is 20, so an output of 0 can only come from muting.
    EXPECT_EQ(menu_checked(cmd::MUTE), s.level == 0) << s.command;
    // Every change goes into the run's settings.
    EXPECT_EQ(user_settings().get_int("sound.volume", -1, 0, 100), s.checked);
    EXPECT_EQ(user_settings().get_bool("sound.mute", false), s.level == 0);
  }
  user_settings() = settings{};
  menu_apply_settings(m);
  EXPECT_EQ(mixer_output_level(m.sound.mixer), 100);
}

TEST(WindowMenu, RememberedChoicesComeBackWithTheirCheckMarks) {
  fresh_machine();
  std::string reason;
  settings s;
  // Each known key gets a value other than its default, so a setting that is not applied shows up.
  // other.key stands for one this program does not know.
  ASSERT_TRUE(s.parse("window.draw_inactive=1\nwindow.pause_inactive=1\nvideo.keep_aspect=1\n"
                      "video.refresh_hz=50\nkeyboard.mode=pc\nsound.volume=40\nsound.mute=1\n"
                      "other.key=kept\n",
                      reason));
  user_settings() = s;
  // Started at 60 before the settings are applied, so the remembered 50 has a running timer to
  // change.
  timer_id = start_periodic_timer(60, timer_tick_callback, &m);
  menu_apply_settings(m);
  EXPECT_EQ(draw_when_inactive.load(), 1);
  EXPECT_EQ(m.pacing.pause_inactive, 1);
  EXPECT_EQ(keep_aspect_ratio.load(), 1);
  EXPECT_EQ(m.pacing.refresh_hz.load(), 50);
  EXPECT_EQ(periodic_timer_rate(timer_id.load()), 50);
  EXPECT_EQ(menu_keyboard_mode(), keyboard_mode::pc_keys);
  EXPECT_EQ(menu_volume(), 40);
  EXPECT_TRUE(menu_muted());
  EXPECT_EQ(mixer_output_level(m.sound.mixer), 0);
  // Level items count down from 100 in steps of 20, so VOLUME_LEVEL + 3 is 40.
  for (int c : {cmd::DRAW_INACTIVE, cmd::PAUSE_INACTIVE, cmd::KEEP_ASPECT, cmd::REFRESH_50HZ,
                cmd::KEYBOARD_PC, cmd::MUTE, cmd::VOLUME_LEVEL + 3})
    EXPECT_TRUE(menu_checked(c)) << c;
  // A state loaded at the start brings its own rate: the check mark and the timer follow.
  m.pacing.refresh_hz.store(60);
  // The rate was stored straight into the machine, past the menu, so this call is what brings the
  // mark and the timer into line. Both directions are tried.
  menu_follow_refresh(m);
  EXPECT_FALSE(menu_checked(cmd::REFRESH_50HZ));
  EXPECT_EQ(periodic_timer_rate(timer_id.load()), 60);
  m.pacing.refresh_hz.store(50);
  menu_follow_refresh(m);
  EXPECT_TRUE(menu_checked(cmd::REFRESH_50HZ));
  EXPECT_EQ(periodic_timer_rate(timer_id.load()), 50);
  // Changed in the menu, stored back; what we don't know stays.
  ASSERT_TRUE(menu_command(m, cmd::REFRESH_50HZ));
  ASSERT_TRUE(menu_command(m, cmd::KEYBOARD_CONSOLE));
  EXPECT_EQ(user_settings().get("video.refresh_hz"), "60");
  EXPECT_EQ(user_settings().get("keyboard.mode"), "console");
  EXPECT_EQ(user_settings().get("other.key"), "kept");
  // Values that make no sense give the defaults.
  ASSERT_TRUE(s.parse("video.refresh_hz=55\nsound.volume=-5\nkeyboard.mode=dvorak\n", reason));
  // parse accepted the text; the values are judged when they are applied. 55 is neither 50 nor 60,
  // and -5 gives the default 100 instead of being clamped to 0.
  user_settings() = s;
  menu_apply_settings(m);
  EXPECT_EQ(m.pacing.refresh_hz.load(), 60);
  EXPECT_EQ(menu_volume(), 100);
  EXPECT_EQ(menu_keyboard_mode(), keyboard_mode::console_layout);
  kill_frame_timer();
  user_settings() = settings{};
  menu_apply_settings(m);
}

TEST(WindowMenu, ScreenshotsTakeTheNextFreeNumber) {
  fresh_machine();
  temp_dir dir;
  EXPECT_EQ(next_screenshot_name(dir.path().string()), "ZELK4-0001.PNG");
  // The command saves into the current directory. Declared after dir, this object is destroyed
  // first, so the directory is left before dir goes.
  scoped_cwd here(dir.path());
  ASSERT_TRUE(menu_command(m, cmd::SAVE_SCREENSHOT));
  ASSERT_TRUE(menu_command(m, cmd::SAVE_SCREENSHOT));
  EXPECT_TRUE(std::filesystem::exists(dir / "ZELK4-0001.PNG"));
  EXPECT_TRUE(std::filesystem::exists(dir / "ZELK4-0002.PNG"));
  // A PNG file starts with one byte that is not text, followed by these three letters.
  EXPECT_EQ(read_file(dir / "ZELK4-0001.PNG").substr(1, 3), "PNG");
  // One past the highest, whatever the case of the name; other names don't count.
  dir.write("zelk4-0041.png", "x");
  dir.write("ZELK4-9998.PNG.bak", "x");
  dir.write("ZELK4-12345.PNG", "x");
  // 41 is the highest number that counts, so 42 follows, although 3 to 40 are free. The .bak
  // ending and the five-digit number rule out the other two files.
  EXPECT_EQ(next_screenshot_name(dir.path().string()), "ZELK4-0042.PNG");
  dir.write("ZELK4-9999.PNG", "x");
  // Four digits end at 9999. An empty name means none is left, even though lower numbers are
  // unused.
  EXPECT_EQ(next_screenshot_name(dir.path().string()), "");
  log_history_clear();
  // The command still counts as handled when no picture can be saved; the log line is where the
  // user learns of it.
  EXPECT_TRUE(menu_command(m, cmd::SAVE_SCREENSHOT));
  EXPECT_NE(log_lines().back().find("all taken"), std::string::npos);
}

TEST(WindowMenu, EveryMenuFitsTheWindowAtTheDefaultSize) {
  // The default window: scale 2, 512 pixels wide, the menu at user-interface scale 2.
  const int width = 512, s = 2;
  menu_set_bar_width(width);
  // Titles stand side by side from the left, so if the last one ends inside the bar, they all do.
  ui_rect last = menu_title_rect(MENU_COUNT - 1, s);
  EXPECT_LE(last.x + last.w, width);
  for (int m = 0; m < MENU_COUNT; m++) {
    ui_rect d = menu_drop_rect(m, s);
    // Both edges matter: a menu moved left to fit the right side must not slip off the left one.
    EXPECT_GE(d.x, 0) << menus[m].title;
    EXPECT_LE(d.x + d.w, width) << menus[m].title;
    // Still hit where they are drawn.
    for (int i = 0; i < menus[m].count; i++) {
      ui_rect r = menu_item_rect(m, i, s);
      // Aims near the item's top left corner, so a drawn position and a hit area that drift apart
      // are noticed.
      menu_hit h = menu_hit_test(r.x + 2, r.y + 2, m, s);
      EXPECT_EQ(h.menu, m);
      EXPECT_EQ(h.item, i);
    }
  }
  // The bar width outlives this test, and the other layout checks run without one.
  menu_set_bar_width(0);
}
#endif
