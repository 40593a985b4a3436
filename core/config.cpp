// The "tidata" file: settings lines (#KEY value) and image lines (C, X, G, V, S) read at fixed
// character positions, the way the file format has always been written by hand.
#include "core/config.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/machine.h"
#include "disk/controller_rom.h"

#include "core/log.h"


namespace {
constexpr int LINE_BUFFER = 80;  // a line holds at most 79 characters; the rest reads as more lines

// The name of the default recording; a "#AVI" line names another.
constexpr const char* DEFAULT_AVI_NAME = "ZELK4AVI.AVI";

// One line of the file, with reads past its end answering 0 instead of touching old bytes.
struct line_view {
  const char* text;
  size_t length;
  char at(size_t i) const { return i < length ? text[i] : 0; }
  const char* from(size_t i) const { return text + (i < length ? i : length); }
};

// Opens a file of the ROM set. A folder opens on this host but reads nothing: it counts as a
// file that cannot be opened.
FILE* open_file(const char* name, const char* mode) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) return nullptr;
  return std::fopen(name, mode);
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A decimal integer read the standard way: leading blanks skipped, optional sign, digits up
// to the first non-digit, no digits giving 0. Out-of-range values saturate.
int read_number(const char* s) {
  long v = std::strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Up to four hexadecimal digits, leading blanks skipped; no digits gives 0.
unsigned read_hex4(const char* s) {
  while (is_blank(*s)) s++;
  unsigned v = 0;
  for (int i = 0; i < 4 && std::isxdigit(static_cast<unsigned char>(s[i])); i++) {
    char c = s[i];
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
  }
  return v;
}

// Copies characters until the first one whose code is below 32 as a signed byte (control
// characters, the line end and every byte 0x80-0xFF end the text).
std::string read_name(const char* s, size_t max_length) {
  std::string out;
  while (out.size() < max_length && static_cast<signed char>(*s) >= 32) out += *s++;
  return out;
}

// A name from the file, found in the file's folder when it is relative.
std::string in_folder(const config_source& source, const std::string& name) {
  if (source.folder.empty() || name.empty() || name[0] == '/') return name;
  return (std::filesystem::path(source.folder) / name).string();
}

void apply_disk_line(machine& m, const config_source& source, const char* s) {
  // Drive number, one type letter, one word of path.
  char* end;
  long drive = std::strtol(s, &end, 10);
  if (end == s) return;
  s = end;
  while (is_blank(*s)) s++;
  if (!*s) return;
  char type = *s++;
  while (is_blank(*s)) s++;
  const char* path = s;
  while (*s && !is_blank(*s)) s++;
  size_t path_length = static_cast<size_t>(s - path);
  if (path_length == 0 || drive < 1 || drive > 9) return;
  if (type != 'i' && type != 'v' && type != 't' && type != 'r') return;
  std::string full = in_folder(source, std::string(path, path_length));
  path_length = full.size();
  if (path_length > sizeof m.config.disk_paths[0] - 1) path_length = sizeof m.config.disk_paths[0] - 1;
  std::memcpy(m.config.disk_paths[drive], full.data(), path_length);
  m.config.disk_paths[drive][path_length] = 0;
  m.config.disk_types[drive] = type;
  log_format(m, "Using path %s type %c as DSK%d.", m.config.disk_paths[drive], type, static_cast<int>(drive));
}

bool key_is(const line_view& line, const char* key) {
  return std::strncmp(line.text, key, std::strlen(key)) == 0;
}

void apply_setting(machine& m, const config_source& source, const line_view& line) {
  if (key_is(line, "#FRAMESKIP")) {
    m.config.frameskip = read_number(line.from(10));
    log_format(m, "FrameSkip: %d", m.config.frameskip);
  }
  if (key_is(line, "#MAXIPF")) {
    m.config.ipf = m.config.max_ipf = read_number(line.from(7));
    log_format(m, "Max IPF: %d", m.config.max_ipf);
  }
  if (key_is(line, "#DEBUG")) {
    m.config.debug_mode = read_number(line.from(6));
    if (m.config.debug_mode) log_message(m, "Debug Mode On");
  }
  if (key_is(line, "#AVI")) {
    std::string name = read_name(line.from(5), sizeof m.config.avi_file_name - 1);
    std::memcpy(m.config.avi_file_name, name.c_str(), name.size() + 1);
    log_format(m, "AVI Filename: %s", m.config.avi_file_name);
  }
  if (key_is(line, "#v9938")) {
    m.config.v9938_enabled = read_number(line.from(6));
    if (!m.config.v9938_enabled) log_message(m, "9938 Disabled");
  }
  if (key_is(line, "#speedup_float")) {
    m.config.speedup_float = read_number(line.from(14));
    if (!m.config.speedup_float) log_message(m, "Floating point speedups disabled.");
  }
  if (key_is(line, "#speedup_fr213")) {
    m.config.speedup_fr213 = read_number(line.from(14));
    if (!m.config.speedup_fr213) log_message(m, "Disabled FR213 speedup");
  }
  if (key_is(line, "#disk")) apply_disk_line(m, source, line.from(6));
}

// Reads up to count bytes of file into dest, where room bytes are available. Bytes that
// would fall past the end of the target are not read.
void load_into(FILE* file, uint8_t* dest, size_t room, unsigned count) {
  size_t n = count < room ? count : room;
  if (n) {
    size_t got = std::fread(dest, 1, n, file);
    (void)got;  // a short file loads what it has
  }
}

void apply_image_line(machine& m, const config_source& source, const line_view& line) {
  char letter = line.at(0);
  unsigned address = read_hex4(line.from(2));
  unsigned length = read_hex4(line.from(7));
  std::string name = read_name(line.from(12), 255);
  if (source.skip_cartridge &&
      (((letter == 'C' || letter == 'X') && address >= 0x6000 && address <= 0x7FFF) ||
       (letter == 'G' && address >= 0x6000))) {
    log_format(m, "Cartridge line left out: %s", name.c_str());
    return;
  }

  std::string found = in_folder(source, name);
  FILE* file = name.empty() ? nullptr : open_file(found.c_str(), "rb");
  if (!file) {
    machine_halt(m, "Can't open specified memory file!");
    return;
  }

  const char* target = letter == 'C'   ? "CPU ROM"
                       : letter == 'X' ? "XB ROM bank 2"
                       : letter == 'G' ? "GROM"
                       : letter == 'V' ? "VDP RAM"
                                       : "SPEECH ROM";
  log_format(m, "Loading %s to %s at >%x, length >%x", name.c_str(), target, address, length);
  if (line.at(6) == '-') {
    log_message(m, "TIFILES header skip...");
    std::fseek(file, 128, SEEK_CUR);
  }
  if (line.at(11) == '-') {
    log_message(m, "GRAM Kracker header skip...");
    std::fseek(file, 6, SEEK_CUR);
  }

  switch (letter) {
    case 'C': {
      load_into(file, m.mem.cpu_mem + address, CPU_MEM_SIZE - address, length);
      unsigned end = address + length > CPU_MEM_SIZE ? CPU_MEM_SIZE : address + length;
      for (unsigned a = address; a < end; a++) m.mem.rom_protect[a] = 1;
      break;
    }
    case 'X':
      // Only the cartridge window 0x6000-0x7FFF has a second bank.
      if (address >= 0x6000 && address <= 0x7FFF)
        load_into(file, m.mem.cart_bank2 + (address - 0x6000), 0x8000 - address, length);
      m.mem.bank2_loaded = 1;
      break;
    case 'G':
      load_into(file, m.grom.grom_mem + address, GROM_SIZE - address, length);
      break;
    case 'V':
      load_into(file, m.vdp.vdp_ram + address, VDP_RAM_SIZE - address, length);
      break;
    default:  // S: the speech ROM must exist but is not emulated
      break;
  }
  std::fclose(file);
}
}  // namespace

