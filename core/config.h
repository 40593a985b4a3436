// Settings and images from the "tidata" file.
#pragma once
#include <cstdint>

struct machine;

struct config_state {
  int frameskip;
  int ipf;
  int max_ipf;
  int debug_mode;
  char avi_file_name[256];
  int v9938_enabled;
  int speedup_float;
  int speedup_fr213;
  char disk_paths[10][256];  // entries 1 to 9
  char disk_types[10];       // 'i', 'v', 't' or 'r'; 0 when the drive is not configured
};

// Restores every setting to its default (used by start-up before the file is read).
void config_defaults(machine& m);

// Reads "tidata" from the working folder, applies the settings and loads the images.
// Halts the machine (machine_halt) when the file or an image cannot be opened.
void load_configuration(machine& m);
