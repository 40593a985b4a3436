// The settings file: round trip, keys we don't know, damaged files, where it lives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "host/log.h"
#include "host/settings.h"
#include "support/machine_fixture.h"

namespace {
// Sets or clears an environment variable for the lifetime of the object.
class scoped_env {
 public:
  // Passing a null value removes the variable for the object's lifetime. The old text has to be
  // copied before the change, because the pointer from getenv may stop being valid once setenv or
  // unsetenv runs.
  scoped_env(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Kept apart from the text so that a variable that was set but empty is restored as empty, not
    // removed.
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~scoped_env() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  bool had_;
  std::string old_;
};

// Matches part of a line, case-sensitively, anywhere in the retained history. A test that relies
// on it clears the history first, or an older message could answer for it.
bool log_mentions(const std::string& what) {
  for (const auto& l : log_lines())
    if (l.find(what) != std::string::npos) return true;
  return false;
}
}  // namespace

TEST(Settings, RoundTripKeepsUnknownKeysCommentsAndOrder) {
  temp_dir dir;
  auto path = dir.write("zelk4/settings",
                        "# written by a newer build\n"
                        "volume=7\n"
                        "future.key = some value = with equals\n"
                        "\n"
                        "mute=1\r\n");
  settings s;
  ASSERT_TRUE(s.load(path.string()));
  EXPECT_EQ(s.get_int("volume", 10, 0, 10), 7);
  EXPECT_TRUE(s.get_bool("mute", false));
  EXPECT_EQ(s.get("future.key"), "some value = with equals");
  EXPECT_FALSE(s.dirty());

  EXPECT_TRUE(s.set_int("volume", 3));
  EXPECT_TRUE(s.set("carts.folder", "/home/u/My Carts=old"));
  EXPECT_TRUE(s.dirty());
  ASSERT_TRUE(s.save(path.string()));
  EXPECT_FALSE(s.dirty());
  // The changed key stays in its place and the new key goes last. Spaces around the first equals
  // sign and the carriage return are dropped, while later equals signs remain part of the value.
  EXPECT_EQ(read_file(path),
            "# written by a newer build\n"
            "volume=3\n"
            "future.key=some value = with equals\n"
            "\n"
            "mute=1\n"
            "carts.folder=/home/u/My Carts=old\n");
  // No temporary file is left beside it.
  auto entries = std::distance(std::filesystem::directory_iterator(path.parent_path()),
                               std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1);

  settings again;
  ASSERT_TRUE(again.load(path.string()));
  EXPECT_EQ(again.get("carts.folder"), "/home/u/My Carts=old");
  EXPECT_EQ(again.text(), s.text());
}

TEST(Settings, ValuesOutOfRangeOrOfTheWrongKindGiveTheFallback) {
  settings s;
  std::string reason;
  ASSERT_TRUE(s.parse("a=12\nb=x12\nc=\nd=99999999999999999999\ne=maybe\nf=Off\ng=-3\n", reason));
  // The stored 12 is asked for twice: 0 to 20 admits it, while 0 to 10 gives the fallback -1, not
  // a value clamped to 10.
  EXPECT_EQ(s.get_int("a", -1, 0, 20), 12);
  EXPECT_EQ(s.get_int("a", -1, 0, 10), -1);  // out of range
  EXPECT_EQ(s.get_int("b", -1, 0, 20), -1);
  EXPECT_EQ(s.get_int("c", -1, 0, 20), -1);
  // Twenty digits exceed even a 64-bit integer, so overflow has to count as a bad value too.
  EXPECT_EQ(s.get_int("d", -1, 0, 20), -1);
  EXPECT_EQ(s.get_int("g", 0, -5, 5), -3);
  EXPECT_EQ(s.get_int("missing", 4, 0, 20), 4);
  // Asking with both fallbacks shows that an unknown word yields the caller's choice, not a fixed
  // answer.
  EXPECT_TRUE(s.get_bool("e", true));
  EXPECT_FALSE(s.get_bool("e", false));
  EXPECT_FALSE(s.get_bool("f", true));
  EXPECT_EQ(s.get("missing", "dflt"), "dflt");
  // A key given twice: the later value, in the first place.
  ASSERT_TRUE(s.parse("k=1\nj=2\nk=3\n", reason));
  // Keys a to g are gone as well: parsing replaces what the object held.
  EXPECT_EQ(s.text(), "k=3\nj=2\n");
  // What can't be written back as one line is refused.
  EXPECT_FALSE(s.set("bad key", "1"));
  EXPECT_FALSE(s.set("", "1"));
  EXPECT_FALSE(s.set("k", "two\nlines"));
  // The explicit length keeps the zero byte in the string; without it the value would be a plain
  // "nul".
  EXPECT_FALSE(s.set("k", std::string("nul\0", 4)));
  EXPECT_EQ(s.get("k"), "3");
  s.erase("k");
  EXPECT_FALSE(s.has("k"));
  EXPECT_EQ(s.text(), "j=2\n");
}

TEST(Settings, DamagedFileIsIgnoredLoggedAndKeptAsideOnSave) {
  // The length 20 takes in the three zero bytes and the literal's own terminator.
  const std::string damaged[] = {
      "volume=5\nthis line has no equals sign\n",
      "volume=5\n=no key\n",
      std::string("volume=5\n\0\0\0garbage", 20),
      std::string(300 * 1024, 'x'),
  };
  for (const auto& text : damaged) {
    temp_dir dir;
    auto path = dir.write("settings", text);
    log_history_clear();
    settings s;
    EXPECT_FALSE(s.load(path.string()));
    EXPECT_TRUE(log_mentions("is damaged")) << text.substr(0, 30);
    // The fallback lies outside 0 to 10, so it can't be mistaken for the file's volume=5.
    EXPECT_EQ(s.get_int("volume", -1, 0, 10), -1);  // nothing from it is used
    s.set_int("volume", 2);
    ASSERT_TRUE(s.save(path.string()));
    EXPECT_EQ(read_file(path), "volume=2\n");
    // The copy must match the damaged input byte for byte, zero bytes included.
    EXPECT_EQ(read_file(path.string() + ".damaged"), text);
  }
}

TEST(Settings, MissingFileIsEmptyAndAFolderIsMadeOnSave) {
  temp_dir dir;
  auto path = dir / "deeper" / "zelk4" / "settings";
  log_history_clear();
  settings s;
  // A missing file counts as a successful load of nothing.
  EXPECT_TRUE(s.load(path.string()));
  EXPECT_FALSE(log_mentions("Settings"));
  s.set_bool("mute", true);
  ASSERT_TRUE(s.save(path.string()));
  EXPECT_EQ(read_file(path), "mute=1\n");
  // A folder in the way of the file: not read, and a save says so.
  temp_dir other;
  std::filesystem::create_directories(other / "settings");
  settings t;
  EXPECT_FALSE(t.load((other / "settings").string()));
  EXPECT_TRUE(log_mentions("can't be read (is a folder)"));
  t.set_bool("mute", true);
  EXPECT_FALSE(t.save((other / "settings").string()));
  EXPECT_TRUE(log_mentions("Can't save settings"));
}

TEST(Settings, PathFollowsXdgConfigHomeThenHome) {
  {
    scoped_env xdg("XDG_CONFIG_HOME", "/tmp/xdg-here");
    // HOME is set as well, to show that XDG_CONFIG_HOME wins when both are usable.
    scoped_env home("HOME", "/home/someone");
    EXPECT_EQ(settings_path(), "/tmp/xdg-here/zelk4/settings");
  }
  {
    scoped_env xdg("XDG_CONFIG_HOME", nullptr);
    scoped_env home("HOME", "/home/someone");
    EXPECT_EQ(settings_path(), "/home/someone/.config/zelk4/settings");
  }
  {
    // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
    scoped_env xdg("XDG_CONFIG_HOME", "relative/dir");
    scoped_env home("HOME", "/home/someone");
    EXPECT_EQ(settings_path(), "/home/someone/.config/zelk4/settings");
  }
  {
    scoped_env xdg("XDG_CONFIG_HOME", nullptr);
    scoped_env home("HOME", nullptr);
    // With neither variable there is no path, and the result is empty.
    EXPECT_EQ(settings_path(), "");
  }
}
