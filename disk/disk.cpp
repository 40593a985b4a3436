// The disk controller's services, performed natively on host folders and image files.
//
// File level (0x4800): the console's device-service link hands over a peripheral access
// block (PAB) in VDP memory naming DSKn.NAME; only whole-file program transfers (LOAD, SAVE)
// are done, CLOSE is accepted, everything else refused. Power-up (0x4810) reserves the file
// buffers. Sector level (0x4820-0x482C): sector reads from image files, a simulated volume
// information block and empty file index for folder drives, and the FILES subprogram.
//
// The PAB and the scratchpad parameters come from the emulated program: every index into
// vdp_ram is kept inside it, and a PAB can only name a file directly inside its drive folder.
#include "disk/disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/file_io.h"
#include "core/machine.h"
#include "core/state.h"
#include "core/log.h"
#include "video/vdp.h"

namespace {
constexpr uint8_t ERR_DEVICE = 0xE0;     // no usable file, image drive, open or transfer failed
constexpr uint8_t ERR_OPERATION = 0x40;  // operation not supported
constexpr uint8_t CONDITION_BIT = 0x20;  // in the GPL status byte

constexpr uint16_t NAME_POINTER = 0x8356;  // VDP address of the byte after the device name
constexpr uint16_t GPL_STATUS = 0x837C;
constexpr uint16_t SECTOR_DRIVE = 0x834C;  // drive, or the file count for FILES
constexpr uint16_t SECTOR_READ = 0x834D;   // non-zero: read
constexpr uint16_t SECTOR_BUFFER = 0x834E;
constexpr uint16_t SECTOR_NUMBER = 0x8350;  // in: sector number; out: result in the high byte
constexpr uint16_t FREE_TOP = 0x8370;

constexpr uint32_t SECTOR_BYTES = 256;
constexpr uint32_t HEADER_BYTES = 128;  // TIFILES and v9t9 headers
constexpr uint32_t FILE_BUFFER_BYTES = 518;

// The PAB as the file service reads it; offsets from the PAB start, words big-endian.
struct DiskPab {
  static constexpr uint32_t OPCODE = 0, STATUS = 1, BUFFER = 2, COUNT = 6, NAME_LENGTH = 9,
                            DRIVE_DIGIT = 13, SEPARATOR = 14, FILE_NAME = 15;
  static constexpr uint32_t DEVICE_PREFIX = 5;  // "DSKn." counted in the name length
  uint8_t opcode;
  uint16_t buffer;
  uint16_t count;
  uint8_t name_length;
  uint8_t drive;  // drive digit minus "0", as an unsigned byte
};

// VDP bytes by index. No caller forms an index past the array, but the PAB is the program's,
// so the index is kept inside vdp_ram whatever it is.
uint8_t& vdp_at(machine& m, uint32_t index) { return m.vdp.vdp_ram[index & (VDP_RAM_SIZE - 1)]; }
uint16_t vdp_word(machine& m, uint32_t index) {
  return static_cast<uint16_t>(vdp_at(m, index) << 8 | vdp_at(m, index + 1));
}
// A block of n bytes from index, cut at the end of vdp_ram: where it starts and how many fit.
uint8_t* vdp_block(machine& m, uint32_t index) { return m.vdp.vdp_ram + std::min(index, VDP_RAM_SIZE); }
uint32_t vdp_room(uint32_t index, uint32_t n) {
  return index >= VDP_RAM_SIZE ? 0 : std::min(n, VDP_RAM_SIZE - index);
}

// The V9938 addresses 128 KiB: VDP register 14 holds the bank (address bits 14-16).
uint32_t vdp_bank_bits(machine& m) { return m.config.v9938_enabled ? (uint32_t(m.vdp.vdp_regs[14] & 7) << 14) : 0; }

uint8_t& scratchpad(machine& m, uint16_t address) { return m.mem.cpu_mem[scratchpad_index(address)]; }

void set_sector_result(machine& m, uint8_t code) { scratchpad(m, SECTOR_NUMBER) = code; }

DiskPab read_pab(machine& m, uint32_t pab) {
  DiskPab p;
  p.opcode = vdp_at(m, pab + DiskPab::OPCODE);
  p.buffer = vdp_word(m, pab + DiskPab::BUFFER);
  p.count = vdp_word(m, pab + DiskPab::COUNT);
  p.name_length = vdp_at(m, pab + DiskPab::NAME_LENGTH);
  p.drive = static_cast<uint8_t>(vdp_at(m, pab + DiskPab::DRIVE_DIGIT) - 0x30);
  return p;
}

// The configured path of a drive 1-9 (empty for any other number).
std::string drive_path(machine& m, int drive) {
  if (drive < 1 || drive > 9) return {};
  return std::string(m.config.disk_paths[drive], strnlen(m.config.disk_paths[drive], sizeof m.config.disk_paths[drive]));
}

char drive_type(machine& m, int drive) { return drive >= 1 && drive <= 9 ? m.config.disk_types[drive] : 0; }

bool is_folder_type(char type) { return type == 'r' || type == 't' || type == 'v'; }

void put_word(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

// The 128-byte header SAVE writes before the data of a program file of size bytes.
void make_header(machine& m, char type, uint32_t pab, uint8_t name_chars, uint16_t size,
                 uint8_t header[HEADER_BYTES]) {
  std::memset(header, 0, HEADER_BYTES);
  uint32_t sectors = (uint32_t(size) + 255) >> 8;
  if (type == 't') {
    header[0] = 0x07;
    std::memcpy(header + 1, "TIFILES", 7);
    put_word(header + 8, sectors);
    header[10] = 0x01;  // program file
    header[12] = static_cast<uint8_t>(size & 0xFF);
  } else {
    // v9t9: the file descriptor record, starting with the file name as the PAB holds it.
    std::memset(header, ' ', 10);
    for (uint32_t i = 0; i < std::min<uint32_t>(name_chars, 10); i++)
      header[i] = vdp_at(m, pab + DiskPab::FILE_NAME + i);
    header[12] = 0x01;  // program file
    put_word(header + 14, sectors);
    header[16] = static_cast<uint8_t>(size & 0xFF);
  }
}

void file_load(machine& m, uint32_t pab, const DiskPab& p, const std::string& path) {
  uint32_t buffer = (p.buffer & 0x3FFFu) | vdp_bank_bits(m);
  char type = drive_type(m, p.drive);
  if (type == 'i') {
    log_format(m, "loading on image disk %d not yet supported", p.drive);
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  file_status opened;  // regular files only: a FIFO or a device would never end
  file_ptr file = open_regular_file(path, opened);
  FILE* f = file.get();
  if (!f) {
    log_format(m, "cant load 0x%X bytes drive %d file %s", p.count, p.drive, path.c_str());
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  if (type == 'v' || type == 't') std::fseek(f, HEADER_BYTES, SEEK_SET);
  size_t got = std::fread(vdp_block(m, buffer), 1, vdp_room(buffer, p.count), f);
  // A short file loads what it has; a read error (a folder, an I/O fault) is no success.
  bool failed = std::ferror(f) != 0;
  file.reset();
  if (failed) {
    log_format(m, "cant load 0x%X bytes drive %d file %s", p.count, p.drive, path.c_str());
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  log_format(m, "loading 0x%X bytes drive %d file %s", static_cast<unsigned>(got), p.drive,
             path.c_str());
  pab_set_ok(m, pab);
}

void file_save(machine& m, uint32_t pab, const DiskPab& p, const std::string& path) {
  uint32_t buffer = (p.buffer & 0x3FFFu) | vdp_bank_bits(m);
  uint16_t size = p.count;
  log_format(m, "saving 0x%X bytes file %s", size, path.c_str());
  char type = drive_type(m, p.drive);
  if (type == 'i') {
    log_message(m, "saving on image disks not supported");
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  // The new file replaces the old one only when it is complete, and never through a link.
  output_file out;
  file_status opened = out.open(path);
  if (!opened) {
    log_message(m, "cant open for writing");
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  if (type == 't' || type == 'v') {
    uint8_t header[HEADER_BYTES];
    make_header(m, type, pab, static_cast<uint8_t>(p.name_length - DiskPab::DEVICE_PREFIX), size,
                header);
    std::fwrite(header, 1, HEADER_BYTES, out.stream());
  }
  std::fwrite(vdp_block(m, buffer), 1, vdp_room(buffer, size), out.stream());
  file_status saved = out.close();
  if (saved) {
    pab_set_ok(m, pab);
  } else {
    log_format(m, "cant save %s", saved.message().c_str());
    pab_set_error(m, pab, ERR_DEVICE);
  }
}

// Sector 0 of a folder drive: a volume information block for a 1440-sector disk whose
// sectors are all in use, named after the drive path.
void write_volume_block(machine& m, int drive, uint32_t buffer) {
  uint8_t vib[SECTOR_BYTES] = {};
  std::string path = drive_path(m, drive);
  std::memset(vib, ' ', 10);
  if (path.size() < 10)
    std::memcpy(vib, path.data(), path.size());
  else
    std::memcpy(vib, path.data() + path.size() - 10, 10);
  put_word(vib + 10, 1440);
  vib[12] = 18;  // sectors per track
  std::memcpy(vib + 13, "DSK", 3);
  vib[16] = 'P';  // protected
  vib[17] = 40;   // tracks per side
  vib[18] = 2;    // sides
  vib[19] = 2;    // density
  std::memset(vib + 56, 0xFF, SECTOR_BYTES - 56);
  std::memcpy(vdp_block(m, buffer), vib, vdp_room(buffer, SECTOR_BYTES));
}
}  // namespace

void pab_set_error(machine& m, uint32_t pab, uint8_t code) {
  vdp_at(m, pab + DiskPab::STATUS) = code;
  scratchpad(m, GPL_STATUS) |= CONDITION_BIT;
}

void pab_set_ok(machine& m, uint32_t pab) {
  vdp_at(m, pab + DiskPab::STATUS) = 0;
  scratchpad(m, GPL_STATUS) &= static_cast<uint8_t>(~CONDITION_BIT);
}

std::string build_host_path(machine& m, uint32_t pab) {
  DiskPab p = read_pab(m, pab);
  uint8_t name_chars = static_cast<uint8_t>(p.name_length - DiskPab::DEVICE_PREFIX);
  std::string path = drive_path(m, p.drive);
  if (p.drive < 1 || p.drive > 9 || p.name_length <= DiskPab::DEVICE_PREFIX || path.empty())
    return {};
  // A folder drive's path is a folder: the file goes inside it, never beside it.
  if (is_folder_type(drive_type(m, p.drive)) && path.back() != '/') path += '/';
  std::string name;
  for (uint32_t i = 0; i < name_chars; i++) {
    char c = static_cast<char>(vdp_at(m, pab + DiskPab::FILE_NAME + i));
    if (c == ' ' || c == 0) break;  // a NUL would end the host name early
    if (c == '/')
      c = '_';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    name += c;
  }
  // No name, or a name that is the folder itself or its parent, names no file.
  if (name.empty() || name == "." || name == "..") return {};
  return path + name;
}

void disk_file_service(machine& m) {
  uint16_t name_pointer = read_cpu_word(m, NAME_POINTER);
  if (name_pointer < DiskPab::SEPARATOR) {
    // No PAB can start below VDP address 0: report the failure through the condition bit.
    scratchpad(m, GPL_STATUS) |= CONDITION_BIT;
    return;
  }
  uint32_t pab = uint32_t(name_pointer - DiskPab::SEPARATOR) | vdp_bank_bits(m);
  std::string path = build_host_path(m, pab);
  if (path.empty()) {
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  DiskPab p = read_pab(m, pab);
  switch (p.opcode) {
    case 1:
      log_format(m, "Closing %s", path.c_str());
      break;
    case 5:
      file_load(m, pab, p, path);
      break;
    case 6:
      file_save(m, pab, p, path);
      break;
    default:
      log_format(m, "unsupported DSRLNK opcode %d on file %s", p.opcode, path.c_str());
      pab_set_error(m, pab, ERR_OPERATION);
      break;
  }
}

void reserve_file_buffers(machine& m, int n) {
  if (n < 1 || n > 16) return;
  uint32_t base = uint32_t(0x4000 - n * FILE_BUFFER_BYTES - 534);
  write_cpu_word(m, FREE_TOP, static_cast<uint16_t>((base - 1) & 0x3FFF));
  base |= vdp_bank_bits(m);
  vdp_at(m, base) = 0xAA;
  vdp_at(m, base + 1) = 0x3F;  // the top of VDP memory before the reservation
  vdp_at(m, base + 2) = 0xFF;
  vdp_at(m, base + 3) = 0x11;  // the controller's CRU base, 0x1100
  vdp_at(m, base + 4) = static_cast<uint8_t>(n);
  for (int k = 0; k < n; k++) vdp_at(m, base + 5 + k * FILE_BUFFER_BYTES + 6) = 0;
}

void disk_powerup_service(machine& m) {
  write_cpu_word(m, 0x8358, 0x3EF5);
  write_cpu_word(m, 0x8366, 0x3EEA);
  reserve_file_buffers(m, 3);
}

void read_sector(machine& m, int drive, uint16_t sector, uint32_t buffer) {
  uint32_t room = vdp_room(buffer, SECTOR_BYTES);
  char type = drive_type(m, drive);
  if (type == 'i') {
    std::string path = drive_path(m, drive);
    file_status opened;
    file_ptr file = open_regular_file(path, opened);
    FILE* f = file.get();
    if (!f) {
      log_format(m, "cant open %s", path.c_str());
      std::memset(vdp_block(m, buffer), 0, room);
      set_sector_result(m, 6);
      return;
    }
    size_t got = 0;
    if (std::fseek(f, long(sector) * long(SECTOR_BYTES), SEEK_SET) == 0)
      got = std::fread(vdp_block(m, buffer), 1, room, f);
    set_sector_result(m, got == SECTOR_BYTES ? 0 : 6);
    return;
  }
  if (is_folder_type(type)) {
    set_sector_result(m, 0);
    std::memset(vdp_block(m, buffer), 0, room);
    if (sector == 0) {
      write_volume_block(m, drive, buffer);
    } else if (sector != 1) {
      log_message(m, "attempt to read not simulated sector");
      set_sector_result(m, 6);
    }
    return;
  }
  log_message(m, "sector access only implemented for images and v9t9");
  set_sector_result(m, 6);
}

void disk_sector_service(machine& m) {
  uint32_t buffer = read_cpu_word(m, SECTOR_BUFFER) & 0x3FFFu;
  uint8_t drive = scratchpad(m, SECTOR_DRIVE);
  uint16_t sector = read_cpu_word(m, SECTOR_NUMBER);
  int subprogram = (m.cpu.pc & 0xFF) >> 1;

  if (drive < 1 || drive > 9 || m.config.disk_paths[drive][0] == 0) {
    log_format(m, "SBRLNK call to invalid drive %d", drive);
    set_sector_result(m, 6);
    if (drive > 9 && subprogram == 0x10) return;
  }
  if (subprogram == 0x10) {
    buffer |= vdp_bank_bits(m);
    bool read = scratchpad(m, SECTOR_READ) != 0;
    log_format(m, "%sing drive %d sector %d", read ? "read" : "writ", drive, sector);
    if (!read) {
      set_sector_result(m, 0x34);
      return;
    }
    read_sector(m, drive, sector, buffer);
  } else if (subprogram == 0x16) {
    int n = drive;
    if (n >= 1 && n <= 16) {
      reserve_file_buffers(m, n);
      set_sector_result(m, 0);
    } else {
      set_sector_result(m, 0xFF);
    }
  } else {
    log_format(m, "unsupported SBRLNK opcode 0x%x", subprogram);
    set_sector_result(m, 6);
  }
}

void disk_state_write(machine&, state_writer&) {}

void disk_state_read(machine&, state_reader&) {}
