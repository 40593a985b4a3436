// Window events as the emulation loop hands them over, without a window.
#ifdef ZELK4_HAVE_SDL
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <vector>

#include "core/clock.h"
#include "core/input.h"
#include "core/machine.h"
#include "host/exit.h"
#include "host/sdl/controllers.h"
#include "host/sdl/menu.h"
#include "host/sdl/window.h"
#include "host/video_thread.h"
#include "support/machine_fixture.h"
#include "support/program.h"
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
  const int f = menu_index("File"), o = menu_index("Options");
  ui_rect file = menu_title_rect(f, 1);
  window_handle_event(m, button(SDL_BUTTON_LEFT, true, file.x + 2, file.y + 2));
  EXPECT_EQ(m.vdp.mouse_buttons.load(), 0);
  ui_rect paths = menu_item_rect(f, 2, 1);  // "Paths", grayed: nothing happens
  window_handle_event(m, button(SDL_BUTTON_LEFT, true, paths.x + 5, paths.y + 5));
  // The menu is still open: a click on another title opens that one instead.
  ui_rect options = menu_title_rect(o, 1);
  window_handle_event(m, button(SDL_BUTTON_LEFT, true, options.x + 2, options.y + 2));
  EXPECT_EQ(m.vdp.mouse_buttons.load(), 0);
  ui_rect pause = menu_item_rect(o, 1, 1);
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

// Keypad + held runs flat out whatever the speed; the console never sees the key. Losing
// the focus lets it go, as its release goes to another window.
TEST(WindowEvents, TheFastForwardKeyIsHeldAndNeverAConsoleKey) {
  fresh_machine();
  m.clock.speed = 100;
  window_handle_event(m, key(SDL_SCANCODE_KP_PLUS, true));
  EXPECT_TRUE(m.clock.fast_forward);
  EXPECT_FALSE(clock_counting(m.clock));
  EXPECT_EQ(m.cru.key_down[VK_FAST_FORWARD], 0);
  window_handle_event(m, key(SDL_SCANCODE_KP_PLUS, true, KMOD_NONE, true));  // auto-repeat
  EXPECT_TRUE(m.clock.fast_forward);
  window_handle_event(m, key(SDL_SCANCODE_KP_PLUS, false));
  EXPECT_FALSE(m.clock.fast_forward);
  EXPECT_TRUE(clock_counting(m.clock));
  window_handle_event(m, key(SDL_SCANCODE_KP_PLUS, true));
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  window_handle_event(m, lost);
  EXPECT_FALSE(m.clock.fast_forward);
  lost.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  window_handle_event(m, lost);
  m.clock = clock_state{};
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

namespace {
// Hands every queued SDL event to the window, as the emulation loop does.
void pump_into_window() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) window_handle_event(m, e);
}

// Runs a program that reads both joystick columns through the CRU into >A000 (joystick 1)
// and >A001 (joystick 2): inputs 3-10, 0 where held.
uint16_t read_joysticks_through_the_cru() {
  static const asm_output prog = assemble_or_fail(R"(
       AORG >6000
START  LI   R12,>0024
       LI   R1,>0600         column 6: joystick 1
       LDCR R1,3
       LI   R12,>0006
       STCR R2,8
       MOVB R2,@>A000
       LI   R12,>0024
       LI   R1,>0700         column 7: joystick 2
       LDCR R1,3
       LI   R12,>0006
       STCR R2,8
       MOVB R2,@>A001
       JMP  START
)");
  load_program(prog);
  m.cpu.pc = 0x6000;
  m.cpu.wp = 0x8300;
  for (int i = 0; i < 14; i++) execute_step(m);
  return static_cast<uint16_t>(m.mem.cpu_mem[0xA000] << 8 | m.mem.cpu_mem[0xA001]);
}
}  // namespace

