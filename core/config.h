// Settings and images from the "tidata" file.
#pragma once
#include <cstdint>
#include <string>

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

// Where a "tidata" is read from and what of it is taken.
struct config_source {
  std::string folder;          // holds "tidata"; relative image names and drive paths are found
                               // here; empty: the working folder
  bool skip_cartridge = false; // leave out the lines that load the cartridge: C and X lines
                               // into >6000->7FFF, G lines from >6000 on
};
void load_configuration(machine& m, const config_source& source);
