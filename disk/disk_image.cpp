/*
 * Turns the bytes of a sector dump into a list of files and builds a changed dump when a file is
 * added, replaced or removed. parse fills the file list, the sizes and the verdict in sound and
 * fault, so it must run before any other method is of use. The lookups walk that list and fetch
 * descriptors and data straight from the bytes. put and remove refuse an image that is not sound,
 * work on a copy, swap it in at the end and parse again, so an early return leaves the image as it
 * was.
 */
#include "disk/disk_image.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t BITMAP = 0x38;       // the allocation bitmap in sector 0
constexpr uint32_t BITMAP_BYTES = 200;  // up to 1600 bits
constexpr uint32_t MAX_FILES = 127;     // words in the file index, ended by 0
constexpr uint32_t CLUSTERS = 0x1C;     // the cluster list in a descriptor
// A cluster takes three bytes, so the room from byte 28 to the end of the 256-byte sector gives
// 228 / 3 = 76 of them.
constexpr uint32_t MAX_CLUSTERS = (TI_SECTOR - CLUSTERS) / 3;
constexpr uint32_t FIRST_DATA = 34;     // data goes from here on, descriptors below

// High byte first: the bytes 05 A0 give 1440.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

std::string trim(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}

// Always ten characters: a shorter name is filled with blanks, a longer one is cut.
std::string padded(const std::string& name) {
  std::string s = name.substr(0, 10);
  s.resize(10, ' ');
  return s;
}

// The lowest bit of a byte stands for the lowest unit: unit 10 is bit 2 of byte 0x39. A unit past
// the bitmap reads as free.
bool bit(const std::vector<uint8_t>& b, uint32_t unit) {
  return unit / 8 < BITMAP_BYTES && (b[BITMAP + unit / 8] >> (unit % 8) & 1);
}
// Units past the bitmap are ignored; the bitmap ends exactly at byte 256, so a write beyond it
// would land in sector 1.
void set_bit(std::vector<uint8_t>& b, uint32_t unit, bool on) {
  if (unit / 8 >= BITMAP_BYTES) return;
  uint8_t& byte = b[BITMAP + unit / 8];
  byte = static_cast<uint8_t>(on ? byte | (1u << (unit % 8)) : byte & ~(1u << (unit % 8)));
}
}  // namespace

bool valid_image_name(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  for (char c : name)
    if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F || c == '.') return false;
  return true;
}

// Resets every result first, because put and remove run it again on the changed bytes. After a
// fault it goes on reading, so that files holds whatever can still be reached.
void disk_image::parse() {
  readable = sound = false;
  fault.clear();
  files.clear();
  volume_name.clear();
  total_sectors = 0;
  unit = 1;
  // Sectors 0 and 1 are read below without another check, so both must be there.
  if (bytes.size() < 2 * TI_SECTOR) {
    fault = "the image is too short to hold a volume block and a file index";
    return;
  }
  readable = true;
  const uint8_t* vib = sector(0);
  volume_name = trim(vib, 10);
  total_sectors = be16(vib + 10);
  // Keeps only the first reason. Each later check may call it freely, and an empty fault at the
  // end is what makes the image sound.
  auto fail = [this](const std::string& why) {
    if (fault.empty()) fault = why;
  };
  if (std::memcmp(vib + 13, "DSK", 3) != 0) fail("the volume block has no DSK mark");
  if (total_sectors < 2 || total_sectors > image_sectors())
    fail("the volume block gives " + std::to_string(total_sectors) +
         " sectors, the image holds " + std::to_string(image_sectors()));
  // With one bit per sector 1600 sectors fit. A disk of 2880 sectors gets unit 2 and needs 1440
  // bits; above 3200 sectors even that is too small.
  unit = total_sectors > BITMAP_BYTES * 8 ? 2 : 1;
  if (total_sectors > BITMAP_BYTES * 8 * unit) fail("too many sectors for the bitmap");
  // Everything else is read only inside the image and inside the volume's size.
  const uint32_t limit = std::min(std::max<uint32_t>(total_sectors, 2), image_sectors());
  // limit is at least 2, since the image holds two sectors and the volume size is raised to 2, so
  // the two system entries below exist.
  std::vector<int> owner(limit, -1);  // -1 none, -2 system, else the descriptor's sector
  owner[0] = owner[1] = -2;
  // Gives sector s to who. The first owner keeps a sector that is claimed twice.
  auto claim = [&](uint32_t s, int who) {
    if (s >= limit) {
      fail("sector " + std::to_string(s) + " lies outside the disk");
      return false;
    }
    if (owner[s] != -1) {
      fail("sector " + std::to_string(s) + " is used twice");
      return false;
    }
    owner[s] = who;
    return true;
  };
  const uint8_t* index = sector(1);
  for (uint32_t i = 0; i < MAX_FILES; i++) {
    uint32_t fdr = be16(index + 2 * i);
    if (fdr == 0) break;
    // A descriptor outside the disk or already claimed is passed over, which also keeps the read
    // of its sector inside the image.
    if (!claim(fdr, int(fdr))) continue;
    const uint8_t* d = sector(fdr);
    entry e{trim(d, 10), fdr, {}};
    uint32_t want = be16(d + 14), next = 0;  // file sectors; the next file-relative sector
    for (uint32_t c = 0; c < MAX_CLUSTERS && next < want; c++) {
      const uint8_t* p = d + CLUSTERS + 3 * c;
      // Two 12-bit numbers share three bytes: the first disk sector, and the last file-relative
      // sector of the cluster. The bytes 22 50 00 give start 34 and high 5, so as a first cluster
      // they put file sectors 0 to 5 in disk sectors 34 to 39.
      uint32_t start = p[0] | (p[1] & 0x0F) << 8, high = p[1] >> 4 | p[2] << 4;
      if (start == 0 && high == 0) break;
      // high counts from the start of the file, not of the cluster, so it must grow from one
      // cluster to the next and stay below the file's size.
      if (high < next || high >= want) {
        fail("the clusters of " + e.name + " do not add up");
        break;
      }
      // A bad sector keeps its place in the file (read as zeros), so the sectors after it
      // stay where they belong; a sector used twice is still read.
      for (uint32_t s = start; next <= high; s++, next++) {
        claim(s, int(fdr));
        e.data.push_back(s < limit ? s : NO_SECTOR);
      }
    }
    if (next < want) fail("the clusters of " + e.name + " hold fewer sectors than it has");
    files.push_back(std::move(e));
  }
  // Only a used sector marked free is a fault. A sector marked used that no file owns is accepted,
  // and put leaves it alone.
  for (uint32_t s = 0; s < limit; s++)
    if (owner[s] != -1 && !bit(bytes, s / unit))
      fail("sector " + std::to_string(s) + " is in use but free in the bitmap");
  sound = fault.empty();
}

