/*
 * Finds the next free screenshot number by scanning the file names in a folder, then has the
 * picture written there as a PNG. The folder is scanned afresh for each picture, so no counter is
 * kept between calls.
 */
#include "host/screenshot.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "host/log.h"
#include "host/video_thread.h"
#include "video/render.h"

namespace {
// The number of a name ZELK4-NNNN.PNG (letters in either case), 0 for any other name.
int screenshot_number(const std::string& name) {
  if (name.size() != 14) return 0;
  for (size_t i = 0; i < 6; i++)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "ZELK4-"[i]) return 0;
  int n = 0;
  for (size_t i = 6; i < 10; i++) {
    if (name[i] < '0' || name[i] > '9') return 0;
    // The length check leaves exactly four digits, so n stays within 9999: "zelk4-0042.png" gives
    // 42.
    n = n * 10 + (name[i] - '0');
  }
  std::string ext = name.substr(10);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".PNG" ? n : 0;
}
}  // namespace

std::string next_screenshot_name(const std::string& folder) {
  int highest = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    int n = screenshot_number(e.path().filename().string());
    // Only the highest number counts and gaps stay unfilled: with 0001 and 0007 present the next
    // is 0008.
    if (n > highest) highest = n;
  }
  if (highest >= 9999) return {};
  char name[32];
  std::snprintf(name, sizeof name, "ZELK4-%04d.PNG", highest + 1);
  return name;
}

bool save_screenshot_in_tidata() {
  std::string name = next_screenshot_name(".");
  if (name.empty()) {
    log_message("Can't save a screenshot: ZELK4-0001.PNG to ZELK4-9999.PNG are all taken");
    return false;
  }
  std::error_code ec;
  auto where = std::filesystem::absolute(name, ec);
  std::string path = ec ? name : where.string();
  file_status st;
  {
    // Held only for the writing, so that the picture cannot change halfway; the logging runs after
    // the release.
    std::lock_guard<std::mutex> held(back_buffer_lock);
    st = write_screenshot(path.c_str());
  }
  if (st)
    log_format("Screenshot saved as %s", path.c_str());
  else
    log_format("Can't save screenshot %s", st.message().c_str());
  return st.ok();
}
