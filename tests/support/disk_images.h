// Disk images for tests, made from the layout of a freshly formatted TI disk: the volume
// block (name, size, geometry, "DSK", the allocation bitmap with sectors 0 and 1 in use and
// every bit past the last sector set) and an empty file index.
#pragma once
#include <cstdint>
#include <string>

struct disk_geometry {
  uint16_t sectors;
  uint8_t per_track, tracks, sides, density;
};
constexpr disk_geometry SSSD{360, 9, 40, 1, 1}, DSSD{720, 9, 40, 2, 1}, SSDD{720, 18, 40, 1, 2},
    DSDD{1440, 18, 40, 2, 2}, DSDD80{2880, 18, 80, 2, 2}, DSSD80{1600, 10, 80, 2, 1};

std::string blank_disk_image(const std::string& volume, disk_geometry g);

// The path of a third-party file in ../shared (empty when it is not there).
std::string shared_file(const std::string& relative);

// Runs xdm99 (python3 tools/xdt99/xdm99.py from ../shared) with args; the exit status and
// what it printed. available() is false when python3 or xdm99 is missing.
struct xdm99_result {
  int status;
  std::string out;
};
bool xdm99_available();
xdm99_result xdm99(const std::string& args);
// The same, run in the folder cwd (where -e puts the files it extracts).
xdm99_result xdm99_in(const std::string& cwd, const std::string& args);
