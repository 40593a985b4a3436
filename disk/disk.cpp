// Stand-in disk services until the real ones land.
#include "disk/disk.h"

void disk_file_service() {}
void disk_powerup_service() {}
void disk_sector_service() {}
