/*
 * Keeps one file chooser as two shared values: the request, which says what is wanted and whom to
 * tell, and the view, which holds the list, selection and scroll position. Opening fills both and
 * lists a folder; key and click events then change the view, and activating a file passes its path
 * to the request's callback. An empty answer closes the chooser, any other text is shown as its
 * message. Event handling and drawing compute the same layout from the window size and scale, so a
 * click lands on the row that was painted. The public functions that touch the shared values take
 * chooser_lock first; the helpers rely on that.
 */
#include "host/sdl/chooser.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/machine.h"
#include "core/log.h"
#include "host/settings.h"
#include "host/system.h"

namespace fs = std::filesystem;

namespace {
// The emulation thread changes the chooser, the video thread draws it.
std::recursive_mutex chooser_lock;  // a choose callback may ask the chooser again
// Both are replaced as a whole on opening and closing, so nothing of an earlier chooser is left in
// the next.
chooser_request request;
chooser_state view;

// Changes ASCII letters only, whatever the locale; bytes of accented characters pass through as
// they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string s) {
  for (char& c : s) c = lower(c);
  return s;
}

bool wanted(const std::string& name) {
  if (request.extensions.empty()) return true;
  std::string n = lower_text(name);
  // Only the name is lowered, so the extensions must be in lower case already. "GAME.RPK" becomes
  // "game.rpk", whose last four characters match ".rpk".
  for (const auto& ext : request.extensions)
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) return true;
  return false;
}

bool name_before(const chooser_entry& a, const chooser_entry& b) {
  std::string la = lower_text(a.name), lb = lower_text(b.name);
  // Names that differ only in case fall back to the exact comparison, which gives them a fixed
  // order: "Alpha" comes before "alpha".
  return la != lb ? la < lb : a.name < b.name;
}

// Shows folder; the entry named select (the folder we came up from) is selected when there.
void show_folder(const std::string& folder, const std::string& select = "") {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) p = folder;
  std::vector<chooser_entry> folders, files;
  std::string message;
  fs::directory_iterator it(p, ec);
  // A folder that can't be opened is still shown, with the reason as message and without its
  // entries, so the user can go up from it.
  if (ec) message = "can't read " + p.string() + ": " + ec.message();
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Separate from ec, which controls the loop: an entry whose kind can't be read is left out and
    // the listing goes on.
    std::error_code kind;
    if (it->is_directory(kind))
      folders.push_back({name, true});
    else if (it->is_regular_file(kind) && wanted(name))
      files.push_back({name, false});
  }
  std::sort(folders.begin(), folders.end(), name_before);
  std::sort(files.begin(), files.end(), name_before);
  view.entries.clear();
  // The root is its own parent, so it gets no ".." entry.
  if (p.has_parent_path() && p.parent_path() != p) view.entries.push_back({"..", true});
  view.entries.insert(view.entries.end(), folders.begin(), folders.end());
  view.entries.insert(view.entries.end(), files.begin(), files.end());
  view.folder = p.string();
  view.message = message;
  view.selected = 0;
  view.first_shown = 0;
  // Going up from /a/b lists /a with "b" selected; without a match the first entry stays selected.
  for (size_t i = 0; i < view.entries.size(); i++)
    if (!select.empty() && view.entries[i].name == select) view.selected = static_cast<int>(i);
}

void go_up() {
  fs::path p(view.folder);
  if (!p.has_parent_path() || p.parent_path() == p) return;
  show_folder(p.parent_path().string(), p.filename().string());
}

// Brings the selection back into the list, then scrolls just far enough to show it. With 30
// entries, 10 rows and first_shown 0, selecting entry 12 makes first_shown 3, so rows 3 to 12 are
// seen. An empty list gives 0 for both.
void keep_visible(int rows) {
  int count = static_cast<int>(view.entries.size());
  view.selected = std::clamp(view.selected, 0, std::max(count - 1, 0));
  if (view.selected < view.first_shown) view.first_shown = view.selected;
  if (view.selected >= view.first_shown + rows) view.first_shown = view.selected - rows + 1;
  view.first_shown = std::clamp(view.first_shown, 0, std::max(count - rows, 0));
}

