/*
 * Carries out file requests on a drive that is either a host folder, with one host file per TI
 * file, or a sector image. Nothing is kept between calls: each image request reads the whole image
 * again, changes it in memory and writes back only the sectors that differ. Writers go through
 * load_image, writable_image and write_sectors in that order. The caller gets a disk_error, while
 * the details of host and image failures go to the drive's log as text.
 */
#include "disk/drives.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/file_io.h"
#include "disk/catalog.h"
#include "disk/disk_image.h"

namespace {
namespace fs = std::filesystem;

// Does nothing when the drive has no log; a message longer than 1023 characters is cut.
[[gnu::format(printf, 2, 3)]] void note(const drive_ref& d, const char* format, ...) {
  if (!d.log) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  d.log->push_back(line);
}

constexpr size_t MAX_HOST_FILE = 16u << 20;  // more than any TI disk holds
constexpr uint32_t FOLDER_SECTORS = 1440;    // the size a folder drive shows

// An empty path stays empty, as adding the slash would turn it into the root folder.
std::string folder_of(const drive_ref& d) {
  std::string p = d.path;
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

disk_error write_failure(const file_status& s) {
  return s.error == EACCES || s.error == EPERM || s.error == EROFS ? E_PROTECTED : E_DEVICE;
}

// The image of drive d, read and checked; false (logged) when it cannot be read at all.
bool load_image(const drive_ref& d, disk_image& img) {
  // Only an image that cannot be read at all fails here. A damaged but readable one passes, so
  // code that writes must ask writable_image as well.
  file_status s = read_file(d.path, MAX_HOST_FILE, img.bytes);
  if (!s) {
    note(d, "cant open %s", s.message().c_str());
    return false;
  }
  img.parse();
  if (!img.readable) {
    note(d, "image %s: %s", d.path.c_str(), img.fault.c_str());
    return false;
  }
  return true;
}

bool writable_image(const drive_ref& d, const disk_image& img) {
  if (img.sound) return true;
  note(d, "image %s is damaged (%s): not written", d.path.c_str(), img.fault.c_str());
  return false;
}

// Writes the sectors of after that differ from before into the image file, in place, and
// flushes them. On a failure the sectors already written get their old bytes back.
disk_error write_sectors(const drive_ref& d, const std::vector<uint8_t>& before,
                         const std::vector<uint8_t>& after) {
  std::vector<uint32_t> changed = changed_sectors(before, after);
  if (changed.empty()) return E_NONE;
  uint64_t size = 0;
  file_status s = regular_file_size(d.path, size);
  if (!s) {
    note(d, "cant write %s", s.message().c_str());
    return E_DEVICE;
  }
  // This mode opens an existing file for change without emptying it, so the sectors not written
  // keep their content.
  FILE* f = std::fopen(d.path.c_str(), "r+b");
  if (!f) {
    file_status failed = file_status::failure(d.path, errno);
    note(d, "cant write %s", failed.message().c_str());
    return write_failure(failed);
  }
  auto put = [f](uint32_t sector, const uint8_t* bytes) {
    return std::fseek(f, long(sector) * long(TI_SECTOR), SEEK_SET) == 0 &&
           std::fwrite(bytes, 1, TI_SECTOR, f) == TI_SECTOR;
  };
  // done also counts the sector whose write failed, because the loop steps on before it tests ok.
  // If the third of five fails, done is 3 and the perhaps half-written third sector is restored
  // too.
  size_t done = 0;
  bool ok = true;
  for (; done < changed.size() && ok; done++)
    ok = put(changed[done], after.data() + size_t(changed[done]) * TI_SECTOR);
  // Writes are buffered, so a full or failing host disk may show up only at the flush.
  ok = ok && std::fflush(f) == 0;
  if (!ok) {
    // Taken before the restoring writes, which can change errno.
    int err = errno;
    for (size_t i = 0; i < done; i++)
      put(changed[i], before.data() + size_t(changed[i]) * TI_SECTOR);
    std::fflush(f);
    note(d, "cant write %s", file_status::failure(d.path, err).message().c_str());
  }
  if (std::fclose(f) != 0) ok = false;
  return ok ? E_NONE : E_DEVICE;
}

// Tells whether a host file can be reached from a TI name. Upper case is refused because
// folder_file_path turns names into lower case and would never find such a file.
bool folder_name_usable(const std::string& host_name) {
  if (host_name.empty() || host_name.size() > 10) return false;
  for (char c : host_name)
    if (c == '.' || (c >= 'A' && c <= 'Z') || uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F)
      return false;
  return true;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A missing file and most other read failures give E_FILE; only a refused permission counts as a
// device error.
disk_error folder_read(const drive_ref& d, const std::string& name, ti_file& out) {
  std::string path = folder_file_path(d, name);
  if (path.empty()) return E_BAD_NAME;
  std::vector<uint8_t> bytes;
  file_status s = read_file(path, MAX_HOST_FILE, bytes);
  if (!s) return s.error == EACCES ? E_DEVICE : E_FILE;
  out = parse_host_file(std::string(bytes.begin(), bytes.end()), name, d.type != 'r');
  return E_NONE;
}
}  // namespace

// The name ends at the first blank or zero byte, so "MY/FILE  " becomes "my_file" in the drive's
// folder. "A/B" and "A_B" lead to the same host file. The result is empty for an unusable name or
// a drive without a path.
std::string folder_file_path(const drive_ref& d, const std::string& name) {
  std::string host;
  for (char c : name) {
    if (c == ' ' || c == 0) break;
    if (c == '/')
      c = '_';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    host += c;
  }
  // Only a TI file name (disk/disk_image.h) names a file, so that every file made here is one
  // the catalogue lists; that also keeps "", "." and ".." out.
  if (!valid_image_name(name.substr(0, name.find_first_of(std::string(" \0", 2)))) ||
      d.path.empty())
    return {};
  return folder_of(d) + host;
}

// On an image the name must match exactly, while a folder ignores the case of letters.
disk_error drive_read(const drive_ref& d, const std::string& name, ti_file& out) {
  if (d.is_folder()) return folder_read(d, name, out);
  disk_image img;
  if (!load_image(d, img)) return E_DEVICE;
  return img.find(name, out) ? E_NONE : E_FILE;
}

// A folder drive picks the host file by name, an image drive stores under f.name, so the caller
// must keep the two in step.
disk_error drive_write(const drive_ref& d, const std::string& name, const ti_file& f) {
  if (d.is_folder()) {
    if (d.type == 'r' && !f.is_program()) return E_ATTRIBUTE;
    std::string path = folder_file_path(d, name);
    if (path.empty()) return E_BAD_NAME;
    file_status s = write_file(path, host_file_bytes(d.type, f));
    if (!s) {
      note(d, "cant save %s", s.message().c_str());
      return write_failure(s);
    }
    return E_NONE;
  }
  if (!valid_image_name(f.name)) return E_BAD_NAME;
  disk_image img;
  if (!load_image(d, img) || !writable_image(d, img)) return E_DEVICE;
  ti_file old;
  if (img.find(f.name, old) && (old.flags & TI_PROTECTED)) return E_PROTECTED;
  // put replaces img.bytes, so the old bytes are copied first; write_sectors needs them to find
  // the changes and to undo them.
  std::vector<uint8_t> before = img.bytes;
  std::string why;
  if (!img.put(f, why)) {
    note(d, "image %s: no room for %s (%s)", d.path.c_str(), f.name.c_str(), why.c_str());
    return E_SPACE;
  }
  return write_sectors(d, before, img.bytes);
}

// Reads the file first, which shows that it exists and gives its flags for the protection check.
disk_error drive_delete(const drive_ref& d, const std::string& name) {
  ti_file f;
  disk_error e = drive_read(d, name, f);
  if (e != E_NONE) return e;
  if (f.flags & TI_PROTECTED) return E_PROTECTED;
  if (d.is_folder()) {
    std::error_code ec;
    // remove returns false without an error when the file has vanished since it was read; that
    // case becomes E_FILE.
    if (!fs::remove(folder_file_path(d, name), ec)) return ec ? write_failure(file_status::failure(d.path, ec.value())) : E_FILE;
    return E_NONE;
  }
  disk_image img;
  if (!load_image(d, img) || !writable_image(d, img)) return E_DEVICE;
  std::vector<uint8_t> before = img.bytes;
  if (!img.remove(name)) return E_FILE;
  return write_sectors(d, before, img.bytes);
}

disk_error drive_catalog(const drive_ref& d, ti_file& out) {
  if (d.is_image()) {
    disk_image img;
    if (!load_image(d, img)) return E_DEVICE;
    out = make_catalog(img.volume_name, img.total_sectors, img.free_sectors(), img.list(false));
    return E_NONE;
  }
  std::vector<ti_file> files;
  // Counts as an image would: two system sectors, then for each file its data and one descriptor.
  // A file of 5 sectors adds 6.
  uint32_t used = 2;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder_of(d), ec)) {
    std::string host = e.path().filename().string();
    // Separate from ec, so that one entry that cannot be examined is left out without failing the
    // whole catalogue.
    std::error_code fe;
    if (!folder_name_usable(host) || !e.is_regular_file(fe)) continue;
    ti_file f;
    if (folder_read(d, upper(host), f) != E_NONE) continue;
    // The name shown must open the file: the v9t9 header's own name when it names this host
    // file (it may keep a "/" or lower case), else the host name.
    const std::string host_name = upper(host);
    if (d.type != 'v' || !valid_image_name(f.name) ||
        folder_file_path(d, f.name) != folder_file_path(d, host_name))
      f.name = host_name;
    used += f.sectors() + 1;
    files.push_back(std::move(f));
  }
  // A folder that cannot be opened gives a loop without entries and leaves its error in ec.
  if (ec) return E_DEVICE;
  fs::path folder = fs::path(d.path).lexically_normal();
  std::string volume = folder.filename().string();
  // A path ending in a slash has an empty last part: for "disks/one/" the name comes from the
  // parent path and is "one".
  if (volume.empty()) volume = folder.parent_path().filename().string();
  // The sizes are unsigned, so a folder holding more than 1440 sectors must show 0 free instead of
  // wrapping round to a huge number.
  out = make_catalog(volume.substr(0, 10), FOLDER_SECTORS,
                     used < FOLDER_SECTORS ? FOLDER_SECTORS - used : 0, std::move(files));
  return E_NONE;
}

// bytes must point to 256 bytes. The sector has to lie inside the image file, which is never made
// longer.
disk_error drive_write_sector(const drive_ref& d, uint32_t sector, const uint8_t* bytes) {
  if (!d.is_image()) return E_DEVICE;
  disk_image img;
  if (!load_image(d, img) || !writable_image(d, img)) return E_DEVICE;
  if (size_t(sector + 1) * TI_SECTOR > img.bytes.size()) return E_DEVICE;
  // Changing a copy lets write_sectors see the one sector that differs; if the new bytes equal the
  // old, the file is not opened for writing.
  std::vector<uint8_t> after = img.bytes;
  std::copy(bytes, bytes + TI_SECTOR, after.begin() + long(sector) * TI_SECTOR);
  return write_sectors(d, img.bytes, after);
}
