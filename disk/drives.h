// The files of a drive, whatever holds them: a host folder (one host file per TI file, with a
// v9t9 or TIFILES header or, for type 'r', the data alone) or a disk image. Whole files are
// read and written; the record layout is the caller's (disk/ti_file.h).
//
// Image writes check the image and the change whole first, then write only the sectors that
// change, in place, and flush them before returning. An image whose blocks do not make sense
// is read as far as it can be but never written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk/ti_file.h"

// The error codes of the disk controller, as a file request returns them.
enum disk_error : uint8_t {
  E_BAD_NAME = 0,
  E_PROTECTED = 1,
  E_ATTRIBUTE = 2,  // wrong file type or record length
  E_ILLEGAL = 3,    // operation not allowed
  E_SPACE = 4,
  E_EOF = 5,
  E_DEVICE = 6,
  E_FILE = 7,  // no such file, file not open
  E_NONE = 8,  // success
};

struct drive_ref {
  int number = 0;
  char type = 0;  // 'r', 't', 'v' folders; 'i' image
  std::string path;
  std::vector<std::string>* log = nullptr;  // where the drive's messages go (none when null)
  bool is_folder() const { return type == 'r' || type == 't' || type == 'v'; }
  bool is_image() const { return type == 'i'; }
};

// The host file of a TI file on a folder drive: the folder, then the name in lower case
// (ASCII letters) with "/" as "_", stopping at a blank or NUL. Empty when the name up to there
// is no TI file name (valid_image_name: 1 to 10 characters, no "."), so never "", "." or "..".
std::string folder_file_path(const drive_ref& d, const std::string& name);

// A file of the drive (its data included): E_FILE when there is none, E_DEVICE when the drive
// cannot be read.
disk_error drive_read(const drive_ref& d, const std::string& name, ti_file& out);
// Replaces or adds the file named name (f.name goes into the header or descriptor): E_SPACE when the disk has no room, E_PROTECTED when the
// host refuses to write, E_DEVICE when the image is damaged or the host write fails.
disk_error drive_write(const drive_ref& d, const std::string& name, const ti_file& f);
disk_error drive_delete(const drive_ref& d, const std::string& name);
// The catalogue file (disk/catalog.h) of the drive.
disk_error drive_catalog(const drive_ref& d, ti_file& out);
// Writes one 256-byte sector of an image drive in place: E_DEVICE past the end of the image,
// on a damaged image, or when the host write fails (the image keeps its old bytes then).
disk_error drive_write_sector(const drive_ref& d, uint32_t sector, const uint8_t* bytes);
