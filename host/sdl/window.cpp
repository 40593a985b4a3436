// The window shell: one SDL window with a menu bar of our own above the picture, keys and
// mouse into the machine, the frame timer and video threads, the sound device and the
// message boxes.
//
// Threads. The emulation thread (the program's main thread) owns the window: it creates it,
// reads its events between steps and runs the menu commands, so machine state only ever
// changes between two instructions. The video thread owns the renderer: it draws the picture
// and the menu bar and presents them. What both read (the open menu, check marks, focus) is
// atomic.
#include "host/sdl/window.h"

#include <SDL2/SDL.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <functional>
#include <thread>

#include "core/clock.h"
#include "core/host_hooks.h"
#include "core/input.h"
#include "core/machine.h"
#include "debug/debugger.h"
#include "debug/debugger_keys.h"
#include "debug/font.h"
#include "debug/overlay.h"
#include "host/avi.h"
#include "host/debug_keys.h"
#include "host/exit.h"
#include "host/frame_timer.h"
#include "host/log.h"
#include "host/paste.h"
#include "host/pc_keys.h"
#include "host/screenshot.h"
#include "host/sdl/controllers.h"
#include "host/sdl/chooser.h"
#include "host/sdl/keys.h"
#include "host/sdl/menu.h"
#include "host/settings.h"
#include "host/video_thread.h"
#include "sound/mixer.h"
#include "video/image.h"
#include "video/render.h"
#include "video/snapshot.h"
#include "video/vdp.h"

namespace {
constexpr auto relaxed = std::memory_order_relaxed;

SDL_Window* window;
int ui_scale = 1;
std::thread::id main_thread_id;
std::atomic<bool> in_front;
std::atomic<int> open_menu{-1};
std::atomic<int> hover_item{-1};
// The thread lives until the process ends; kept out of static destruction, so that an exit
// from elsewhere (the X library's on a lost display) does not trip over a running thread.
std::thread& timer_thread = *new std::thread;
SDL_AudioDeviceID audio_device;
std::atomic<int> audio_rate;
std::atomic<bool> full_screen;  // read when drawing
machine* window_machine;     // the machine the window runs (emulation thread)
bool screenshot_due;          // Save Screenshot was chosen (emulation thread)
pc_key_state pc_keys;

// SIGINT or SIGTERM ends the run normally, and without the exit box, which nobody may be
// there to close (a terminal's Ctrl+C, a supervisor's stop); a second one ends the process.
volatile sig_atomic_t stop_signalled;
volatile sig_atomic_t ending_status = -1;  // the exit status once the report is up
void on_stop_signal(int sig) {
  if (ending_status >= 0) _exit(ending_status);  // the report is on standard error already
  stop_signalled = 1;
  quit_requested.store(1, std::memory_order_relaxed);
  signal(sig, SIG_DFL);
}

// SDL's window and renderer keep state that both threads reach: the event pump on the
// emulation thread resizes and invalidates what the renderer on the video thread draws into.
// This lock keeps the two apart. The video thread holds it while it presents; the emulation
// thread only ever tries it, and when the video thread has it looks at the events a little
// later instead of waiting.
std::mutex sdl_lock;

// A title set between two looks at the events waits for the next look (emulation thread only).
char pending_title[128];
bool title_pending;

// ---- Hooks for the core ---------------------------------------------------------------------
bool hook_in_front(machine&) { return in_front.load(relaxed); }
bool hook_caps_lock(machine&) { return (SDL_GetModState() & KMOD_CAPS) != 0; }
void hook_title(machine&, const char* title) {
  std::snprintf(pending_title, sizeof pending_title, "%s", title);
  title_pending = true;
}
void hook_pause(machine& m, bool paused) { hook_title(m, pause_title(paused)); }
void hook_redraw(machine& m) {
  video_capture_snapshot(m);
  redraw_event.set();
}
void hook_blit(machine& m) {
  // A picture that is still waiting to be shown gets no second request.
  if (blit_event.is_set()) return;
  video_capture_debug_state(m);
  blit_event.set();
}

// ---- The video thread's side: renderer, picture, menu bar ---------------------------------
SDL_Renderer* renderer;
SDL_Texture* picture;
SDL_Texture* font;
SDL_Rect uploaded;  // the part of the picture texture that holds the current picture

// The OpenGL implementation of the renderer just made is one that draws in software.
bool gl_is_software_rasterizer() {
  using get_string = const unsigned char* (*)(unsigned);
  auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
  if (!gl_get_string) return false;
  const unsigned char* name = gl_get_string(0x1F01);  // GL_RENDERER
  if (!name) return false;
  const char* n = reinterpret_cast<const char*>(name);
  return std::strstr(n, "llvmpipe") || std::strstr(n, "softpipe") ||
         std::strstr(n, "Software Rasterizer") || std::strstr(n, "swrast");
}

// SDL's software renderer, chosen by its index (the driver hint would win over a flag).
SDL_Renderer* create_software_renderer() {
  for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, "software") == 0)
      return SDL_CreateRenderer(window, i, 0);
  }
  return nullptr;
}