// Counts sectors, not bits: a clear bit on a disk with unit 2 adds both of its sectors. Sectors
// the bitmap cannot describe are not counted as free.
uint32_t disk_image::free_sectors() const {
  if (!readable) return 0;
  uint32_t n = 0;
  for (uint32_t s = 0; s < total_sectors && s / unit < BITMAP_BYTES * 8; s++)
    n += !bit(bytes, s / unit);
  return n;
}

namespace {
// Builds a ti_file from the descriptor sector of e. level3 is stored low byte first, unlike the
// sector count. Without with_data the data is all zeros but has its full length, so sizes taken
// from it still hold.
ti_file read_descriptor(const disk_image& img, const disk_image::entry& e, bool with_data) {
  const uint8_t* d = img.sector(e.fdr);
  ti_file f;
  f.name = e.name;
  f.flags = d[12];
  f.records_per_sector = d[13];
  f.eof_offset = d[16];
  f.record_length = d[17];
  f.level3 = static_cast<uint16_t>(d[18] | d[19] << 8);
  uint32_t sectors = be16(d + 14);
  if (with_data) {
    // Sectors the clusters do not reach read as zeros.
    f.data.assign(size_t(sectors) * TI_SECTOR, 0);
    for (size_t i = 0; i < e.data.size() && i < sectors; i++)
      if (e.data[i] != disk_image::NO_SECTOR)
        std::memcpy(f.data.data() + i * TI_SECTOR, img.sector(e.data[i]), TI_SECTOR);
  } else {
    f.data.resize(size_t(sectors) * TI_SECTOR);
  }
  return f;
}
}  // namespace

// Should two entries have the same name, the first in index order wins. out is untouched when
// nothing matches.
bool disk_image::find(const std::string& name, ti_file& out) const {
  for (const entry& e : files)
    if (e.name == name) {
      out = read_descriptor(*this, e, true);
      return true;
    }
  return false;
}

bool disk_image::exists(const std::string& name) const {
  return std::any_of(files.begin(), files.end(), [&](const entry& e) { return e.name == name; });
}

std::vector<ti_file> disk_image::list(bool with_data) const {
  std::vector<ti_file> out;
  for (const entry& e : files) out.push_back(read_descriptor(*this, e, with_data));
  return out;
}

