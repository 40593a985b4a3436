// The output files of a run (--screenshot, --dump, --audio, --record, --trace, --log): a run
// whose output could not be written whole ends with status 1 and a line naming the file and
// the reason, the report unchanged, and whatever was at the path before is still there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/machine_fixture.h"

namespace {
namespace fs = std::filesystem;

const std::string demo = ZELK4_DEMO_DIR;

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool has_report(const process_result& r) {
  return r.err.find("\nNormal Termination\nPC-") != std::string::npos;
}

// The issue's own case: a screenshot that runs into the file size limit part way.
TEST(OutputFiles, ScreenshotCutShortKeepsTheOldPicture) {
  temp_dir dir;
  auto shot = dir.write("shot.png", "the old picture");
  auto r = run_zelk4({"--headless", "--frames", "60", "--screenshot", shot.string(), demo}, "",
                     1024);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("zelk4: can't write screenshot " + shot.string() + ": " +
                       std::strerror(EFBIG) + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(has_report(r));
  EXPECT_EQ(read_file(shot), "the old picture");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"shot.png"});
  // Without the limit the same run replaces it.
  r = run_zelk4({"--headless", "--frames", "60", "--screenshot", shot.string(), demo});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(shot).substr(1, 3), "PNG");
}

TEST(OutputFiles, EveryFailedOutputEndsWithStatusOne) {
  temp_dir dir;
  auto kept = dir.write("kept.txt", "kept");
  fs::create_symlink("kept.txt", dir / "link");
  fs::create_directory(dir / "folder");
  const std::string folder = (dir / "folder").string(), link = (dir / "link").string(),
                    missing = (dir / "missing" / "f").string(),
                    too_long = (dir / std::string(300, 'x')).string();
  struct row {
    std::string option, what, path, reason;
  } rows[] = {
      {"--dump", "dump", folder, "is a folder"},
      {"--dump", "dump", missing, std::strerror(ENOENT)},
      {"--dump", "dump", "/dev/full", std::strerror(ENOSPC)},
      {"--screenshot", "screenshot", link, "is a symbolic link"},
      {"--screenshot", "screenshot", "/dev/full", std::strerror(ENOSPC)},
      {"--audio", "audio file", "/dev/full", std::strerror(ENOSPC)},
      {"--audio", "audio file", folder, "is a folder"},
      {"--record", "recording", "/dev/full", std::strerror(ENOSPC)},
      {"--record", "recording", too_long, std::strerror(ENAMETOOLONG)},
      {"--trace", "trace file", "/dev/full", std::strerror(ENOSPC)},
      {"--log", "log file", "/dev/full", std::strerror(ENOSPC)},
  };
  for (const row& c : rows) {
    auto r = run_zelk4({"--headless", "--frames", "30", c.option, c.path, demo});
    EXPECT_EQ(r.status, 1) << c.option << " " << c.path << "\n" << r.err;
    EXPECT_NE(r.err.find("zelk4: can't write " + c.what + " " + c.path + ": " + c.reason + "\n"),
              std::string::npos)
        << c.option << " " << c.path << "\n" << r.err;
    EXPECT_TRUE(has_report(r)) << c.option;
  }
  EXPECT_EQ(read_file(kept), "kept");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "kept.txt", "link"}));

  // A run that fails for its own reason keeps its status; the failed output is named too.
  auto r = run_zelk4({"--headless", "--dump", folder, dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nCan't open TIDATA file!\n"), std::string::npos);
  EXPECT_NE(r.err.find("can't write dump " + folder + ": is a folder"), std::string::npos);
}

// Outputs the run cannot even open are bad command lines; a link is never followed.
TEST(OutputFiles, LogAndTraceThatCannotBeOpenedAreBadCommandLines) {
  temp_dir dir;
  auto kept = dir.write("kept.txt", "kept");
  fs::create_symlink("kept.txt", dir / "link");
  for (std::string option : {"--log", "--trace"}) {
    auto r = run_zelk4({"--headless", "--frames", "1", option, (dir / "link").string(), demo});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_EQ(r.err, "zelk4: can't write " + option.substr(2) + " file " +
                         (dir / "link").string() + ": is a symbolic link\n");
  }
  EXPECT_EQ(read_file(kept), "kept");
}

// No path is held in a buffer of fixed size: a recording far below the 255th character of
// its path still goes exactly there.
TEST(OutputFiles, LongRecordingPathIsKeptWhole) {
  temp_dir dir;
  fs::path deep = dir.path();
  for (int i = 0; i < 4; i++) deep /= std::string(90, static_cast<char>('a' + i));
  fs::create_directories(deep);
  auto avi = deep / "movie.avi";
  ASSERT_GT(avi.string().size(), 360u);
  auto r = run_zelk4({"--headless", "--frames", "30", "--record", avi.string(), demo});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(avi));
  EXPECT_EQ(read_file(avi).substr(0, 4), "RIFF");
  EXPECT_EQ(entries(deep), std::vector<std::string>{"movie.avi"});
}
}  // namespace
