// The debugger in the window: the overlay driven by the execution step's hooks and drawn as
// the video thread draws it (read back glyph by glyph), and the debugger keys through the
// window's event handler: breakpoints, step over, step out, run to the cursor, the memory
// panes and byte edits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "debug/debugger.h"
#include "debug/overlay.h"
#include "support/machine_fixture.h"
#include "support/program.h"
#include "video/image.h"
#include "video/render.h"
#include "video/snapshot.h"
#include "video/vdp.h"
#ifdef ZELK4_HAVE_SDL
#include "host/sdl/window.h"
#endif

namespace {
constexpr pixel BLACK = 0x000000, WHITE = 0xFFFFFF;

bool cell_shows(int x, int y, int c, bool inverse) {
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 8; k++)
      if (back_buffer.at(x + k, y + r) != (debug_glyph_ink(c, k, r) != inverse ? BLACK : WHITE))
        return false;
  return true;
}

// The text of a row of cells, '.' where no glyph (or its inverse) is drawn.
std::string text_at(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    char ch = '.';
    for (int c = 32; c < 127 && ch == '.'; c++)
      if (cell_shows(x + 8 * i, y, c, false) || cell_shows(x + 8 * i, y, c, true)) ch = static_cast<char>(c);
    s += ch;
  }
  return s;
}

std::string title;
int presentations;
void record_title(machine&, const char* t) { title = t; }
// What the window shell's hooks and its video thread do, on one thread: a redraw captures and
// renders, a presentation captures the debug state and draws the overlay again.
void redraw(machine& m) {
  video_capture_snapshot(m);
  render_frame();
  presentations++;
}
void blit(machine& m) {
  video_capture_debug_state(m);
  render_overlay();
  presentations++;
}

const char* const PROGRAM = R"(
       AORG >A000
START  LWPI >8300
       CLR  R5
LOOP   BL   @SUB
AFTER  INC  R5
       JMP  LOOP
SUB    INC  @>A100
       INC  @>A100
       RT
)";

class DebuggerWindow : public ::testing::Test {
 protected:
  asm_output prog;
  void SetUp() override {
    fresh_machine();
    video_prepare(m);
    m.host.signal_redraw = redraw;
    m.host.signal_blit = blit;
    m.host.set_title = record_title;
    title.clear();
    presentations = 0;
    prog = assemble_or_fail(PROGRAM);
    load_program(prog);
    m.cpu.pc = prog.symbols.at("START");
    m.cpu.wp = 0x8300;
    m.vdp.vdp_regs[1] = 0x40;  // display on, interrupt off: the frame interrupt stays pending
    m.debug.debugger.pause_on_stop = true;
  }
  void TearDown() override { host_hooks_defaults(m.host); }
  uint16_t at(const char* label) { return prog.symbols.at(label); }
  // Steps, with a frame tick every 100 of them.
  void run(int steps) {
    for (int i = 0; i < steps; i++) {
      if (i % 100 == 0) {
        m.pacing.int_pending.store(1);
        m.pacing.frames_since_draw.fetch_add(1);
      }
      execute_step(m);
    }
  }
  uint16_t word(uint16_t a) { return static_cast<uint16_t>(m.mem.cpu_mem[a] << 8 | m.mem.cpu_mem[a + 1]); }
};

TEST_F(DebuggerWindow, TheTraceGetsOneLinePerFrameAndOnePerSingleStep) {
  m.config.debug_mode = 1;
  run(1000);  // ten frames: a redraw each (the picture changed once) or a presentation
  EXPECT_EQ(presentations, 10);
  EXPECT_EQ(trace_row, 9);  // one trace line per frame, never one per presentation
  for (int row = 0; row < 9; row++) EXPECT_EQ(text_at(320, 8 * row, 6).substr(4, 2), "  ") << row;
  EXPECT_EQ(text_at(320, 8 * 9, 6).substr(4, 2), " n");

  // Paused: the column shows the instructions executed before the pause and, marked n, the
  // one that runs next; each F2 adds the line of its instruction.
  m.requests.pause = 1;
  run(1);
  EXPECT_EQ(m.config.ipf, 0);
  for (int step = 0; step < 3; step++) {
    uint16_t before = m.cpu.pc;
    m.requests.step = 1;
    run(200);  // the step, then two frames while paused
    EXPECT_NE(m.cpu.pc, before);
    char want[8];
    std::snprintf(want, sizeof want, "%04x  ", before);
    EXPECT_EQ(text_at(320, 8 * 28, 6), want) << step;  // the instruction just stepped
    std::snprintf(want, sizeof want, "%04x n", m.cpu.pc);
    EXPECT_EQ(text_at(320, 8 * 29, 6), want) << step;  // the next one
  }
  // Paused, the presentations come once per frame.
  presentations = 0;
  run(1000);
  EXPECT_EQ(presentations, 10);
}

