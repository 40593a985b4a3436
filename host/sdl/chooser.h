// A file chooser drawn inside the window, in the style of the menu bar and with its font:
// the folders and the files of the wanted kinds, an Up entry, Enter or a double click to
// open, Escape to cancel, keys and mouse. One chooser is open at a time; while it is open it
// takes every key and mouse event of the window.
//
// To ask for a file, fill a chooser_request and call chooser_open. The choose callback runs
// on the emulation thread (between two steps) with the file's absolute path; it answers an
// empty text when the file was taken (the chooser closes and remembers its folder under
// settings_key) or a message, which the chooser shows, staying open.
#pragma once
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/sdl/menu.h"

struct machine;

struct chooser_request {
  std::string title;                    // in the chooser's title bar
  std::vector<std::string> extensions;  // lower case with the dot (".rpk"); empty: every file
  std::string settings_key;             // remembers the last folder; empty: nothing remembered
  std::string start_folder;             // used when nothing is remembered; empty: the working folder
  std::function<std::string(const std::string& path)> choose;
};

// Opens the chooser (replacing one that is open) in the remembered folder, else the start
// folder. Releases the console's keys, which it takes from now on.
void chooser_open(machine& m, const chooser_request& request);
void chooser_close();
bool chooser_is_open();

// Handles one window event while the chooser is open, for a window of width x height pixels
// at user-interface scale s; false when it is closed (the event is the window's).
bool chooser_handle_event(const SDL_Event& e, int width, int height, int s);

// ---- What it shows, for drawing and tests --------------------------------------------------
struct chooser_entry {
  std::string name;
  bool folder;
};
struct chooser_state {
  bool open = false;
  std::string title, folder, message;
  std::vector<chooser_entry> entries;  // "..", then folders, then files
  int selected = 0;
  int first_shown = 0;
};
chooser_state chooser_snapshot();

// The layout in window pixels.
struct chooser_layout {
  ui_rect box, title, path, list, message, up, open, cancel;
  int row_height;
  int rows;  // list rows that fit
};
chooser_layout chooser_layout_for(int width, int height, int s);

// Draws the chooser (when open) with the window's fill and text.
struct chooser_painter {
  void (*fill)(const ui_rect& r, uint32_t rgb);
  void (*text)(const char* s, int x, int y, uint32_t rgb);
};
void chooser_draw(int width, int height, int s, const chooser_painter& paint);

// File > Load Cartridge: a chooser of .rpk, .bin and .zip files that starts the console again
// with the chosen cartridge, remembering the folder as "carts.folder".
void open_cartridge_chooser(machine& m);
// A file dropped onto the window: the same as choosing it. False with the message when it
// cannot be loaded.
bool load_dropped_cartridge(machine& m, const std::string& path, std::string& error);
