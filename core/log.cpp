/*
 * Formats a message on the stack when it has arguments, then hands it to the host's log hook.
 */
#include "core/log.h"

#include <cstdarg>
#include <cstdio>

#include "core/machine.h"

void log_message(machine& m, const char* text) { m.host.log(m, text); }

void log_format(machine& m, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  m.host.log(m, line);
}