TEST_F(DebuggerWindow, OverlayClearsWhatAnEarlierShowingLeft) {
  // An empty log: earlier tests' lines would show in the log pane.
  m.host.log_history = [](machine&, char out[LOG_LINES][LOG_LINE_BYTES]) {
    for (int i = 0; i < LOG_LINES; i++) out[i][0] = 0;
  };
  m.config.debug_mode = 1;
  run(100);
  draw_debug_text("STALE", 400, 400);
  m.config.debug_mode = 0;
  m.pacing.redraw_needed = 1;
  run(100);
  m.config.debug_mode = 1;
  m.pacing.redraw_needed = 1;
  run(100);
  EXPECT_EQ(text_at(400, 400, 5), "     ");
  EXPECT_EQ(back_buffer.at(401, 401), WHITE);
}

TEST_F(DebuggerWindow, MemoryPanesShowTheirAddressWithAscii) {
  m.config.debug_mode = 1;
  m.debug.debugger.view.top[PANE_CPU] = 0xA100;
  m.debug.debugger.view.top[PANE_VDP] = 0x3FFF8;  // wraps to 0
  std::memcpy(&m.mem.cpu_mem[0xA100], "HELP!\x01\x7f\x20", 8);
  m.vdp.vdp_ram[0x3FFF8] = 'Z';
  m.vdp.vdp_ram[0] = 'A';
  run(100);
  const overlay_layout l = overlay_layout_for(256, 192);
  EXPECT_EQ(text_at(0, l.panes_y, 39), "MA100  48 45 4c 50 21 01 7f 20 HELP!.. ");
  const int vdp_y = l.panes_y + 8 * overlay_pane_rows(l, PANE_CPU);
  EXPECT_EQ(text_at(0, vdp_y, 39), "V3FFF8 5a 00 00 00 00 00 00 00 Z.......");
  EXPECT_EQ(text_at(0, vdp_y + 8, 39), "V00000 41 00 00 00 00 00 00 00 A.......");
}

#ifdef ZELK4_HAVE_SDL
SDL_Event key(SDL_Scancode code, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  return e;
}
void press(SDL_Scancode code) {
  window_handle_event(m, key(code, true));
  window_handle_event(m, key(code, false));
}
// A key the step reads (F1, F2): held down over one step.
void tap(SDL_Scancode code) {
  window_handle_event(m, key(code, true));
  execute_step(m);
  window_handle_event(m, key(code, false));
}

TEST_F(DebuggerWindow, BreakpointsStepOverStepOutAndRunToTheCursorThroughTheKeys) {
  m.config.debug_mode = 1;
  m.requests.pause = 1;  // F1: paused before the first instruction
  run(1);
  ASSERT_EQ(m.config.ipf, 0);
  // The code pane's cursor down to LOOP (LWPI, CLR), Insert: a breakpoint there.
  press(SDL_SCANCODE_KP_2);
  press(SDL_SCANCODE_KP_2);
  press(SDL_SCANCODE_INSERT);
  ASSERT_EQ(m.debug.debugger.conditions.size(), 1u);
  EXPECT_EQ(m.debug.debugger.conditions[0].source, "pc=>A006");
  tap(SDL_SCANCODE_F1);
  run(50);
  EXPECT_EQ(m.cpu.pc, at("LOOP"));
  EXPECT_EQ(m.config.ipf, 0);
  EXPECT_EQ(title, "Zelk4 - Breakpoint: pc=>A006");

  // Step over the BL: the subroutine runs, the machine stops at its return.
  press(SDL_SCANCODE_KP_0);
  run(50);
  EXPECT_EQ(m.cpu.pc, at("AFTER"));
  EXPECT_EQ(word(0xA100), 2);
  EXPECT_EQ(m.config.ipf, 0);
  EXPECT_EQ(title, "Zelk4 - Paused. F1 to Continue, F2 to Step");

  // Single steps onto the breakpoint and through it: INC, JMP, then the BL itself.
  for (int i = 0; i < 3; i++) {
    tap(SDL_SCANCODE_F2);
    run(5);
  }
  EXPECT_EQ(m.cpu.pc, at("SUB"));
  tap(SDL_SCANCODE_F2);
  run(5);
  EXPECT_EQ(word(0xA100), 3);
  // Step out: to R11, the BL's return.
  press(SDL_SCANCODE_KP_MULTIPLY);
  run(50);
  EXPECT_EQ(m.cpu.pc, at("AFTER"));
  EXPECT_EQ(word(0xA100), 4);

  // Run to the cursor: down to JMP, Keypad +.
  press(SDL_SCANCODE_KP_2);
  press(SDL_SCANCODE_KP_PLUS);
  run(50);
  EXPECT_EQ(m.cpu.pc, at("AFTER") + 2);
  EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x830B)], 2);  // R5 counted two rounds

  // The list: Keypad / twice (log, code... list), Insert disables, Delete removes.
  press(SDL_SCANCODE_KP_DIVIDE);
  press(SDL_SCANCODE_KP_DIVIDE);
  press(SDL_SCANCODE_KP_DIVIDE);
  ASSERT_EQ(m.debug.debugger.view.lower, LOWER_BREAKPOINTS);
  press(SDL_SCANCODE_INSERT);
  EXPECT_FALSE(m.debug.debugger.conditions[0].enabled);
  tap(SDL_SCANCODE_F1);
  run(100);
  EXPECT_NE(m.config.ipf, 0);  // the disabled breakpoint lets the loop run
  press(SDL_SCANCODE_DELETE);
  EXPECT_TRUE(m.debug.debugger.conditions.empty());
  // None of these keys reached the console.
  for (int vk : {0x2D, 0x2E, 0x60, 0x62, 0x6A, 0x6B, 0x6F}) EXPECT_EQ(m.cru.key_down[vk], 0) << vk;
}

