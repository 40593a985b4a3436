#include "host/paste.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/machine.h"
#include "host/log.h"

void type_text(machine& m, const std::string& text, const char* from) {
  char32_t first = 0;
  size_t skipped = typing_start(m.input, text, first);
  size_t typed = typing_left(m.input);
  if (skipped)
    log_format("Skipped %zu character%s the console can't type (the first: U+%04X)", skipped,
               skipped == 1 ? "" : "s", static_cast<unsigned>(first));
  if (typed)
    log_format("Typing %zu character%s from %s", typed, typed == 1 ? "" : "s", from);
  else
    log_format("Nothing to type from %s", from);
}

void stop_typing_for_user(machine& m) {
  if (!m.input.typing) return;
  size_t left = typing_left(m.input);
  typing_stop(m.input);
  log_format("Typing stopped by a key press (%zu character%s not typed)", left,
             left == 1 ? "" : "s");
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = "can't read text file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "can't read text file " + path + ": not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > MAX_TYPED_BYTES) {
    error = "text file " + path + " is larger than " + std::to_string(MAX_TYPED_BYTES >> 10) +
            " KiB: too much to type";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "can't read text file " + path;
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}
