// The "tidata" file: settings lines (#KEY value) and image lines (C, X, G, V, S) read at fixed
// character positions, the way the file format has always been written by hand.
#include "core/config.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/file_io.h"
#include "core/log.h"
#include "core/clock.h"
#include "core/machine.h"
#include "disk/controller_rom.h"

namespace {
constexpr int LINE_BUFFER = 80;  // a line holds at most 79 characters; the rest reads as more lines

// The name of the default recording; a "#AVI" line names another.
constexpr const char* DEFAULT_AVI_NAME = "ZELK4AVI.AVI";

constexpr const char* CANT_OPEN_TIDATA = "Can't open TIDATA file!";
constexpr const char* CANT_OPEN_IMAGE = "Can't open specified memory file!";

// One line of the file, with reads past its end answering 0 instead of touching old bytes.
struct line_view {
  const char* text;
  size_t length;
  char at(size_t i) const { return i < length ? text[i] : 0; }
  const char* from(size_t i) const { return text + (i < length ? i : length); }
};

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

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
  for (int i = 0; i < 4 && is_hex(s[i]); i++) {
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

// The line as written, without its line end, safe to show.
std::string shown(const line_view& line) {
  std::string text(line.text, line.length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return printable(text);
}

// Percent of the console's pace: 0 (flat out) to MAX_SPEED; a negative value counts as 0.
int clamp_speed(int percent) { return percent < 0 ? 0 : percent > MAX_SPEED ? MAX_SPEED : percent; }

const char* const SETTING_KEYS[] = {"#FRAMESKIP", "#MAXIPF",         "#DEBUG",         "#AVI",
                                    "#v9938",     "#speedup_float", "#speedup_fr213", "#disk",
                                    "#SPEED"};

// One reading of the file: what it loads, and what it says about the lines it doubts.
struct reader {
  reader(machine& machine_, config_report& r, const config_source& s)
      : m(machine_), report(r), source(s) {}
  machine& m;
  config_report& report;
  const config_source& source;
  bool quiet = false;  // reading the rest of a long line: no warnings
  int number = 0;  // of the line being read, from 1
  std::map<std::string, int> settings_seen;  // key (a drive for #disk) -> first line
  struct placed {
    char letter;
    unsigned start, end;  // the target bytes the line loads, end excluded
    int line;
  };
  std::vector<placed> images;
  int first_x_line = 0;

  void warn(const std::string& text) {
    if (quiet) return;
    std::string line = "tidata line " + std::to_string(number) + ": " + text;
    log_message(m, line.c_str());
    report.warnings.push_back(line);
  }

  void note_setting(const std::string& key, const std::string& shown_as) {
    auto [it, fresh] = settings_seen.emplace(key, number);
    if (!fresh)
      warn(key + " is set again (first on line " + std::to_string(it->second) +
           "); the last one counts");
    report.settings.push_back(shown_as);
  }

  void apply_disk_line(const char* s) {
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
    std::string key = "#disk " + std::to_string(drive);
    auto [it, fresh] = settings_seen.emplace(key, number);
    if (!fresh)
      warn("DSK" + std::to_string(drive) + " is set again (first on line " +
           std::to_string(it->second) + "); the last one counts");
    report.drives.push_back("DSK" + std::to_string(drive) + " " + type + " " + m.config.disk_paths[drive]);
  }

  static bool key_is(const line_view& line, const char* key) {
    return std::strncmp(line.text, key, std::strlen(key)) == 0;
  }

  void apply_setting(const line_view& line) {
    if (key_is(line, "#FRAMESKIP")) {
      m.config.frameskip = read_number(line.from(10));
      log_format(m, "FrameSkip: %d", m.config.frameskip);
      note_setting("#FRAMESKIP", "#FRAMESKIP " + std::to_string(m.config.frameskip));
    }
    if (key_is(line, "#MAXIPF")) {
      m.config.ipf = m.config.max_ipf = read_number(line.from(7));
      log_format(m, "Max IPF: %d", m.config.max_ipf);
      note_setting("#MAXIPF", "#MAXIPF " + std::to_string(m.config.max_ipf));
    }
    if (key_is(line, "#SPEED")) {
      m.clock.speed = clamp_speed(read_number(line.from(6)));
      log_speed(m);
      note_setting("#SPEED", "#SPEED " + std::to_string(m.clock.speed));
    }
    if (key_is(line, "#DEBUG")) {
      m.config.debug_mode = read_number(line.from(6));
      if (m.config.debug_mode) log_message(m, "Debug Mode On");
      note_setting("#DEBUG", "#DEBUG " + std::to_string(m.config.debug_mode));
    }
    if (key_is(line, "#AVI")) {
      std::string name = read_name(line.from(5), sizeof m.config.avi_file_name - 1);
      std::memcpy(m.config.avi_file_name, name.c_str(), name.size() + 1);
      log_format(m, "AVI Filename: %s", m.config.avi_file_name);
      note_setting("#AVI", "#AVI " + printable(name));
    }
    if (key_is(line, "#v9938")) {
      m.config.v9938_enabled = read_number(line.from(6));
      if (!m.config.v9938_enabled) log_message(m, "9938 Disabled");
      note_setting("#v9938", "#v9938 " + std::to_string(m.config.v9938_enabled));
    }
    if (key_is(line, "#speedup_float")) {
      m.config.speedup_float = read_number(line.from(14));
      if (!m.config.speedup_float) log_message(m, "Floating point speedups disabled.");
      note_setting("#speedup_float", "#speedup_float " + std::to_string(m.config.speedup_float));
    }
    if (key_is(line, "#speedup_fr213")) {
      m.config.speedup_fr213 = read_number(line.from(14));
      if (!m.config.speedup_fr213) log_message(m, "Disabled FR213 speedup");
      note_setting("#speedup_fr213", "#speedup_fr213 " + std::to_string(m.config.speedup_fr213));
    }
    if (key_is(line, "#disk")) {
      apply_disk_line(line.from(6));
      return;
    }
    for (const char* key : SETTING_KEYS)
      if (key_is(line, key)) return;
    // "#" followed by a word that is no key (a blank or a digit after it reads as a note).
    if (std::isalpha(static_cast<unsigned char>(line.at(1)))) {
      std::string word;
      for (size_t i = 0; i < line.length && !is_blank(line.at(i)); i++) word += line.at(i);
      std::string known;
      for (const char* key : SETTING_KEYS)
        if (strcasecmp(word.c_str(), key) == 0) known = key;
      warn("unknown setting " + printable(word) + " (the line is ignored" +
           (known.empty() ? std::string(")") : "; settings are case-sensitive: " + known + ")"));
    }
  }

  // The hexadecimal field of 4 characters at position at: warns when it is not hexadecimal,
  // or when its digits look like a decimal number that fits better (better_size, when known,
  // is the size the decimal reading would match).
  void check_hex_field(const line_view& line, size_t at, const char* what, unsigned value,
                       long long better_size) {
    std::string field;
    for (size_t i = at; i < at + 4 && i < line.length; i++) {
      char c = line.at(i);
      if (c == '\n' || c == '\r') break;
      field += c;
    }
    size_t first = field.find_first_not_of(" \t");
    std::string digits = first == std::string::npos ? std::string() : field.substr(first);
    bool hex = !digits.empty();
    for (char c : digits) hex = hex && is_hex(c);
    char hex_text[8];
    std::snprintf(hex_text, sizeof hex_text, ">%X", value);
    if (!hex) {
      warn(std::string("the ") + what + " '" + printable(field) +
           "' is not hexadecimal (read as " + hex_text + ")");
      return;
    }
    bool decimal = digits.find_first_not_of("0123456789") == std::string::npos;
    if (!decimal) return;
    unsigned as_decimal = static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 10));
    if (as_decimal == value || as_decimal > 0xFFFF) return;
    bool round = as_decimal % 256 == 0 && value % 256 != 0;
    bool sized = better_size >= 0 && as_decimal == better_size && value != better_size;
    if (!round && !sized) return;
    char better[8];
    std::snprintf(better, sizeof better, "%04X", as_decimal);
    warn(std::string("the ") + what + " " + digits + " is read as hexadecimal (" + hex_text +
         ", " + std::to_string(value) + "); for " + std::to_string(as_decimal) + " write " +
         better);
  }

  // Other images of the same target that this one overlaps, and the scratchpad and device
  // ports for the console's CPU memory.
  void check_placement(char letter, unsigned start, unsigned end) {
    char range[24];
    std::snprintf(range, sizeof range, ">%04X->%04X", start, end - 1);
    if (letter == 'C' && start < 0xA000 && end > 0x8000)
      warn(std::string("the image at ") + range +
           " runs over the scratchpad and device ports (>8000->9FFF)");
    for (const placed& p : images) {
      if (p.letter != letter || p.start >= end || start >= p.end) continue;
      warn(std::string("the image at ") + range + " overlaps the one of line " +
           std::to_string(p.line) + " (this line's bytes win)");
      break;
    }
    images.push_back({letter, start, end, number});
  }

  // Reads up to count bytes of file into dest, where room bytes are available. Bytes that
  // would fall past the end of the target are not read.
  static void load_into(FILE* file, uint8_t* dest, size_t room, unsigned count) {
    size_t n = count < room ? count : room;
    if (n) {
      size_t got = std::fread(dest, 1, n, file);
      (void)got;  // a short file loads what it has
    }
  }

  // False (with the reason logged) when the image cannot be opened.
  bool apply_image_line(const line_view& line) {
    char letter = line.at(0);
    unsigned address = read_hex4(line.from(2));
    unsigned length = read_hex4(line.from(7));
    std::string name = read_name(line.from(12), 255);
    if (source.skip_cartridge &&
        (((letter == 'C' || letter == 'X') && address >= 0x6000 && address <= 0x7FFF) ||
         (letter == 'G' && address >= 0x6000))) {
      log_format(m, "Cartridge line left out: %s", name.c_str());
      return true;
    }
    const char* target = letter == 'C'   ? "CPU ROM"
                         : letter == 'X' ? "XB ROM bank 2"
                         : letter == 'G' ? "GROM"
                         : letter == 'V' ? "VDP RAM"
                                         : "SPEECH ROM";

    file_status opened;
    file_ptr file;
    if (!name.empty()) file = open_regular_file(in_folder(source, name), opened);
    long long header = (line.at(6) == '-' ? 128 : 0) + (line.at(11) == '-' ? 6 : 0);
    long long data_size = -1;  // the bytes after the headers, when the file opened
    struct stat st;
    if (file && ::fstat(fileno(file.get()), &st) == 0) data_size = st.st_size - header;

    check_hex_field(line, 2, "address", address, -1);
    check_hex_field(line, 7, "length", length, data_size);
    if (!name.empty() && name.back() == ' ') {
      std::string trimmed = name.substr(0, name.find_last_not_of(' ') + 1);
      std::error_code ec;
      bool trimmed_exists = !trimmed.empty() && std::filesystem::exists(in_folder(source, trimmed), ec);
      warn("the file name \"" + printable(name) + "\" ends in a blank, which is part of the name" +
           (trimmed_exists && !file ? " (a file \"" + printable(trimmed) + "\" exists)" : ""));
    }
    if (letter == 'X') {
      if (first_x_line)
        warn("a second X line (the first is line " + std::to_string(first_x_line) +
             "); both load into the one second bank");
      else
        first_x_line = number;
    }
    if (length > 0) {
      if (letter == 'C' || letter == 'G' || letter == 'V') check_placement(letter, address, address + length);
      if (letter == 'X' && address >= 0x6000 && address <= 0x7FFF)
        check_placement(letter, address, std::min(address + length, 0x8000u));
    }

    if (!file) {
      std::string why = name.empty() ? "no file name (it starts at position 12)"
                                     : "can't open " + printable(opened.message());
      log_format(m, "tidata line %d (%s): %s", number, shown(line).c_str(), why.c_str());
      report.detail = "tidata line " + std::to_string(number) + " (" + shown(line) + "): " + why;
      report.failure = CANT_OPEN_IMAGE;
      return false;
    }
    log_format(m, "Loading %s to %s at >%x, length >%x", name.c_str(), target, address, length);
    char summary[48];
    std::snprintf(summary, sizeof summary, " >%04X->%04X ", address,
                  (address + (length ? length : 1) - 1) & 0xFFFF);
    report.images.push_back(target + std::string(summary) + printable(name));
    FILE* f = file.get();
    if (line.at(6) == '-') {
      log_message(m, "TIFILES header skip...");
      std::fseek(f, 128, SEEK_CUR);
    }
    if (line.at(11) == '-') {
      log_message(m, "GRAM Kracker header skip...");
      std::fseek(f, 6, SEEK_CUR);
    }

    switch (letter) {
      case 'C': {
        load_into(f, m.mem.cpu_mem + address, CPU_MEM_SIZE - address, length);
        unsigned end = address + length > CPU_MEM_SIZE ? CPU_MEM_SIZE : address + length;
        for (unsigned a = address; a < end; a++) m.mem.rom_protect[a] = 1;
        break;
      }
      case 'X':
        // Only the cartridge window 0x6000-0x7FFF has a second bank.
        if (address >= 0x6000 && address <= 0x7FFF)
          load_into(f, m.mem.cart_bank2 + (address - 0x6000), 0x8000 - address, length);
        m.mem.bank2_loaded = 1;
        break;
      case 'G':
        load_into(f, m.grom.grom_mem + address, GROM_SIZE - address, length);
        break;
      case 'V':
        load_into(f, m.vdp.vdp_ram + address, VDP_RAM_SIZE - address, length);
        break;
      default:  // S: the speech ROM must exist but is not emulated
        break;
    }
    return true;
  }

  void handle(const line_view& line) {
    char first = line.at(0);
    switch (first) {
      case '#':
        apply_setting(line);
        return;
      case 'C':
      case 'X':
      case 'G':
      case 'V':
      case 'S':
        apply_image_line(line);
        return;
      case ';':
        return;
      default:
        break;
    }
    std::string text = shown(line);
    if (text.find_first_not_of(" \t") == std::string::npos) return;  // a blank line
    if (std::strchr("cxgvs", first) && (line.at(1) == ' ' || line.at(1) == '\t')) {
      warn(std::string("the image letter '") + first + "' is lower case; only " +
           static_cast<char>(std::toupper(first)) + " lines load (the line is ignored)");
      return;
    }
    warn("not a comment (;), a setting (#) or an image line (C, X, G, V, S); ignored: " + text);
  }
};
}  // namespace