void config_defaults(machine& m) {
  m.config.frameskip = 0;
  m.config.ipf = m.config.max_ipf = 9999999;
  m.config.debug_mode = 0;
  std::snprintf(m.config.avi_file_name, sizeof m.config.avi_file_name, "%s", DEFAULT_AVI_NAME);
  m.config.v9938_enabled = 0;
  m.config.speedup_float = 0;
  m.config.speedup_fr213 = 0;
  std::memset(m.config.disk_paths, 0, sizeof m.config.disk_paths);
  std::memset(m.config.disk_types, 0, sizeof m.config.disk_types);
}

void load_configuration(machine& m) { load_configuration(m, config_source{}); }

void load_configuration(machine& m, const config_source& source) {
  std::memset(m.mem.rom_protect, 0, sizeof m.mem.rom_protect);
  // Held by a guard: a failing image line halts the machine from inside the loop.
  std::string tidata = in_folder(source, "tidata");
  std::unique_ptr<FILE, int (*)(FILE*)> file(open_file(tidata.c_str(), "r"), std::fclose);
  if (!file) {
    machine_halt(m, "Can't open TIDATA file!");
    return;
  }
  char buffer[LINE_BUFFER];
  while (!m.run.halt_message && std::fgets(buffer, sizeof buffer, file.get())) {
    line_view line{buffer, std::strlen(buffer)};
    switch (line.at(0)) {
      case '#':
        apply_setting(m, source, line);
        break;
      case 'C':
      case 'X':
      case 'G':
      case 'V':
      case 'S':
        apply_image_line(m, source, line);
        break;
      default:  // comments, blank lines and anything else
        break;
    }
  }
  // Console software finds the drives through a device ROM; ours answers unless an image
  // already holds that space.
  install_disk_controller_rom(m);
}
