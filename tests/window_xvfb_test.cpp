// The real window under a virtual X server: the picture, keys, a menu shortcut, recording,
// Alt+F4 and the exit report.
#ifdef ZELK4_HAVE_SDL
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"
#include "support/zip_writer.h"

extern char** environ;

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
// How long a wait for the window, a pixel or a log line may take: generous, because a
// sanitizer build on a busy machine starts and draws slowly (the waits end as soon as it is there).
constexpr auto patience = 60s;

// Backdrop dark blue (colour 4), medium red (colour 8) while A is held: the program scans
// keyboard column 5 through the CRU and sets R#7 from the A key's row bit.
const char* KEY_PROGRAM = R"(
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,>E081         R#1 = >E0: 16K, display on
       MOVB R1,@>8C02
       SWPB R1
       MOVB R1,@>8C02
LOOP   LI   R12,>0024        column select, CRU bits 18-20
       LI   R1,>0500
       LDCR R1,3             column 5
       LI   R12,>0006
       TB   5                input 8: the A key, 0 while down
       JEQ  UP
       LI   R1,>0887         R#7 = >08
       JMP  SETC
UP     LI   R1,>0487         R#7 = >04
SETC   MOVB R1,@>8C02
       SWPB R1
       MOVB R1,@>8C02
       JMP  LOOP
)";

