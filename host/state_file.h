// Save states as files: File > Save State and Load State (F3, F4: ZELK4.STA in the tidata
// folder), --save-state FILE at the end of a run and --load-state FILE right after start-up.
#pragma once
#include <string>

#include "core/file_io.h"

struct machine;

// Writes the state of m to path as a whole (a temporary file in the same folder, renamed over
// the old one when complete) and logs "Saved state to PATH". A failure is the caller's to
// report.
file_status state_file_save(machine& m, const std::string& path);

// Restores m from the state file at path and logs "Loaded state from PATH". On failure m is
// unchanged and the status names the file and the reason, for the caller to report
// ("Can't load state " + message()). The sound device must not render meanwhile.
file_status state_file_load(machine& m, const std::string& path);
