// The file chooser inside the window, driven through the window's event handler: keys, mouse,
// what it draws, and File > Load Cartridge starting the console again with the chosen file.
#ifdef ZELK4_HAVE_SDL
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/machine.h"
#include "host/paste.h"
#include "host/settings.h"
#include "host/sdl/chooser.h"
#include "host/sdl/menu.h"
#include "host/sdl/window.h"
#include "host/system.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {
// The size window_handle_event assumes while no window is open, at scale 1.
constexpr int WIDTH = 512, HEIGHT = 384 + 12;

// Only the type and scancode are filled in; sym, modifiers and repeat stay zero, so a test built
// on this passes only if the handler goes by scancode.
SDL_Event key(SDL_Scancode code, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = code;
  return e;
}

// One button press with no release. clicks is SDL's own count, so 2 stands for the second press of
// a double click.
SDL_Event click(int x, int y, int clicks = 1) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = static_cast<Uint8>(clicks);
  return e;
}

// Sends the release too, so no key stays held between steps. Tests that need a held key send
// key(code) alone.
void press(SDL_Scancode code) {
  window_handle_event(m, key(code));
  window_handle_event(m, key(code, false));
}

// Takes a fresh snapshot on each call and marks folders with a trailing slash, so a folder can't
// pass for a file of the same name.
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const auto& e : chooser_snapshot().entries) out.push_back(e.name + (e.folder ? "/" : ""));
  return out;
}
// An empty list gives an empty name instead of indexing past the end. Folders come without the
// slash that names() adds.
std::string selected_name() {
  auto v = chooser_snapshot();
  return v.entries.empty() ? "" : v.entries[static_cast<size_t>(v.selected)].name;
}

// A folder of folders and files of several kinds; choices are recorded.
struct chooser_fixture {
  temp_dir dir;
  // Gets one path per call of the callback, refused ones included.
  std::vector<std::string> chosen;
  // Read when the callback runs, not when the chooser opens, so a test can change it while the
  // chooser is up.
  std::string answer;  // what the choose callback returns
  // Canonical, because the chooser reports resolved paths and the temporary folder may lie behind
  // a symbolic link.
  fs::path root;
  chooser_fixture() {
    fresh_machine();
    root = fs::canonical(dir.path());
    // Folders come first, since alpha must exist before alpha/inner.bin is written. The mixed case
    // tests sorting and extension matching; .hidden and notes.txt are there to be left out.
    for (const char* f : {"alpha", "Beta", ".hidden"}) fs::create_directory(root / f);
    for (const char* f : {"game.rpk", "GAMEC.BIN", "notes.txt", "z.zip", "alpha/inner.bin"})
      dir.write(f, "x");
  }
  void open() {
    chooser_request r;
    r.title = "Pick One";
    r.extensions = {".rpk", ".bin", ".zip"};
    r.start_folder = root.string();
    // Captures this, so the fixture must outlive the open chooser.
    r.choose = [this](const std::string& path) {
      chosen.push_back(path);
      return answer;
    };
    chooser_open(m, r);
  }
  // Runs before the members are destroyed, also when an ASSERT leaves the test early, so the open
  // chooser never outlasts the strings its callback uses.
  ~chooser_fixture() { chooser_close(); }
};

TEST(Chooser, ListsFoldersThenFilesOfTheWantedKinds) {
  chooser_fixture f;
  f.open();
  ASSERT_TRUE(chooser_is_open());
  auto v = chooser_snapshot();
  EXPECT_EQ(v.title, "Pick One");
  EXPECT_EQ(v.folder, f.root.string());
  // The order ignores case: by plain byte value "Beta" would come before "alpha" and "GAMEC.BIN"
  // before "game.rpk". The extension test ignores case too, as .bin lets GAMEC.BIN in.
  EXPECT_EQ(names(), (std::vector<std::string>{"../", "alpha/", "Beta/", "game.rpk", "GAMEC.BIN",
                                               "z.zip"}));
  EXPECT_EQ(v.selected, 0);
}

