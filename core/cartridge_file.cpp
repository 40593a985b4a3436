/*
 * Turns a cartridge on disk, either loose ROM files or a zip archive with a layout.xml, into a
 * cartridge_image. read_cartridge clears the image, checks the kind and name of the path, and
 * picks read_rom_files or read_rpk by extension; both fill the image as they go. Helpers return an
 * optional failure: nullopt means carry on, and a value is passed straight up and ends the read
 * with the image cleared again. ROM bytes go through take_rom, which appends, so the first bank
 * must be taken before the second. Oddities that don't stop the load become notes on the image.
 */
#include "core/cartridge_file.h"

#include <tinyxml2.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "core/file_io.h"

namespace fs = std::filesystem;

namespace {
// Folds ASCII letters only, whatever the locale; digits and other bytes come back unchanged, so
// the role digits 3, 8 and 9 pass through.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Text after the last dot, without the dot: "a.b.zip" gives "zip". No dot, or a dot at the very
// end, gives an empty view. The view points into name, so name must outlive it.
std::string_view extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Uses a larger unit only when it divides exactly, so no message shows a rounded size: 8192 gives
// "8 KiB", but 8193 gives "8193 bytes".
std::string size_text(uint64_t bytes) {
  char buf[48];
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
    std::snprintf(buf, sizeof buf, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  else if (bytes >= 1024 && bytes % 1024 == 0)
    std::snprintf(buf, sizeof buf, "%llu KiB", static_cast<unsigned long long>(bytes >> 10));
  else
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
  return buf;
}

// A failure: the message and the exit status it calls for.
struct failure {
  int status;
  std::string message;
};

// Reads a whole regular file of at most limit bytes.
std::optional<failure> read_whole_file(const std::string& path, uint64_t limit,
                                       std::vector<uint8_t>& out) {
  uint64_t size = 0;
  // Asking for the size first gives an oversized file a message with both numbers. The same limit
  // is still passed to read_file below.
  file_status st = regular_file_size(path, size);
  if (st.ok() && size > limit)
    return failure{1, path + " holds " + size_text(size) + "; a cartridge file holds at most " +
                          size_text(limit)};
  if (st.ok()) st = read_file(path, static_cast<size_t>(limit), out);
  // Either call above may have set st. Only a missing file gets status 2; other read errors get 1.
  if (!st.ok()) return failure{st.error == ENOENT ? 2 : 1, "can't read " + st.message()};
  return std::nullopt;
}

// The checks every cartridge part gets: something in it, not more than its part holds.
std::optional<failure> check_part_size(const std::string& what, size_t size, uint64_t limit,
                                       const char* part) {
  if (size == 0) return failure{1, what + " is empty"};
  if (size > limit)
    return failure{1, what + " holds " + size_text(size) + "; " + part + " holds at most " +
                          size_text(limit)};
  return std::nullopt;
}

// ROM bytes as a bank scheme wants them: whole banks, padded with a note.
void take_rom(cartridge_image& image, const std::string& what, std::vector<uint8_t> bytes) {
  // Taken before pad_to_banks changes the vector in place, so the note can give both the old and
  // the new size.
  size_t size = bytes.size();
  if (pad_to_banks(bytes))
    image.notes.push_back(what + ": " + std::to_string(size) +
                          " bytes, padded with zeros to " + size_text(bytes.size()));
  // Appends rather than replaces: a second call puts its bytes after the first file's. As the
  // first file was padded to whole banks, the second starts on a bank boundary.
  image.rom.insert(image.rom.end(), bytes.begin(), bytes.end());
}

// ---- ROM files by name -------------------------------------------------------------------
struct named_rom {
  std::string path;  // as the user would name it: the given folder joined with the file name
  std::vector<uint8_t> bytes;
};

// The C, D and G files that share base with the given one in its folder (the given one
// included). Names compare by letter case only in the role letter and the extension.
std::map<rom_role, std::string> siblings(const fs::path& given, const rom_name& name) {
  std::map<rom_role, std::string> found;
  // Entered before the folder is scanned. The loop skips roles already found, so the file the user
  // named wins over another of the same role.
  found[name.role] = given.string();
  std::error_code ec;
  fs::path folder = given.parent_path();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order. Sorting makes the choice repeatable when two names
  // differ only in the letter's case: "gameC.bin" sorts before "gamec.bin", so the capital one is
  // taken.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (!equal_nocase(extension_of(n), "bin")) continue;
    rom_name other = classify_rom_name(n);
    // The base must match exactly, so "Gamed.bin" is no sibling of "gameC.bin", while "gamed.BIN"
    // is.
    if (other.base != name.base || found.count(other.role)) continue;
    if (other.role != rom_role::first_bank && other.role != rom_role::second_bank &&
        other.role != rom_role::grom)
      continue;
    fs::path p = folder / n;
    if (fs::is_regular_file(p, ec)) found[other.role] = p.string();
  }
  return found;
}

// Collects the files by role, reads them all, then decides the bank scheme from the first bank's
// role and size. Naming any one of the C, D and G files loads the whole set; a name with another
// role is read alone.
std::optional<failure> read_rom_files(const std::string& path, cartridge_image& image) {
  fs::path given(path);
  rom_name name = classify_rom_name(given.filename().string());
  std::map<rom_role, std::string> files;
  if (name.role == rom_role::first_bank || name.role == rom_role::second_bank ||
      name.role == rom_role::grom)
    files = siblings(given, name);
  else
    files[name.role] = path;

  std::map<rom_role, std::vector<uint8_t>> bytes;
  for (const auto& [role, file] : files) {
    uint64_t limit = role == rom_role::grom ? CARTRIDGE_MAX_GROM : CARTRIDGE_MAX_ROM;
    if (auto f = read_whole_file(file, limit, bytes[role])) return f;
    // Holds for siblings too: an empty D or G file beside a good C file fails the whole read.
    if (bytes[role].empty()) return failure{1, file + " is empty"};
  }

  if (files.count(rom_role::grom)) {
    image.grom = std::move(bytes[rom_role::grom]);
    image.notes.push_back("GROM from " + files[rom_role::grom]);
  }
  // The first bank decides the scheme; a D file without a C file beside it is a ROM file
  // of its own (the D may be the last letter of an ordinary name).
  rom_role first = files.count(rom_role::first_bank)    ? rom_role::first_bank
                   : files.count(rom_role::second_bank) ? rom_role::second_bank
                   : name.role == rom_role::grom         ? rom_role::grom
                                                         : name.role;
  // Reached only when the user named a G file and no C or D file lies beside it. The image then
  // has GROM and no ROM.
  if (first == rom_role::grom) return std::nullopt;  // GROM alone
  std::vector<uint8_t>& rom = bytes[first];
  // A D file that stands alone is treated as a plain ROM. This is the scheme for the first file by
  // itself; a second bank may still change it to paged below.
  image.scheme = scheme_for_rom(first == rom_role::second_bank ? rom_role::plain : first, rom.size());
  bool two_banks = first == rom_role::first_bank && files.count(rom_role::second_bank);
  // Anything but single means the C file is larger than one bank. A 16 KiB gameC.bin is thus read
  // as non-inverted banks and gameD.bin is only noted, whereas an 8 KiB one is joined with its D
  // file.
  if (two_banks && image.scheme != bank_scheme::single) {
    image.notes.push_back(files[rom_role::second_bank] + " left out: " + files[first] +
                          " holds banks of its own");
    two_banks = false;
  }
  take_rom(image, files[first], std::move(rom));
  if (two_banks) {
    std::vector<uint8_t>& second = bytes[rom_role::second_bank];
    // The D file was read under the larger whole-ROM limit, so its one-bank limit has to be
    // checked here.
    if (auto f = check_part_size(files[rom_role::second_bank], second.size(), CARTRIDGE_BANK_SIZE,
                                 "a second bank"))
      return f;
    image.scheme = bank_scheme::paged;
    take_rom(image, files[rom_role::second_bank], std::move(second));
  }
  return std::nullopt;
}

// ---- RPK archives ------------------------------------------------------------------------
struct archive {
  // Owned by this struct and released on every return path. zip_discard closes without writing
  // anything back. Pass the struct by reference: a copy would discard the same handle twice.
  zip_t* zip = nullptr;
  ~archive() {
    if (zip) zip_discard(zip);
  }
};

// A member name that stays inside the archive: relative, no "..", no drive letter.
bool safe_member_name(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Looks at each part between slashes of either kind. For "a/.." the parts are "a" and "..", so
  // it is refused; "a..b" is one part and passes. The <= lets start reach the end of the name,
  // where the part is empty.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Unpacks one member into out, replacing what was there. The size in the archive's directory sets
// the buffer, and the data must then match it exactly.
std::optional<failure> read_member(const archive& a, const std::string& archive_name,
                                   const std::string& member, std::vector<uint8_t>& out) {
  std::string what = archive_name + ": " + member;
  if (!safe_member_name(member))
    return failure{1, what + ": a member name must be relative and must not contain \"..\""};
  zip_int64_t index = zip_name_locate(a.zip, member.c_str(), 0);
  // An exact match is preferred; letter case is ignored only when there is none, so a layout may
  // spell a name differently from the archive.
  if (index < 0) index = zip_name_locate(a.zip, member.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return failure{1, what + " is not in the archive"};
  zip_stat_t st;
  zip_stat_init(&st);
  // The valid flag must be tested as well: the call can succeed without knowing the size, and
  // st.size would then mean nothing.
  if (zip_stat_index(a.zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE))
    return failure{1, what + ": " + zip_strerror(a.zip)};
  // Must come before out.assign, since the stated size decides how much memory is taken.
  if (st.size > ARCHIVE_MAX_MEMBER)
    return failure{1, what + " is larger than " + size_text(ARCHIVE_MAX_MEMBER) + " unpacked"};
  zip_file_t* f = zip_fopen_index(a.zip, static_cast<zip_uint64_t>(index), 0);
  if (!f) return failure{1, what + ": " + zip_strerror(a.zip)};
  out.assign(static_cast<size_t>(st.size), 0);
  zip_int64_t got = 0;
  // zip_fread may give fewer bytes than asked for, so it is repeated until the stated size is
  // reached. Zero (early end) or a negative value (error) stops it, and the length test below then
  // reports damage.
  while (static_cast<zip_uint64_t>(got) < st.size) {
    zip_int64_t n = zip_fread(f, out.data() + got, st.size - static_cast<zip_uint64_t>(got));
    if (n <= 0) break;
    got += n;
  }
  // The last read checks the checksum; one more byte must not be there.
  uint8_t extra;
  bool damaged = static_cast<zip_uint64_t>(got) != st.size || zip_fread(f, &extra, 1) != 0;
  // Copied into a string before zip_fclose, which frees the error that the text comes from.
  std::string reason = damaged ? zip_error_strerror(zip_file_get_error(f)) : "";
  zip_fclose(f);
  if (damaged) return failure{1, what + " is damaged (" + reason + ")"};
  return std::nullopt;
}

// Gives "" for a missing attribute, so callers can build a std::string from it and test with
// empty(). Missing and empty therefore look the same. The pointer belongs to the XML document.
const char* attribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

std::optional<failure> read_rpk(const std::string& path, cartridge_image& image) {
  archive a;
  int code = 0;
  a.zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!a.zip) {
    // With no open archive to ask, the text has to be built from the code zip_open left behind.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return failure{1, path + " is not a readable zip archive (" + reason + ")"};
  }
  if (zip_name_locate(a.zip, "layout.xml", ZIP_FL_NOCASE) < 0)
    return failure{1, path + " holds no layout.xml: it is not a cartridge archive"};
  std::vector<uint8_t> layout;
  if (auto f = read_member(a, path, "layout.xml", layout)) return f;

  std::string where = path + ": layout.xml";
  tinyxml2::XMLDocument doc;
  // The length is passed because the bytes have no terminating zero.
  if (doc.Parse(reinterpret_cast<const char*>(layout.data()), layout.size()) !=
      tinyxml2::XML_SUCCESS)
    return failure{1, where + ": line " + std::to_string(doc.ErrorLineNum()) +
                          ": not well-formed XML (" + doc.ErrorName() + ")"};
  const tinyxml2::XMLElement* romset = doc.RootElement();
  if (!romset || std::strcmp(romset->Name(), "romset") != 0)
    return failure{1, where + ": the outer element must be romset"};

  std::map<std::string, std::string> resources;  // rom id -> member name
  if (const auto* r = romset->FirstChildElement("resources"))
    for (const auto* rom = r->FirstChildElement("rom"); rom; rom = rom->NextSiblingElement("rom"))
      resources[attribute(rom, "id")] = attribute(rom, "file");

  const tinyxml2::XMLElement* config = romset->FirstChildElement("configuration");
  const tinyxml2::XMLElement* pcb = config ? config->FirstChildElement("pcb") : nullptr;
  if (!pcb) return failure{1, where + ": no configuration/pcb element"};
  std::string type = attribute(pcb, "type");
  if (type.empty()) return failure{1, where + ": the pcb has no type"};

  std::map<std::string, std::vector<uint8_t>> sockets;  // socket id -> contents
  std::map<std::string, std::string> socket_files;
  for (const auto* s = pcb->FirstChildElement("socket"); s; s = s->NextSiblingElement("socket")) {
    std::string id = attribute(s, "id"), uses = attribute(s, "uses");
    auto r = resources.find(uses);
    if (r == resources.end())
      return failure{1, where + ": socket " + id + " uses \"" + uses +
                            "\", which no rom of the resources is"};
    if (r->second.empty()) return failure{1, where + ": rom " + uses + " names no file"};
    // Members are unpacked before the cartridge type is checked, so a missing or damaged member is
    // reported ahead of an unsupported type. If a socket id repeats, the last one counts.
    if (auto f = read_member(a, path, r->second, sockets[id])) return f;
    socket_files[id] = path + ": " + r->second;
  }

  bool standard = type == "standard", paged = type == "paged";
  bool banked = type == "paged378" || type == "paged379i";
  if (!standard && !paged && !banked)
    return failure{1, path + ": cartridge type " + type + " is not supported"};
  for (const auto& [id, bytes] : sockets) {
    // A socket the type doesn't have is noted, not refused. For example, rom2_socket counts only
    // for "paged".
    bool known = id == "rom_socket" || id == "grom_socket" || (paged && id == "rom2_socket");
    if (!known) image.notes.push_back(socket_files[id] + " left out: a " + type +
                                      " cartridge has no socket " + id);
  }

  if (sockets.count("grom_socket")) {
    const auto& grom = sockets["grom_socket"];
    if (auto f = check_part_size(socket_files["grom_socket"], grom.size(), CARTRIDGE_MAX_GROM,
                                 "cartridge GROM"))
      return f;
    image.grom = grom;
  }
  if (!sockets.count("rom_socket")) {
    // An empty GROM has already failed above, so a non-empty one here means the grom_socket was
    // filled. Only a standard cartridge may do without ROM.
    if (standard && !image.grom.empty()) return std::nullopt;  // GROM alone
    return failure{1, where + ": a " + type + " cartridge needs a rom_socket"};
  }
  const std::string& rom_file = socket_files["rom_socket"];
  std::vector<uint8_t>& rom = sockets["rom_socket"];
  if (standard) {
    if (auto f = check_part_size(rom_file, rom.size(), CARTRIDGE_BANK_SIZE, "a standard cartridge"))
      return f;
    take_rom(image, rom_file, std::move(rom));
  } else if (paged) {
    // Two files, or one of two banks.
    bool two_files = sockets.count("rom2_socket") != 0;
    // A lone file may hold both banks, so its limit doubles to 16 KiB; with a rom2_socket each
    // file is held to 8 KiB.
    uint64_t first_limit = two_files ? CARTRIDGE_BANK_SIZE : 2 * CARTRIDGE_BANK_SIZE;
    if (auto f = check_part_size(rom_file, rom.size(), first_limit, "the first bank"))
      return f;
    // A lone file must reach into the second bank: 8 KiB is refused, while 12 KiB is accepted and
    // padded.
    if (!two_files && rom.size() <= CARTRIDGE_BANK_SIZE)
      return failure{1, where + ": a paged cartridge needs a rom2_socket or two banks in its rom_socket"};
    take_rom(image, rom_file, std::move(rom));
    if (two_files) {
      const std::string& second_file = socket_files["rom2_socket"];
      std::vector<uint8_t>& second = sockets["rom2_socket"];
      if (auto f = check_part_size(second_file, second.size(), CARTRIDGE_BANK_SIZE, "a second bank"))
        return f;
      take_rom(image, second_file, std::move(second));
    }
    image.scheme = bank_scheme::paged;
  } else {
    if (auto f = check_part_size(rom_file, rom.size(), CARTRIDGE_MAX_ROM, "a cartridge ROM"))
      return f;
    take_rom(image, rom_file, std::move(rom));
    // Counted after take_rom, so padding is included. One bank needs no switching, whichever of
    // the two types was named.
    image.scheme = image.bank_count() == 1 ? bank_scheme::single
                   : type == "paged378"    ? bank_scheme::non_inverted
                                           : bank_scheme::inverted;
  }
  return std::nullopt;
}
}  // namespace

bool is_cartridge_file_name(std::string_view file_name) {
  std::string_view ext = extension_of(file_name);
  return equal_nocase(ext, "rpk") || equal_nocase(ext, "zip") || equal_nocase(ext, "bin");
}

// "gameC.bin" gives base "game" and first_bank. The letter is taken whatever the word, so
// "music.bin" gives "musi" and first_bank too. A name without a known letter keeps its whole stem
// as base and stays plain.
rom_name classify_rom_name(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  rom_name out;
  out.base = std::string(stem);
  if (stem.empty()) return out;
  switch (lower(stem.back())) {
    case 'c': out.role = rom_role::first_bank; break;
    case 'd': out.role = rom_role::second_bank; break;
    case 'g': out.role = rom_role::grom; break;
    case '8': out.role = rom_role::non_inverted; break;
    case '3':
    case '9': out.role = rom_role::inverted; break;
    default: return out;
  }
  out.base.pop_back();
  return out;
}

// Size comes before role: a file of at most one bank is single even when its name ends in 3, 8 or
// 9.
bank_scheme scheme_for_rom(rom_role role, uint64_t size) {
  if (size <= CARTRIDGE_BANK_SIZE) return bank_scheme::single;
  return role == rom_role::inverted ? bank_scheme::inverted : bank_scheme::non_inverted;
}

cartridge_read_result read_cartridge(const std::string& path, cartridge_image& image) {
  image = cartridge_image{};
  cartridge_read_result result;
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (!fs::exists(st)) {
    result.status = 2;
    result.message = "no such file or folder: " + path;
    return result;
  }
  std::string name = fs::path(path).filename().string();
  std::optional<failure> f;
  // The kind is tested before the name, so a folder called "game.bin" is reported as a folder.
  if (!fs::is_regular_file(st))
    f = failure{1, "can't read " + path + ": " +
                       (fs::is_directory(st) ? REASON_FOLDER : REASON_NOT_REGULAR)};
  else if (!is_cartridge_file_name(name))
    f = failure{2, path + " is not a cartridge: a cartridge is a .rpk, a .zip with a layout.xml "
                          "or a ROM .bin file"};
  else if (equal_nocase(extension_of(name), "bin"))
    f = read_rom_files(path, image);
  else
    f = read_rpk(path, image);
  if (f) {
    // A reader can fail after storing part of its work, such as GROM or a first bank; this drops
    // it so no half-filled image gets out.
    image = cartridge_image{};
    result.status = f->status;
    result.message = f->message;
    return result;
  }
  image.name = path;
  result.ok = true;
  return result;
}
