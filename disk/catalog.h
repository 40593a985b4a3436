// The catalogue a drive gives when "DSKn." is opened: an INTERNAL FIXED 38 file whose
// record 0 describes the volume (name, 0, total sectors, free sectors) and whose next records
// describe the files in name order (name, type, size in sectors with the descriptor, record
// length; the type negative for a protected file), ended by a record with an empty name.
// Numbers are 9-byte items: the length 8, then the Radix-100 floating-point number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk/ti_file.h"

constexpr uint8_t CATALOG_RECORD = 38;

// The 8-byte Radix-100 form of an integer (exact for every value a catalogue holds).
void radix100_integer(int value, uint8_t out[8]);

// The catalogue of a volume with these files (their descriptor fields; any order).
ti_file make_catalog(const std::string& volume, uint32_t total_sectors, uint32_t free_sectors,
                     std::vector<ti_file> files);
