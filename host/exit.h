// The one way out of a run, and the stop signal every loop polls.
#pragma once
#include <atomic>
#include <string>

struct machine;

extern std::atomic<int> quit_requested;

constexpr const char* NORMAL_TERMINATION = "Normal Termination";

// Logs text, composes the exit report (registers and run statistics), runs the session's
// end-of-run work and hands the report to the host, which ends the process: status 0 after
// "Normal Termination", 1 after any other message.
[[noreturn]] void fatal_exit(machine& m, const char* text);
// The same with the exit status given: the debugger's ends ("Stopped: COND", 0; "Condition
// not met", 3).
[[noreturn]] void fatal_exit(machine& m, const char* text, int status);
constexpr int EXIT_CONDITION_NOT_MET = 3;

// The report's text for message, from the current registers and counters.
std::string compose_exit_report(machine& m, const char* text);

// Work the session wants done at every end of a run (dumps, screenshots, closing files),
// called once by fatal_exit on the thread that ends the run, before the report is shown.
// False when a requested output could not be written: a run that would end with status 0
// then ends with 1 (the report stays as it is).
extern bool (*end_of_run_hook)(machine& m, const char* message);

// Ends the process once the report has been composed and logged: shows it if the host can,
// then exits with status; it must not return. The window shell shows a box; tests replace it
// with one that throws. The default exits at once.
extern void (*host_end_run)(const char* message, const char* report, int status);

// Ends the run if the machine has halted (a step or the loader stopped it): fatal_exit with
// its message. Returns when it has not.
void end_run_if_halted(machine& m);