// The OpenGL renderer on an OpenGL window, otherwise the software one: neither recreates
// the window. (Hints are set on the emulation thread before the video thread starts: SDL's
// hints are not safe across threads.)
bool display_open() {
  std::lock_guard<std::mutex> held(sdl_lock);
  bool gl = (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0;
  renderer = gl ? SDL_CreateRenderer(window, -1, 0) : create_software_renderer();
  if (renderer && gl && gl_is_software_rasterizer()) {
    // OpenGL drawn by the processor (no graphics card: a virtual display, a remote one)
    // spreads over every core; SDL's own software renderer scales the picture on this thread
    // alone and leaves the emulation its processor.
    SDL_DestroyRenderer(renderer);
    renderer = create_software_renderer();
  }
  if (!renderer && gl) renderer = create_software_renderer();
  if (!renderer) {
    log_format("No renderer: %s", SDL_GetError());
    return false;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) == 0) log_format("Renderer: %s", info.name);
  picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                              BACK_BUFFER_SIZE, BACK_BUFFER_SIZE);
  font = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1024, 8);
  if (!picture || !font) {
    log_format("No texture: %s", SDL_GetError());
    return false;
  }
  // The font as white ink on nothing; drawing tints it.
  static uint32_t glyphs[1024 * 8];
  for (int c = 0; c < 128; c++)
    for (int r = 0; r < 8; r++)
      for (int k = 0; k < 8; k++)
        glyphs[r * 1024 + c * 8 + k] = (debug_font_bits[c][r] & (0x80 >> k)) ? 0xFFFFFFFF : 0;
  SDL_UpdateTexture(font, nullptr, glyphs, 1024 * 4);
  SDL_SetTextureBlendMode(font, SDL_BLENDMODE_BLEND);
  return true;
}

void display_upload() {
  std::lock_guard<std::mutex> held(sdl_lock);
  rect r = presented_source();
  if (r.left < 0 || r.top < 0 || r.right > BACK_BUFFER_SIZE || r.bottom > BACK_BUFFER_SIZE ||
      r.right <= r.left || r.bottom <= r.top)
    return;
  uploaded = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_UpdateTexture(picture, &uploaded, back_buffer.pixels + r.top * BACK_BUFFER_SIZE + r.left,
                    BACK_BUFFER_SIZE * static_cast<int>(sizeof(pixel)));
}

