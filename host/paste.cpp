/*
 * Feeds text to the machine's typing queue and logs what became of it, ends that typing when the
 * user presses a key, and loads a text file to type.
 */
#include "host/paste.h"

#include <cstdint>
#include <vector>

#include "core/file_io.h"
#include "core/machine.h"
#include "host/log.h"

void type_text(machine& m, const std::string& text, const char* from) {
  char32_t first = 0;
  size_t skipped = typing_start(m.input, text, first);
  size_t typed = typing_left(m.input);
  // Both messages can appear for one text: if no character can be typed, the skipped count is
  // followed by "Nothing to type".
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
  // Counted before typing_stop, since the log line reports what was still waiting.
  size_t left = typing_left(m.input);
  typing_stop(m.input);
  log_format("Typing stopped by a key press (%zu character%s not typed)", left,
             left == 1 ? "" : "s");
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  uint64_t size = 0;
  file_status st = regular_file_size(path, size);
  // Checked before reading, so an oversized file gets its own message; an earlier failure in st is
  // kept.
  if (st && size > MAX_TYPED_BYTES)
    st = file_status::failure(path, "is larger than " + std::to_string(MAX_TYPED_BYTES >> 10) +
                                        " KiB: too much to type");
  std::vector<uint8_t> bytes;
  if (st) st = read_file(path, MAX_TYPED_BYTES, bytes);
  if (!st) {
    error = "can't read text file " + st.message();
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}
