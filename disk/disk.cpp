// The disk controller's services, performed natively on host folders and image files.
//
// File level (0x4800): the console's device-service link hands over a peripheral access
// block (PAB) in VDP memory naming DSKn.NAME (or "DSKn." alone, the catalogue) and an
// operation: OPEN, CLOSE, READ, WRITE, RESTORE, DELETE, STATUS of record files, LOAD and SAVE
// of program files. Power-up (0x4810) reserves the file buffers. Sector level (0x4820-0x482C):
// sector reads and writes of image files, a simulated volume information block and empty
// file index for folder drives, and the FILES subprogram.
//
// This file is the glue between the machine (PAB, VDP memory, scratchpad) and the drives
// (disk/drives.h), which know nothing of the machine.
//
// The PAB and the scratchpad parameters come from the emulated program: every index into
// vdp_ram is kept inside it, and a PAB can only name a file directly inside its drive folder.
#include "disk/disk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <vector>

#include "core/config.h"
#include "core/file_io.h"
#include "core/machine.h"
#include "core/state.h"
#include "disk/catalog.h"
#include "disk/disk_image.h"
#include "disk/disk_state.h"
#include "disk/drives.h"
#include "disk/ti_file.h"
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

// ---- whole program files -------------------------------------------------------------------

drive_ref drive_of(machine& m, int drive) {
  return {drive, drive_type(m, drive), drive_path(m, drive), &m.disk.messages};
}

// A file as the log names it: its host file on a folder drive; on an image drive the image
// and the TI name (the host path of the PAB is no file there).
std::string file_label(const drive_ref& d, const std::string& path, const std::string& name) {
  return d.is_image() ? d.path + ":" + name : path;
}

// Logs what the drives had to say during a request.
void log_drive_messages(machine& m) {
  for (const std::string& line : m.disk.messages) log_message(m, line.c_str());
  m.disk.messages.clear();
}

// A line of the service's own, after what the drives said before it.
[[gnu::format(printf, 2, 3)]] void disk_log(machine& m, const char* format, ...) {
  log_drive_messages(m);
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log_message(m, line);
}

// LOAD and SAVE report through the whole status byte: the error code in bits 7-5, 0 else.
void whole_status(machine& m, uint32_t pab, disk_error e) {
  if (e == E_NONE)
    pab_set_ok(m, pab);
  else
    pab_set_error(m, pab, static_cast<uint8_t>(e << 5));
}

void image_load(machine& m, uint32_t pab, const DiskPab& p, const std::string& name, uint32_t buffer) {
  ti_file f;
  disk_error e = drive_read(drive_of(m, p.drive), name, f);
  if (e == E_NONE && !f.is_program()) e = E_ATTRIBUTE;
  if (e != E_NONE) {
    disk_log(m, "cant load 0x%X bytes drive %d file %s", p.count, p.drive, name.c_str());
    whole_status(m, pab, e);
    return;
  }
  uint32_t n = vdp_room(buffer, std::min<uint32_t>(p.count, f.program_size()));
  if (n) std::memcpy(vdp_block(m, buffer), f.data.data(), n);
  disk_log(m, "loading 0x%X bytes drive %d file %s", n, p.drive, name.c_str());
  pab_set_ok(m, pab);
}

