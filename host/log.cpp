/*
 * Keeps one log for the whole process, shared by every machine whose hooks point here. A single
 * lock covers the history and the output, so lines from several threads neither mix nor tear a
 * copy of the history.
 */
#include "host/log.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {
void machine_log(machine&, const char* line) { log_message(line); }
void machine_log_history(machine&, char out[LOG_LINES][LOG_LINE_BYTES]) { log_history_copy(out); }

std::mutex log_lock;
char log_history[LOG_LINES][LOG_LINE_BYTES];
FILE* log_output;
}  // namespace

void log_message(const char* text) {
  std::lock_guard<std::mutex> guard(log_lock);
  // Drops the oldest line by moving the others up one place. The ranges overlap, hence memmove.
  std::memmove(log_history[0], log_history[1], sizeof(log_history) - LOG_LINE_BYTES);
  char* line = log_history[LOG_LINES - 1];
  size_t n = std::strlen(text);
  if (n > LOG_LINE_BYTES - 1) n = LOG_LINE_BYTES - 1;
  std::memcpy(line, text, n);
  // Pads with spaces to a fixed width: "abc" becomes 3 characters, 96 spaces and the closing zero
  // at index 99.
  std::memset(line + n, ' ', LOG_LINE_BYTES - 1 - n);
  line[LOG_LINE_BYTES - 1] = 0;
  FILE* out = log_output ? log_output : stderr;
  std::fputs(text, out);
  std::fputc('\n', out);
  std::fflush(out);
}

void log_format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_message(text);
}

void log_history_copy(char out[LOG_LINES][LOG_LINE_BYTES]) {
  std::lock_guard<std::mutex> guard(log_lock);
  std::memcpy(out, log_history, sizeof(log_history));
}

void log_history_clear() {
  std::lock_guard<std::mutex> guard(log_lock);
  std::memset(log_history, 0, sizeof(log_history));
}

void log_set_output(FILE* file) {
  std::lock_guard<std::mutex> guard(log_lock);
  log_output = file;
}

void log_install_hooks(host_hooks& hooks) {
  hooks.log = machine_log;
  hooks.log_history = machine_log_history;
}