TEST_F(DebuggerWindow, MemoryPanesFollowATypedAddressAndChangeBytesInPlace) {
  m.config.debug_mode = 1;
  m.requests.pause = 1;
  run(1);
  m.mem.rom_protect[0xA200] = 1;
  press(SDL_SCANCODE_KP_5);  // the CPU memory pane
  ASSERT_EQ(m.debug.debugger.view.focus, PANE_CPU);
  press(SDL_SCANCODE_KP_PERIOD);
  for (SDL_Scancode c : {SDL_SCANCODE_A, SDL_SCANCODE_1, SDL_SCANCODE_0, SDL_SCANCODE_3})
    press(c);
  press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(m.debug.debugger.view.top[PANE_CPU], 0xA100u);
  EXPECT_EQ(m.debug.debugger.view.cursor[PANE_CPU], 0xA103u);
  // The typed keys went to the prompt, not to the console.
  for (int vk : {0x41, 0x31, 0x30, 0x33, 0x0D}) EXPECT_EQ(m.cru.key_down[vk], 0) << vk;
  press(SDL_SCANCODE_KP_MINUS);
  press(SDL_SCANCODE_4);
  press(SDL_SCANCODE_2);
  EXPECT_EQ(m.mem.cpu_mem[0xA103], 0x42);
  // Cursor moves: right a byte, down a line, a page down and back up.
  press(SDL_SCANCODE_KP_6);
  press(SDL_SCANCODE_KP_2);
  EXPECT_EQ(m.debug.debugger.view.cursor[PANE_CPU], 0xA10Cu);
  press(SDL_SCANCODE_PAGEDOWN);
  press(SDL_SCANCODE_PAGEUP);
  EXPECT_EQ(m.debug.debugger.view.cursor[PANE_CPU], 0xA10Cu);
  // Loaded ROM and the scratchpad: the ROM byte stays, the scratchpad takes its byte at any
  // of its addresses.
  m.debug.debugger.view.cursor[PANE_CPU] = 0xA200;
  press(SDL_SCANCODE_KP_MINUS);
  press(SDL_SCANCODE_9);
  press(SDL_SCANCODE_9);
  EXPECT_EQ(m.mem.cpu_mem[0xA200], 0);
  m.debug.debugger.view.cursor[PANE_CPU] = 0x8010;
  press(SDL_SCANCODE_KP_MINUS);
  press(SDL_SCANCODE_7);
  press(SDL_SCANCODE_E);
  EXPECT_EQ(m.mem.cpu_mem[scratchpad_index(0x8310)], 0x7E);
  // VDP memory.
  press(SDL_SCANCODE_KP_5);
  ASSERT_EQ(m.debug.debugger.view.focus, PANE_VDP);
  press(SDL_SCANCODE_KP_PERIOD);
  for (SDL_Scancode c : {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5})
    press(c);
  press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(m.debug.debugger.view.cursor[PANE_VDP], 0x12345u);
  press(SDL_SCANCODE_KP_MINUS);
  press(SDL_SCANCODE_5);
  press(SDL_SCANCODE_A);
  EXPECT_EQ(m.vdp.vdp_ram[0x12345], 0x5A);
  // Escape leaves a prompt without a change; Insert watches the byte at the cursor.
  press(SDL_SCANCODE_KP_MINUS);
  press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(m.debug.debugger.view.prompt, PROMPT_NONE);
  press(SDL_SCANCODE_INSERT);
  ASSERT_EQ(m.debug.debugger.conditions.size(), 1u);
  EXPECT_EQ(m.debug.debugger.conditions[0].source, "vdp-write=>12345");
  // The overlay draws the cursor byte inverse.
  run(100);
  const overlay_layout l = overlay_layout_for(256, 192);
  const int vdp_y = l.panes_y + 8 * overlay_pane_rows(l, PANE_CPU);
  EXPECT_EQ(text_at(0, vdp_y, 39), "V12340 00 00 00 00 00 5a 00 00 .....Z..");
  EXPECT_TRUE(cell_shows(8 * 22, vdp_y, '5', true));
}

TEST_F(DebuggerWindow, KeysGoToTheConsoleWhileTheOverlayIsOff) {
  press(SDL_SCANCODE_KP_5);
  EXPECT_EQ(m.debug.debugger.view.focus, PANE_CODE);
  window_handle_event(m, key(SDL_SCANCODE_INSERT, true));
  EXPECT_EQ(m.cru.key_down[0x2D], 1);
  EXPECT_TRUE(m.debug.debugger.conditions.empty());
  window_handle_event(m, key(SDL_SCANCODE_INSERT, false));
}
#endif

}  // namespace
