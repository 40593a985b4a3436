// A TI file as the disk controller stores it, apart from where it is stored: the fields of
// its file descriptor and its data sectors, with the record layout the controller uses, and
// the two 128-byte headers that carry a TI file in a host file (TIFILES and v9t9).
//
// FIXED records are packed whole into the 256-byte sectors (256 / length of them per sector,
// the rest of the sector unused); VARIABLE records are a length byte and the data, never
// across a sector, and a sector's records are ended by >FF unless they fill it exactly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t TI_SECTOR = 256;
constexpr uint32_t TI_HEADER = 128;  // TIFILES and v9t9 headers

// Descriptor flags.
constexpr uint8_t TI_PROGRAM = 0x01;
constexpr uint8_t TI_INTERNAL = 0x02;
constexpr uint8_t TI_PROTECTED = 0x08;
constexpr uint8_t TI_VARIABLE = 0x80;

struct ti_file {
  std::string name;  // 1 to 10 characters, no padding
  uint8_t flags = 0;
  uint8_t records_per_sector = 0;  // as stored (FIXED length 1 stores 0 for 256)
  uint8_t eof_offset = 0;          // bytes used in the last sector, 0 for all 256
  uint8_t record_length = 0;
  uint16_t level3 = 0;  // FIXED: records; VARIABLE: sectors used; PROGRAM: 0
  std::vector<uint8_t> data;  // whole sectors

  bool is_program() const { return flags & TI_PROGRAM; }
  bool is_variable() const { return flags & TI_VARIABLE; }
  uint32_t sectors() const { return static_cast<uint32_t>(data.size() / TI_SECTOR); }
  // Bytes of a PROGRAM file: every sector but the last whole, the last up to eof_offset.
  uint32_t program_size() const;
  // FIXED: the records that fit in a sector (256 for length 1); VARIABLE: 256 / (length + 1).
  uint32_t fixed_per_sector() const { return record_length ? TI_SECTOR / record_length : 0; }
  // FIXED: the record count (level3, but never more than the sectors hold).
  uint32_t fixed_records() const;
  // The catalogue's type number: 1 D/F, 2 D/V, 3 I/F, 4 I/V, 5 PROGRAM.
  int type_number() const;
};

// A new, empty record file, or a program file holding bytes.
ti_file make_record_file(const std::string& name, uint8_t flags, uint8_t record_length);
ti_file make_program_file(const std::string& name, const uint8_t* bytes, uint32_t size);

// ---- records -------------------------------------------------------------------------------
// A place in a VARIABLE file: the sector and the offset of the next record's length byte.
struct ti_var_position {
  uint32_t sector = 0, offset = 0;
};

// FIXED: record n (record_length bytes) into out; false past the end.
bool fixed_read(const ti_file& f, uint32_t n, std::vector<uint8_t>& out);
// FIXED: writes record n (the bytes padded with 0 or cut to the record length), growing the
// file as needed; false when that would pass max_sectors (nothing changed then).
bool fixed_write(ti_file& f, uint32_t n, const uint8_t* bytes, uint32_t count,
                 uint32_t max_sectors);
// VARIABLE: the record at pos into out and pos moved past it; false at the end of the file.
bool variable_read(const ti_file& f, ti_var_position& pos, std::vector<uint8_t>& out);
// VARIABLE: writes a record at pos (count cut to the record length), which ends the file
// there; pos moves past it. False when that would pass max_sectors (nothing changed then).
bool variable_write(ti_file& f, ti_var_position& pos, const uint8_t* bytes, uint32_t count,
                    uint32_t max_sectors);
// VARIABLE: the position after the last record (for APPEND).
ti_var_position variable_end(const ti_file& f);
// VARIABLE: true when no record follows pos.
bool variable_at_end(const ti_file& f, ti_var_position pos);

// ---- host file headers ---------------------------------------------------------------------
// The 128-byte headers of f (v9t9: the descriptor record, name first; TIFILES: the short form
// without a name) for a file of f.sectors() sectors.
std::string tifiles_header(const ti_file& f);
std::string v9t9_header(const ti_file& f);
// Header and data, as a folder drive of type 't' or 'v' stores the file. PROGRAM files end
// after their last byte; record files take whole sectors.
std::string host_file_bytes(char type, const ti_file& f);

// Reads a host file of a folder drive: with headers, a TIFILES or v9t9 header when there is
// one (whichever the drive's type), else (and always without headers) the whole file as the
// data of a PROGRAM file. name is the TI name to give when the header carries none.
ti_file parse_host_file(const std::string& bytes, const std::string& name, bool headers);
