// What the user chose, remembered between runs: the settings file, "key=value" lines in
// $XDG_CONFIG_HOME/zelk4/settings (~/.config/zelk4/settings when XDG_CONFIG_HOME is unset).
//
// Keys the program does not know are kept and written back as they were, so that an older or
// newer build sharing the file loses nothing. A damaged file (a line that is neither blank, a
// "#" comment nor key=value, a NUL byte, a file too large to be ours) is ignored whole with a
// log line; the first save moves it aside as "settings.damaged" before writing a fresh one.
// Saving writes the whole file anew (a temporary file in the same folder, then a rename), so
// a crash or a full disk leaves the old file or the new one, never half of one.
//
// Main thread only.
#pragma once
#include <string>
#include <utility>
#include <vector>

class settings {
 public:
  // The value stored under key, or fallback when there is none.
  std::string get(const std::string& key, const std::string& fallback = {}) const;
  // The value as a whole decimal number in [min, max], or fallback when it is missing, not a
  // number or out of range.
  long long get_int(const std::string& key, long long fallback, long long min,
                    long long max) const;
  // "1"/"on"/"true"/"yes" and "0"/"off"/"false"/"no"; fallback otherwise.
  bool get_bool(const std::string& key, bool fallback) const;
  bool has(const std::string& key) const;

  // Stores value under key (replacing it where it stands, else appending). False, storing
  // nothing, for a key that is not made of letters, digits, '_', '-' and '.', or a value
  // holding a line break or a NUL.
  bool set(const std::string& key, const std::string& value);
  bool set_int(const std::string& key, long long value);
  bool set_bool(const std::string& key, bool value);
  void erase(const std::string& key);

  // Replaces the contents with text's. False (contents empty, reason says why) when the text
  // is damaged.
  bool parse(const std::string& text, std::string& reason);
  // The file's text: comments and unknown lines as they were read, then the keys in order.
  std::string text() const;

  // Reads path. A missing file is an empty store (true); an unreadable or damaged one is
  // logged and leaves the store empty (false).
  bool load(const std::string& path);
  // Writes the store to path, creating its folder. False with a log line when it can't.
  bool save(const std::string& path);

  // Changed since the last load or save.
  bool dirty() const { return dirty_; }

 private:
  struct line {
    std::string key;   // empty for a comment or blank line, kept as text
    std::string value;
  };
  std::vector<line> lines_;
  bool dirty_ = false;
  bool damaged_file_ = false;  // the file last loaded was damaged and is still in place
};

// Where the settings file lives: $XDG_CONFIG_HOME/zelk4/settings when XDG_CONFIG_HOME is set
// to an absolute path, else $HOME/.config/zelk4/settings; empty when neither is known.
std::string settings_path();

// The run's settings. Empty (every get answers its fallback, nothing is ever written) until
// user_settings_load() reads the file: a window run does that at start-up; headless runs
// never do, so that they stay repeatable whatever the user chose in a window.
settings& user_settings();
void user_settings_load();
// Writes the run's settings when they were loaded and have changed since. Called after a
// menu command changes a setting and at the end of a window run.
void user_settings_save();
