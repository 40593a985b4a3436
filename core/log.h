// The emulation core's debug log: every line goes to the machine's host (m.host.log).
#pragma once

struct machine;

void log_message(machine& m, const char* text);
// printf-style convenience; the formatted line is cut at 1,023 characters.
void log_format(machine& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
