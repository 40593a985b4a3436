// Stand-in speed-ups until the real ones land: none ever fires.
#include "speedup/speedup.h"

bool speedup_fractal_step() { return false; }
bool speedup_float_step() { return false; }
