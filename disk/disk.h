// Disk controller services, performed natively when the program calls their entry points.
#pragma once

void disk_file_service();     // 0x4800: LOAD, SAVE, CLOSE and friends through a PAB
void disk_powerup_service();  // 0x4810
void disk_sector_service();   // 0x4820-0x482C: sector access and FILES
