// Text typed into the machine: the clipboard (Edit > Paste Text), a chosen text file (Edit >
// Import ASCII File) and --paste FILE. The core presses the keys at the pace of the program's
// keyboard scans (core/input.h); this is the host's side: reading the text and the log lines.
#pragma once
#include <cstddef>
#include <string>

struct machine;

// Longest text typed in one go: at a few scans per character, far more than anyone waits for.
constexpr size_t MAX_TYPED_BYTES = 1 << 20;

// Starts typing text (replacing what is still being typed), logging "Typing N characters
// from WHAT" and, when the console has no keys for some, "Skipped K characters the console
// can't type (the first: U+XXXX)". Nothing is typed, with a log line, for an empty text.
void type_text(machine& m, const std::string& text, const char* from);

// Stops the typing because the user pressed a key, with a log line when it was under way.
void stop_typing_for_user(machine& m);

// Reads a text file to type. False with error set (naming the file) when it is not a
// readable regular file or is larger than MAX_TYPED_BYTES.
bool read_text_file(const std::string& path, std::string& text, std::string& error);