TEST(WindowControllers, VirtualControllersDriveTheJoysticksThroughTheCru) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  if (!controllers_start()) GTEST_SKIP() << "SDL has no game controller support here";
  fresh_machine();
  m.input.arrows_are_joystick = true;
  int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(first, 0) << SDL_GetError();
  pump_into_window();
  SDL_Joystick* pad1 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(first));
  ASSERT_NE(pad1, nullptr);
  EXPECT_EQ(read_joysticks_through_the_cru(), 0xFFFF);  // at rest nothing reads held

  // Each source of joystick 1: the d-pad, the left stick past its dead zone, A and B, and
  // the arrow keys with Tab.
  const struct {
    int button, axis, value;
    uint8_t bits;  // STCR byte: input 3 in bit 0 (fire), 4 left, 5 right, 6 down, 7 up
  } cases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0, 0x10},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1, 0, 0x08},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1, 0, 0x02},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, -1, 0, 0x04},
      {SDL_CONTROLLER_BUTTON_A, -1, 0, 0x01},
      {SDL_CONTROLLER_BUTTON_B, -1, 0, 0x01},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, -30000, 0x02},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, 30000, 0x04},
      {-1, SDL_CONTROLLER_AXIS_LEFTY, -30000, 0x10},
      {-1, SDL_CONTROLLER_AXIS_LEFTY, 30000, 0x08},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, STICK_DEAD_ZONE - 1, 0x00},  // inside the dead zone
      {-1, SDL_CONTROLLER_AXIS_LEFTY, -STICK_DEAD_ZONE + 1, 0x00},
  };
  for (const auto& c : cases) {
    if (c.button >= 0) SDL_JoystickSetVirtualButton(pad1, c.button, 1);
    if (c.axis >= 0) SDL_JoystickSetVirtualAxis(pad1, c.axis, static_cast<Sint16>(c.value));
    SDL_JoystickUpdate();
    pump_into_window();
    EXPECT_EQ(read_joysticks_through_the_cru(), ((0xFF & ~c.bits) << 8) | 0xFF)
        << c.button << " " << c.axis << " " << c.value;
    if (c.button >= 0) SDL_JoystickSetVirtualButton(pad1, c.button, 0);
    if (c.axis >= 0) SDL_JoystickSetVirtualAxis(pad1, c.axis, 0);
    SDL_JoystickUpdate();
    pump_into_window();
  }
  m.cru.key_down[0x26] = m.cru.key_down[0x09] = 1;  // Up and Tab: joystick 1 as well
  EXPECT_EQ(read_joysticks_through_the_cru(), ((0xFF & ~0x11) << 8) | 0xFF);
  m.cru.key_down[0x26] = m.cru.key_down[0x09] = 0;

  // A second controller, plugged in while running, is joystick 2.
  int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                         SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(second, 0) << SDL_GetError();
  pump_into_window();
  SDL_Joystick* pad2 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(second));
  ASSERT_NE(pad2, nullptr);
  SDL_JoystickSetVirtualButton(pad2, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualButton(pad2, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickUpdate();
  pump_into_window();
  EXPECT_EQ(read_joysticks_through_the_cru(), 0xFF00 | (0xFF & ~0x03));
  // The joystick patch reads the same sources for keyboard unit 2.
  m.mem.cpu_mem[scratchpad_index(0x8374)] = 2;
  m.mem.cpu_mem[scratchpad_index(0x8377)] = 0;
  joystick_patch(m);
  EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x8377)], 0xFC);

  // Unplugged: its joystick lets go; the first keeps joystick 1.
  SDL_JoystickDetachVirtual(second);
  pump_into_window();
  EXPECT_EQ(m.input.controller[1], 0);
  EXPECT_EQ(read_joysticks_through_the_cru(), 0xFFFF);
  SDL_JoystickSetVirtualButton(pad1, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickUpdate();
  pump_into_window();
  EXPECT_EQ(read_joysticks_through_the_cru(), ((0xFF & ~0x10) << 8) | 0xFF);
  SDL_JoystickDetachVirtual(first);
  pump_into_window();
  EXPECT_EQ(m.input.controller[0], 0);
  controllers_stop(m.input);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_Quit();
}
#endif

