// The processor's batch loop: many steps in one function, with the registers in locals,
// dispatch threaded through a table of labels, and memory through page maps.
#pragma once
#include <cstdint>

#include "cpu/page_map.h"

struct machine;

// What the batch needs to know of the step around it.
struct batch_context {
  machine& m;  // m.pages built before the run of batches
  const uint8_t* pc_kind;  // per address: nonzero bits of trap_bits mark a native trap
  uint8_t trap_bits;
  int due_after;  // a frame is due once frames_since_draw exceeds this
};

// Runs up to count steps (count > 0) of the plain step loop, each exactly as execute_step
// would run it when no trace, overlay, key, speed-up or X target asks for more: while no frame
// work is due, the budget lasts, the pc holds no native trap and the workspace lies in one
// writable page. Returns the steps it ran; it stops before a step it cannot run (0 when the
// first is such a step), which the caller then runs in full, and after a step that halted
// the machine.
long long run_batch(long long count, const batch_context& b);

// Fills the batch's dispatch table from opcode_table; build_opcode_table calls it.
void build_batch_table();
