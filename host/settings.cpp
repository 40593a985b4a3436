/*
 * Keeps key=value settings in memory as an ordered list of lines and moves them to and from a text
 * file. Loading hands the file's bytes to parse, which fills the list or leaves it empty; the
 * getters search the list and answer a fallback when nothing fits, and the setters change it and
 * mark it dirty. Saving turns the list back into text and clears the mark only once the file is
 * written. One store serves the run, and user_settings_save does nothing until user_settings_load
 * has found a path.
 */
#include "host/settings.h"

#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/file_io.h"
#include "host/log.h"

namespace {
constexpr size_t MAX_FILE_BYTES = 256 * 1024;  // far beyond anything we write

bool valid_key(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The length 3 is spelled out because a string built from the bare literal would end before the
// NUL. A line break in a value would split its line in two at the next read.
bool valid_value(const std::string& value) {
  return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Strips spaces and tabs only. For "  a b ", a is 2 and b is 4, so the 3 characters from index 2
// remain: "a b".
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

settings run_settings;
// Set once a path is known, even if reading the file then fails, so that later changes can still
// be saved.
bool run_settings_loaded;
}  // namespace

std::string settings::get(const std::string& key, const std::string& fallback) const {
  for (const auto& l : lines_)
    if (!l.key.empty() && l.key == key) return l.value;
  return fallback;
}

bool settings::has(const std::string& key) const {
  for (const auto& l : lines_)
    if (!l.key.empty() && l.key == key) return true;
  return false;
}

long long settings::get_int(const std::string& key, long long fallback, long long min,
                            long long max) const {
  if (!has(key)) return fallback;
  std::string v = get(key);
  if (v.empty()) return fallback;
  // strtoll reports overflow through errno but never resets it, so a stale ERANGE would reject a
  // good number. Text after the digits, as in "12x", leaves *end non-zero and gives the fallback.
  errno = 0;
  char* end;
  long long n = std::strtoll(v.c_str(), &end, 10);
  if (*end || errno == ERANGE || n < min || n > max) return fallback;
  return n;
}

bool settings::get_bool(const std::string& key, bool fallback) const {
  // A missing key comes back as an empty string, which matches neither list and so ends at the
  // fallback.
  std::string v = get(key);
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "1" || v == "on" || v == "true" || v == "yes") return true;
  if (v == "0" || v == "off" || v == "false" || v == "no") return false;
  return fallback;
}

bool settings::set(const std::string& key, const std::string& value) {
  if (!valid_key(key) || !valid_value(value)) return false;
  for (auto& l : lines_)
    if (l.key == key) {
      // Storing the value a key already has does not mark the store, which spares a needless
      // write.
      if (l.value != value) dirty_ = true;
      l.value = value;
      return true;
    }
  lines_.push_back({key, value});
  dirty_ = true;
  return true;
}

bool settings::set_int(const std::string& key, long long value) {
  return set(key, std::to_string(value));
}

bool settings::set_bool(const std::string& key, bool value) { return set(key, value ? "1" : "0"); }

void settings::erase(const std::string& key) {
  for (auto it = lines_.begin(); it != lines_.end(); ++it)
    if (it->key == key) {
      lines_.erase(it);
      dirty_ = true;
      return;
    }
}

bool settings::parse(const std::string& text, std::string& reason) {
  lines_.clear();
  dirty_ = false;
  if (text.size() > MAX_FILE_BYTES) {
    reason = "larger than " + std::to_string(MAX_FILE_BYTES / 1024) + " KiB";
    return false;
  }
  if (text.find('\0') != std::string::npos) {
    reason = "it holds a NUL byte";
    return false;
  }
  // Lines gather here and reach lines_ only when the whole text is good, so a bad line leaves the
  // store empty.
  std::vector<line> read;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    number++;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string t = trim(raw);
    if (t.empty() || t[0] == '#') {
      // Keeps the untrimmed line under an empty key, so text() writes its indentation back too.
      read.push_back({{}, raw});
      continue;
    }
    // The first '=' splits the line: "a = b=c" gives key "a" and value "b=c".
    size_t eq = t.find('=');
    std::string key = eq == std::string::npos ? t : trim(t.substr(0, eq));
    if (eq == std::string::npos || !valid_key(key)) {
      reason = "line " + std::to_string(number) + " is not key=value";
      return false;
    }
    std::string value = trim(t.substr(eq + 1));
    bool replaced = false;  // a key given twice: the later line wins, in the earlier's place
    for (auto& l : read)
      if (l.key == key) {
        l.value = value;
        replaced = true;
      }
    if (!replaced) read.push_back({key, value});
  }
  lines_ = std::move(read);
  return true;
}

std::string settings::text() const {
  std::string out;
  for (const auto& l : lines_) {
    if (l.key.empty())
      out += l.value;
    else
      out += l.key + "=" + l.value;
    out += '\n';
  }
  return out;
}

bool settings::load(const std::string& path) {
  lines_.clear();
  dirty_ = false;
  damaged_file_ = false;
  std::vector<uint8_t> bytes;
  file_status st = read_file(path, MAX_FILE_BYTES + 1, bytes);
  if (!st) {
    if (st.error == ENOENT || st.error == ENOTDIR) return true;  // nothing remembered yet
    log_format("Settings file %s can't be read (%s): using the defaults", path.c_str(),
               st.reason.c_str());
    return false;
  }
  std::string text(bytes.begin(), bytes.end());
  std::string reason;
  if (!parse(text, reason)) {
    log_format("Settings file %s is damaged (%s): using the defaults", path.c_str(),
               reason.c_str());
    damaged_file_ = true;
    return false;
  }
  return true;
}

bool settings::save(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (ec) {
    log_format("Can't save settings: can't make folder %s (%s)", p.parent_path().c_str(),
               ec.message().c_str());
    return false;
  }
  if (damaged_file_) {
    // Whatever the damaged file held stays readable beside the new one.
    std::string aside = path + ".damaged";
    // Has to come before write_file, which would otherwise replace the damaged file.
    if (rename(path.c_str(), aside.c_str()) == 0)
      log_format("Damaged settings file kept as %s", aside.c_str());
    // Without this the next save would move the good file aside.
    damaged_file_ = false;
  }
  file_status st = write_file(path, text());
  if (!st) {
    log_format("Can't save settings to %s (%s)", path.c_str(), st.reason.c_str());
    return false;
  }
  // Not reached on failure: the store stays dirty and a later user_settings_save tries again.
  dirty_ = false;
  return true;
}

std::string settings_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zelk4/settings";
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.config/zelk4/settings";
  return {};
}

settings& user_settings() { return run_settings; }

void user_settings_load() {
  std::string path = settings_path();
  run_settings_loaded = !path.empty();
  if (run_settings_loaded) run_settings.load(path);
}

void user_settings_save() {
  if (!run_settings_loaded || !run_settings.dirty()) return;
  std::string path = settings_path();
  if (!path.empty()) run_settings.save(path);
}
