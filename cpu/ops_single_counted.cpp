// The handlers of ops_single.cpp again, counting clock cycles (see cpu/memory_access.h).
#define ZELK4_COUNT_CYCLES 1
#include "cpu/ops_single.cpp"
