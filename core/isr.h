// The console ROM's vertical-interrupt service, performed natively once per frame. All its
// state lives in scratchpad and VDP memory.
#pragma once

struct machine;

void console_isr(machine& m);
