// Native replacements for hot console routines. Each returns true when it fired; it has then
// stored its result and set pc, and the step executes no instruction.
#pragma once

struct machine;

bool speedup_fractal_step(machine& m);  // the fractal program's three inner loops
bool speedup_float_step(machine& m);    // the console's floating-point entry points