// Plans the sectors first, then writes descriptor, data, index and bitmap into next. The name is
// not checked here and padded would cut a long one, so the caller must check it before, as
// drive_write does.
bool disk_image::put(const ti_file& f, std::string& why) {
  // The sector numbers below are used as indexes without a check. Only a sound image guarantees
  // that they lie inside total_sectors and that none is NO_SECTOR.
  if (!sound) {
    why = fault;
    return false;
  }
  std::vector<uint8_t> next = bytes;
  // Who owns each sector now, and which units this change frees.
  std::vector<int> owner(total_sectors, -1);
  owner[0] = owner[1] = -2;
  const entry* old = nullptr;
  for (const entry& e : files) {
    if (e.name == f.name) old = &e;
    owner[e.fdr] = int(e.fdr);
    for (uint32_t s : e.data) owner[s] = int(e.fdr);
  }
  // Replacing a file reuses its word in the index, so the limit counts only for a new name.
  if (!old && files.size() >= MAX_FILES) {
    why = "the file index is full";
    return false;
  }
  std::vector<uint32_t> data;
  uint32_t fdr = 0;
  std::vector<bool> touched(total_sectors / unit + 1, false);
  if (old) {
    fdr = old->fdr;
    for (size_t i = 0; i < old->data.size(); i++) {
      // The file keeps its first sectors and gives back the rest: going from 5 sectors to 3 frees
      // the last two and marks their units as touched.
      if (i < f.sectors()) {
        data.push_back(old->data[i]);
      } else {
        owner[old->data[i]] = -1;
        touched[old->data[i] / unit] = true;
      }
    }
  }
  // A free sector: nobody owns it and its unit is free or holds only this file's sectors.
  auto usable = [&](uint32_t s, int me) {
    if (s < 2 || s >= total_sectors || owner[s] != -1) return false;
    uint32_t u = s / unit;
    if (!bit(bytes, u) || touched[u]) {
      for (uint32_t k = u * unit; k < (u + 1) * unit && k < total_sectors; k++)
        if (owner[k] != -1 && owner[k] != me) return false;
      return true;
    }
    // The bit is set and this change freed nothing here. Without a sector of this file in the
    // unit, the space belongs to someone else or is marked used without an owner, and is not
    // taken.
    for (uint32_t k = u * unit; k < (u + 1) * unit && k < total_sectors; k++)
      if (owner[k] == me) return true;  // a spare sector of a unit this file has
    return false;
  };
  // A new file has no descriptor sector yet to serve as its owner number; -3 is a value no sector
  // carries.
  const int me = old ? int(fdr) : -3;
  auto take = [&](uint32_t from, uint32_t to, int who) -> int {
    for (uint32_t s = from; s < to; s++)
      if (usable(s, who)) return int(s);
    return -1;
  };
  if (!old) {
    // Descriptors go into sectors 2 to 33 while there is room, and into the data area after that.
    int s = take(2, FIRST_DATA, me);
    if (s < 0) s = take(FIRST_DATA, total_sectors, me);
    if (s < 0) {
      why = "the disk is full";
      return false;
    }
    fdr = uint32_t(s);
  }
  const int who = int(fdr);
  for (int& o : owner)
    if (o == me) o = who;
  owner[fdr] = who;
  while (data.size() < f.sectors()) {
    int s = -1;
    // The sector right after the last one is tried first, which lets a cluster grow instead of
    // starting another. The area below 34 is used for data only when the rest is full.
    if (!data.empty()) s = usable(data.back() + 1, who) ? int(data.back() + 1) : -1;
    if (s < 0) s = take(FIRST_DATA, total_sectors, who);
    if (s < 0) s = take(2, FIRST_DATA, who);
    if (s < 0) {
      why = "the disk is full";
      return false;
    }
    owner[uint32_t(s)] = who;
    data.push_back(uint32_t(s));
  }
  // The descriptor: fields, then clusters of consecutive sectors.
  uint8_t* d = next.data() + size_t(fdr) * TI_SECTOR;
  uint8_t keep[8];
  std::memcpy(keep, d + 20, 8);  // dates of a file being replaced
  // Clears old clusters too, so that the zeros after the new list end it.
  std::memset(d, 0, TI_SECTOR);
  if (old) std::memcpy(d + 20, keep, 8);
  std::memcpy(d, padded(f.name).data(), 10);
  d[12] = f.flags;
  d[13] = f.records_per_sector;
  d[14] = static_cast<uint8_t>(f.sectors() >> 8);
  d[15] = static_cast<uint8_t>(f.sectors());
  d[16] = f.eof_offset;
  d[17] = f.record_length;
  d[18] = static_cast<uint8_t>(f.level3);
  d[19] = static_cast<uint8_t>(f.level3 >> 8);
  uint32_t clusters = 0;
  for (size_t i = 0; i < data.size();) {
    // i and j are the first and last file-relative sectors of a run. Data in sectors 34, 35, 36
    // and 50 gives the clusters (34, 2) and (50, 3).
    size_t j = i;
    while (j + 1 < data.size() && data[j + 1] == data[j] + 1) j++;
    if (clusters == MAX_CLUSTERS) {
      why = "the file has too many pieces for its descriptor";
      return false;
    }
    uint8_t* p = d + CLUSTERS + 3 * clusters++;
    // A sound image has at most 3200 sectors, so both numbers fit in 12 bits.
    uint32_t start = data[i], high = uint32_t(j);
    p[0] = static_cast<uint8_t>(start);
    p[1] = static_cast<uint8_t>((start >> 8 & 0x0F) | (high & 0x0F) << 4);
    p[2] = static_cast<uint8_t>(high >> 4);
    i = j + 1;
  }
  // data has f.sectors() entries by now, and f.data must hold that many whole sectors.
  for (size_t i = 0; i < data.size(); i++)
    std::memcpy(next.data() + size_t(data[i]) * TI_SECTOR, f.data.data() + i * TI_SECTOR,
                TI_SECTOR);
  // The index, sorted by name.
  std::vector<std::pair<std::string, uint32_t>> index;
  for (const entry& e : files)
    if (e.name != f.name) index.push_back({padded(e.name), e.fdr});
  index.push_back({padded(f.name), fdr});
  std::sort(index.begin(), index.end());
  uint8_t* ix = next.data() + TI_SECTOR;
  // At most 127 words follow, so a zero word always remains to end the index.
  std::memset(ix, 0, TI_SECTOR);
  for (size_t i = 0; i < index.size(); i++) {
    ix[2 * i] = static_cast<uint8_t>(index[i].second >> 8);
    ix[2 * i + 1] = static_cast<uint8_t>(index[i].second);
  }
  // The bitmap: a unit is in use when a sector of it is, or when it was and this change
  // freed nothing in it (sectors lost by an earlier writer stay where they are).
  for (uint32_t u = 0; u * unit < total_sectors; u++) {
    bool used = false;
    for (uint32_t k = u * unit; k < (u + 1) * unit && k < total_sectors; k++)
      used |= owner[k] != -1;
    set_bit(next, u, used || (bit(bytes, u) && !touched[u]));
  }
  bytes.swap(next);
  // Empties and refills files, so old and every other pointer into it is invalid from here on.
  parse();
  return true;
}

