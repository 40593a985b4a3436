// Shared helpers for the tests: a fresh machine in-process, temporary folders, and runs of the
// zelk4 program as a child process.
#pragma once
#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"

// The machine the in-process tests work on (fresh_machine() resets it). Tests that need
// machines of their own make them: std::make_unique<machine>().
extern machine& m;

// Thrown by the test host when the host ends the run (fatal_exit).
struct fatal_exit_called {
  std::string message;
  std::string report;
  int status;
};

// Installs a host whose log is the process log and whose end of run throws fatal_exit_called
// instead of ending the process.
void install_test_host(machine& target);
void install_test_host();  // on m

// The message the machine halted with ("" when it has not), and clears it.
std::string take_halt(machine& target);

// Power-on state, default settings, the decode table built, the test host installed.
void fresh_machine();

// Runs fn and returns the message the run ended with: the machine m halted (a step or the
// loader stopped it), or the host called fatal_exit. Fails the test when neither happened.
template <class F>
std::string expect_fatal(F&& fn) {
  try {
    fn();
  } catch (const fatal_exit_called& e) {
    take_halt(m);
    return e.message;
  }
  std::string halted = take_halt(m);
  if (halted.empty()) ADD_FAILURE() << "expected the run to end";
  return halted;
}

// A fresh folder, removed with its contents when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes a file below the folder (creating parent folders) and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// The log lines written since the history was last cleared, oldest first, blanks trimmed.
std::vector<std::string> log_lines();

// Changes the working folder for the lifetime of the object.
class scoped_cwd {
 public:
  explicit scoped_cwd(const std::filesystem::path& dir);
  ~scoped_cwd();

 private:
  std::filesystem::path old_;
};

struct process_result {
  int status;  // exit status, or 128 + signal number
  std::string out, err;
};

// Runs the built zelk4 with args, in folder cwd (the test's own folder when empty). With a
// file_size_limit (bytes) the program's files may grow only that far (SIGXFSZ ignored, so its
// writes beyond fail with EFBIG); its standard output and error are not limited. The
// environment variables of env are set for it (an empty value removes the variable).
process_result run_zelk4(const std::vector<std::string>& args, const std::string& cwd = "",
                         long long file_size_limit = -1,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

// Runs fn in a child process whose files may grow to limit bytes (SIGXFSZ ignored, so a write
// beyond it fails with EFBIG instead of ending the process); returns the child's exit code, fn's
// result.
int run_with_file_size_limit(long long limit, const std::function<int()>& fn);
