// The debugger: stop conditions (--until on the command line, breakpoints in the window),
// memory and VDP watches, the history of the last instructions executed, and the program's
// labels. None of this is machine state: it is what the person debugging has asked for, kept
// for the run and never saved.
//
// Conditions, as written on the command line and in the breakpoint list:
//   pc=ADDR                  before the instruction at ADDR runs (also as the target of an X)
//   write=ADDR[-ADDR2][:VAL] after an instruction that wrote CPU memory there (VAL: the byte)
//   read=ADDR[-ADDR2]        after an instruction that read CPU memory there
//   vdp-write=ADDR[-ADDR2]   after a write of VDP memory there (data port or V9938 command)
//   grom-read=ADDR[-ADDR2]   after a read of GROM there through the GROM port
//   text=STRING              at a drawn frame whose name table shows STRING
//   frames=N, steps=N        after N timer ticks, after N emulation-loop steps
// ADDR is >6000, 0x6000 or a label. Writes count as the memory map sees them (device ports
// included); reads as instruction_reads.h works them out for each instruction. The trace's
// and the overlay's side-effect-free peeks never count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "debug/symbols.h"

struct machine;

struct stop_condition {
  enum kind_t { PC, WRITE, READ, VDP_WRITE, GROM_READ, TEXT, FRAMES, STEPS } kind = PC;
  uint32_t from = 0, to = 0;  // inclusive address range
  int value = -1;             // write=ADDR:VALUE: the byte written; -1 for any
  std::string text;           // text=
  long long count = 0;        // frames=, steps=
  std::string source;         // the condition as given
  bool enabled = true;
  bool fired = false;  // frames=, steps=: held once already
};

// Parses one condition. False with error set to a message that names it.
bool parse_condition(const std::string& text, const symbol_table* symbols, stop_condition& out,
                     std::string& error);

struct history_entry {
  uint16_t pc, opcode, wp, st;
};
constexpr int HISTORY_SIZE = 256;

// What the window's debugger panes show; changed by the debugger keys on the emulation thread
// and handed to the overlay with each debug snapshot.
enum debug_pane : uint8_t { PANE_CODE, PANE_CPU, PANE_VDP, PANE_GROM, PANE_COUNT };
// The pane under the trace: automatic (the log while running, the code while paused), or the
// one the user chose.
enum debug_lower : uint8_t { LOWER_AUTO, LOWER_LOG, LOWER_CODE, LOWER_BREAKPOINTS, LOWER_COUNT };
enum debug_prompt : uint8_t { PROMPT_NONE, PROMPT_ADDRESS, PROMPT_BYTE };
// What a debug snapshot carries for the panes.
constexpr int DEBUG_PANE_BYTES = 128;
constexpr int DEBUG_MAX_LISTED = 32;
constexpr int DEBUG_LISTED_CHARS = 40;
constexpr int DEBUG_HISTORY_SHOWN = 64;

struct debug_view {  // all zero: the code pane at pc, the log below, no prompt
  uint8_t focus;
  uint8_t lower;        // debug_lower
  bool code_pinned;     // the code pane starts at code_top, not at pc
  uint16_t code_top;    // the code pane's first address while pinned
  uint16_t code_cursor; // the address of the code pane's cursor line
  uint32_t top[PANE_COUNT];     // the memory panes' first address (a multiple of 8)
  uint32_t cursor[PANE_COUNT];  // the memory panes' cursor byte
  int list_cursor;              // the breakpoint list's cursor line
  uint8_t prompt;
  char typed[8];  // hexadecimal digits typed at the prompt
};

struct debugger_state {
  symbol_table symbols;
  std::vector<stop_condition> conditions;  // --until and the breakpoint list, in order
  bool record_history = false;             // --history, or the window's debugger
  // Set by debugger_update(): anything to test in the step (the step leaves its plain loop).
  bool active = false;
  // A condition that holds ends the run (headless) or pauses it (the window).
  bool pause_on_stop = false;

  // What the step tests, derived from conditions by debugger_update().
  std::vector<uint8_t> pc_marks;  // 65536 entries, 1 where an enabled pc= condition points
  // read= conditions: the step works out what each instruction reads (instruction_reads.h).
  bool watch_reads = false;
  bool watch_vdp = false, watch_grom = false, watch_text = false;
  bool has_counts = false;

