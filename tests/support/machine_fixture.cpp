#include "support/machine_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "host/exit.h"
#include "host/log.h"

namespace {
void throwing_end_run(const char* message, const char* report, int status) {
  throw fatal_exit_called{message, report, status};
}
}  // namespace

void install_test_host() {
  host_hooks_defaults();
  host.end_run = throwing_end_run;
  end_of_run_hook = nullptr;
}

void fresh_machine() {
  install_test_host();
  machine_power_on();
  config_defaults();
  build_opcode_table();
  quit_requested.store(0);
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk4-test-XXXXXX").string();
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
    s.erase(s.find_last_not_of(' ') + 1);
    out.push_back(s);
  }
  return out;
}

scoped_cwd::scoped_cwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}
scoped_cwd::~scoped_cwd() { std::filesystem::current_path(old_); }

process_result run_zelk4(const std::vector<std::string>& args, const std::string& cwd) {
  temp_dir out_dir;
  auto out_path = out_dir / "stdout", err_path = out_dir / "stderr";
  pid_t child = fork();
  if (child == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    std::string binary = ZELK4_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  process_result r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

int run_with_file_size_limit(long long limit, const std::function<int()>& fn) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &r);
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
