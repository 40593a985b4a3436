/*
 * Checks drive types and ROM protection before touching memory, so a refusal changes nothing.
 */
#include "disk/controller_rom.h"

#include <cstring>

#include "core/machine.h"

bool install_disk_controller_rom(machine& m) {
  bool any_drive = false;
  for (int d = 1; d <= 9; d++) any_drive |= m.config.disk_types[d] != 0;
  if (!any_drive) return false;
  for (uint32_t a = 0x4000; a < 0x6000; a++)
    if (m.mem.rom_protect[a]) return false;
  // Any part of the 8 KiB window beyond the image reads as zero.
  std::memset(m.mem.cpu_mem + 0x4000, 0, 0x2000);
  std::memcpy(m.mem.cpu_mem + 0x4000, disk_controller_rom, disk_controller_rom_size);
  std::memset(m.mem.rom_protect + 0x4000, 1, 0x2000);
  return true;
}
