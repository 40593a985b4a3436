// The machine the benchmarks run (on the heap: it is large). Each benchmark sets it up.
#pragma once
#include "core/machine.h"

inline machine& m = *new machine;