void close_now() {
  view = chooser_state{};
  request = chooser_request{};
}

// Opens the selected entry: a folder is shown, a file is offered to the request.
void activate() {
  if (view.entries.empty()) return;
  // A copy, because showing another folder rebuilds view.entries. The index is in range as
  // show_folder sets a valid one and keep_visible clamps it after keys and clicks.
  chooser_entry e = view.entries[static_cast<size_t>(view.selected)];
  if (e.name == "..") return go_up();
  std::string path = (fs::path(view.folder) / e.name).string();
  if (e.folder) return show_folder(path);
  // The callback and the values needed after it are copied first: it may call the chooser again,
  // and that replaces request and view while it runs.
  auto choose = request.choose;
  std::string key = request.settings_key, folder = view.folder;
  std::string problem = choose ? choose(path) : std::string();
  if (!problem.empty()) {
    view.message = problem;
    return;
  }
  // The folder is remembered only once a file was taken; a refused file returns above and leaves
  // the settings alone.
  if (!key.empty() && user_settings().set(key, folder)) user_settings_save();
  close_now();
}

// The next entry after the selected one whose name starts with c, round the list.
void jump_to_letter(char c) {
  int count = static_cast<int>(view.entries.size());
  // Starts one past the selection and tries the selected entry last: with 5 entries and entry 3
  // selected the order is 4, 0, 1, 2, 3. Pressing a letter again therefore steps through its
  // matches.
  for (int k = 1; k <= count; k++) {
    int i = (view.selected + k) % count;
    const std::string& n = view.entries[static_cast<size_t>(i)].name;
    if (!n.empty() && lower(n[0]) == lower(c)) {
      view.selected = i;
      return;
    }
  }
}

// Scancodes name key positions, so the letters are those of the US layout. SDL puts 0 after 9,
// hence its own case; 0 as the result means no letter or digit.
char letter_of(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return static_cast<char>('a' + (code - SDL_SCANCODE_A));
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return static_cast<char>('1' + (code - SDL_SCANCODE_1));
  if (code == SDL_SCANCODE_0) return '0';
  return 0;
}

// The moves may leave the list, as Page Up from entry 3 with 10 rows gives -7;
// chooser_handle_event calls keep_visible afterwards to clamp them.
void on_key(const SDL_KeyboardEvent& k, int rows) {
  switch (k.keysym.scancode) {
    case SDL_SCANCODE_UP: view.selected--; break;
    case SDL_SCANCODE_DOWN: view.selected++; break;
    case SDL_SCANCODE_PAGEUP: view.selected -= rows; break;
    case SDL_SCANCODE_PAGEDOWN: view.selected += rows; break;
    case SDL_SCANCODE_HOME: view.selected = 0; break;
    case SDL_SCANCODE_END: view.selected = static_cast<int>(view.entries.size()) - 1; break;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: activate(); break;
    case SDL_SCANCODE_BACKSPACE: go_up(); break;
    case SDL_SCANCODE_ESCAPE: close_now(); break;
    default:
      if (char c = letter_of(k.keysym.scancode)) jump_to_letter(c);
      break;
  }
}

void on_click(const SDL_MouseButtonEvent& b, const chooser_layout& l) {
  if (b.button != SDL_BUTTON_LEFT) return;
  if (l.up.contains(b.x, b.y)) return go_up();
  if (l.open.contains(b.x, b.y)) return activate();
  if (l.cancel.contains(b.x, b.y)) return close_now();
  if (!l.list.contains(b.x, b.y)) return;
  // The 1 is the list's top border. With the list at y 50 and rows 20 high, a click at y 95 gives
  // 44 / 20, row 2, the third one shown.
  int row = (b.y - l.list.y - 1) / l.row_height;
  int i = view.first_shown + row;
  if (row < 0 || row >= l.rows || i >= static_cast<int>(view.entries.size())) return;
  view.selected = i;
  // The row is selected first, so activate opens the entry under the pointer.
  if (b.clicks >= 2) activate();
}

