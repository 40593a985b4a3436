// The disk controller's device ROM (disk/rom.asm, assembled into the program at build time):
// the header, power-up list, the devices DSK1 to DSK9 and the subprograms >10 to >16 through
// which console software finds the disk services.
#pragma once
#include <cstddef>
#include <cstdint>

extern const uint8_t disk_controller_rom[];  // its bytes from >4000 on
extern const size_t disk_controller_rom_size;

// Puts the device ROM at >4000 (protected as ROM) when a drive is configured and no image
// covers any of >4000->5FFF; an image there keeps its place. True when it was put there.
struct machine;
bool install_disk_controller_rom(machine& m);
