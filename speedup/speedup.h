// Native replacements for hot console routines. Each returns true when it fired; it has then
// stored its result and set pc, and the step executes no instruction.
#pragma once

bool speedup_fractal_step();  // the fractal program's three inner loops
bool speedup_float_step();    // the console's floating-point entry points