void fill(const ui_rect& r, uint32_t rgb) {
  SDL_SetRenderDrawColor(renderer, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
  SDL_Rect sr{r.x, r.y, r.w, r.h};
  SDL_RenderFillRect(renderer, &sr);
}

void text(const char* s, int x, int y, uint32_t rgb) {
  SDL_SetTextureColorMod(font, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  for (; *s; s++, x += 6 * ui_scale) {
    int c = static_cast<unsigned char>(*s) & 0x7F;
    SDL_Rect src{c * 8, 0, 8, 8}, dst{x, y, 8 * ui_scale, 8 * ui_scale};
    SDL_RenderCopy(renderer, font, &src, &dst);
  }
}

void check_mark(int x, int y, uint32_t rgb) {
  int s = ui_scale;
  SDL_SetRenderDrawColor(renderer, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
  for (int t = 0; t < s; t++) {
    SDL_RenderDrawLine(renderer, x, y + 4 * s + t, x + 2 * s, y + 6 * s + t);
    SDL_RenderDrawLine(renderer, x + 2 * s, y + 6 * s + t, x + 7 * s, y + 1 * s + t);
  }
}

using namespace ui_colours;

void draw_menu_bar(int width) {
  int s = ui_scale;
  fill({0, 0, width, menu_bar_height(s)}, BAR);
  int open = open_menu.load(relaxed);
  for (int m = 0; m < MENU_COUNT; m++) {
    ui_rect t = menu_title_rect(m, s);
    bool whole_menu_grayed = true;
    for (int i = 0; i < menus[m].count; i++) whole_menu_grayed &= menus[m].items[i].grayed;
    if (m == open) fill(t, HIGHLIGHT);
    text(menus[m].title, t.x + 6 * s, t.y + 2 * s,
         m == open ? HIGHLIGHT_INK : whole_menu_grayed ? GRAY_INK : INK);
  }
  if (open < 0 || open >= MENU_COUNT) return;
  ui_rect d = menu_drop_rect(open, s);
  fill(d, EDGE);
  fill({d.x + 1, d.y + 1, d.w - 2, d.h - 2}, BAR);
  int hover = hover_item.load(relaxed);
  for (int i = 0; i < menus[open].count; i++) {
    const menu_item& item = menus[open].items[i];
    ui_rect r = menu_item_rect(open, i, s);
    bool lit = i == hover && !item.grayed;
    if (lit) fill({r.x + 2, r.y, r.w - 4, r.h}, HIGHLIGHT);
    uint32_t ink = item.grayed ? GRAY_INK : lit ? HIGHLIGHT_INK : INK;
    if (menu_checked(item.command)) check_mark(r.x + 3 * s, r.y + 2 * s, ink);
    text(item.label, r.x + 14 * s, r.y + 2 * s, ink);
    if (item.shortcut) text(item.shortcut, r.x + menu_shortcut_x(open, i, s), r.y + 2 * s, ink);
  }
}

void display_show() {
  std::lock_guard<std::mutex> held(sdl_lock);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  int bar = menu_bar_height(ui_scale);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (uploaded.w > 0 && h > bar) {
    ui_rect p = picture_rect(w, h - bar, full_screen.load(relaxed) && keep_aspect_ratio.load());
    SDL_Rect dst{p.x, bar + p.y, p.w, p.h};
    SDL_RenderCopy(renderer, picture, &uploaded, &dst);
  }
  draw_menu_bar(w);
  chooser_draw(w, h, ui_scale, {fill, text});
  SDL_RenderPresent(renderer);
}

void display_close() {
  std::lock_guard<std::mutex> held(sdl_lock);
  if (font) SDL_DestroyTexture(font);
  if (picture) SDL_DestroyTexture(picture);
  if (renderer) SDL_DestroyRenderer(renderer);
  font = picture = nullptr;
  renderer = nullptr;
}

// ---- Sound ----------------------------------------------------------------------------------
void audio_callback(void* mixer, Uint8* stream, int bytes) {
  mixer_render(*static_cast<mixer_state*>(mixer), reinterpret_cast<int16_t*>(stream), bytes / 2,
               audio_rate.load(relaxed));
}

// Keeps the sound device's callback out while the machine's streams change.
void hold_sound(bool held) {
  if (!audio_device) return;
  if (held)
    SDL_LockAudioDevice(audio_device);
  else
    SDL_UnlockAudioDevice(audio_device);
}

void open_sound_device(machine& m) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log_format("No sound device: %s", SDL_GetError());
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = audio_callback;
  want.userdata = &m.sound.mixer;
  audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!audio_device) {
    log_format("No sound device: %s", SDL_GetError());
    return;
  }
  audio_rate.store(have.freq);
  SDL_PauseAudioDevice(audio_device, 0);
}

// ---- Window events (emulation thread) -------------------------------------------------------
int picture_height(int window_h) { return window_h - menu_bar_height(ui_scale); }

// The aspect option: the picture area keeps the window's width and takes the 4:3 height (in
// full screen the picture keeps 4:3 inside the screen instead).
void apply_aspect(machine& m) {
  if (!window || !keep_aspect_ratio.load() || full_screen.load()) return;
  int w, h;
  SDL_GetWindowSize(window, &w, &h);
  int d = aspect_height_change(w, picture_height(h));
  if (d != 0) {
    SDL_SetWindowSize(window, w, h + d);
    hook_blit(m);
  }
}

// Video > Full Screen and Alt+Enter: the desktop's full screen, and back to the size before.
void toggle_full_screen(machine& m) {
  if (!window) return;
  bool on = !full_screen.load();
  if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    log_format("Can't change to %s: %s", on ? "full screen" : "a window", SDL_GetError());
    return;
  }
  full_screen.store(on);
  hook_blit(m);
}
bool is_full_screen() { return full_screen.load(); }