void log_speed(machine& m) {
  if (m.clock.speed)
    log_format(m, "Speed: %d%%", m.clock.speed);
  else
    log_message(m, "Speed: Maximum");
}

void config_defaults(machine& m) {
  m.clock = clock_state{};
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

bool read_configuration(machine& m, config_report& report, const config_source& source) {
  report = config_report{};
  std::memset(m.mem.rom_protect, 0, sizeof m.mem.rom_protect);
  file_status opened;
  file_ptr file = open_regular_file(in_folder(source, "tidata"), opened);
  if (!file) {
    std::error_code ec;
    std::string folder = source.folder.empty() ? std::filesystem::current_path(ec).string()
                                               : std::filesystem::absolute(source.folder, ec).string();
    report.detail = "No readable tidata file in " + printable(folder) + ": " + opened.reason +
                    ". To start: the bundled demo with bash tools/run.sh, a cartridge with "
                    "zelk4 FILE, or your own software with zelk4 FOLDER, a folder holding a "
                    "tidata file (README.md, \"Running your own software\")";
    log_message(m, report.detail.c_str());
    report.failure = CANT_OPEN_TIDATA;
    return false;
  }
  reader r{m, report, source};
  char buffer[LINE_BUFFER];
  bool line_start = true;  // the piece read begins a line of the file (not a long line's rest)
  while (std::fgets(buffer, sizeof buffer, file.get())) {
    line_view line{buffer, std::strlen(buffer)};
    if (line_start) r.number++;
    bool ends_line = line.length > 0 && line.text[line.length - 1] == '\n';
    // The rest of a long line is read as a line of its own, without a word about it.
    r.quiet = !line_start;
    r.handle(line);
    if (report.failure) return false;
    line_start = ends_line;
  }
  return true;
}

std::string describe_configuration(const config_report& report) {
  auto list = [](const std::vector<std::string>& items) {
    if (items.empty()) return std::string("none");
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
  };
  return "images: " + list(report.images) + "; drives: " + list(report.drives) +
         "; settings: " + list(report.settings);
}

void load_configuration(machine& m) { load_configuration(m, config_source{}); }

void load_configuration(machine& m, const config_source& source) {
  config_report report;
  if (!read_configuration(m, report, source)) {
    machine_halt(m, report.failure);
    return;
  }
  // Console software finds the drives through a device ROM; ours answers unless an image
  // already holds that space.
  install_disk_controller_rom(m);
}