// The text cut to at most max glyphs, its start given up for its end.
std::string fit_left(const std::string& s, int max) {
  if (max <= 3 || static_cast<int>(s.size()) <= max) return s.substr(0, std::max(max, 0));
  // The end of a path tells more than its start: "/home/me/carts" cut to 10 becomes "...e/carts".
  // With max 3 or less the dots would leave no room for text, so the line above just cuts.
  return "..." + s.substr(s.size() - static_cast<size_t>(max - 3));
}
std::string fit_right(const std::string& s, int max) {
  if (max <= 3 || static_cast<int>(s.size()) <= max) return s.substr(0, std::max(max, 0));
  return s.substr(0, static_cast<size_t>(max - 3)) + "...";
}
}  // namespace

void chooser_open(machine& m, const chooser_request& r) {
  std::lock_guard<std::recursive_mutex> held(chooser_lock);
  request = r;
  view = chooser_state{};
  view.open = true;
  view.title = r.title;
  std::string folder = r.settings_key.empty() ? std::string() : user_settings().get(r.settings_key);
  std::error_code ec;
  // A remembered folder may be gone by now, so each choice is checked before use: the remembered
  // one, then the start folder, then the working folder.
  if (folder.empty() || !fs::is_directory(folder, ec)) folder = r.start_folder;
  if (folder.empty() || !fs::is_directory(folder, ec)) folder = fs::current_path(ec).string();
  show_folder(folder);
  // The console's keys are the chooser's until it closes.
  std::memset(m.cru.key_down, 0, sizeof m.cru.key_down);
}

void chooser_close() {
  std::lock_guard<std::recursive_mutex> held(chooser_lock);
  close_now();
}

bool chooser_is_open() {
  std::lock_guard<std::recursive_mutex> held(chooser_lock);
  return view.open;
}

chooser_state chooser_snapshot() {
  std::lock_guard<std::recursive_mutex> held(chooser_lock);
  // Returned by value, so the caller can read it after the lock is released.
  return view;
}

bool chooser_handle_event(const SDL_Event& e, int width, int height, int s) {
  std::lock_guard<std::recursive_mutex> held(chooser_lock);
  if (!view.open) return false;
  chooser_layout l = chooser_layout_for(width, height, s);
  switch (e.type) {
    case SDL_QUIT:
    case SDL_WINDOWEVENT:
    case SDL_DROPFILE:
      return false;  // the window's own
    case SDL_KEYDOWN:
      // Alt+F4 still ends the run.
      if ((e.key.keysym.mod & KMOD_ALT) && e.key.keysym.scancode == SDL_SCANCODE_F4) return false;
      on_key(e.key, l.rows);
      break;
    case SDL_MOUSEBUTTONDOWN:
      on_click(e.button, l);
      break;
    case SDL_MOUSEWHEEL: {
      int count = static_cast<int>(view.entries.size());
      // Scrolls three rows per wheel step and leaves the selection where it is. It returns before
      // keep_visible, which would scroll straight back to the selected row.
      view.first_shown = std::clamp(view.first_shown - 3 * e.wheel.y, 0, std::max(count - l.rows, 0));
      return true;
    }
    default:
      return true;  // key releases, motion, text: nothing for the console while it is open
  }
  // The event may have closed the chooser, and then there is no list to adjust.
  if (view.open) keep_visible(l.rows);
  return true;
}

chooser_layout chooser_layout_for(int width, int height, int s) {
  chooser_layout l{};
  int bar = menu_bar_height(s);
  // The box leaves 8 * s around it, but never shrinks below its minimum, so in a very small window
  // it reaches past the edge.
  int w = std::max(width - 16 * s, 150 * s), h = std::max(height - bar - 16 * s, 90 * s);
  l.box = {8 * s, bar + 8 * s, w, h};
  l.title = {l.box.x, l.box.y, w, 12 * s};
  l.path = {l.box.x + 4 * s, l.box.y + 14 * s, w - 8 * s, 10 * s};
  l.row_height = 10 * s;
  int footer = l.box.y + h - 15 * s;
  l.list = {l.box.x + 4 * s, l.box.y + 26 * s, w - 8 * s, footer - 3 * s - (l.box.y + 26 * s)};
  // The 2 is the top and bottom border. At the minimum height of 90 * s the list is 46 * s high,
  // which holds four rows.
  l.rows = std::max((l.list.h - 2) / l.row_height, 1);
  int right = l.box.x + w - 4 * s;
  // Each call places a button at right and moves right leftwards past it, so the order of the
  // calls is the order on screen from the right. The message gets what remains and must come last.
  auto button = [&](const char* label) {
    int bw = menu_text_width(label, s) + 12 * s;
    right -= bw;
    ui_rect r{right, footer, bw, 12 * s};
    right -= 4 * s;
    return r;
  };
  l.cancel = button("Cancel");
  l.open = button("Open");
  l.up = button("Up");
  l.message = {l.box.x + 4 * s, footer, right - (l.box.x + 4 * s), 12 * s};
  return l;
}

