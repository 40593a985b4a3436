// Disk controller services, performed natively when the program calls their entry points.
// Drives 1 to 9 are host folders of plain, TIFILES or v9t9 files, or sector-dump images
// (disk_paths and disk_types, filled from the "#disk" lines of tidata).
#pragma once
#include <cstdint>
#include <string>

#include "disk/disk_state.h"

struct machine;

class state_writer;
class state_reader;

// The "disk" section of a save state: writes and reads back everything in disk_state.
void disk_state_write(machine& m, state_writer& w);
void disk_state_read(machine& m, state_reader& r);

void disk_file_service(machine& m);     // 0x4800: file requests through a PAB
void disk_powerup_service(machine& m);  // 0x4810
void disk_sector_service(machine& m);   // 0x4820-0x482C: sector access and FILES

// The host file named by the PAB at VDP index pab (drive path, then the file name in lower
// case with "/" as "_"), or an empty text when the PAB names no usable file.
std::string build_host_path(machine& m, uint32_t pab);

// Result of a file request: the PAB status byte and the condition bit 0x20 of the GPL status
// byte at 0x837C (set on error, cleared on success).
void pab_set_error(machine& m, uint32_t pab, uint8_t code);
void pab_set_ok(machine& m, uint32_t pab);

// Writes the 256 bytes of vdp_ram from index buffer into the sector of an image drive and
// sets the result byte (0 success, 6 failure; 0x34 for a folder drive, which has no sectors).
void write_sector(machine& m, int drive, uint16_t sector, uint32_t buffer);

// Forgets every open file (power-on).
void disk_power_on(machine& m);

// Fills 256 bytes of vdp_ram from index buffer with the sector of the drive and writes the
// result code into the byte at 0x8350 (0 success, 6 failure).
void read_sector(machine& m, int drive, uint16_t sector, uint32_t buffer);

// Reserves n (1 to 16) file buffers of 518 bytes at the top of the 16 KiB VDP memory and
// leaves the highest free VDP address below them in the word at 0x8370.
void reserve_file_buffers(machine& m, int n);