// Edit > Paste Text and Shift+Insert: the clipboard's text, typed.
void paste_clipboard(machine& m) {
  if (!SDL_HasClipboardText()) {
    log_message("Nothing to paste: the clipboard holds no text");
    return;
  }
  char* text = SDL_GetClipboardText();
  if (!text) {
    log_format("Can't read the clipboard: %s", SDL_GetError());
    return;
  }
  pc_keys.clear(m.input);
  type_text(m, text, "the clipboard");
  SDL_free(text);
}

// The arrow keys and Tab are joystick 1 in the console layout, and in the PC keys mode while
// Scroll Lock is on.
void update_joystick_keys(machine& m) {
  m.input.arrows_are_joystick = menu_keyboard_mode() == keyboard_mode::console_layout ||
                                   (SDL_GetModState() & KMOD_SCROLL) != 0;
}

void show_about() {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Zelk4 About", about_text(), window);
}

void show_error(const char* text) {
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zelk4 Error", text, window) != 0)
    log_format("No message box: %s", SDL_GetError());
}

// A problem the user should see; in the log only while there is no window (tests).
void show_message(const char* text) {
  if (window) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Zelk4", text, window);
}

void close_menu(machine& m) {
  if (open_menu.exchange(-1) >= 0) hook_blit(m);
  hover_item.store(-1);
}

void on_key(machine& m, const SDL_KeyboardEvent& e, bool down) {
  int vk = vk_from_scancode(e.keysym.scancode);
  if (!vk) return;
  if (vk == VK_FAST_FORWARD) {  // held: flat out; the console never sees it
    if (!down) m.clock.fast_forward = false;
    if (!m.config.debug_mode) {
      m.clock.fast_forward = down;
      return;
    }
    // With the overlay shown it is the debugger's key (run to the cursor).
  }
  bool alt = (e.keysym.mod & KMOD_ALT) != 0;
  bool shift = (e.keysym.mod & KMOD_SHIFT) != 0;
  bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
  int command = menu_shortcut_command(vk);
  update_joystick_keys(m);
  if (!down) {
    if (!command) host_key(m, vk, false);
    pc_keys.release(m.input, vk);
    return;
  }
  if (!e.repeat) stop_typing_for_user(m);  // any key the user presses ends typed text
  if (alt && vk == 0x73) {  // Alt+F4 ends the run
    quit_requested.store(1);
    return;
  }
  if (alt && vk == 0x0D) {  // Alt+Enter: full screen, not the console's ENTER
    if (!e.repeat) menu_command(m, cmd::FULL_SCREEN);
    return;
  }
  if (shift && !alt && !ctrl && vk == 0x2D) {  // Shift+Insert: Paste Text
    if (!e.repeat) menu_command(m, cmd::PASTE_TEXT);
    return;
  }
  if (vk == 0x1B && open_menu.load() >= 0) {
    close_menu(m);
    return;
  }
  // With the overlay shown, the debugger's keys (none of which the console reads) and any
  // prompt it has open come first.
  if (m.config.debug_mode && debugger_key(m, m.debug.debugger, vk)) {
    hook_blit(m);
    return;
  }
  if (command) {
    if (!e.repeat) menu_command(m, command);
    return;
  }
  host_key(m, vk, true);  // auto-repeat sends it again
  bool arrow = vk >= 0x25 && vk <= 0x28;
  if (menu_keyboard_mode() == keyboard_mode::pc_keys && !alt && !ctrl &&
      !(arrow && m.input.arrows_are_joystick))
    pc_keys.press(m.input, vk, shift);
}

