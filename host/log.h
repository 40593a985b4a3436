// The debug log: every line goes whole to the output channel (standard error or a --log file)
// and, cut to 99 characters, into a 30-line history that the debug overlay shows.
#pragma once
#include <cstdio>

#include "core/host_hooks.h"

// Callable from any thread.
void log_message(const char* text);
// printf-style convenience; the formatted line is cut at 1,023 characters.
void log_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copies the history (30 lines of 100 bytes, line 29 the newest) under the log's lock.
void log_history_copy(char out[LOG_LINES][LOG_LINE_BYTES]);
void log_history_clear();

// Where lines go; null means standard error. The caller keeps the file open.
void log_set_output(FILE* file);

// Points a machine's log hooks at this log (its lines and its history).
void log_install_hooks(host_hooks& hooks);
