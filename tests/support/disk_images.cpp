/*
 * Makes blank disk images in memory and runs the xdm99 script through the shell, returning its
 * exit status and output. shared_file gives an empty path when the script is missing, so
 * xdm99_available comes first: xdm99 and xdm99_in take the script's presence for granted.
 */
#include "support/disk_images.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

std::string blank_disk_image(const std::string& volume, disk_geometry g) {
  std::string img(size_t(g.sectors) * 256, '\0');
  std::string name = volume.substr(0, 10);
  name.resize(10, ' ');
  img.replace(0, 10, name);
  img[10] = static_cast<char>(g.sectors >> 8);
  img[11] = static_cast<char>(g.sectors);
  img[12] = static_cast<char>(g.per_track);
  img.replace(13, 3, "DSK");
  img[16] = ' ';
  img[17] = static_cast<char>(g.tracks);
  img[18] = static_cast<char>(g.sides);
  img[19] = static_cast<char>(g.density);
  // The bitmap has 200 * 8 = 1600 bits, so above 1600 sectors each bit covers two. With 2880
  // sectors, bit 0 marks sectors 0 and 1, and the bits from 1440 up are set.
  const unsigned unit = g.sectors > 1600 ? 2 : 1;
  for (unsigned bit = 0; bit < 200 * 8; bit++) {
    bool used = bit * unit < 2 || bit * unit >= g.sectors;
    if (used) img[0x38 + bit / 8] = static_cast<char>(img[0x38 + bit / 8] | (1 << (bit % 8)));
  }
  return img;
}

std::string shared_file(const std::string& relative) {
  std::string p = std::string(ZELK4_SOURCE_DIR) + "/../shared/" + relative;
  return std::filesystem::exists(p) ? p : std::string();
}

bool xdm99_available() {
  return !shared_file("tools/xdt99/xdm99.py").empty() &&
         std::system("python3 -c '' >/dev/null 2>&1") == 0;
}

xdm99_result xdm99(const std::string& args) { return xdm99_in(".", args); }

xdm99_result xdm99_in(const std::string& cwd, const std::string& args) {
  // The script path is absolute because cd runs before python3 opens it.
  std::string cmd = "cd '" + cwd + "' && python3 " +
                    std::filesystem::absolute(shared_file("tools/xdt99/xdm99.py")).string() +
                    " " + args + " 2>&1";
  xdm99_result r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
