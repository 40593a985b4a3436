// The V9938 command engine, started by a write of R#46 in the bitmap modes.
#pragma once
#include <cstdint>

void vdp_command(uint8_t code);
