// The handlers of ops_two.cpp again, counting clock cycles (see cpu/memory_access.h).
#define ZELK4_COUNT_CYCLES 1
#include "cpu/ops_two.cpp"