void on_motion(machine& m, int x, int y) {
  int w = 0, h = 0;
  if (window) SDL_GetWindowSize(window, &w, &h);
  int mx, my;
  ui_rect p = picture_rect(w, picture_height(h), full_screen.load() && keep_aspect_ratio.load());
  // The position as the window system reports it: x unsigned, y signed, 16 bits each.
  int px = static_cast<uint16_t>(x - p.x);
  int py = static_cast<int16_t>(y - menu_bar_height(ui_scale) - p.y);
  if (convert_mouse(px, py, p.w, p.h, m.vdp.screen_width, m.vdp.screen_height, mx, my)) {
    m.vdp.mouse_x.store(mx, relaxed);
    m.vdp.mouse_y.store(my, relaxed);
  }
  int open = open_menu.load();
  if (open < 0) return;
  menu_hit hit = menu_hit_test(x, y, open, ui_scale);
  if (hit.menu >= 0 && hit.item < 0 && hit.menu != open) {
    open_menu.store(hit.menu);
    hover_item.store(-1);
    hook_blit(m);
  } else if (hit.menu == open && hit.item != hover_item.load()) {
    hover_item.store(hit.item);
    hook_blit(m);
  } else if (hit.menu < 0 && hover_item.load() >= 0) {
    hover_item.store(-1);
    hook_blit(m);
  }
}

void on_button(machine& m, const SDL_MouseButtonEvent& e, bool down) {
  int bit = e.button == SDL_BUTTON_LEFT ? 1 : e.button == SDL_BUTTON_RIGHT ? 2 : 0;
  if (!down) {
    if (bit) m.vdp.mouse_buttons.fetch_and(~bit & 3, relaxed);
    return;
  }
  int open = open_menu.load();
  menu_hit hit = menu_hit_test(e.x, e.y, open, ui_scale);
  if (hit.menu >= 0 && hit.item < 0) {  // a title opens or closes its menu
    open_menu.store(open == hit.menu ? -1 : hit.menu);
    hover_item.store(-1);
    hook_blit(m);
    return;
  }
  if (hit.item >= 0) {
    const menu_item& item = menus[hit.menu].items[hit.item];
    if (item.grayed) return;  // grayed items do nothing; the menu stays open
    close_menu(m);
    menu_command(m, item.command);
    return;
  }
  if (open >= 0) {  // a click beside an open menu only closes it
    close_menu(m);
    return;
  }
  if (e.y < menu_bar_height(ui_scale)) return;
  if (bit) m.vdp.mouse_buttons.fetch_or(bit, relaxed);
}

void on_window_event(machine& m, const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      menu_set_bar_width(e.data1);
      apply_aspect(m);
      hook_blit(m);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      hook_blit(m);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      in_front.store(true);
      hook_blit(m);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      in_front.store(false);
      m.clock.fast_forward = false;  // its key-up goes to another window
      close_menu(m);
      pc_keys.clear(m.input);  // its key-up events go to another window
      break;
    case SDL_WINDOWEVENT_CLOSE:
      quit_requested.store(1);
      break;
    default:
      break;
  }
}

// A file dropped onto the window is loaded as a cartridge, as if chosen.
void on_drop(machine& m, const SDL_DropEvent& e) {
  if (!e.file) return;
  std::string error;
  if (load_dropped_cartridge(m, e.file, error))
    chooser_close();
  else
    show_message(error.c_str());
  SDL_free(e.file);
}

// The overlay is larger than the picture: when it comes on, a window whose picture area is
// smaller than the overlay grows to show it 1:1 (readable), and when it goes off the window
// takes its old size back, unless the user has resized it meanwhile.
int debug_size_shown = -1;  // debug_mode as last sized for
int size_before_w, size_before_h, size_set_w, size_set_h;
void fit_window_to_overlay(machine& m) {
  const int debug_mode = m.config.debug_mode;
  if (!window || debug_mode == debug_size_shown) return;
  const bool first = debug_size_shown < 0;
  debug_size_shown = debug_mode;
  if (first && !debug_mode) return;
  int w, h;
  SDL_GetWindowSize(window, &w, &h);
  const int bar = menu_bar_height(ui_scale);
  if (debug_mode) {
    overlay_layout l = overlay_layout_for(m.vdp.screen_width, m.vdp.screen_height);
    size_before_w = size_set_w = 0;
    if (w >= l.view_width && h - bar >= l.view_height) return;
    size_before_w = w;
    size_before_h = h;
    size_set_w = std::max(w, l.view_width);
    size_set_h = std::max(h - bar, l.view_height) + bar;
    SDL_SetWindowSize(window, size_set_w, size_set_h);
  } else if (size_before_w > 0 && w == size_set_w && h == size_set_h) {
    SDL_SetWindowSize(window, size_before_w, size_before_h);
  }
  hook_blit(m);
}

enum poll_result { NO_EVENT, HANDLED, BUSY };

