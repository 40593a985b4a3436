#include "host/exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "host/avi.h"
#include "host/log.h"
#include "video/vdp.h"

std::atomic<int> quit_requested;
bool (*end_of_run_hook)(machine& m, const char* message);

namespace {
void plain_exit(const char*, const char*, int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}
}  // namespace

void (*host_end_run)(const char* message, const char* report, int status) = plain_exit;

void end_run_if_halted(machine& m) {
  if (m.run.halt_message) fatal_exit(m, m.run.halt_message);
}

std::string compose_exit_report(machine& m, const char* text) {
  char buf[1024];
  std::string r;
  std::snprintf(buf, sizeof buf, "\n%s\n", text);
  r += buf;
  std::snprintf(buf, sizeof buf, "PC-%.4X  WP-%.4X  ST-%.4X  OP-%.4X\nGROM-%.4X VDP-%.4X\n", m.cpu.pc, m.cpu.wp,
                m.cpu.st, m.cpu.opcode, m.grom.grom_addr, m.vdp.vdp_addr);
  r += buf;
  int ticks = m.pacing.tick_count;
  std::snprintf(buf, sizeof buf, "Run Duration  : %d seconds\n", ticks / 60);
  r += buf;
  std::snprintf(buf, sizeof buf, "Operation time: %lld instructions processed.\n", m.pacing.instr_total);
  r += buf;
  std::snprintf(buf, sizeof buf, "Display frames: %d video frames displayed.\n", m.pacing.frames_drawn);
  r += buf;
  if (ticks < 60) ticks = 60;
  std::snprintf(buf, sizeof buf, "Average speed : %lld instructions per second.\n",
                m.pacing.instr_total / (ticks / 60));
  r += buf;
  std::snprintf(buf, sizeof buf, "Frameskip     : %d\n", m.config.frameskip);
  r += buf;
  return r;
}

void fatal_exit(machine& m, const char* text) {
  fatal_exit(m, text, std::strcmp(text, NORMAL_TERMINATION) == 0 ? 0 : 1);
}

void fatal_exit(machine& m, const char* text, int status) {
  // Only the first caller ends the run; a second thread that fails meanwhile just waits.
  static std::atomic<int> exiting{0};
  quit_requested.store(1, std::memory_order_relaxed);
  if (exiting.exchange(1)) {
    // The first caller is ending the process; this thread waits for that.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // Copy the message first: it may live in memory the end-of-run work changes.
  char message[1024];
  std::snprintf(message, sizeof message, "%s", text);
  log_message(message);
  std::string report = compose_exit_report(m, message);
  if (m.pacing.avi_recording) {
    avi_stop();
    m.pacing.avi_recording = 0;
  }
  if (end_of_run_hook && !end_of_run_hook(m, message) && status == 0) status = 1;
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
  try {
    host_end_run(message, report.c_str(), status);
  } catch (...) {
    exiting.store(0);  // a test's end_run throws; the next run may end again
    throw;
  }
  std::abort();  // end_run must not return
}
