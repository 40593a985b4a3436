// The V9938 command engine, started by a write of R#46 in the bitmap modes. Five commands
// exist: the point read (0x40), the pixel set (0x50), the line (0x70), the byte fill HMMV
// (0xC0) and the byte copy HMMM (0xD0). Each one is complete when vdp_command returns.
//
// Memory bounds: coordinates are used as computed (the direction bits can make them
// negative, large y values and the expansion bits can carry them past the end), and every
// byte whose address falls outside vdp_ram is skipped: a write there is dropped, a copy moves
// only the bytes whose source and destination both lie inside, and a point read there leaves
// S#7 as it was. Nothing wraps around.
#pragma once
#include <cstdint>

struct machine;

// Runs the command whose code was written to R#46, with the parameters in R#32-R#45.
void vdp_command(machine& m, uint8_t code);

// Writes pixel (x, y) of the current bitmap mode with colour and the logical operation
// log_op AND 7 (IMP, AND, OR, EOR, NOT; 5-7 change nothing). arg bit 0x20 puts the pixel in
// the expansion memory. A colour of 0 never writes.
void plot_logical(machine& m, int x, int y, int colour, int arg, int log_op);
