// Stand-in command engine until the real one lands: commands do nothing.
#include "video/vdp_command.h"

void vdp_command(uint8_t) {}
