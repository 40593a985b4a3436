// Settings and images from the "tidata" file.
#pragma once
#include <cstdint>

extern int frameskip;
extern int ipf;
extern int max_ipf;
extern int debug_mode;
extern char avi_file_name[256];
extern int v9938_enabled;
extern int speedup_float;
extern int speedup_fr213;
extern char disk_paths[10][256];  // entries 1 to 9
extern char disk_types[10];       // 'i', 'v', 't' or 'r'; 0 when the drive is not configured

// Restores every setting to its default (used by start-up before the file is read).
void config_defaults();

// Reads "tidata" from the working folder, applies the settings and loads the images.
// Ends the run through fatal_exit when the file or an image cannot be opened.
void load_configuration();
