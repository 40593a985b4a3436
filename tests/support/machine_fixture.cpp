/*
 * Gives tests a shared in-process machine, temporary folders and child processes with captured
 * results. fresh_machine resets the machine m and installs a host that throws fatal_exit_called
 * where a run would end; expect_fatal catches that, or collects a halt through take_halt. Before
 * any test runs, a static object points XDG_CONFIG_HOME at a private folder, which child processes
 * inherit. The child runs fork, set their limits and then either exec zelk4 or call a function.
 */
#include "support/machine_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "debug/debugger.h"
#include "host/exit.h"
#include "host/log.h"

namespace {
// The tests and every zelk4 they start keep their settings in a folder of their own, never in
// the user's: the window runs would otherwise remember what the tests chose.
struct private_config_home {
  // Stays empty when the folder could not be made; the environment is then unchanged and the
  // destructor removes nothing.
  std::string path;
  private_config_home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelk4-config-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      path = pattern;
      setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
  }
  ~private_config_home() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
} config_home;

void throwing_end_run(const char* message, const char* report, int status) {
  throw fatal_exit_called{message, report, status};
}
}  // namespace

namespace {
machine& make_test_machine() {
  machine* made = new machine;  // kept for the life of the test program (it is large)
  log_install_hooks(made->host);
  return *made;
}
}  // namespace

machine& m = make_test_machine();

void install_test_host(machine& target) {
  host_hooks_defaults(target.host);
  log_install_hooks(target.host);
  // These two are globals, not fields of target, so the throwing end of run applies to every
  // machine in the process.
  host_end_run = throwing_end_run;
  end_of_run_hook = nullptr;
}

void install_test_host() { install_test_host(m); }

std::string take_halt(machine& target) {
  // The text is copied before the pointer is cleared. An empty result means no halt, which
  // expect_fatal reports as a test failure.
  std::string message = target.run.halt_message ? target.run.halt_message : "";
  target.run.halt_message = nullptr;
  target.run.halt_reason = step_stop::done;
  return message;
}

void fresh_machine() {
  install_test_host();
  machine_power_on(m);
  config_defaults(m);
  // Building the decode tables is the slow part of a fresh machine (a sanitizer build spends
  // seconds per thousand machines on it): it is done again only when a test changed the table.
  static std::vector<op_handler> as_built;
  // The first call finds as_built empty and builds the table. Later calls compare all 0x10000
  // handlers, so a single one replaced by a test brings a full rebuild.
  if (as_built.empty() || !std::equal(as_built.begin(), as_built.end(), opcode_table)) {
    build_opcode_table();
    as_built.assign(opcode_table, opcode_table + 0x10000);
  }
  debugger_reset(m, m.debug.debugger);
  quit_requested.store(0);
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk4-test-XXXXXX").string();
  // mkdtemp writes the real folder name over the X characters in pattern, which is then kept as
  // the path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path temp_dir::write(const std::string& name, const std::string& bytes) const {
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, without an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> log_lines() {
  char h[LOG_LINES][LOG_LINE_BYTES];
  log_history_copy(h);
  std::vector<std::string> out;
  for (auto& line : h) {
    std::string s(line);
    if (s.empty()) continue;
    // For a line of blanks only, the search gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased and an empty line is kept.
    s.erase(s.find_last_not_of(' ') + 1);
    out.push_back(s);
  }
  return out;
}

// The working folder belongs to the whole process, so nested objects must go in reverse order for
// the first folder to come back.
scoped_cwd::scoped_cwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}
scoped_cwd::~scoped_cwd() { std::filesystem::current_path(old_); }

process_result run_zelk4(const std::vector<std::string>& args, const std::string& cwd,
                         long long file_size_limit,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  // Standard output and error go through pipes: a file size limit does not apply to them.
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // The child leaves by _exit so that static destructors do not run in it: config_home's would
    // delete the folder the parent still uses. Status 126 means the folder change failed, 127 that
    // the program could not be started.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // stays ignored in the program: writes fail with EFBIG
      struct rlimit r{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    for (const auto& [name, value] : env) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    std::string binary = ZELK4_BINARY;
    argv.push_back(binary.data());
    // execv takes pointers to writable characters, so the strings are copied, and the copy must
    // live until the call.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end open, read would never report end of file and the loop below
  // would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  process_result r;
  // Both pipes are drained together: a child blocked on a full error pipe would otherwise hang
  // while the parent waited on its output.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        open_pipes--;
      }
    }
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  // A child ended by signal 11 gives 139.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

int run_with_file_size_limit(long long limit, const std::function<int()>& fn) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &r);
    // Only the low 8 bits of fn's result reach the parent, so 256 would arrive as 0.
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