void chooser_draw(int width, int height, int s, const chooser_painter& paint) {
  using namespace ui_colours;
  std::lock_guard<std::recursive_mutex> held(chooser_lock);
  if (!view.open) return;
  chooser_layout l = chooser_layout_for(width, height, s);
  int glyph = 6 * s;
  // Filling a rectangle with EDGE and then the same one a pixel smaller on each side leaves a
  // one-pixel border; the list and buttons are drawn likewise.
  paint.fill(l.box, EDGE);
  paint.fill({l.box.x + 1, l.box.y + 1, l.box.w - 2, l.box.h - 2}, BAR);
  paint.fill(l.title, HIGHLIGHT);
  paint.text(view.title.c_str(), l.title.x + 4 * s, l.title.y + 2 * s, HIGHLIGHT_INK);
  paint.text(fit_left(view.folder, l.path.w / glyph).c_str(), l.path.x, l.path.y + s, INK);
  paint.fill(l.list, EDGE);
  paint.fill({l.list.x + 1, l.list.y + 1, l.list.w - 2, l.list.h - 2}, LIST);
  // Takes off 3 * s of margin on either side: a list 300 wide at scale 1 fits 294 / 6 = 49
  // characters.
  int chars = (l.list.w - 6 * s) / glyph;
  for (int row = 0; row < l.rows; row++) {
    size_t i = static_cast<size_t>(view.first_shown + row);
    if (i >= view.entries.size()) break;
    const chooser_entry& e = view.entries[i];
    int y = l.list.y + 1 + row * l.row_height;
    bool lit = static_cast<int>(i) == view.selected;
    if (lit) paint.fill({l.list.x + 1, y, l.list.w - 2, l.row_height}, HIGHLIGHT);
    // The slash is for display only; the stored name stays without it, as paths and the selection
    // are made from it.
    std::string name = e.folder && e.name != ".." ? e.name + "/" : e.name;
    paint.text(fit_right(name, chars).c_str(), l.list.x + 3 * s, y + s, lit ? HIGHLIGHT_INK : INK);
  }
  if (!view.message.empty())
    paint.text(fit_right(view.message, l.message.w / glyph).c_str(), l.message.x, l.message.y + 2 * s, INK);
  for (auto [r, label] : {std::pair{l.up, "Up"}, {l.open, "Open"}, {l.cancel, "Cancel"}}) {
    paint.fill(r, EDGE);
    paint.fill({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, BAR);
    paint.text(label, r.x + 6 * s, r.y + 2 * s, INK);
  }
}

void open_cartridge_chooser(machine& m) {
  chooser_request r;
  r.title = "Load Cartridge";
  r.extensions = {".rpk", ".bin", ".zip"};
  r.settings_key = "carts.folder";
  // Holds m by reference, so the machine must outlive the open chooser.
  r.choose = [&m](const std::string& path) {
    std::string error;
    return load_dropped_cartridge(m, path, error) ? std::string() : error;
  };
  chooser_open(m, r);
}

bool load_dropped_cartridge(machine& m, const std::string& path, std::string& error) {
  if (!change_cartridge(m, path, error)) {
    log_format(m, "Can't load the cartridge: %s", error.c_str());
    return false;
  }
  std::string folder = fs::path(path).parent_path().string();
  // Reached only after a successful load; a bare file name has no folder part and leaves the
  // remembered one unchanged.
  if (!folder.empty() && user_settings().set("carts.folder", folder)) user_settings_save();
  return true;
}