bool on_path(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
            const std::string& out, const std::string& err, int keep_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string s = *e;
    bool replaced = false;
    for (auto& x : extra_env) replaced |= s.substr(0, s.find('=') + 1) == x.substr(0, x.find('=') + 1);
    if (!replaced) env.push_back(s);
  }
  for (auto& x : extra_env) env.push_back(x);
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a child for at most limit; the exit status, or -1 when it is still running.
int wait_child(pid_t pid, std::chrono::seconds limit) {
  auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int ws = 0;
    if (waitpid(pid, &ws, WNOHANG) == pid) return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    if (std::chrono::steady_clock::now() > give_up) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

// A virtual X server, stopped when the object goes. Its display number is ours to pick, from
// 100 up (a server left to pick its own number takes the lowest free one and keeps no lock
// file, so servers started at once elsewhere on this machine may take the same one): the
// lock file of an explicit number keeps every other server off it.
struct virtual_display {
  pid_t pid = -1;
  std::string name;
  explicit virtual_display(const temp_dir& dir) {
    int first = 100 + static_cast<int>(getpid() % 400) * 2;
    for (int number = first; number < first + 40 && name.empty(); number++) {
      std::string display = ":" + std::to_string(number);
      pid = spawn({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                  (dir / "xvfb.out").string(), (dir / "xvfb.err").string());
      if (pid <= 0) return;
      // Ready once a client gets through; a server that ends found the number taken.
      auto give_up = std::chrono::steady_clock::now() + 20s;
      while (std::chrono::steady_clock::now() < give_up) {
        if (wait_child(pid, 0s) >= 0) {
          pid = -1;
          break;
        }
        if (std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()) == 0) {
          std::this_thread::sleep_for(100ms);  // still ours, not a server that had the number
          if (wait_child(pid, 0s) < 0) name = display;
          else pid = -1;
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
    }
  }
  ~virtual_display() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A child that is killed if the test leaves before it ended.
struct child_guard {
  pid_t pid;
  bool ended = false;
  int wait(std::chrono::seconds limit) {
    int status = wait_child(pid, limit);
    ended = status >= 0;
    return status;
  }
  ~child_guard() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct window_run {
  std::string display;
  std::string run(const std::string& command) const {
    std::string out;
    // Every tool gets a time limit: a test that goes wrong ends instead of hanging.
    FILE* p = popen(("DISPLAY=" + display + " timeout 20 " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  // The id of the first mapped window whose name matches, waiting up to a minute.
  std::string find_window(const std::string& pattern) const {
    auto give_up = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < give_up) {
      std::string ids = run("xdotool search --onlyvisible --name '" + pattern + "'");
      if (!ids.empty()) return ids.substr(0, ids.find('\n'));
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  // The id of a top-level window with exactly this title, by the window tree (xdotool does
  // not match the UTF-8 titles of SDL's message boxes), waiting up to a minute.
  std::string find_titled(const std::string& title) const {
    auto give_up = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < give_up) {
      std::string tree = run("xwininfo -root -children");
      size_t at = tree.find(" \"" + title + "\":");
      if (at != std::string::npos) {
        size_t line = tree.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        size_t id = tree.find("0x", line);
        if (id < at) return tree.substr(id, at - id);
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
};

struct screenshot {
  int width = 0, height = 0;
  std::string rgb;
  std::vector<int> at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    if (i + 2 >= rgb.size()) return {};
    return {static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]),
            static_cast<uint8_t>(rgb[i + 2])};
  }
};

screenshot take_screenshot(const window_run& w, const std::string& id) {
  std::string ppm = w.run("import -window " + id + " -depth 8 ppm:-");
  screenshot s;
  int maxval = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &s.width, &s.height, &maxval, &used) != 3) {
    std::fprintf(stderr, "screenshot of %s failed: %s\n", id.c_str(),
                 w.run("import -window " + id + " -depth 8 ppm:- 2>&1 >/dev/null |cat").c_str());
    return s;
  }
  s.rgb = ppm.substr(static_cast<size_t>(used) + 1);
  return s;
}

// Takes screenshots until the pixel at (x, y) satisfies want, for up to a minute.
template <class F>
screenshot wait_for_pixel(const window_run& w, const std::string& id, int x, int y, F want) {
  auto give_up = std::chrono::steady_clock::now() + patience;
  screenshot s;
  do {
    s = take_screenshot(w, id);
    auto p = s.at(x, y);
    if (p.size() == 3 && want(p)) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < give_up);
  return s;
}

bool blue(const std::vector<int>& p) { return p.size() == 3 && p[2] > 150 && p[0] < 100; }
bool red(const std::vector<int>& p) { return p.size() == 3 && p[0] > 150 && p[2] < 100; }
}  // namespace

TEST(WindowXvfb, RunsShowsTakesKeysRecordsAndEndsWithTheReport) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no real-window test";
  temp_dir dir;
  std::string rom_dir = write_rom_set(dir, assemble_or_fail(KEY_PROGRAM), 0, 0x100);
  virtual_display x(dir);
  ASSERT_FALSE(x.name.empty()) << "Xvfb did not start: " << read_file(dir / "xvfb.err");
  window_run w{x.name};

  pid_t zelk4 = spawn({ZELK4_BINARY, "--scale", "2", rom_dir},
                      {"DISPLAY=" + x.name, "SDL_AUDIODRIVER=dummy"},
                      (dir / "zelk4.out").string(), (dir / "zelk4.err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  std::string id = w.find_window("^Zelk4$");
  ASSERT_FALSE(id.empty()) << read_file(dir / "zelk4.err") << w.run("xwininfo -root -tree");
  w.run("xdotool windowfocus " + id);  // no window manager: give it the focus ourselves

  // The picture at twice its size below the menu bar: 512 x (384 + bar), blue backdrop.
  screenshot s = wait_for_pixel(w, id, 256, 200, blue);
  EXPECT_EQ(s.width, 512);
  EXPECT_EQ(s.height, 384 + 24);
  EXPECT_TRUE(blue(s.at(256, 200))) << "no blue picture";
  EXPECT_EQ(s.at(300, 1), (std::vector<int>{0xD4, 0xD0, 0xC8})) << "no menu bar";

  // A held key reaches the console's keyboard scan, and its release too.
  w.run("xdotool keydown a");
  s = wait_for_pixel(w, id, 256, 200, red);
  EXPECT_TRUE(red(s.at(256, 200))) << "A held: the backdrop did not turn red";
  w.run("xdotool keyup a");
  s = wait_for_pixel(w, id, 256, 200, blue);
  EXPECT_TRUE(blue(s.at(256, 200))) << "A released: the backdrop did not turn back";

  // Shortcuts: 50 Hz (F9), then a recording started (F10) and stopped (F11), seen in the title.
  w.run("xdotool key F9");
  w.run("xdotool key F10");
  EXPECT_FALSE(w.find_window("^Zelk4 - Recording AVI$").empty());
  std::this_thread::sleep_for(500ms);
  w.run("xdotool key F11");
  EXPECT_FALSE(w.find_window("^Zelk4$").empty());

  // Alt+F4 ends the run: the report in a box titled "Zelk4 Exit", closed with Enter.
  w.run("xdotool key alt+F4");
  std::string box = w.find_titled("Zelk4 Exit");
  ASSERT_FALSE(box.empty()) << "no exit box\n" << read_file(dir / "zelk4.err")
                            << w.run("xwininfo -root -tree");
  screenshot b = take_screenshot(w, box);
  EXPECT_GT(b.width, 100);
  w.run("xdotool windowfocus " + box);
  int status = -1;
  for (int attempt = 0; attempt < 50 && status < 0; attempt++) {
    w.run("xdotool key Return");
    status = guard.wait(1s);
  }
  EXPECT_EQ(status, 0);
  std::string err = read_file(dir / "zelk4.err");
  EXPECT_NE(err.find("\nNormal Termination\nPC-"), std::string::npos) << err;
  EXPECT_NE(err.find("Display frames: "), std::string::npos);
  EXPECT_NE(err.find("Timer restart to 50hz"), std::string::npos);
  EXPECT_NE(err.find("Starting AVI recording"), std::string::npos);
  EXPECT_NE(err.find("Stoping AVI recording"), std::string::npos);
  // The recording went to the default name in the run's folder and holds frames.
  std::string avi = read_file(dir / "ZELK4AVI.AVI");
  ASSERT_GT(avi.size(), 364u + 8 + 98304) << "no frames recorded";
  EXPECT_EQ(avi.substr(0, 4), "RIFF");
  // With its sound: a frame is 4 ticks at 50 Hz, 0.08 s, 3,528 samples.
  if (on_path("ffprobe")) {
    std::string p = w.run("ffprobe -v error -show_entries stream=codec_type,nb_frames "
                          "-of csv=p=0 '" + (dir / "ZELK4AVI.AVI").string() + "'");
    long frames = -1, samples = -1;
    std::sscanf(p.c_str(), "video,%ld\naudio,%ld", &frames, &samples);
    EXPECT_GT(frames, 0) << p;
    EXPECT_EQ(samples, frames * 3528) << p;
  }
}

// Full screen (Alt+Enter), with and without the aspect option, and back.
TEST(WindowXvfb, FullScreenAndBack) {
  // Full screen is the window manager's to grant: openbox stands in for the desktop's.
  for (const char* tool : {"Xvfb", "xdotool", "import", "openbox"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no real-window test";
  temp_dir dir;
  std::string rom_dir = write_rom_set(dir, assemble_or_fail(KEY_PROGRAM), 0, 0x100);
  virtual_display x(dir);
  ASSERT_FALSE(x.name.empty()) << "Xvfb did not start: " << read_file(dir / "xvfb.err");
  window_run w{x.name};
  // Without key bindings of its own (its default ones take Print and Alt+F4).
  auto rc = dir.write("rc.xml",
                      "<?xml version=\"1.0\"?><openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                      "<keyboard></keyboard><mouse></mouse></openbox_config>");
  pid_t manager = spawn({"openbox", "--config-file", rc.string()}, {"DISPLAY=" + x.name},
                        (dir / "wm.out").string(), (dir / "wm.err").string());
  ASSERT_GT(manager, 0);
  child_guard manager_guard{manager};
  std::this_thread::sleep_for(500ms);
  temp_dir config;
  const std::vector<std::string> env = {"DISPLAY=" + x.name, "SDL_AUDIODRIVER=dummy",
                                        "XDG_CONFIG_HOME=" + config.path().string()};
  pid_t zelk4 = spawn({ZELK4_BINARY, rom_dir}, env, (dir / "zelk4.out").string(),
                      (dir / "zelk4.err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  std::string id = w.find_window("^Zelk4$");
  ASSERT_FALSE(id.empty()) << read_file(dir / "zelk4.err") << w.run("xwininfo -root -tree")
                           << read_file(dir / "wm.err");
  w.run("xdotool windowactivate --sync " + id);
  screenshot s = wait_for_pixel(w, id, 256, 200, blue);
  ASSERT_EQ(s.width, 512);

  // Alt+Enter: the whole screen, the picture stretched over it below the menu bar.
  w.run("xdotool key alt+Return");
  auto give_up = std::chrono::steady_clock::now() + patience;
  do {
    s = take_screenshot(w, id);
    if (s.width == 1024) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < give_up);
  EXPECT_EQ(s.width, 1024);
  EXPECT_EQ(s.height, 768);
  s = wait_for_pixel(w, id, 1000, 700, blue);
  EXPECT_TRUE(blue(s.at(1000, 700))) << "the picture does not fill the screen";
  // With Maintain Aspect Ratio (F8) it keeps 4:3: black bars left and right.
  w.run("xdotool key F8");
  s = wait_for_pixel(w, id, 5, 400, [](const std::vector<int>& p) { return p[2] < 50; });
  EXPECT_EQ(s.at(5, 400), (std::vector<int>{0, 0, 0})) << "no bar beside the picture";
  EXPECT_TRUE(blue(s.at(512, 400)));
  w.run("xdotool key F8");
  // Again: back to the size before.
  w.run("xdotool key alt+Return");
  give_up = std::chrono::steady_clock::now() + patience;
  do {
    s = take_screenshot(w, id);
    if (s.width == 512) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < give_up);
  EXPECT_EQ(s.width, 512);
  EXPECT_EQ(s.height, 384 + 24);

  kill(zelk4, SIGTERM);
  EXPECT_EQ(guard.wait(60s), 0);
}

// The screenshot key, a menu opened by a click, and the choices remembered for the next run.
TEST(WindowXvfb, ScreenshotKeyMenusAndRememberedSettings) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no real-window test";
  temp_dir dir;
  std::string rom_dir = write_rom_set(dir, assemble_or_fail(KEY_PROGRAM), 0, 0x100);
  virtual_display x(dir);
  ASSERT_FALSE(x.name.empty()) << "Xvfb did not start: " << read_file(dir / "xvfb.err");
  window_run w{x.name};
  temp_dir config;
  const std::vector<std::string> env = {"DISPLAY=" + x.name, "SDL_AUDIODRIVER=dummy",
                                        "XDG_CONFIG_HOME=" + config.path().string()};
  pid_t zelk4 = spawn({ZELK4_BINARY, rom_dir}, env, (dir / "zelk4.out").string(),
                      (dir / "zelk4.err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  std::string id = w.find_window("^Zelk4$");
  ASSERT_FALSE(id.empty()) << read_file(dir / "zelk4.err") << w.run("xwininfo -root -tree");
  w.run("xdotool windowfocus " + id);  // no window manager: give it the focus ourselves
  screenshot s = wait_for_pixel(w, id, 256, 200, blue);
  ASSERT_EQ(s.width, 512);
  std::chrono::steady_clock::time_point give_up;

  // PrintScreen: the picture as ZELK4-0001.PNG beside tidata.
  // (Pressed at once: the key must not wait for the video thread's lock, nor it for us.)
  const auto shot = std::filesystem::path(rom_dir) / "ZELK4-0001.PNG";
  w.run("xdotool key Print");
  give_up = std::chrono::steady_clock::now() + patience;
  while (!std::filesystem::exists(shot) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(50ms);
  std::string png = read_file(shot);
  ASSERT_GT(png.size(), 8u) << read_file(dir / "zelk4.err");
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // A click on "Sound" opens its menu: every item can be read inside the window.
  w.run("xdotool mousemove --window " + id + " 360 10 click 1");
  s = wait_for_pixel(w, id, 360, 40, [](const std::vector<int>& p) { return p[0] == 0xD4; });
  EXPECT_EQ(s.at(360, 40), (std::vector<int>{0xD4, 0xD0, 0xC8})) << "the Sound menu is not open";
  // Volume Down and 50 Hz from the keyboard, then quit (once the log says they were done):
  // the choices are in the settings file.
  auto logged = [&](const std::string& line, const char* log = "zelk4.err") {
    auto until = std::chrono::steady_clock::now() + patience;
    while (read_file(dir / log).find(line) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  };
  w.run("xdotool key Escape");
  w.run("xdotool key Next");
  EXPECT_TRUE(logged("Sound volume 80%"));
  w.run("xdotool key F9");
  EXPECT_TRUE(logged("Timer restart to 50hz"));
  kill(zelk4, SIGTERM);
  EXPECT_EQ(guard.wait(60s), 0);
  std::string saved = read_file(config / "zelk4" / "settings");
  EXPECT_NE(saved.find("sound.volume=80\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("video.refresh_hz=50\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("window.width=512\n"), std::string::npos) << saved;

  // The next run starts with them: 50 Hz from the start.
  pid_t again = spawn({ZELK4_BINARY, rom_dir}, env, (dir / "again.out").string(),
                      (dir / "again.err").string());
  ASSERT_GT(again, 0);
  child_guard guard2{again};
  ASSERT_FALSE(w.find_window("^Zelk4$").empty());
  EXPECT_TRUE(logged("Timer restart to 50hz", "again.err")) << read_file(dir / "again.err");
  kill(again, SIGTERM);
  EXPECT_EQ(guard2.wait(60s), 0);
}

// Waits up to 20 seconds for check() to hold.
template <class F>
bool eventually(F check) {
  auto give_up = std::chrono::steady_clock::now() + patience;
  while (!check()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// F1 pauses with its title; F3 saves ZELK4.STA in the tidata folder and F4 loads it; a damaged
// state is refused in a box and in the log, and the machine runs on as it was.
TEST(WindowXvfb, PauseTitleAndSaveStatesWithTheKeys) {
  for (const char* tool : {"Xvfb", "xdotool", "import", "xwininfo"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no real-window test";
  temp_dir dir;
  std::string rom_dir = write_rom_set(dir, assemble_or_fail(KEY_PROGRAM), 0, 0x100);
  virtual_display x(dir);
  ASSERT_FALSE(x.name.empty()) << "Xvfb did not start: " << read_file(dir / "xvfb.err");
  window_run w{x.name};
  pid_t zelk4 = spawn({ZELK4_BINARY, "--scale", "2", rom_dir},
                      {"DISPLAY=" + x.name, "SDL_AUDIODRIVER=dummy"},
                      (dir / "zelk4.out").string(), (dir / "zelk4.err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  std::string id = w.find_window("^Zelk4$");
  ASSERT_FALSE(id.empty()) << read_file(dir / "zelk4.err");
  w.run("xdotool windowfocus " + id);
  ASSERT_TRUE(blue(wait_for_pixel(w, id, 256, 200, blue).at(256, 200)));
  auto paused = [&] { return !w.run("xdotool search --name 'Paused'").empty(); };

  w.run("xdotool key F1");
  EXPECT_FALSE(w.find_window("^Zelk4 - Paused. F1 to Continue, F2 to Step$").empty());
  w.run("xdotool key F1");
  EXPECT_TRUE(eventually([&] { return !paused(); })) << "F1 did not resume";

  const fs::path state = dir / "ZELK4.STA";
  w.run("xdotool key F3");
  ASSERT_TRUE(eventually([&] { return fs::exists(state) && fs::file_size(state) > 100000; }))
      << read_file(dir / "zelk4.err");
  std::string good = read_file(state);
  std::string damaged = good;
  damaged[damaged.size() / 2] ^= 0x10;
  dir.write("ZELK4.STA", damaged);

  w.run("xdotool key F4");
  std::string box = w.find_titled("Zelk4 Error");
  ASSERT_FALSE(box.empty()) << "no box for the damaged state\n" << read_file(dir / "zelk4.err");
  w.run("xdotool windowfocus " + box);
  EXPECT_TRUE(eventually([&] {
    w.run("xdotool key Return");
    return w.run("xwininfo -root -children").find("\"Zelk4 Error\"") == std::string::npos;
  }));
  // The machine runs on: a key still reaches its keyboard scan.
  w.run("xdotool windowfocus " + id);
  w.run("xdotool keydown a");
  EXPECT_TRUE(red(wait_for_pixel(w, id, 256, 200, red).at(256, 200))) << "the machine stopped";
  w.run("xdotool keyup a");
  EXPECT_TRUE(blue(wait_for_pixel(w, id, 256, 200, blue).at(256, 200)));

  dir.write("ZELK4.STA", good);
  w.run("xdotool key F4");
  EXPECT_TRUE(eventually([&] {
    return read_file(dir / "zelk4.err").find("Loaded state from ZELK4.STA") != std::string::npos;
  }));
  EXPECT_TRUE(blue(wait_for_pixel(w, id, 256, 200, blue).at(256, 200)));

  w.run("xdotool key alt+F4");
  std::string exit_box = w.find_titled("Zelk4 Exit");
  ASSERT_FALSE(exit_box.empty());
  w.run("xdotool windowfocus " + exit_box);
  int status = -1;
  for (int attempt = 0; attempt < 50 && status < 0; attempt++) {
    w.run("xdotool key Return");
    status = guard.wait(1s);
  }
  EXPECT_EQ(status, 0);
  std::string err = read_file(dir / "zelk4.err");
  EXPECT_NE(err.find("Saved state to ZELK4.STA"), std::string::npos) << err;
  EXPECT_NE(err.find("Can't load state ZELK4.STA: damaged (bad checksum)"), std::string::npos) << err;
}

TEST(WindowXvfb, StopSignalEndsNormallyWithoutTheBox) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no real-window test";
  temp_dir dir;
  std::string rom_dir = write_rom_set(dir, assemble_or_fail(KEY_PROGRAM), 0, 0x100);
  virtual_display x(dir);
  ASSERT_FALSE(x.name.empty()) << "Xvfb did not start: " << read_file(dir / "xvfb.err");
  window_run w{x.name};
  pid_t zelk4 = spawn({ZELK4_BINARY, rom_dir}, {"DISPLAY=" + x.name, "SDL_AUDIODRIVER=dummy"},
                      (dir / "out").string(), (dir / "err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  ASSERT_FALSE(w.find_window("^Zelk4$").empty());
  kill(zelk4, SIGTERM);
  EXPECT_EQ(guard.wait(60s), 0);
  std::string err = read_file(dir / "err");
  EXPECT_NE(err.find("\nNormal Termination\nPC-"), std::string::npos) << err;
  EXPECT_EQ(w.run("xwininfo -root -children").find("Zelk4 Exit"), std::string::npos);
}

// File > Load Cartridge with the mouse, a file chosen with the keys: the console starts again
// with it, and the folder is remembered in the settings file.
TEST(WindowXvfb, LoadCartridgeFromTheMenuThroughTheChooser) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no real-window test";
  temp_dir dir;
  // The system: our boot ROM. The cartridge: a dark blue backdrop (colour 4), then a loop.
  dir.write("sys/tidata", "C 0000 2000 boot.bin\n");
  std::filesystem::copy_file(std::filesystem::path(ZELK4_DEMO_DIR) / "boot.bin", dir / "sys/boot.bin");
  asm_output cart = assemble_or_fail(R"(
       AORG >6000
       BYTE >AA,1,1,0
       DATA 0,PROGS,0,0,0,0
PROGS  DATA 0,START
       BYTE 4
       TEXT 'BLUE'
START  LI   R1,>0487
       MOVB R1,@>8C02
       SWPB R1
       MOVB R1,@>8C02
       JMP  $
)");
  dir.write("carts/blueC.bin", cart.bytes(0x6000, cart.highest + 1));
  dir.write("carts/other.rpk", "not chosen");
  std::string carts = std::filesystem::canonical(dir / "carts").string();
  dir.write("config/zelk4/settings", "carts.folder=" + carts + "\n");
  virtual_display x(dir);
  ASSERT_FALSE(x.name.empty()) << "Xvfb did not start: " << read_file(dir / "xvfb.err");
  window_run w{x.name};
  pid_t zelk4 = spawn({ZELK4_BINARY, "--scale", "2", "--system", (dir / "sys").string()},
                      {"DISPLAY=" + x.name, "SDL_AUDIODRIVER=dummy", "HOME=" + dir.path().string(),
                       "XDG_CONFIG_HOME=" + (dir / "config").string()},
                      (dir / "out").string(), (dir / "err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  std::string id = w.find_window("^Zelk4$");
  ASSERT_FALSE(id.empty()) << read_file(dir / "err");
  w.run("xdotool windowfocus " + id);
  // Without a cartridge the boot ROM says so on its cyan backdrop (colour 7).
  auto cyan = [](const std::vector<int>& p) { return p.size() == 3 && p[1] > 150 && p[2] > 150; };
  auto dark_blue = [](const std::vector<int>& p) { return blue(p) && p[1] < 130; };
  screenshot s = wait_for_pixel(w, id, 256, 300, cyan);
  ASSERT_TRUE(cyan(s.at(256, 300))) << "no boot ROM screen";

  // File (at scale 2 the bar is 24 pixels high), then its first item.
  w.run("xdotool mousemove --window " + id + " 20 10 click 1");
  w.run("xdotool mousemove --window " + id + " 40 40 click 1");
  // The chooser's title bar in the menu's highlight colour, over the picture.
  s = wait_for_pixel(w, id, 400, 46, [](const std::vector<int>& p) {
    return p == std::vector<int>{0x0A, 0x24, 0x6A};
  });
  EXPECT_EQ(s.at(400, 46), (std::vector<int>{0x0A, 0x24, 0x6A})) << "no chooser";
  w.run("xdotool key b Return");
  s = wait_for_pixel(w, id, 256, 300, dark_blue);
  EXPECT_TRUE(dark_blue(s.at(256, 300))) << "the chosen cartridge did not start\n" << read_file(dir / "err");
  // The chooser is gone: where its title bar was is picture.
  EXPECT_TRUE(dark_blue(s.at(400, 46)));

  kill(zelk4, SIGTERM);
  EXPECT_EQ(guard.wait(60s), 0);
  std::string err = read_file(dir / "err");
  EXPECT_NE(err.find("Changing the cartridge to " + carts + "/blueC.bin"), std::string::npos) << err;
  EXPECT_NE(read_file(dir / "config/zelk4/settings").find("carts.folder=" + carts), std::string::npos);
}

// A cartridge file given on the command line starts in the window on the bundled boot ROM.
TEST(WindowXvfb, CartridgeFileStartsInTheWindow) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no real-window test";
  temp_dir dir;
  asm_output cart = assemble_or_fail(R"(
       AORG >6000
       BYTE >AA,1,1,0
       DATA 0,PROGS,0,0,0,0
PROGS  DATA 0,START
       BYTE 4
       TEXT 'BLUE'
START  LI   R1,>0487
       MOVB R1,@>8C02
       SWPB R1
       MOVB R1,@>8C02
       JMP  $
)");
  write_zip(dir / "blue.rpk",
            {{"layout.xml", rpk_layout("standard", {{"r", "blue.bin"}}, {{"rom_socket", "r"}})},
             {"blue.bin", cart.bytes(0x6000, cart.highest + 1)}});
  virtual_display x(dir);
  ASSERT_FALSE(x.name.empty()) << "Xvfb did not start: " << read_file(dir / "xvfb.err");
  window_run w{x.name};
  pid_t zelk4 = spawn({ZELK4_BINARY, "--scale", "2", (dir / "blue.rpk").string()},
                      {"DISPLAY=" + x.name, "SDL_AUDIODRIVER=dummy", "HOME=" + dir.path().string(),
                       "XDG_CONFIG_HOME=" + (dir / "config").string()},
                      (dir / "out").string(), (dir / "err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  std::string id = w.find_window("^Zelk4$");
  ASSERT_FALSE(id.empty()) << read_file(dir / "err");
  auto dark_blue = [](const std::vector<int>& p) { return blue(p) && p[1] < 130; };
  screenshot s = wait_for_pixel(w, id, 256, 300, dark_blue);
  EXPECT_TRUE(dark_blue(s.at(256, 300))) << "the cartridge did not start\n" << read_file(dir / "err");
  kill(zelk4, SIGTERM);
  EXPECT_EQ(guard.wait(60s), 0);
  EXPECT_NE(read_file(dir / "err").find("bundled boot ROM"), std::string::npos) << read_file(dir / "err");
}

// A window run takes the speed remembered from an earlier run's Options > Speed and keeps the
// console's pace: INC R5 / JNE (20 cycles a pass) from the console ROM, with R4 counting R5's
// wraps, gives about 2,500 passes a tick. Flat out it would be millions.
TEST(WindowXvfb, TheRememberedSpeedPacesAWindowRun) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no real-window test";
  temp_dir dir;
  std::string rom_dir = write_rom_set(dir, assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  CLR  R4
       CLR  R5
LOOP   INC  R5
       JNE  LOOP
       INC  R4
       JMP  LOOP
)"), 0, 0x20);
  dir.write("config/zelk4/settings", "cpu.speed=100\n");
  virtual_display x(dir);
  ASSERT_FALSE(x.name.empty()) << "Xvfb did not start: " << read_file(dir / "xvfb.err");
  constexpr int TICKS = 60;
  pid_t zelk4 = spawn({ZELK4_BINARY, "--frames", std::to_string(TICKS), "--dump",
                       (dir / "dump.json").string(), rom_dir},
                      {"DISPLAY=" + x.name, "SDL_AUDIODRIVER=dummy",
                       "XDG_CONFIG_HOME=" + (dir / "config").string()},
                      (dir / "out").string(), (dir / "err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  window_run w{x.name};
  // The run ends after its ticks with the report box, closed with Enter (where SDL has no box
  // to show, the run ends by itself).
  int status = -1;
  for (int attempt = 0; attempt < 60 && status < 0; attempt++) {
    std::string tree = w.run("xwininfo -root -children");
    size_t at = tree.find(" \"Zelk4 Exit\":");
    if (at != std::string::npos) {
      size_t line = tree.rfind('\n', at);
      size_t id = tree.find("0x", line == std::string::npos ? 0 : line);
      if (id < at) {
        w.run("xdotool windowfocus " + tree.substr(id, at - id));
        w.run("xdotool key Return");
      }
    }
    status = guard.wait(1s);
  }
  EXPECT_EQ(status, 0) << read_file(dir / "err");
  std::string err = read_file(dir / "err");
  EXPECT_NE(err.find("Speed: 100%"), std::string::npos) << err;
  auto mem = machine_dump::load((dir / "dump.json").string()).bytes("cpu_mem");
  ASSERT_EQ(mem.size(), 0x10000u);
  // The scratchpad's copy in the dump sits at >8000 (R4 at >8308 is at >8008).
  long long passes = (mem[0x8008] << 8 | mem[0x8009]) * 65536LL + (mem[0x800A] << 8 | mem[0x800B]);
  // The ticks before the loop started (the timer runs from before start-up) give the first
  // drawn frame a few ticks' more budget, at most CATCH_UP_TICKS more; a host too busy to
  // draw for longer loses that time (a loaded sanitizer build does), hence the wide floor.
  EXPECT_GE(passes, TICKS / 2 * 2500LL);
  EXPECT_LE(passes, (TICKS + 2 + CATCH_UP_TICKS) * 2500LL);
}

TEST(WindowXvfb, NoDisplayFallsBackToAHeadlessRun) {
  temp_dir dir;
  std::string rom_dir = write_rom_set(dir, assemble_or_fail(KEY_PROGRAM), 0, 0x100);
  pid_t zelk4 = spawn({ZELK4_BINARY, "--frames", "3", rom_dir},
                      {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"},
                      (dir / "out").string(), (dir / "err").string());
  ASSERT_GT(zelk4, 0);
  child_guard guard{zelk4};
  EXPECT_EQ(guard.wait(60s), 0);
  std::string err = read_file(dir / "err");
  EXPECT_NE(err.find("Can't open a window ("), std::string::npos) << err;
  EXPECT_NE(err.find("running headless"), std::string::npos);
  EXPECT_NE(err.find("Normal Termination"), std::string::npos);
}
#endif