// Clears the file's index word and bitmap bits only; the bytes of its descriptor and data stay in
// their sectors.
bool disk_image::remove(const std::string& name) {
  if (!sound) return false;
  auto it = std::find_if(files.begin(), files.end(), [&](const entry& e) { return e.name == name; });
  if (it == files.end()) return false;
  std::vector<uint8_t> next = bytes;
  std::vector<uint32_t> freed = it->data;
  freed.push_back(it->fdr);
  std::vector<bool> still(total_sectors, false);
  still[0] = still[1] = true;
  for (const entry& e : files) {
    if (e.name == name) continue;
    still[e.fdr] = true;
    for (uint32_t s : e.data) still[s] = true;
  }
  // A unit is freed only when no other file has a sector in it. With unit 2, giving up sector 41
  // clears bit 20 only if sector 40 is unused as well.
  for (uint32_t s : freed) {
    uint32_t u = s / unit;
    bool used = false;
    for (uint32_t k = u * unit; k < (u + 1) * unit && k < total_sectors; k++) used |= still[k];
    if (!used) set_bit(next, u, false);
  }
  uint8_t* ix = next.data() + TI_SECTOR;
  std::memset(ix, 0, TI_SECTOR);
  size_t i = 0;
  // Dropping one entry keeps the others in order, so no new sort is needed.
  for (const entry& e : files) {
    if (e.name == name) continue;
    ix[2 * i] = static_cast<uint8_t>(e.fdr >> 8);
    ix[2 * i + 1] = static_cast<uint8_t>(e.fdr);
    i++;
  }
  bytes.swap(next);
  parse();
  return true;
}

// The numbers come out in rising order. Only whole sectors present in both images are compared.
std::vector<uint32_t> changed_sectors(const std::vector<uint8_t>& before,
                                      const std::vector<uint8_t>& after) {
  std::vector<uint32_t> out;
  size_t n = std::min(before.size(), after.size()) / TI_SECTOR;
  for (size_t s = 0; s < n; s++)
    if (std::memcmp(before.data() + s * TI_SECTOR, after.data() + s * TI_SECTOR, TI_SECTOR))
      out.push_back(static_cast<uint32_t>(s));
  return out;
}
