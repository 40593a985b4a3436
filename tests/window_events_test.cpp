// Window events as the emulation loop hands them over, without a window.
#ifdef ZELK4_HAVE_SDL
#include <gtest/gtest.h>

#include <vector>

#include "core/machine.h"
#include "host/exit.h"
#include "host/sdl/menu.h"
#include "host/sdl/window.h"
#include "host/video_thread.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
SDL_Event key(SDL_Scancode code, bool down, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event button(Uint8 which, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = which;
  e.button.x = x;
  e.button.y = y;
  return e;
}
}  // namespace

TEST(WindowEvents, KeysReachKeyDownWithTheAltRules) {
  struct key_case {
    std::vector<SDL_Event> events;
    std::vector<int> down;  // key_down entries set afterwards
    std::vector<int> up;    // entries clear afterwards
    int quit;
  } cases[] = {
      {{key(SDL_SCANCODE_Q, true)}, {0x51}, {}, 0},
      {{key(SDL_SCANCODE_Q, true), key(SDL_SCANCODE_Q, false)}, {}, {0x51}, 0},
      // Alt+Q marks both Alt and Q.
      {{key(SDL_SCANCODE_LALT, true, KMOD_LALT), key(SDL_SCANCODE_Q, true, KMOD_LALT)},
       {0x12, 0x51}, {}, 0},
      // Alt+Enter is not the console's: Enter stays up.
      {{key(SDL_SCANCODE_RALT, true, KMOD_RALT), key(SDL_SCANCODE_RETURN, true, KMOD_RALT)},
       {0x12}, {0x0D}, 0},
      // Alt+F4 ends the run; F4 never reaches key_down.
      {{key(SDL_SCANCODE_LALT, true, KMOD_LALT), key(SDL_SCANCODE_F4, true, KMOD_LALT)},
       {0x12}, {0x73}, 1},
      // Auto-repeat sets the key again (F1 toggles the pause on each).
      {{key(SDL_SCANCODE_F1, true), key(SDL_SCANCODE_F1, true, KMOD_NONE, true)}, {0x70}, {}, 0},
      // A shortcut key runs its command and is not a console key.
      {{key(SDL_SCANCODE_F6, true), key(SDL_SCANCODE_F6, false)}, {}, {0x75}, 0},
      // A key with no code changes nothing.
      {{key(SDL_SCANCODE_MUTE, true)}, {}, {}, 0},
  };
  for (auto& c : cases) {
    fresh_machine();
    for (auto& e : c.events) window_handle_event(m, e);
    for (int vk : c.down) EXPECT_EQ(m.cru.key_down[vk], 1) << std::hex << vk;
    for (int vk : c.up) EXPECT_EQ(m.cru.key_down[vk], 0) << std::hex << vk;
    EXPECT_EQ(quit_requested.load(), c.quit);
  }
  // A shortcut's command runs once for its press: down, repeat and up toggle once.
  draw_when_inactive = 0;
  window_handle_event(m, key(SDL_SCANCODE_F6, true));
  window_handle_event(m, key(SDL_SCANCODE_F6, true, KMOD_NONE, true));
  window_handle_event(m, key(SDL_SCANCODE_F6, false));
  EXPECT_EQ(draw_when_inactive.load(), 1);
  window_handle_event(m, key(SDL_SCANCODE_F6, true));
  EXPECT_EQ(draw_when_inactive.load(), 0);
  EXPECT_FALSE(menu_checked(cmd::DRAW_INACTIVE));
}

TEST(WindowEvents, ButtonsAndTheMenuBar) {
  fresh_machine();
  m.vdp.mouse_buttons = 0;
  // Left down, right down, left up leaves the right button.
  window_handle_event(m, button(SDL_BUTTON_LEFT, true, 100, 200));
  window_handle_event(m, button(SDL_BUTTON_RIGHT, true, 100, 200));
  EXPECT_EQ(m.vdp.mouse_buttons.load(), 3);
  window_handle_event(m, button(SDL_BUTTON_LEFT, false, 100, 200));
  EXPECT_EQ(m.vdp.mouse_buttons.load(), 2);
  window_handle_event(m, button(SDL_BUTTON_RIGHT, false, 100, 200));
  EXPECT_EQ(m.vdp.mouse_buttons.load(), 0);
  // A click on a title opens its menu and is no console click; a click on an item runs it.
  ui_rect options = menu_title_rect(1, 1);
  window_handle_event(m, button(SDL_BUTTON_LEFT, true, options.x + 2, options.y + 2));
  EXPECT_EQ(m.vdp.mouse_buttons.load(), 0);
  ui_rect speed = menu_item_rect(1, 2, 1);  // "Speed Adjust", grayed: nothing happens
  window_handle_event(m, button(SDL_BUTTON_LEFT, true, speed.x + 5, speed.y + 5));
  ui_rect pause = menu_item_rect(1, 1, 1);  // the menu is still open
  window_handle_event(m, button(SDL_BUTTON_LEFT, true, pause.x + 5, pause.y + 5));
  EXPECT_EQ(m.pacing.pause_inactive, 1);
  EXPECT_TRUE(menu_checked(cmd::PAUSE_INACTIVE));
  // The menu closed with the command: the same place is picture again.
  window_handle_event(m, button(SDL_BUTTON_LEFT, true, pause.x + 5, pause.y + 5));
  EXPECT_EQ(m.pacing.pause_inactive, 1);
  EXPECT_EQ(m.vdp.mouse_buttons.load(), 1);
  // The option and its check mark outlive the machine: put them back for the tests after.
  ASSERT_TRUE(menu_command(m, cmd::PAUSE_INACTIVE));
  EXPECT_EQ(m.pacing.pause_inactive, 0);
  EXPECT_FALSE(menu_checked(cmd::PAUSE_INACTIVE));
  m.vdp.mouse_buttons = 0;
}

TEST(WindowEvents, QuitAndCloseEndTheRun) {
  for (auto type : {SDL_QUIT, SDL_WINDOWEVENT}) {
    fresh_machine();
    SDL_Event e{};
    e.type = type;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    window_handle_event(m, e);
    EXPECT_EQ(quit_requested.load(), 1);
  }
}
#endif