#ifdef ZELK4_HAVE_SDL
namespace {
int paste_calls, full_screen_calls;
}  // namespace

TEST(WindowEvents, PcKeysModeTypingAndTheWindowsOwnKeys) {
  fresh_machine();
  menu_apply_settings(m);  // the defaults: console layout
  menu_paste_text = [](machine&) { paste_calls++; };
  menu_toggle_full_screen = [](machine&) { full_screen_calls++; };
  paste_calls = full_screen_calls = 0;
  auto read = [](int column, int input) {
    cru_write_bit(m, 18, column & 1);
    cru_write_bit(m, 19, (column >> 1) & 1);
    cru_write_bit(m, 20, (column >> 2) & 1);
    return cru_read_bit(m, static_cast<uint16_t>(input + 3));
  };
  // Console layout: the arrow keys are joystick 1, the apostrophe key types nothing.
  window_handle_event(m, key(SDL_SCANCODE_LEFT, true));
  EXPECT_EQ(read(6, 1), 0);
  EXPECT_EQ(read(0, 4), 1);  // no FCTN
  window_handle_event(m, key(SDL_SCANCODE_LEFT, false));
  // PC keys: Left is FCTN+S; Shift+' is FCTN+P with SHIFT unseen.
  ASSERT_TRUE(menu_command(m, cmd::KEYBOARD_PC));
  EXPECT_TRUE(menu_checked(cmd::KEYBOARD_PC));
  EXPECT_FALSE(menu_checked(cmd::KEYBOARD_CONSOLE));
  window_handle_event(m, key(SDL_SCANCODE_LEFT, true));
  EXPECT_EQ(read(6, 1), 1);  // not the joystick now
  EXPECT_EQ(read(0, 4), 0);
  EXPECT_EQ(read(1, 5), 0);  // S
  window_handle_event(m, key(SDL_SCANCODE_LEFT, false));
  EXPECT_EQ(read(0, 4), 1);
  window_handle_event(m, key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT));
  window_handle_event(m, key(SDL_SCANCODE_APOSTROPHE, true, KMOD_LSHIFT));
  EXPECT_EQ(read(0, 5), 1);  // SHIFT hidden
  EXPECT_EQ(read(0, 4), 0);
  EXPECT_EQ(read(5, 2), 0);  // P
  window_handle_event(m, key(SDL_SCANCODE_APOSTROPHE, false, KMOD_LSHIFT));
  EXPECT_EQ(read(0, 5), 0);  // SHIFT is seen again
  // Shift+Insert pastes (not FCTN+2); Alt+Enter is full screen (not ENTER).
  window_handle_event(m, key(SDL_SCANCODE_INSERT, true, KMOD_LSHIFT));
  EXPECT_EQ(paste_calls, 1);
  EXPECT_EQ(read(0, 4), 1);
  window_handle_event(m, key(SDL_SCANCODE_LSHIFT, false));
  window_handle_event(m, key(SDL_SCANCODE_RETURN, true, KMOD_LALT));
  EXPECT_EQ(full_screen_calls, 1);
  EXPECT_EQ(m.cru.key_down[0x0D], 0);
  ASSERT_TRUE(menu_command(m, cmd::KEYBOARD_CONSOLE));

  // Typed text stops at once when the user presses a key (not on auto-repeat or release).
  char32_t first;
  typing_start(m.input, "hello", first);
  window_handle_event(m, key(SDL_SCANCODE_Q, false));
  window_handle_event(m, key(SDL_SCANCODE_Q, true, KMOD_NONE, true));
  EXPECT_TRUE(m.input.typing);
  window_handle_event(m, key(SDL_SCANCODE_Q, true));
  EXPECT_FALSE(m.input.typing);
  EXPECT_EQ(read(5, 6), 0);  // and the key itself is the console's
  menu_paste_text = [](machine&) {};
  menu_toggle_full_screen = [](machine&) {};
}
#endif