TEST(Chooser, KeysMoveOpenGoUpAndChoose) {
  chooser_fixture f;
  f.open();
  // Each step starts from the selection the one before left. Down and Up stop at the ends instead
  // of wrapping, but a letter does wrap: G goes from ".." to game.rpk, then GAMEC.BIN, then
  // game.rpk again. All six entries fit on one page, so Page Down lands on the last.
  struct step {
    SDL_Scancode key;
    const char* selected;
  } steps[] = {
      {SDL_SCANCODE_DOWN, "alpha"},  {SDL_SCANCODE_DOWN, "Beta"},    {SDL_SCANCODE_END, "z.zip"},
      {SDL_SCANCODE_DOWN, "z.zip"},  {SDL_SCANCODE_HOME, ".."},      {SDL_SCANCODE_UP, ".."},
      {SDL_SCANCODE_G, "game.rpk"},  {SDL_SCANCODE_G, "GAMEC.BIN"}, {SDL_SCANCODE_G, "game.rpk"},
      {SDL_SCANCODE_PAGEDOWN, "z.zip"}, {SDL_SCANCODE_PAGEUP, ".."}, {SDL_SCANCODE_B, "Beta"},
  };
  for (const auto& s : steps) {
    press(s.key);
    EXPECT_EQ(selected_name(), s.selected) << SDL_GetScancodeName(s.key);
  }
  // Into a folder and back up: the folder we came from is selected.
  press(SDL_SCANCODE_A);
  press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(chooser_snapshot().folder, (f.root / "alpha").string());
  EXPECT_EQ(names(), (std::vector<std::string>{"../", "inner.bin"}));
  press(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(chooser_snapshot().folder, f.root.string());
  EXPECT_EQ(selected_name(), "alpha");
  // ".." goes up too.
  press(SDL_SCANCODE_HOME);
  press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(chooser_snapshot().folder, f.root.parent_path().string());
  EXPECT_EQ(selected_name(), f.root.filename().string());
  // The selected entry is the fixture's own folder, so Return goes back into it for the file steps
  // below.
  press(SDL_SCANCODE_RETURN);
  // A file that the callback refuses: the message shows, the chooser stays.
  f.answer = "not today";
  press(SDL_SCANCODE_Z);
  // The keypad's Enter must work like Return.
  press(SDL_SCANCODE_KP_ENTER);
  EXPECT_TRUE(chooser_is_open());
  EXPECT_EQ(chooser_snapshot().message, "not today");
  // Taken: the chooser closes.
  f.answer = "";
  // The refusal left z.zip selected, so Return alone tries it again. That is why chosen holds the
  // same path twice.
  press(SDL_SCANCODE_RETURN);
  EXPECT_FALSE(chooser_is_open());
  EXPECT_EQ(f.chosen, (std::vector<std::string>{(f.root / "z.zip").string(), (f.root / "z.zip").string()}));
}

TEST(Chooser, TakesTheConsoleKeysUntilEscape) {
  chooser_fixture f;
  // The release of a key held at this moment would go to the chooser, and the console would see A
  // held for good, so opening has to clear it.
  m.cru.key_down[0x41] = 1;  // A held when it opens: released
  f.open();
  EXPECT_EQ(m.cru.key_down[0x41], 0);
  // Only the press is sent: a release would clear the flag again and hide a key that leaked
  // through to the console.
  window_handle_event(m, key(SDL_SCANCODE_Q));
  EXPECT_EQ(m.cru.key_down[0x51], 0);
  press(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(chooser_is_open());
  EXPECT_TRUE(f.chosen.empty());
  window_handle_event(m, key(SDL_SCANCODE_Q));
  EXPECT_EQ(m.cru.key_down[0x51], 1);
}

TEST(Chooser, MouseSelectsOpensScrollsAndCancels) {
  chooser_fixture f;
  // Counting from 100 keeps the names equally long. With "..", two folders, game.rpk, GAMEC.BIN
  // and z.zip the list has 66 entries, which the check on l.rows below uses to make sure it can't
  // all fit.
  for (int i = 0; i < 60; i++) f.dir.write("many" + std::to_string(100 + i) + ".bin", "x");
  f.open();
  // Must be given the size and scale the event handler assumes, or the clicks would miss their
  // targets.
  chooser_layout l = chooser_layout_for(WIDTH, HEIGHT, 1);
  ASSERT_GT(l.rows, 3);
  ASSERT_LT(l.rows, 66);
  // The middle of a row, counted from the first one shown and not from the first entry. The rows
  // start one pixel below the top of the list.
  auto row_y = [&](int row) { return l.list.y + 1 + row * l.row_height + l.row_height / 2; };
  window_handle_event(m, click(l.list.x + 10, row_y(2)));
  EXPECT_EQ(selected_name(), "Beta");
  EXPECT_EQ(chooser_snapshot().folder, f.root.string());
  // A double click opens.
  window_handle_event(m, click(l.list.x + 10, row_y(1), 2));
  EXPECT_EQ(chooser_snapshot().folder, (f.root / "alpha").string());
  window_handle_event(m, click(l.up.x + 2, l.up.y + 2));
  EXPECT_EQ(chooser_snapshot().folder, f.root.string());
  // The wheel scrolls the list, the selection can go below what fits and the list follows.
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  // Negative is towards the user in SDL, so the list moves down: two notches of three rows take
  // first_shown from 0 to 6.
  wheel.wheel.y = -2;
  window_handle_event(m, wheel);
  EXPECT_EQ(chooser_snapshot().first_shown, 6);
  press(SDL_SCANCODE_END);
  auto v = chooser_snapshot();
  // End selects entry 65 and scrolls just far enough to put it in the bottom row.
  EXPECT_EQ(v.first_shown, static_cast<int>(v.entries.size()) - l.rows);
  // The row under the mouse is the one shown there, then Open takes it.
  window_handle_event(m, click(l.list.x + 10, row_y(0)));
  // Row 0 now stands for entry first_shown, so a click that forgot the scroll offset would select
  // entry 0 instead.
  EXPECT_EQ(chooser_snapshot().selected, v.first_shown);
  window_handle_event(m, click(l.open.x + 2, l.open.y + 2));
  ASSERT_EQ(f.chosen.size(), 1u);
  // Uses the snapshot taken before the click on Open, as the chooser has closed by now.
  EXPECT_EQ(f.chosen[0], (f.root / v.entries[static_cast<size_t>(v.first_shown)].name).string());
  EXPECT_FALSE(chooser_is_open());
  f.open();
  window_handle_event(m, click(l.cancel.x + 2, l.cancel.y + 2));
  EXPECT_FALSE(chooser_is_open());
  EXPECT_EQ(f.chosen.size(), 1u);
}

// What chooser_draw asks of the window.
struct drawn {
  // Static, so the two callbacks need no object. The lists grow over successive draws until a test
  // clears them.
  static inline std::vector<std::pair<ui_rect, uint32_t>> fills;
  static inline std::vector<std::pair<std::string, uint32_t>> texts;
  static void fill(const ui_rect& r, uint32_t rgb) { fills.push_back({r, rgb}); }
  static void text(const char* s, int, int, uint32_t rgb) { texts.push_back({s, rgb}); }
  // Text and colour must both match exactly; the position isn't recorded.
  static bool has_text(const std::string& s, uint32_t rgb) {
    for (const auto& t : texts)
      if (t.first == s && t.second == rgb) return true;
    return false;
  }
};

TEST(Chooser, DrawsTitleFolderEntriesAndTheSelectionInTheMenuStyle) {
  chooser_fixture f;
  drawn::fills.clear();
  drawn::texts.clear();
  chooser_draw(WIDTH, HEIGHT, 1, {drawn::fill, drawn::text});
  EXPECT_TRUE(drawn::texts.empty()) << "nothing while closed";
  f.open();
  press(SDL_SCANCODE_DOWN);
  chooser_draw(WIDTH, HEIGHT, 2, {drawn::fill, drawn::text});
  using namespace ui_colours;
  EXPECT_TRUE(drawn::has_text("Pick One", HIGHLIGHT_INK));
  EXPECT_TRUE(drawn::has_text("alpha/", HIGHLIGHT_INK)) << "the selected row";
  EXPECT_TRUE(drawn::has_text("Beta/", INK));
  EXPECT_TRUE(drawn::has_text("GAMEC.BIN", INK));
  EXPECT_TRUE(drawn::has_text("Cancel", INK));
  EXPECT_FALSE(drawn::has_text("notes.txt", INK));
  // Same size and scale as the draw above, so the rectangles can be compared.
  chooser_layout l = chooser_layout_for(WIDTH, HEIGHT, 2);
  bool highlighted_row = false;
  // Down moved the selection to entry 1, so its bar starts one row height below the first row.
  // Position and height tell it from other fills in the same colour.
  for (const auto& [r, rgb] : drawn::fills)
    highlighted_row |= rgb == HIGHLIGHT && r.y == l.list.y + 1 + l.row_height && r.h == l.row_height;
  EXPECT_TRUE(highlighted_row);
}

// A system of our boot ROM in a folder, and a cartridge file that writes "CART" at >A000.
struct cartridge_system {
  temp_dir sys;
  temp_dir carts;
  std::string cartridge;
  cartridge_system() {
    fs::copy_file(fs::path(ZELK4_DEMO_DIR) / "boot.bin", sys / "boot.bin");
    sys.write("tidata", "C 0000 2000 boot.bin\n");
    session_options o;
    o.system = sys.path().string();
    std::string error;
    int status = 0;
    // EXPECT, because gtest's ASSERT returns from the function and can't be used in a constructor.
    EXPECT_TRUE(prepare_system(o, error, status)) << error;
    asm_output out = assemble_or_fail(R"(
       AORG >6000
       BYTE >AA,1,1,0
       DATA 0,PROGS,0,0,0,0
PROGS  DATA 0,START
       BYTE 1
       TEXT 'C'
       EVEN
START  LI   R0,'CA'
       MOV  R0,@>A000
       JMP  $
)");
    // The end is exclusive, hence the + 1 to keep the last assembled byte.
    cartridge = carts.write("testC.bin", out.bytes(0x6000, out.highest + 1)).string();
    carts.write("broken.rpk", "PK broken");
  }
  // The prepared system and the remembered folder outlive this object, so both are put back for
  // the tests that follow.
  ~cartridge_system() {
    session_options none;
    std::string error;
    int status = 0;
    prepare_system(none, error, status);
    user_settings().erase("carts.folder");
  }
};

TEST(Chooser, LoadCartridgeStartsTheConsoleAgainWithTheChosenFile) {
  fresh_machine();
  cartridge_system s;
  // A marker in RAM: it must survive the failed load and be gone after the restart.
  m.mem.cpu_mem[0xA000] = 0x55;
  user_settings().set("carts.folder", s.carts.path().string());
  ASSERT_TRUE(menu_command(m, cmd::LOAD_CARTRIDGE));
  auto v = chooser_snapshot();
  EXPECT_EQ(v.title, "Load Cartridge");
  EXPECT_EQ(v.folder, fs::canonical(s.carts.path()).string());
  EXPECT_EQ(names(), (std::vector<std::string>{"../", "broken.rpk", "testC.bin"}));
  // A damaged file: the message says so and nothing changed.
  press(SDL_SCANCODE_B);
  press(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(chooser_is_open());
  EXPECT_NE(chooser_snapshot().message.find("broken.rpk is not a readable zip archive"),
            std::string::npos) << chooser_snapshot().message;
  EXPECT_EQ(m.mem.cpu_mem[0xA000], 0x55);
  press(SDL_SCANCODE_T);
  press(SDL_SCANCODE_RETURN);
  EXPECT_FALSE(chooser_is_open());
  // Power-on memory, the system's boot ROM, the cartridge, the reset vector.
  EXPECT_EQ(m.mem.cpu_mem[0xA000], 0x00);
  EXPECT_EQ(m.mem.cpu_mem[0x6000], 0xAA);
  // The last byte of the cartridge space is protected although the file is far shorter.
  EXPECT_EQ(m.mem.rom_protect[0x7FFF], 1);
  // On reset the TMS9900 takes its workspace pointer from address 0 and its program counter from
  // address 2.
  EXPECT_EQ(m.cpu.pc, read_cpu_word(m, 0x0002));
  EXPECT_EQ(m.cpu.wp, read_cpu_word(m, 0x0000));
  // Enough steps for the boot ROM to find and start the cartridge, which then loops in place. The
  // word 'CA' is stored high byte first, so 'C' is at >A000.
  execute_steps(m, 200000);
  EXPECT_EQ(m.mem.cpu_mem[0xA000], 'C');
  EXPECT_EQ(m.mem.cpu_mem[0xA001], 'A');
  EXPECT_EQ(user_settings().get("carts.folder"), fs::canonical(s.carts.path()).string());
}

TEST(Chooser, DroppedFileLoadsTheCartridge) {
  fresh_machine();
  cartridge_system s;
  for (const std::string& file : {s.cartridge, (s.carts / "broken.rpk").string()}) {
    // Reset for each file, or the >AA from the good cartridge would still be there when the broken
    // one is checked.
    m.mem.cpu_mem[0x6000] = 0x11;
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // Copied with SDL's allocator, to match SDL_free.
    e.drop.file = SDL_strdup(file.c_str());  // the handler frees it
    window_handle_event(m, e);
    EXPECT_EQ(m.mem.cpu_mem[0x6000], file == s.cartridge ? 0xAA : 0x11) << file;
  }
}
}  // namespace
#endif

#ifdef ZELK4_HAVE_SDL
// Edit > Import ASCII File: the chosen text file is typed; one that can't be typed says why.
TEST(Chooser, ImportAsciiFileTypesTheChosenText) {
  fresh_machine();
  temp_dir dir;
  dir.write("listing.txt", "10 PRINT \"HI\"\n");
  fs::create_directory(dir / "sub.txt");  // a folder, shown as one
  user_settings().set("paste.folder", dir.path().string());
  ASSERT_TRUE(menu_command(m, cmd::IMPORT_ASCII));
  EXPECT_EQ(chooser_snapshot().title, "Import ASCII File");
  EXPECT_EQ(names(), (std::vector<std::string>{"../", "sub.txt/", "listing.txt"}));
  press(SDL_SCANCODE_L);
  press(SDL_SCANCODE_RETURN);
  EXPECT_FALSE(chooser_is_open());
  EXPECT_TRUE(m.input.typing);
  // Ten characters of BASIC up to the opening quote, HI, the closing quote and the newline make
  // 14.
  EXPECT_EQ(typing_left(m.input), 14u);
  // Stopped here so that the later check of typing speaks for the second import alone.
  typing_stop(m.input);
  // Too large to type: the chooser stays open with the reason, nothing is typed.
  dir.write("huge.txt", std::string(MAX_TYPED_BYTES + 1, 'a'));
  ASSERT_TRUE(menu_command(m, cmd::IMPORT_ASCII));
  press(SDL_SCANCODE_H);
  press(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(chooser_is_open());
  EXPECT_NE(chooser_snapshot().message.find("too much to type"), std::string::npos)
      << chooser_snapshot().message;
  EXPECT_FALSE(m.input.typing);
  // No fixture closes it here, and an open chooser would take the keys of the next test.
  chooser_close();
}
#endif