// Takes one event off the queue and handles it, unless the video thread is presenting.
poll_result handle_one_event(machine& m) {
  std::unique_lock<std::mutex> held(sdl_lock, std::try_to_lock);
  if (!held.owns_lock()) return BUSY;
  if (title_pending) {
    title_pending = false;
    SDL_SetWindowTitle(window, pending_title);
  }
  fit_window_to_overlay(m);
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return NO_EVENT;
  window_handle_event(m, e);
  held.unlock();
  // The video thread takes sdl_lock while it holds back_buffer_lock: what reads the back
  // buffer waits until sdl_lock is free.
  if (screenshot_due) {
    screenshot_due = false;
    save_screenshot_in_tidata();
  }
  return HANDLED;
}

}  // namespace

void window_handle_event(machine& m, const SDL_Event& e) {
  // An open file chooser takes the keys and the mouse.
  int width = 256 * 2, height = 192 * 2 + menu_bar_height(ui_scale);
  if (window) SDL_GetWindowSize(window, &width, &height);
  if (chooser_handle_event(e, width, height, ui_scale)) {
    hook_blit(m);
    return;
  }
  switch (e.type) {
    case SDL_QUIT: quit_requested.store(1); break;
    case SDL_KEYDOWN: on_key(m, e.key, true); break;
    case SDL_KEYUP: on_key(m, e.key, false); break;
    case SDL_MOUSEMOTION: on_motion(m, e.motion.x, e.motion.y); break;
    case SDL_MOUSEBUTTONDOWN: on_button(m, e.button, true); break;
    case SDL_MOUSEBUTTONUP: on_button(m, e.button, false); break;
    case SDL_WINDOWEVENT: on_window_event(m, e.window); break;
    case SDL_DROPFILE: on_drop(m, e.drop); break;
    default: controllers_handle_event(e, m.input); break;
  }
}

namespace {

// ---- End of the run ---------------------------------------------------------------------------
// The report in a box, then the shutdown in order: wait for the threads, finish the AVI file,
// kill the timer, release the sound device, the renderer and the window; end the process.
void window_end_run(const char*, const char* report, int status) {
  bool on_main = std::this_thread::get_id() == main_thread_id;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop_video();
  ending_status = status;
  if (!stop_signalled &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Zelk4 Exit", report,
                               on_main ? window : nullptr) != 0)
    log_format("No message box: %s", SDL_GetError());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  if (on_main && window && !full_screen.load()) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    user_settings().set_int("window.width", w);
    user_settings().set_int("window.height", h);
  }
  user_settings_save();
  avi_stop();
  kill_frame_timer();
  if (timer_thread.joinable() && timer_thread.get_id() != std::this_thread::get_id())
    timer_thread.join();
  if (audio_device) SDL_CloseAudioDevice(audio_device);
  if (on_main && window_machine) controllers_stop(window_machine->input);
  if (on_video_thread()) display_close();
  if (on_main) {
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

void start_windowed_video(machine& m) {
  start_video(m, {display_open, display_upload, display_show, display_close});
}
}  // namespace

