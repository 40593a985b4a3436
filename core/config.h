// Settings and images from the "tidata" file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// The highest speed setting, in percent of the console's pace ("#SPEED", --speed).
constexpr int MAX_SPEED = 10000;
// Logs the speed setting: "Speed: 100%", or "Speed: Maximum" for flat out.
void log_speed(machine& m);

// Restores every setting to its default (used by start-up before the file is read).
void config_defaults(machine& m);

// What a reading of "tidata" found. Each warning is also a log line "tidata line N: ...";
// loading is the same with or without them.
struct config_report {
  std::vector<std::string> warnings;
  const char* failure = nullptr;  // the message the run ends with when it cannot start
  std::string detail;   // then the log line before it: which file, from which line, why
  std::vector<std::string> images, drives, settings;  // what it describes, for a summary
};

// Where a "tidata" is read from and what of it is taken.
struct config_source {
  std::string folder;          // holds "tidata"; relative image names and drive paths are found
                               // here; empty: the working folder
  bool skip_cartridge = false; // leave out the lines that load the cartridge: C and X lines
                               // into >6000->7FFF, G lines from >6000 on
};

// Reads "tidata" from the source's folder, applies the settings and loads the images, without
// ending the run: false when the machine cannot start (report.failure says why).
bool read_configuration(machine& m, config_report& report, const config_source& source = {});
// One line: the images and where they go, the drives, the settings.
std::string describe_configuration(const config_report& report);

// Reads "tidata" as above and halts the machine (machine_halt) when the file or an image
// cannot be opened.
void load_configuration(machine& m);
void load_configuration(machine& m, const config_source& source);
