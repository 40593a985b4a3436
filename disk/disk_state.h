// The disk controller's own machine state: the files programs have open. An open file is
// found again by drive and name, as the TI controller does, so each request may come with a
// freshly built PAB. Its records are held here whole; every change is written to the drive
// before the request returns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk/ti_file.h"

struct disk_open_file {
  uint8_t drive = 0;
  std::string name;    // as the PAB names it; empty for the catalogue
  uint8_t flags = 0;   // PAB byte 1 at OPEN, low five bits: VARIABLE, INTERNAL, mode, RELATIVE
  ti_file file;
  uint32_t record = 0;  // FIXED: the next record
  ti_var_position pos;  // VARIABLE: the next record
};

struct disk_state {
  static constexpr size_t MAX_OPEN = 16;
  std::vector<disk_open_file> files;
  // The drives' messages of the request being served, logged when it ends (not saved).
  std::vector<std::string> messages;
};

// Save states: the open files as bytes, and back. load fails (why set, d unchanged) on bytes
// that save did not make.
void disk_state_save(const disk_state& d, std::vector<uint8_t>& out);
bool disk_state_load(disk_state& d, const uint8_t* data, size_t size, std::string& why);
