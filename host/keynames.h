// Names of host keys as Windows virtual-key codes, for scripted input.
#pragma once
#include <string>

// A plain name (A, 7, F1, ALT, ENTER, ...) or a hex code (0x41); -1 when it is neither.
int key_code_from_name(const std::string& name);
