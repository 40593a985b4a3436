/*
 * Opens the file chooser with a callback that reads the chosen file and starts typing it, or
 * returns the read error for the chooser to show.
 */
#include "host/sdl/import_ascii.h"

#include <string>

#include "core/machine.h"
#include "host/paste.h"
#include "host/sdl/chooser.h"

void open_ascii_chooser(machine& m) {
  chooser_request r;
  r.title = "Import ASCII File";
  r.settings_key = "paste.folder";
  machine* target = &m;
  r.choose = [target](const std::string& path) {
    std::string text, error;
    if (!read_text_file(path, text, error)) return error;
    type_text(*target, text, path.c_str());
    return std::string();
  };
  chooser_open(m, r);
}