void run_window(machine& m, const session_options& options) {
  main_thread_id = std::this_thread::get_id();
  window_machine = &m;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    log_format("Can't open a window (%s): running headless", SDL_GetError());
    run_headless(m, options);
  }
  user_settings_load();
  ui_scale = options.scale >= 2 ? 2 : 1;
  int scale = options.scale;
  int w = 256 * scale, h = 192 * scale + menu_bar_height(ui_scale);
  if (!options.scale_given) {  // the size the window had at the end of the last run
    const settings& s = user_settings();
    int rw = static_cast<int>(s.get_int("window.width", 0, 256, 8192));
    int rh = static_cast<int>(s.get_int("window.height", 0, 192, 8192));
    if (rw && rh) {
      w = rw;
      h = rh;
      ui_scale = w >= 512 ? 2 : 1;
    }
  }
  menu_set_bar_width(w);
  // A stop asked for once the window can be seen ends the run normally: the handlers are in
  // place before it shows (the loop looks at stop_signalled when it starts).
  signal(SIGINT, on_stop_signal);
  signal(SIGTERM, on_stop_signal);
  // An OpenGL window where the host has OpenGL, so that the renderer (made on the video
  // thread) never has to recreate the window under the emulation thread's feet.
  window = SDL_CreateWindow("Zelk4", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
  if (!window)
    window = SDL_CreateWindow("Zelk4", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!window) {
    log_format("Can't open a window (%s): running headless", SDL_GetError());
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (stop_signalled) raise(SIGTERM);
    SDL_Quit();
    run_headless(m, options);
  }
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");  // presenting never waits for the display
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  SDL_StopTextInput();
  SDL_RaiseWindow(window);
  in_front.store((SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0);

  m.debug.debugger.pause_on_stop = true;  // conditions are breakpoints here
  m.host.set_title = hook_title;
  m.host.pause_changed = hook_pause;
  m.host.window_in_front = hook_in_front;
  m.host.caps_lock_on = hook_caps_lock;
  host_end_run = window_end_run;
  menu_show_about = show_about;
  menu_show_error = show_error;
  menu_hold_sound = hold_sound;
  menu_after_command = apply_aspect;
  menu_toggle_full_screen = toggle_full_screen;
  menu_is_full_screen = is_full_screen;
  menu_paste_text = paste_clipboard;
  menu_save_screenshot = [] { screenshot_due = true; };
  controllers_start();

  try {
    timer_thread = std::thread(frame_timer_thread, std::ref(m));
    log_message("Thread began...");
  } catch (const std::system_error&) {
    log_message("Thread failed.");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  draw_when_inactive.store(0);
  session_install_hooks(m);
  machine_start_up(m, start_windowed_video);
  menu_apply_settings(m);  // what the user chose in earlier runs
  update_joystick_keys(m);
  menu_show_speed(m.clock.speed);
  // Frames go to the video thread from now on.
  m.host.signal_redraw = hook_redraw;
  m.host.signal_blit = hook_blit;
  open_sound_device(m);
  if (!options.record.empty()) avi_record_from_start(m, options.record.c_str());

  log_message("Starting Emulation");
  m.cpu.wp = read_cpu_word(m, 0x0000);
  m.cpu.pc = read_cpu_word(m, 0x0002);
  m.cpu.x_active = 0;
  std::string load_error;
  hold_sound(true);
  bool loaded = load_state_at_start(m, options, load_error);
  hold_sound(false);
  if (!loaded) {
    log_message(load_error.c_str());
    show_error(load_error.c_str());
  } else {
    menu_follow_refresh(m);  // the remembered rate gives way to the state's
  }
  quit_requested.store(0);
  if (stop_signalled) quit_requested.store(1);  // a stop asked for during start-up holds
  start_pasting(m, options);
  long long steps = 0, next_run = EVENT_BATCH_STEPS;
  unsigned batches_until_poll = EVENT_POLL_BATCHES;
  uint32_t ticks_seen = timer_ticks.load(relaxed);
  uint32_t ticks_at_start = ticks_seen;
  bool limit_reached = false;
  while (!quit_requested.load(relaxed)) {
    long long run = next_run;
    if (options.steps >= 0 && options.steps - steps < run) run = options.steps - steps;
    uint32_t ticks_before = timer_ticks.load(relaxed);
    if (execute_steps(m, run) != step_stop::done) fatal_exit(m, m.run.halt_message);
    steps += run;
    if (options.steps >= 0 && steps >= options.steps) {
      limit_reached = true;
      break;
    }
    next_run = EVENT_BATCH_STEPS;
    uint32_t ticks = timer_ticks.load(relaxed);
    debugger_state& d = m.debug.debugger;
    if (d.has_counts && debugger_counts(d, steps, ticks - ticks_at_start)) debugger_stopped(m, d);
    if (ticks != ticks_seen || --batches_until_poll == 0) {
      ticks_seen = ticks;
      batches_until_poll = EVENT_POLL_BATCHES;
      poll_result r = handle_one_event(m);
      if (r == HANDLED) next_run = 1;
      if (r != NO_EVENT) batches_until_poll = 1;  // an event, or the video thread was busy
      if (options.frames >= 0 && static_cast<long long>(ticks - ticks_at_start) >= options.frames) {
        limit_reached = true;
        break;
      }
    }
    // At a speed, once the frame's clock cycles are spent the steps would only idle until the
    // next drawn frame: sleep until the timer's next tick instead (at once when it came during
    // the steps), unless events wait to be handled.
    if (next_run == EVENT_BATCH_STEPS && clock_budget_spent(m.clock))
      wait_for_timer_tick(ticks_before);
  }
  end_run_as_debugged(m, limit_reached);
}