void file_load(machine& m, uint32_t pab, const DiskPab& p, const std::string& path, const std::string& name) {
  uint32_t buffer = (p.buffer & 0x3FFFu) | vdp_bank_bits(m);
  char type = drive_type(m, p.drive);
  if (type == 'i') {
    image_load(m, pab, p, name, buffer);
    return;
  }
  file_status opened;  // regular files only: a FIFO or a device would never end
  file_ptr file = open_regular_file(path, opened);
  FILE* f = file.get();
  if (!f) {
    disk_log(m, "cant load 0x%X bytes drive %d file %s", p.count, p.drive, path.c_str());
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  if (type == 'v' || type == 't') std::fseek(f, HEADER_BYTES, SEEK_SET);
  size_t got = std::fread(vdp_block(m, buffer), 1, vdp_room(buffer, p.count), f);
  // A short file loads what it has; a read error (a folder, an I/O fault) is no success.
  bool failed = std::ferror(f) != 0;
  file.reset();
  if (failed) {
    disk_log(m, "cant load 0x%X bytes drive %d file %s", p.count, p.drive, path.c_str());
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  disk_log(m, "loading 0x%X bytes drive %d file %s", static_cast<unsigned>(got), p.drive,
             path.c_str());
  pab_set_ok(m, pab);
}

void file_save(machine& m, uint32_t pab, const DiskPab& p, const std::string& path, const std::string& name) {
  uint32_t buffer = (p.buffer & 0x3FFFu) | vdp_bank_bits(m);
  uint16_t size = p.count;
  char type = drive_type(m, p.drive);
  disk_log(m, "saving 0x%X bytes file %s", size, type == 'i' ? name.c_str() : path.c_str());
  // The bytes past the end of vdp_ram (a buffer near its top) are not there to save.
  std::vector<uint8_t> bytes(vdp_block(m, buffer), vdp_block(m, buffer) + vdp_room(buffer, size));
  if (type == 'i') {
    ti_file f = make_program_file(name, bytes.data(), uint32_t(bytes.size()));
    disk_error e = valid_image_name(name) ? drive_write(drive_of(m, p.drive), name, f) : E_FILE;
    whole_status(m, pab, e);
    return;
  }
  // The v9t9 header names the file with the PAB's own characters (at most ten), blanks kept.
  uint32_t name_chars = std::min<uint32_t>(uint8_t(p.name_length - DiskPab::DEVICE_PREFIX), 10);
  std::string header_name;
  for (uint32_t i = 0; i < name_chars; i++)
    header_name += static_cast<char>(vdp_at(m, pab + DiskPab::FILE_NAME + i));
  ti_file f = make_program_file(header_name, bytes.data(), uint32_t(bytes.size()));
  ti_file old;
  if (type != 'r' && drive_read(drive_of(m, p.drive), name, old) == E_NONE &&
      (old.flags & TI_PROTECTED)) {
    disk_log(m, "cant save %s: the file is protected", path.c_str());
    whole_status(m, pab, E_PROTECTED);
    return;
  }
  // The new file replaces the old one only when it is complete, and never through a link.
  output_file out;
  if (!out.open(path)) {
    disk_log(m, "%s", "cant open for writing");
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  std::string file_bytes = host_file_bytes(type, f);
  std::fwrite(file_bytes.data(), 1, file_bytes.size(), out.stream());
  file_status saved = out.close();
  if (saved && file_bytes.size() == (type == 'r' ? 0 : HEADER_BYTES) + size) {
    pab_set_ok(m, pab);
  } else {
    if (!saved) disk_log(m, "cant save %s", saved.message().c_str());
    pab_set_error(m, pab, ERR_DEVICE);
  }
}

// ---- record files ---------------------------------------------------------------------------

constexpr uint32_t PAB_RECORD_LENGTH = 4, PAB_CHAR_COUNT = 5, PAB_RECORD = 6, PAB_FILE_STATUS = 8;
constexpr uint8_t MODE_UPDATE = 0, MODE_OUTPUT = 1, MODE_INPUT = 2, MODE_APPEND = 3;
constexpr uint8_t FLAG_RELATIVE = 0x01, FLAG_INTERNAL = 0x08, FLAG_VARIABLE = 0x10;
constexpr uint8_t DEFAULT_RECORD_LENGTH = 80;
constexpr uint32_t MAX_RECORD = 32767;
constexpr uint32_t FOLDER_MAX_SECTORS = 0xFFFF;  // what a header's sector count can say

// A record request's result: the error code into bits 7-5 of PAB byte 1, the flags kept.
void record_status(machine& m, uint32_t pab, disk_error e) {
  uint8_t& b = vdp_at(m, pab + DiskPab::STATUS);
  b = static_cast<uint8_t>((b & 0x1F) | (e == E_NONE ? 0 : e << 5));
  if (e == E_NONE)
    scratchpad(m, GPL_STATUS) &= static_cast<uint8_t>(~CONDITION_BIT);
  else
    scratchpad(m, GPL_STATUS) |= CONDITION_BIT;
}

uint8_t mode_of(uint8_t flags) { return (flags >> 1) & 3; }

disk_open_file* find_open(machine& m, int drive, const std::string& name) {
  for (disk_open_file& f : m.disk.files)
    if (f.drive == drive && f.name == name) return &f;
  return nullptr;
}

void close_open(machine& m, int drive, const std::string& name) {
  auto& files = m.disk.files;
  for (size_t i = 0; i < files.size(); i++)
    if (files[i].drive == drive && files[i].name == name) {
      files.erase(files.begin() + long(i));
      return;
    }
}

// The file's flags against the PAB's: type (DISPLAY/INTERNAL), FIXED/VARIABLE, length.
bool attributes_match(const ti_file& f, uint8_t flags, uint8_t length) {
  if (f.is_program()) return false;
  if (f.is_variable() != ((flags & FLAG_VARIABLE) != 0)) return false;
  if (((f.flags & TI_INTERNAL) != 0) != ((flags & FLAG_INTERNAL) != 0)) return false;
  return length == 0 || length == f.record_length;
}

disk_error open_catalog(const drive_ref& d, uint8_t flags, uint8_t length, disk_open_file& of) {
  if (mode_of(flags) != MODE_INPUT || (flags & FLAG_VARIABLE) || !(flags & FLAG_INTERNAL) ||
      (length != 0 && length != CATALOG_RECORD))
    return E_ATTRIBUTE;
  return drive_catalog(d, of.file);
}

disk_error open_record_file(const drive_ref& d, const std::string& name, uint8_t flags,
                            uint8_t length, disk_open_file& of) {
  if (d.type == 'r') return E_ATTRIBUTE;  // plain host files hold programs only
  if ((flags & FLAG_RELATIVE) && (flags & FLAG_VARIABLE)) return E_ATTRIBUTE;
  const uint8_t mode = mode_of(flags);
  if (mode == MODE_APPEND && !(flags & FLAG_VARIABLE)) return E_ATTRIBUTE;
  ti_file existing;
  disk_error e = drive_read(d, name, existing);
  if (e != E_NONE && e != E_FILE) return e;
  const bool exists = e == E_NONE;
  if (exists && !attributes_match(existing, flags, length) && mode != MODE_OUTPUT)
    return E_ATTRIBUTE;
  if (exists && (existing.flags & TI_PROTECTED) && mode != MODE_INPUT) return E_PROTECTED;
  if (!exists && mode == MODE_INPUT) return E_FILE;
  if (exists && mode != MODE_OUTPUT) {
    of.file = std::move(existing);
  } else {
    // A new file, or OUTPUT over an old one: empty, with the PAB's attributes.
    uint8_t file_flags = static_cast<uint8_t>(((flags & FLAG_VARIABLE) ? TI_VARIABLE : 0) |
                                              ((flags & FLAG_INTERNAL) ? TI_INTERNAL : 0));
    of.file = make_record_file(name, file_flags, length ? length : DEFAULT_RECORD_LENGTH);
    if (d.is_image() && !valid_image_name(name)) return E_BAD_NAME;
    e = drive_write(d, name, of.file);
    if (e != E_NONE) return e;
  }
  if (mode == MODE_APPEND) of.pos = variable_end(of.file);
  return E_NONE;
}

uint32_t max_sectors(const drive_ref& d) { return d.is_image() ? 0xFFFF : FOLDER_MAX_SECTORS; }

void op_open(machine& m, uint32_t pab, const drive_ref& d, const std::string& name) {
  const uint8_t flags = vdp_at(m, pab + DiskPab::STATUS) & 0x1F;
  const uint8_t length = vdp_at(m, pab + PAB_RECORD_LENGTH);
  close_open(m, d.number, name);  // opening again starts afresh
  if (m.disk.files.size() >= disk_state::MAX_OPEN) {
    record_status(m, pab, E_SPACE);
    return;
  }
  disk_open_file of;
  of.drive = static_cast<uint8_t>(d.number);
  of.name = name;
  of.flags = flags;
  disk_error e = name.empty() ? open_catalog(d, flags, length, of)
                              : open_record_file(d, name, flags, length, of);
  if (e == E_NONE) {
    if (flags & FLAG_RELATIVE) of.record = vdp_word(m, pab + PAB_RECORD);
    vdp_at(m, pab + PAB_RECORD_LENGTH) = of.file.record_length;
    m.disk.files.push_back(std::move(of));
  }
  record_status(m, pab, e);
}

void set_record_number(machine& m, uint32_t pab, uint32_t n) {
  vdp_at(m, pab + PAB_RECORD) = static_cast<uint8_t>(n >> 8);
  vdp_at(m, pab + PAB_RECORD + 1) = static_cast<uint8_t>(n);
}

uint32_t record_buffer(machine& m, uint32_t pab) { return (vdp_word(m, pab + DiskPab::BUFFER) & 0x3FFFu) | vdp_bank_bits(m); }

void op_read(machine& m, uint32_t pab, disk_open_file& of) {
  uint8_t mode = mode_of(of.flags);
  if (mode != MODE_INPUT && mode != MODE_UPDATE) return record_status(m, pab, E_ILLEGAL);
  std::vector<uint8_t> record;
  if (of.file.is_variable()) {
    if (!variable_read(of.file, of.pos, record)) return record_status(m, pab, E_EOF);
  } else {
    uint32_t n = (of.flags & FLAG_RELATIVE) ? vdp_word(m, pab + PAB_RECORD) : of.record;
    if (n > MAX_RECORD || !fixed_read(of.file, n, record)) return record_status(m, pab, E_EOF);
    of.record = n + 1;
    set_record_number(m, pab, of.record);
  }
  uint32_t buffer = record_buffer(m, pab);
  uint32_t room = vdp_room(buffer, uint32_t(record.size()));
  if (room) std::memcpy(vdp_block(m, buffer), record.data(), room);
  vdp_at(m, pab + PAB_CHAR_COUNT) = static_cast<uint8_t>(record.size());
  record_status(m, pab, E_NONE);
}

void op_write(machine& m, uint32_t pab, const drive_ref& d, disk_open_file& of) {
  uint8_t mode = mode_of(of.flags);
  if (mode == MODE_INPUT || of.name.empty()) return record_status(m, pab, E_ILLEGAL);
  uint32_t buffer = record_buffer(m, pab);
  // FIXED records are written whole from the buffer; VARIABLE ones as long as the count says.
  uint32_t count = of.file.is_variable() ? vdp_at(m, pab + PAB_CHAR_COUNT) : of.file.record_length;
  std::vector<uint8_t> bytes(count, 0);
  uint32_t room = vdp_room(buffer, count);
  if (room) std::memcpy(bytes.data(), vdp_block(m, buffer), room);
  ti_file before = of.file;
  ti_var_position pos = of.pos;
  uint32_t n = (of.flags & FLAG_RELATIVE) ? vdp_word(m, pab + PAB_RECORD) : of.record;
  bool fits = of.file.is_variable()
                  ? variable_write(of.file, pos, bytes.data(), count, max_sectors(d))
                  : n <= MAX_RECORD && fixed_write(of.file, n, bytes.data(), count, max_sectors(d));
  disk_error e = fits ? drive_write(d, of.name, of.file) : E_SPACE;
  if (e != E_NONE) {
    of.file = std::move(before);  // the drive keeps what it had, and so does the open file
    return record_status(m, pab, e);
  }
  of.pos = pos;
  if (!of.file.is_variable()) {
    of.record = n + 1;
    set_record_number(m, pab, of.record);
  }
  record_status(m, pab, E_NONE);
}

void op_restore(machine& m, uint32_t pab, disk_open_file& of) {
  of.pos = {};
  of.record = (of.flags & FLAG_RELATIVE) ? vdp_word(m, pab + PAB_RECORD) : 0;
  record_status(m, pab, E_NONE);
}

// STATUS: bit 7 no such file, 6 protected, 4 INTERNAL, 3 PROGRAM, 2 VARIABLE, 0 end of file.
void op_status(machine& m, uint32_t pab, const drive_ref& d, const std::string& name) {
  uint8_t st = 0;
  const disk_open_file* of = find_open(m, d.number, name);
  ti_file info;
  disk_error e = E_NONE;
  if (of) {
    info = of->file;
  } else if (name.empty()) {
    e = drive_catalog(d, info);
  } else {
    e = drive_read(d, name, info);
  }
  if (e == E_FILE) {
    st = 0x80;
    e = E_NONE;
  } else if (e == E_NONE) {
    if (info.flags & TI_PROTECTED) st |= 0x40;
    if (info.flags & TI_INTERNAL) st |= 0x10;
    if (info.flags & TI_PROGRAM) st |= 0x08;
    if (info.flags & TI_VARIABLE) st |= 0x04;
    if (of && (info.is_variable() ? variable_at_end(info, of->pos)
                                  : of->record >= info.fixed_records()))
      st |= 0x01;
  }
  vdp_at(m, pab + PAB_FILE_STATUS) = st;
  record_status(m, pab, e);
}

void op_delete(machine& m, uint32_t pab, const drive_ref& d, const std::string& name) {
  if (name.empty()) return record_status(m, pab, E_ILLEGAL);
  close_open(m, d.number, name);
  disk_error e = drive_delete(d, name);
  if (e == E_NONE) disk_log(m, "deleted drive %d file %s", d.number, name.c_str());
  record_status(m, pab, e);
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

namespace {
// The file name of the PAB as a TI name: its characters up to the first blank or NUL.
std::string pab_file_name(machine& m, uint32_t pab, const DiskPab& p) {
  if (p.name_length <= DiskPab::DEVICE_PREFIX) return {};
  std::string name;
  for (uint32_t i = 0; i < uint32_t(p.name_length - DiskPab::DEVICE_PREFIX); i++) {
    char c = static_cast<char>(vdp_at(m, pab + DiskPab::FILE_NAME + i));
    if (c == ' ' || c == 0) break;
    name += c;
  }
  return name;
}

void record_request(machine& m, uint32_t pab, const DiskPab& p, const drive_ref& d, const std::string& name) {
  disk_open_file* of = find_open(m, d.number, name);
  switch (p.opcode) {
    case 0:
      op_open(m, pab, d, name);
      break;
    case 1:
      close_open(m, d.number, name);
      if (!name.empty())
        disk_log(m, "Closing %s", file_label(d, folder_file_path(d, name), name).c_str());
      record_status(m, pab, E_NONE);
      break;
    case 2:
      if (of)
        op_read(m, pab, *of);
      else
        record_status(m, pab, E_FILE);
      break;
    case 3:
      if (of)
        op_write(m, pab, d, *of);
      else
        record_status(m, pab, E_FILE);
      break;
    case 4:
      if (of)
        op_restore(m, pab, *of);
      else
        record_status(m, pab, E_FILE);
      break;
    case 7:
      op_delete(m, pab, d, name);
      break;
    case 8:  // SCRATCH RECORD: the controller has none
      record_status(m, pab, E_ILLEGAL);
      break;
    case 9:
      op_status(m, pab, d, name);
      break;
  }
  uint8_t code = vdp_at(m, pab + DiskPab::STATUS) >> 5;
  if ((code && code != E_EOF) || (code == 0 && (scratchpad(m, GPL_STATUS) & CONDITION_BIT)))
    disk_log(m, "DSRLNK opcode %d on drive %d file %s: error %d", p.opcode, d.number,
               name.c_str(), code);
}

bool is_record_opcode(uint8_t op) { return op <= 4 || (op >= 7 && op <= 9); }
}  // namespace

static void file_service(machine& m) {
  uint16_t name_pointer = read_cpu_word(m, NAME_POINTER);
  if (name_pointer < DiskPab::SEPARATOR) {
    // No PAB can start below VDP address 0: report the failure through the condition bit.
    scratchpad(m, GPL_STATUS) |= CONDITION_BIT;
    return;
  }
  uint32_t pab = uint32_t(name_pointer - DiskPab::SEPARATOR) | vdp_bank_bits(m);
  DiskPab p = read_pab(m, pab);
  const drive_ref d = drive_of(m, p.drive);
  const bool drive_ok = p.drive >= 1 && p.drive <= 9 && !d.path.empty() && d.type;
  // "DSKn." alone names the catalogue.
  if (drive_ok && p.name_length == DiskPab::DEVICE_PREFIX && is_record_opcode(p.opcode) &&
      (p.opcode != 1 || find_open(m, d.number, ""))) {
    record_request(m, pab, p, d, "");
    return;
  }
  std::string path = build_host_path(m, pab);
  if (path.empty()) {
    pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  std::string name = pab_file_name(m, pab, p);
  if (p.opcode == 1 && !find_open(m, d.number, name)) {
    // Nothing open by that name: nothing to do.
    disk_log(m, "Closing %s", file_label(d, path, name).c_str());
    return;
  }
  // A TI file name is 1 to 10 characters without a blank or a "." on every drive: a folder
  // file of any other name could not be listed by the catalogue nor copied to an image.
  if (!valid_image_name(name) && (is_record_opcode(p.opcode) || p.opcode == 5 || p.opcode == 6)) {
    disk_log(m, "bad file name %s on drive %d", printable(name).c_str(), d.number);
    if (is_record_opcode(p.opcode))
      record_status(m, pab, E_BAD_NAME);
    else
      pab_set_error(m, pab, ERR_DEVICE);
    return;
  }
  if (is_record_opcode(p.opcode)) {
    record_request(m, pab, p, d, name);
    return;
  }
  switch (p.opcode) {
    case 5:
      file_load(m, pab, p, path, name);
      break;
    case 6:
      file_save(m, pab, p, path, name);
      break;
    default:
      disk_log(m, "unsupported DSRLNK opcode %d on file %s", p.opcode,
               file_label(d, path, name).c_str());
      pab_set_error(m, pab, ERR_OPERATION);
      break;
  }
}

void disk_file_service(machine& m) {
  file_service(m);
  log_drive_messages(m);
}

void disk_power_on(machine& m) { m.disk = {}; }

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
      disk_log(m, "cant open %s", path.c_str());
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
      disk_log(m, "%s", "attempt to read not simulated sector");
      set_sector_result(m, 6);
    }
    return;
  }
  disk_log(m, "%s", "sector access only implemented for images and v9t9");
  set_sector_result(m, 6);
}

void write_sector(machine& m, int drive, uint16_t sector, uint32_t buffer) {
  if (drive_type(m, drive) != 'i') {
    set_sector_result(m, 0x34);  // folder drives have no sectors to write
    return;
  }
  uint8_t bytes[SECTOR_BYTES] = {};
  std::memcpy(bytes, vdp_block(m, buffer), vdp_room(buffer, SECTOR_BYTES));
  set_sector_result(m, drive_write_sector(drive_of(m, drive), sector, bytes) == E_NONE ? 0 : 6);
}

static void sector_service(machine& m) {
  uint32_t buffer = read_cpu_word(m, SECTOR_BUFFER) & 0x3FFFu;
  uint8_t drive = scratchpad(m, SECTOR_DRIVE);
  uint16_t sector = read_cpu_word(m, SECTOR_NUMBER);
  int subprogram = (m.cpu.pc & 0xFF) >> 1;

  if (drive < 1 || drive > 9 || m.config.disk_paths[drive][0] == 0) {
    disk_log(m, "SBRLNK call to invalid drive %d", drive);
    set_sector_result(m, 6);
    if (drive > 9 && subprogram == 0x10) return;
  }
  if (subprogram == 0x10) {
    buffer |= vdp_bank_bits(m);
    bool read = scratchpad(m, SECTOR_READ) != 0;
    disk_log(m, "%sing drive %d sector %d", read ? "read" : "writ", drive, sector);
    if (!read) {
      write_sector(m, drive, sector, buffer);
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
    disk_log(m, "unsupported SBRLNK opcode 0x%x", subprogram);
    set_sector_result(m, 6);
  }
}

void disk_sector_service(machine& m) {
  sector_service(m);
  log_drive_messages(m);
}

// The open files, as disk_state_save makes them: their size, then the bytes.
void disk_state_write(machine& m, state_writer& w) {
  std::vector<uint8_t> bytes;
  disk_state_save(m.disk, bytes);
  w.u32(static_cast<uint32_t>(bytes.size()));
  w.raw(bytes.data(), bytes.size());
}

void disk_state_read(machine& m, state_reader& r) {
  uint32_t n = r.u32();
  if (!r.ok() || n > r.left()) return r.fail();
  std::vector<uint8_t> bytes(n);
  r.raw(bytes.data(), n);
  std::string why;
  if (!r.ok() || !disk_state_load(m.disk, bytes.data(), bytes.size(), why)) r.fail();
}
