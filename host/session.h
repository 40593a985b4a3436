// The command line and the headless run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct machine;

#include "core/file_io.h"

struct session_options {
  bool headless = false;
  bool check = false;            // --check: read tidata, report, and end without running
  long long tick_steps = 20000;  // headless: emulation-loop steps between virtual ticks
  long long steps = -1;          // end after this many loop iterations (-1: no limit)
  long long frames = -1;         // end right after this many timer ticks (-1: no limit)
  int scale = 2;                 // window: initial picture scale
  int speed = -1;                // percent of the console's pace (0: flat out); -1: not given
  std::string dir;               // folder holding "tidata"; empty: the current folder
  std::string cartridge;         // a cartridge file to start, absolute; empty: none
  std::string system;            // --system: the folder whose "tidata" is the system, absolute
  // Files named on the command line, made absolute against the start folder.
  std::string dump, screenshot, trace, input, record, audio, log, save_state, load_state, paste,
      history;
  bool scale_given = false;      // --scale was given: it wins over the remembered window size
  std::vector<std::string> symbol_files;  // --symbols, in order (absolute)
  std::vector<std::string> conditions;    // --until, as given
};

enum class parse_outcome { run, done, bad };

// Parses argv. On done (--help, --version) the text to print is in message; on bad the
// one-line complaint followed by the usage.
parse_outcome parse_command_line(int argc, char** argv, session_options& options,
                                 std::string& message);
const char* usage_text();

struct scripted_key {
  long long tick;  // applied right before this virtual tick; 0 is before the first step
  bool down;
  int key;         // Windows virtual-key code
};

// Parses a --input script. False with error set to "FILE:LINE: reason" on a bad line.
bool parse_input_script(const std::string& text, const std::string& file_name,
                        std::vector<scripted_key>& keys, std::string& error);

// Writes the machine state as one JSON object (replacing the file only when complete).
file_status write_dump(machine& m, const char* path, const char* exit_message);

// Runs the machine without a window: start-up, the emulation loop on a virtual timer, and
// the end of the run through fatal_exit. Never returns.
[[noreturn]] void run_headless(machine& m, const session_options& options);

// The session's start-up that both run kinds share: changes into the folder, opens the log
// and the trace, and installs the end-of-run work. False with error set when it cannot.
bool session_begin(machine& m, const session_options& options, std::string& error);

// --check: reads tidata in the session's folder and prints its warnings and a summary of the
// machine it describes on standard output. The exit status: 0 when it would start, 1 when not.
int run_check(machine& m, const session_options& options);

// The settings key under which a window run remembers the speed chosen in its menu.
constexpr const char* SPEED_SETTING = "cpu.speed";

// Start-up of the machine after the host is ready: banner, configuration, processor,
// sound and counters, as logged in that order.
void machine_start_up(machine& m, void (*start_video)(machine& m));

// --load-state: restores the state right after start-up, before the first step. False, with
// "Can't load state FILE: reason" in error and the machine unchanged, when it cannot be
// loaded: a headless run ends with it (status 1), the window shows it and runs on.
bool load_state_at_start(machine& m, const session_options& options, std::string& error);

// Points the machine's log and recording hooks at this host (both run kinds do it first).
void session_install_hooks(machine& m);

// The text of --paste FILE, read by session_begin; typed from the start of emulation (both
// run kinds call this right before their loop).
void start_pasting(machine& m, const session_options& options);

// Loads the labels of every --symbols file into symbols. False with error set when one
// cannot be read.
class symbol_table;
bool load_debug_symbols(const session_options& options, symbol_table& symbols, std::string& error);

// The end of a run with the debugger's outcome: "Stopped: COND" (status 0) when a condition
// held, "Condition not met" (status 3) when the run reached its --steps or --frames limit
// with conditions that never held, otherwise the normal end. Never returns.
[[noreturn]] void end_run_as_debugged(machine& m, bool limit_reached);

// The emulation loop's body that both hosts share: one step and, headless, the virtual tick.
extern const session_options* active_session;