  // The condition that held (index into conditions), -1 while none has. A run that ends on a
  // stop keeps it; the window, which pauses instead, moves it to last_hit.
  int hit = -1;
  int last_hit = -1;
  // The address of the X target being run (set by the X instruction).
  uint16_t x_target = 0;
  // A watch that held during the current instruction; the step stops after it.
  int pending = -1;
  // The pc of the last stop: its pc= condition does not hold again for the next instruction,
  // so that continuing or stepping from a breakpoint leaves it.
  int resume_pc = -1;

  debug_view view = {};
  unsigned single_steps = 0;  // F2 presses that ran an instruction (the overlay's trace follows)
  // Stops the window's stepping commands ask for: run to an address (step over, run to the
  // cursor), to the current subroutine's return (step out: pc reaches its R11, or an RTWP runs).
  int temp_pc = -1;
  int return_pc = -1;
  bool stop_after_rtwp = false;
  bool temp_hit = false;          // one of those stops came
  uint16_t current_opcode = 0;    // the instruction running (for the RTWP of a step out)

  history_entry history[HISTORY_SIZE] = {};
  unsigned history_next = 0;   // where the next entry goes
  unsigned history_count = 0;  // entries recorded, at most HISTORY_SIZE
};

// The window's stepping commands: run until pc reaches address (step over a call, run to the
// cursor), or until the current subroutine returns (pc reaches return_address, or an RTWP
// runs). They resume the machine; the stop pauses it again.
void debugger_run_to(machine& m, debugger_state& d, uint16_t address);
void debugger_run_to_return(machine& m, debugger_state& d, uint16_t return_address);

// Recomputes what the step tests after conditions or record_history changed.
void debugger_update(machine& m, debugger_state& d);
// Forgets the conditions, the hit, the history and the labels (tests; a new run).
void debugger_reset(machine& m, debugger_state& d);

// The step, right before an instruction runs (after the budget test): tests the pc=
// conditions at address (the target's own address for an X target) and records the history
// (with record_history or overlay set). True when a condition holds: the instruction must
// not run.
bool debugger_before_instruction(debugger_state& d, uint16_t address, uint16_t opcode, uint16_t wp,
                                 uint16_t st, bool overlay = false);
// The step, right after an instruction ran: true when a watch held during it.
inline bool debugger_after_instruction(debugger_state& d) {
  if (d.stop_after_rtwp && d.current_opcode == 0x0380) [[unlikely]] {
    d.temp_hit = true;
    return true;
  }
  if (d.pending < 0) return false;
  d.hit = d.pending;
  d.pending = -1;
  return true;
}

// The memory map reports the writes of watched bytes here (value: the byte written), the step
// the reads it expects of an instruction (value unused); the VDP and the GROM port theirs
// below, while watches are set.
void debugger_cpu_access(debugger_state& d, uint16_t address, uint8_t value, bool write);
struct instruction_reads;
void debugger_reads(debugger_state& d, const instruction_reads& reads);
// Write watches route their bytes to write_cpu_byte with PROTECT_WATCHED in rom_protect; the
// inline paths send every protected byte there already.
void debugger_vdp_write(debugger_state& d, uint32_t from, uint32_t to_exclusive);
void debugger_grom_read(debugger_state& d, uint16_t address);
// A frame is drawn: the text= conditions look at the name table. True when one holds.
bool debugger_frame(debugger_state& d, const uint8_t* vram, uint32_t vram_size, const uint8_t* regs,
                    bool v9938, int screen_mode);
// The host loop, after its steps: the frames= and steps= conditions. True when one holds.
bool debugger_counts(debugger_state& d, long long steps, long long ticks);

// A condition has held (hit is set). The window pauses on it as on a breakpoint: the
// emulation pauses, the overlay comes on and the title says "Zelk4 - Breakpoint: COND"; a
// run without a window (pause_on_stop off) stays stopped, every later step doing nothing,
// until its host ends it.
void debugger_stopped(machine& m, debugger_state& d);

// "Stopped: COND" for the condition that held.
std::string debugger_stop_message(const debugger_state& d);

// The history, oldest first, one "PC  OPCODE  disassembly  wp st" line per instruction (the
// extension words peeked from m's memory now).
std::string debugger_history_text(machine& m, const debugger_state& d);

// Does the name table (cols x rows bytes from base) show text?
bool name_table_shows(const uint8_t* vram, uint32_t vram_size, uint32_t base, int count,
                      const std::string& text);
