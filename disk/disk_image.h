// A disk image: the sector dump of a TI disk (256-byte sectors) and the structures the disk
// controller keeps on it: the volume information block (sector 0: name, size, geometry and
// the allocation bitmap), the file index (sector 1: the descriptor sectors of the files,
// sorted by name) and a file descriptor record per file with the clusters of its data.
//
// Works on bytes only. A file change is planned on a copy of the image and checked whole
// before anything is written: the caller then writes the sectors that differ.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk/ti_file.h"

struct disk_image {
  std::vector<uint8_t> bytes;  // the image file as read

  // Result of reading the structures (parse). An image that is not sound can still be read
  // as far as its blocks allow, but must never be written.
  bool readable = false;  // a volume information block is there
  bool sound = false;
  std::string fault;      // why it is not sound (or not readable)

  std::string volume_name;
  uint32_t total_sectors = 0;  // as the volume block says
  uint32_t unit = 1;           // sectors per bitmap bit (2 on disks of more than 1600 sectors)

  struct entry {
    std::string name;
    uint32_t fdr;                // descriptor sector
    // Its data sectors in file order, as far as the clusters go; NO_SECTOR for one outside
    // the image or the volume (only on an image that is not sound).
    std::vector<uint32_t> data;
  };
  static constexpr uint32_t NO_SECTOR = 0xFFFFFFFF;
  std::vector<entry> files;  // in index order

  // Reads the structures of bytes and checks them.
  void parse();

  uint32_t image_sectors() const { return static_cast<uint32_t>(bytes.size() / TI_SECTOR); }
  uint32_t free_sectors() const;
  // The file of that name (exact bytes, as the index holds it); false when there is none.
  bool find(const std::string& name, ti_file& out) const;
  bool exists(const std::string& name) const;
  // Every file, in index order (the descriptor fields; data only when with_data).
  std::vector<ti_file> list(bool with_data) const;

  // Changes, made only on a sound image: on success the bytes hold the new image and the
  // structures are read again. put replaces the file of f.name or adds it, keeping the
  // sectors it already has; it fails (with why, nothing changed) when the disk has no room.
  bool put(const ti_file& f, std::string& why);
  bool remove(const std::string& name);

  const uint8_t* sector(uint32_t s) const { return bytes.data() + size_t(s) * TI_SECTOR; }
};

// The sectors in which two images of the same size differ.
std::vector<uint32_t> changed_sectors(const std::vector<uint8_t>& before,
                                      const std::vector<uint8_t>& after);

// A TI file name, on an image and in a folder alike: 1 to 10 printable ASCII characters, no
// blank, no ".".
bool valid_image_name(const std::string& name);
