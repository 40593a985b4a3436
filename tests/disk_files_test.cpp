// Record files, the catalogue and image drives through file requests, as console software
// makes them: a PAB in VDP memory, then the controller's entry point. The outside disk
// manager xdm99 (../shared/tools/xdt99) is the judge of what we write and the source of what
// we must read; the disk images made on real TI systems (../shared/testsoft-candidates) must
// read record for record as xdm99 reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_io.h"
#include "core/machine.h"
#include "core/state.h"
#include "disk/catalog.h"
#include "disk/disk.h"
#include "disk/disk_image.h"
#include "host/log.h"
#include "support/disk_images.h"
#include "support/machine_fixture.h"

namespace {
namespace fs = std::filesystem;

constexpr uint16_t R11 = 0x6A40;
constexpr uint32_t PAB = 0x1000, BUFFER = 0x2000;
// PAB byte 1: VARIABLE, INTERNAL, the mode, RELATIVE.
constexpr uint8_t VAR = 0x10, INT = 0x08, UPDATE = 0x00, OUTPUT = 0x02, INPUT = 0x04,
                  APPEND = 0x06, REL = 0x01;
enum : uint8_t { OPEN = 0, CLOSE = 1, READ = 2, WRITE = 3, RESTORE = 4, LOAD = 5, SAVE = 6,
                 DELETE = 7, SCRATCH = 8, STATUS = 9 };

std::string vdp_string(uint32_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(m.vdp.vdp_ram) + at, n);
}

std::string record_text(int i, size_t length) {
  std::string s;
  for (size_t k = 0; k < length; k++) s += static_cast<char>(0x21 + (i * 7 + k * 3) % 90);
  return s;
}

class DiskFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    m.cpu.wp = 0x83E0;
    write_cpu_word(m, m.cpu.wp + 22, R11);
    log_file = std::tmpfile();
    log_set_output(log_file);
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& l : log_lines()) std::printf("log: %s\n", l.c_str());
    log_set_output(nullptr);
    std::fclose(log_file);
    config_defaults(m);
  }

  void drive(int d, char type, const std::string& path) {
    std::memset(m.config.disk_paths[d], 0, sizeof m.config.disk_paths[d]);
    std::memcpy(m.config.disk_paths[d], path.data(), path.size());
    m.config.disk_types[d] = type;
  }
  std::string image(const std::string& name, disk_geometry g, const std::string& volume = "TEST") {
    return dir.write(name, blank_disk_image(volume, g)).string();
  }

  // One request: the PAB at VDP >1000, its buffer at >2000 holding data. The status byte.
  uint8_t request(uint8_t op, uint8_t flags, const std::string& name, uint8_t reclen = 0,
                  const std::string& data = "", uint16_t record = 0, uint16_t count = 0) {
    std::memset(m.vdp.vdp_ram + PAB, 0, 64);
    m.vdp.vdp_ram[PAB] = op;
    m.vdp.vdp_ram[PAB + 1] = flags;
    m.vdp.vdp_ram[PAB + 2] = BUFFER >> 8;
    m.vdp.vdp_ram[PAB + 3] = BUFFER & 0xFF;
    m.vdp.vdp_ram[PAB + 4] = reclen;
    m.vdp.vdp_ram[PAB + 5] = static_cast<uint8_t>(data.size());
    m.vdp.vdp_ram[PAB + 6] = static_cast<uint8_t>((op == LOAD || op == SAVE ? count : record) >> 8);
    m.vdp.vdp_ram[PAB + 7] = static_cast<uint8_t>(op == LOAD || op == SAVE ? count : record);
    m.vdp.vdp_ram[PAB + 9] = static_cast<uint8_t>(name.size());
    std::memcpy(m.vdp.vdp_ram + PAB + 10, name.data(), name.size());
    std::memcpy(m.vdp.vdp_ram + BUFFER, data.data(), data.size());
    write_cpu_word(m, 0x8356, PAB + 14);
    m.cpu.pc = 0x4800;
    execute_step(m);
    EXPECT_EQ(m.cpu.pc, R11 + 2);
    return m.vdp.vdp_ram[PAB + 1];
  }
  static int code(uint8_t status) { return status >> 5; }
  uint8_t char_count() const { return m.vdp.vdp_ram[PAB + 5]; }
  uint16_t record_number() const { return uint16_t(m.vdp.vdp_ram[PAB + 6] << 8 | m.vdp.vdp_ram[PAB + 7]); }

  // Writes the records as a new file (OPEN OUTPUT, WRITE each, CLOSE); the first error code.
  int write_records(const std::string& name, uint8_t flags, uint8_t reclen,
                    const std::vector<std::string>& records) {
    int e = code(request(OPEN, flags | OUTPUT, name, reclen));
    for (size_t i = 0; e == 0 && i < records.size(); i++)
      e = code(request(WRITE, flags | OUTPUT, name, reclen, records[i]));
    int c = code(request(CLOSE, flags | OUTPUT, name, reclen));
    return e ? e : c;
  }
  // Reads every record of a file up to its end (error 5); the records, or error set.
  std::vector<std::string> read_records(const std::string& name, uint8_t flags, uint8_t reclen,
                                        int* error = nullptr) {
    std::vector<std::string> out;
    int e = code(request(OPEN, flags | INPUT, name, reclen));
    while (e == 0) {
      e = code(request(READ, flags | INPUT, name, reclen));
      if (e == 0) out.push_back(vdp_string(BUFFER, char_count()));
    }
    request(CLOSE, flags | INPUT, name, reclen);
    if (error) *error = e == 5 ? 0 : e;
    return out;
  }

  std::vector<std::string> log_lines() {
    std::fflush(log_file);
    std::rewind(log_file);
    std::vector<std::string> lines;
    char buf[2048];
    while (std::fgets(buf, sizeof buf, log_file)) {
      std::string s = buf;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      lines.push_back(s);
    }
    std::fseek(log_file, 0, SEEK_END);
    return lines;
  }

  temp_dir dir;
  FILE* log_file = nullptr;
};

// The files of the round trips: every record type, lengths at the edges, several sectors.
struct file_case {
  const char* name;
  uint8_t flags;  // VAR, INT
  uint8_t reclen;
  std::vector<std::string> records;
  const char* xdm_format;  // as xdm99 shows the type ("-f" takes it without the blank)
};

std::vector<file_case> round_trip_files() {
  auto records = [](int n, size_t len, bool vary) {
    std::vector<std::string> r;
    for (int i = 0; i < n; i++) r.push_back(record_text(i, vary ? (i * 37) % (len + 1) : len));
    return r;
  };
  return {
      {"DF80", 0, 80, records(7, 80, false), "DIS/FIX 80"},
      {"DV80", VAR, 80, records(40, 80, true), "DIS/VAR 80"},
      {"IF128", INT, 128, records(5, 128, false), "INT/FIX 128"},
      {"IV254", INT | VAR, 254, records(9, 254, true), "INT/VAR 254"},
      {"DF1", 0, 1, records(300, 1, false), "DIS/FIX 1"},
      {"DV255", VAR, 255, records(4, 255, false), "DIS/VAR 255"},  // each fills a sector
      {"DF255", 0, 255, records(3, 255, false), "DIS/FIX 255"},
  };
}

std::string lower_name(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string no_blank(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// A file's plain form as xdm99 extracts it (and takes it to add a file): FIXED records one
// after another, DISPLAY VARIABLE records each ended by a line feed, INTERNAL VARIABLE
// records each after its length byte.
std::string xdm_plain(uint8_t flags, const std::vector<std::string>& records) {
  std::string s;
  for (const auto& r : records) {
    if ((flags & VAR) && (flags & INT)) s += static_cast<char>(r.size());
    s += r;
    if ((flags & VAR) && !(flags & INT)) s += "\n";
  }
  return s;
}
std::string xdm_plain(const file_case& f) { return xdm_plain(f.flags, f.records); }

TEST_F(DiskFiles, RecordFilesRoundTripOnEveryDriveType) {
  const std::string folder = (dir / "folder").string();
  fs::create_directories(folder);
  drive(1, 'v', folder);
  drive(2, 't', folder + "/t");
  fs::create_directories(folder + "/t");
  drive(3, 'i', image("disk.dsk", DSDD));
  for (int d : {1, 2, 3}) {
    for (const auto& f : round_trip_files()) {
      SCOPED_TRACE(std::to_string(d) + " " + f.name);
      std::string name = "DSK" + std::to_string(d) + "." + f.name;
      ASSERT_EQ(write_records(name, f.flags, f.reclen, f.records), 0);
      int e = -1;
      EXPECT_EQ(read_records(name, f.flags, f.reclen, &e), f.records);
      EXPECT_EQ(e, 0);
      EXPECT_EQ(read_records(name, f.flags, 0, &e), f.records);  // length 0: the file's own
    }
  }
  if (!xdm99_available()) GTEST_SKIP() << "python3 or ../shared/tools/xdt99/xdm99.py not present";
  // xdm99 finds the image sound and reads its files as we wrote them. It reads the folder
  // files too, after adding them (headers and all) to an image of its own.
  xdm99_result check = xdm99(std::string(m.config.disk_paths[3]) + " -C");
  EXPECT_EQ(check.status, 0) << check.out;
  std::string names, hosts;
  for (const auto& f : round_trip_files()) {
    names += std::string(" ") + f.name;
    hosts += " " + lower_name(f.name);
  }
  const std::pair<std::string, std::string> sources[] = {
      {m.config.disk_paths[3], ""}, {folder, " -9"}, {folder + "/t", " -t"}};
  for (const auto& [source, header] : sources) {
    SCOPED_TRACE(source);
    std::string img = source;
    if (!header.empty()) {
      img = image("check" + header.substr(2) + ".dsk", DSDD);
      xdm99_result x = xdm99_in(source, img + " -a" + hosts + header);
      ASSERT_EQ(x.status, 0) << x.out;
    }
    fs::path out = dir / ("out" + header.substr(header.empty() ? 0 : 2));
    fs::create_directories(out);
    xdm99_result x = xdm99_in(out.string(), img + " -e" + names);
    ASSERT_EQ(x.status, 0) << x.out;
    std::string listing = xdm99(img).out;
    for (const auto& f : round_trip_files()) {
      EXPECT_EQ(read_file(out / lower_name(f.name)), xdm_plain(f)) << f.name;
      EXPECT_NE(listing.find(std::string(f.name) + std::string(14 - std::strlen(f.name), ' ')),
                std::string::npos) << listing;
      EXPECT_NE(listing.find(f.xdm_format), std::string::npos) << listing;
    }
  }
}

TEST_F(DiskFiles, FilesXdm99WritesReadAsItWroteThem) {
  if (!xdm99_available()) GTEST_SKIP() << "python3 or ../shared/tools/xdt99/xdm99.py not present";
  std::string img = image("x.dsk", SSSD);
  fs::create_directories(dir / "v");
  fs::create_directories(dir / "t");
  drive(1, 'i', img);
  drive(2, 'v', (dir / "v").string());
  drive(3, 't', (dir / "t").string());
  std::string names;
  for (const auto& f : round_trip_files()) {
    SCOPED_TRACE(f.name);
    names += std::string(" ") + f.name;
    dir.write("plain", xdm_plain(f));
    xdm99_result x = xdm99(img + " -a " + (dir / "plain").string() + " -f " +
                           no_blank(f.xdm_format) + " -n " + f.name);
    ASSERT_EQ(x.status, 0) << x.out;
  }
  // The same files in its v9t9 and TIFILES forms, for the folder drives.
  xdm99_result x = xdm99_in((dir / "v").string(), img + " -e" + names + " -9");
  ASSERT_EQ(x.status, 0) << x.out;
  x = xdm99_in((dir / "t").string(), img + " -e" + names + " -t");
  ASSERT_EQ(x.status, 0) << x.out;
  for (const char* folder : {"v", "t"})  // it names them NAME.v9t9 and NAME.tfi
    for (const auto& e : fs::directory_iterator(dir / folder))
      fs::rename(e.path(), e.path().parent_path() / e.path().stem());
  for (const auto& f : round_trip_files()) {
    SCOPED_TRACE(f.name);
    for (int d : {1, 2, 3}) {
      int e = -1;
      EXPECT_EQ(read_records("DSK" + std::to_string(d) + "." + f.name, f.flags, f.reclen, &e),
                f.records)
          << d;
      EXPECT_EQ(e, 0) << d;
    }
  }
}

// Every file of the disks made on real TI systems reads as xdm99 reads it: records of
// record files through OPEN and READ, program files through LOAD.
TEST_F(DiskFiles, RealImagesReadAsXdm99ReadsThem) {
  if (!xdm99_available()) GTEST_SKIP() << "python3 or ../shared/tools/xdt99/xdm99.py not present";
  const std::string images = shared_file("testsoft-candidates/xdt99/disk");
  if (images.empty()) GTEST_SKIP() << "../shared/testsoft-candidates/xdt99/disk not present";
  int files = 0;
  for (const char* name : {"recsdis.dsk", "recsint.dsk", "recsgen.dsk", "frag.dsk",
                           "asmsrcs.dsk", "basic1.dsk", "tisssd.dsk", "tidsdd.dsk"}) {
    SCOPED_TRACE(name);
    std::string path = images + "/" + name;
    drive(1, 'i', path);
    std::string bytes = read_file(path);
    disk_image img;
    img.bytes.assign(bytes.begin(), bytes.end());
    img.parse();
    ASSERT_TRUE(img.sound) << img.fault;
    // The files we find are the ones xdm99 lists (a line each after the dashes).
    std::string listing = xdm99(path + " -q").out;
    std::vector<std::string> listed, ours;
    std::istringstream lines(listing.substr(std::min(listing.find("\n-"), listing.size())));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line))
      if (!line.empty()) listed.push_back(line.substr(0, line.find(' ')));
    for (const ti_file& f : img.list(false)) ours.push_back(f.name);
    std::sort(listed.begin(), listed.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, listed) << listing;
    // xdm99 extracts them all at once into a folder of their own, named in lower case.
    fs::path out = dir / name;
    fs::create_directories(out);
    std::string names;
    for (const ti_file& f : img.list(false)) names += " " + f.name;
    xdm99_result x = xdm99_in(out.string(), path + " -e" + names);
    ASSERT_EQ(x.status, 0) << x.out;
    for (const ti_file& f : img.list(false)) {
      SCOPED_TRACE(f.name);
      files++;
      std::string lower = f.name;
      for (char& c : lower) c = static_cast<char>(std::tolower(c));
      std::string expected = read_file(out / lower);
      std::string got;
      if (f.is_program()) {
        std::memset(m.vdp.vdp_ram + BUFFER, 0, 0x4000);
        EXPECT_EQ(request(LOAD, 0, "DSK1." + f.name, 0, "", 0, 0x3000), 0);
        got = vdp_string(BUFFER, std::min<size_t>(expected.size(), 0x3000));
        expected = expected.substr(0, 0x3000);
      } else {
        uint8_t flags = static_cast<uint8_t>((f.is_variable() ? VAR : 0) |
                                             ((f.flags & 0x02) ? INT : 0));
        int e = -1;
        got = xdm_plain(flags, read_records("DSK1." + f.name, flags, 0, &e));
        EXPECT_EQ(e, 0);
      }
      EXPECT_EQ(got, expected);
    }
  }
  EXPECT_GT(files, 200);
}

// TIFILES and v9t9 files made by another tool (../shared/testsoft-candidates/xdt99/files), on
// folder drives of either type: each one is of the type xdm99 finds in its header and reads as
// xdm99 prints it, records of record files through OPEN and READ, programs through LOAD.
TEST_F(DiskFiles, TifilesAndV9t9FilesOfAnotherToolReadAsXdm99PrintsThem) {
  if (!xdm99_available()) GTEST_SKIP() << "python3 or ../shared/tools/xdt99/xdm99.py not present";
  const std::string files = shared_file("testsoft-candidates/xdt99/files");
  if (files.empty()) GTEST_SKIP() << "../shared/testsoft-candidates/xdt99/files not present";
  struct kind {
    std::string ext;
    char type;
  };
  const kind kinds[] = {{".tfi", 'v'}, {".tfi", 't'}, {".v9t9", 'v'}, {".v9t9", 't'}};
  for (int d = 1; d <= 4; d++) {
    const fs::path folder = dir / (kinds[d - 1].ext.substr(1) + "-" + kinds[d - 1].type);
    fs::create_directories(folder);
    drive(d, kinds[d - 1].type, folder.string());
  }
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(files)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".tfi" && ext != ".v9t9") continue;
    std::string host = entry.path().stem().string();
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string name = host;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SCOPED_TRACE(entry.path().filename().string());
    // "NAME  SECTORS  DIS/FIX 80 ..." or "NAME  SECTORS  PROGRAM ..."
    std::istringstream info(xdm99("-I " + entry.path().string()).out);
    std::string header_name, sectors, type;
    int reclen = 0;
    info >> header_name >> sectors >> type;
    if (type != "PROGRAM") info >> reclen;
    ASSERT_FALSE(type.empty());
    const xdm99_result printed = xdm99("-P " + entry.path().string());
    ASSERT_EQ(printed.status, 0) << printed.out;
    const bool program = type == "PROGRAM";
    const uint8_t flags = static_cast<uint8_t>((type.find("VAR") != std::string::npos ? VAR : 0) |
                                               (type.find("INT") != std::string::npos ? INT : 0));
    const uint8_t status = static_cast<uint8_t>(program ? 0x08 : (flags & VAR ? 0x04 : 0) |
                                                                    (flags & INT ? 0x10 : 0));
    for (int d = 1; d <= 4; d++) {
      if (kinds[d - 1].ext != ext) continue;
      SCOPED_TRACE(d);
      dir.write(fs::relative(fs::path(m.config.disk_paths[d]), dir.path()).string() + "/" + host,
                read_file(entry.path()));
      const std::string dev = "DSK" + std::to_string(d) + ".";
      ASSERT_EQ(code(request(STATUS, 0, dev + name)), 0);
      EXPECT_EQ(m.vdp.vdp_ram[PAB + 8], status);
      if (program) {
        std::memset(m.vdp.vdp_ram + BUFFER, 0, 0x10000);
        ASSERT_EQ(request(LOAD, 0, dev + name, 0, "", 0, 0xC000), 0);
        const size_t n = std::min<size_t>(printed.out.size(), 0xC000);
        EXPECT_EQ(vdp_string(BUFFER, n), printed.out.substr(0, n));
      } else {
        ASSERT_EQ(code(request(OPEN, flags | INPUT, dev + name, 0)), 0);
        EXPECT_EQ(m.vdp.vdp_ram[PAB + 4], reclen);
        request(CLOSE, flags | INPUT, dev + name);
        int e = -1;
        EXPECT_EQ(xdm_plain(flags, read_records(dev + name, flags, 0, &e)), printed.out);
        EXPECT_EQ(e, 0);
      }
      checked++;
    }
  }
  EXPECT_GT(checked, 60);
}
}  // namespace

namespace {
// A request and the error code it must give, in order; the file state carries from step to
// step. A fresh PAB is built for each one, as an open file is found again by its name.
struct step {
  uint8_t op, flags;
  std::string file;  // after "DSKn."
  uint8_t reclen;
  std::string data;
  uint16_t record;
  int code;
  std::string read = "";  // the record a READ must give
};

TEST_F(DiskFiles, RequestsGiveTheControllersErrorCodes) {
  const std::string pad17(17, '\0');
  const std::vector<step> steps = {
      {OPEN, INPUT | VAR, "NONE", 80, "", 0, 7},
      {OPEN, OUTPUT, "F", 20, "", 0, 0},
      {READ, OUTPUT, "F", 20, "", 0, 3},
      {WRITE, OUTPUT, "F", 20, "ABC", 0, 0},
      {CLOSE, OUTPUT, "F", 20, "", 0, 0},
      {OPEN, INPUT | VAR, "F", 0, "", 0, 2},  // not VARIABLE
      {OPEN, INPUT | INT, "F", 20, "", 0, 2},  // not INTERNAL
      {OPEN, INPUT, "F", 30, "", 0, 2},        // not of length 30
      {OPEN, INPUT, "F", 0, "", 0, 0},  // returns the file's length (checked below)
      {WRITE, INPUT, "F", 0, "X", 0, 3},
      {READ, INPUT, "F", 0, "", 0, 0, "ABC" + pad17},
      {READ, INPUT, "F", 0, "", 0, 5},
      {SCRATCH, INPUT, "F", 0, "", 0, 3},
      {CLOSE, INPUT, "F", 0, "", 0, 0},
      {OPEN, UPDATE | REL, "F", 20, "", 0, 0},
      {WRITE, UPDATE | REL, "F", 20, "FIVE", 5, 0},
      {READ, UPDATE | REL, "F", 20, "", 3, 0, std::string(20, '\0')},  // made by the write
      {READ, UPDATE | REL, "F", 20, "", 5, 0, "FIVE" + std::string(16, '\0')},
      {READ, UPDATE | REL, "F", 20, "", 6, 5},
      {READ, UPDATE | REL, "F", 20, "", 40000, 5},
      {WRITE, UPDATE | REL, "F", 20, "X", 40000, 4},
      {READ, UPDATE | REL, "F", 20, "", 0, 0, "ABC" + pad17},
      {RESTORE, UPDATE | REL, "F", 20, "", 5, 0},
      {CLOSE, UPDATE | REL, "F", 20, "", 0, 0},
      {OPEN, APPEND, "F", 20, "", 0, 2},             // APPEND is for VARIABLE files
      {OPEN, UPDATE | REL | VAR, "W", 80, "", 0, 2},  // RELATIVE is for FIXED files
      {OPEN, APPEND | VAR, "V", 80, "", 0, 0},        // APPEND makes the file
      {WRITE, APPEND | VAR, "V", 80, "ONE", 0, 0},
      {CLOSE, APPEND | VAR, "V", 80, "", 0, 0},
      {OPEN, APPEND | VAR, "V", 0, "", 0, 0},
      {WRITE, APPEND | VAR, "V", 0, "TWO", 0, 0},
      {READ, APPEND | VAR, "V", 0, "", 0, 3},
      {CLOSE, APPEND | VAR, "V", 0, "", 0, 0},
      {OPEN, INPUT | VAR, "V", 80, "", 0, 0},
      {READ, INPUT | VAR, "V", 80, "", 0, 0, "ONE"},
      {RESTORE, INPUT | VAR, "V", 80, "", 0, 0},
      {READ, INPUT | VAR, "V", 80, "", 0, 0, "ONE"},
      {READ, INPUT | VAR, "V", 80, "", 0, 0, "TWO"},
      {READ, INPUT | VAR, "V", 80, "", 0, 5},
      {CLOSE, INPUT | VAR, "V", 80, "", 0, 0},
      {READ, INPUT | VAR, "V", 80, "", 0, 7},  // not open any more
      {DELETE, 0, "V", 0, "", 0, 0},
      {DELETE, 0, "V", 0, "", 0, 7},
      {OPEN, INPUT | VAR, "V", 80, "", 0, 7},
      {WRITE, OUTPUT, "NEVER", 80, "X", 0, 7},
      {OPEN, OUTPUT | INT, "I", 0, "", 0, 0},  // the default length
  };
  fs::create_directories(dir / "v");
  drive(1, 'v', (dir / "v").string());
  drive(2, 'i', image("x.dsk", SSSD));
  for (int d : {1, 2}) {
    for (size_t i = 0; i < steps.size(); i++) {
      const step& s = steps[i];
      SCOPED_TRACE(std::to_string(d) + " step " + std::to_string(i));
      const uint8_t flags = s.flags | 0x00;
      uint8_t st = request(s.op, flags, "DSK" + std::to_string(d) + "." + s.file, s.reclen,
                           s.data, s.record);
      EXPECT_EQ(code(st), s.code);
      EXPECT_EQ(st & 0x1F, flags & 0x1F);  // the flags stay
      EXPECT_EQ((m.mem.cpu_mem[0x807C] & 0x20) != 0, s.code != 0);
      if (!s.read.empty()) {
        EXPECT_EQ(vdp_string(BUFFER, char_count()), s.read);
      }
      if (s.op == OPEN && s.code == 0 && s.reclen) {
        EXPECT_EQ(m.vdp.vdp_ram[PAB + 4], s.reclen);
      }
      if (s.op == WRITE && s.code == 0 && !(flags & VAR)) {
        EXPECT_EQ(record_number(), s.record + 1);
      }
      if (s.op == OPEN && s.code == 0 && s.reclen == 0) {
        EXPECT_EQ(m.vdp.vdp_ram[PAB + 4], s.file == "F" ? 20 : 80);
      }
    }
  }
  // A plain folder holds program files only.
  drive(3, 'r', (dir / "v").string());
  EXPECT_EQ(code(request(OPEN, INPUT, "DSK3.F", 0)), 2);
  EXPECT_EQ(code(request(OPEN, OUTPUT, "DSK3.G", 0)), 2);
  EXPECT_FALSE(fs::exists(dir / "v" / "g"));
  xdm99_result check = xdm99_available() ? xdm99(std::string(m.config.disk_paths[2]) + " -C")
                                         : xdm99_result{0, ""};
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(DiskFiles, StatusTellsWhatAFileIs) {
  drive(1, 'i', image("x.dsk", SSSD));
  ASSERT_EQ(write_records("DSK1.IV", INT | VAR, 100, {"A", "B"}), 0);
  std::memcpy(m.vdp.vdp_ram + BUFFER, "PROGRAM", 7);
  ASSERT_EQ(request(SAVE, 0, "DSK1.P", 0, "", 0, 7), 0);
  struct status_case {
    std::string file;
    bool open;
    uint8_t status;
  };
  const status_case cases[] = {
      {"IV", false, 0x14}, {"P", false, 0x08}, {"NONE", false, 0x80}, {"IV", true, 0x14},
  };
  for (const auto& c : cases) {
    if (c.open) {
      ASSERT_EQ(code(request(OPEN, INPUT | INT | VAR, "DSK1." + c.file, 0)), 0);
    }
    EXPECT_EQ(code(request(STATUS, INPUT | INT | VAR, "DSK1." + c.file, 0)), 0) << c.file;
    EXPECT_EQ(m.vdp.vdp_ram[PAB + 8], c.status) << c.file;
  }
  request(READ, INPUT | INT | VAR, "DSK1.IV", 0);
  request(READ, INPUT | INT | VAR, "DSK1.IV", 0);
  request(STATUS, INPUT | INT | VAR, "DSK1.IV", 0);
  EXPECT_EQ(m.vdp.vdp_ram[PAB + 8], 0x15);  // at the end of the file
}

// Protected files are read but never written or deleted, on folders and images.
TEST_F(DiskFiles, ProtectedFilesAreNotWritten) {
  fs::create_directories(dir / "v");
  drive(1, 'v', (dir / "v").string());
  drive(2, 'i', image("x.dsk", SSSD));
  for (int d : {1, 2}) {
    std::string name = "DSK" + std::to_string(d) + ".LOCKED";
    ASSERT_EQ(write_records(name, VAR, 80, {"KEEP"}), 0);
  }
  // Set the protection flag as a disk manager would.
  std::string host = read_file(dir / "v" / "locked");
  host[12] = static_cast<char>(host[12] | 0x08);
  dir.write("v/locked", host);
  std::string img = read_file(m.config.disk_paths[2]);
  disk_image parsed;
  parsed.bytes.assign(img.begin(), img.end());
  parsed.parse();
  ASSERT_EQ(parsed.files.size(), 1u);
  img[parsed.files[0].fdr * 256 + 12] = static_cast<char>(img[parsed.files[0].fdr * 256 + 12] | 0x08);
  dir.write("x.dsk", img);
  for (int d : {1, 2}) {
    SCOPED_TRACE(d);
    std::string name = "DSK" + std::to_string(d) + ".LOCKED";
    EXPECT_EQ(code(request(OPEN, OUTPUT | VAR, name, 80)), 1);
    EXPECT_EQ(code(request(OPEN, APPEND | VAR, name, 80)), 1);
    EXPECT_EQ(code(request(DELETE, 0, name, 0)), 1);
    EXPECT_EQ(request(SAVE, 0, name, 0, "", 0, 4), 0x20);
    int e = -1;
    EXPECT_EQ(read_records(name, VAR, 80, &e), std::vector<std::string>{"KEEP"});
    EXPECT_EQ(e, 0);
  }
  EXPECT_EQ(read_file(m.config.disk_paths[2]), img);
}

// A write that does not fit changes nothing; a damaged or cut image is never written.
TEST_F(DiskFiles, ImagesWithoutRoomOrSenseStayAsTheyWere) {
  const std::string full = image("full.dsk", SSSD);
  drive(1, 'i', full);
  ASSERT_EQ(write_records("DSK1.SMALL", 0, 255, {"A"}), 0);
  const std::string before = read_file(full);
  EXPECT_EQ(code(request(OPEN, UPDATE | REL, "DSK1.BIG", 255)), 0);
  EXPECT_EQ(code(request(WRITE, UPDATE | REL, "DSK1.BIG", 255, "X", 400)), 4);  // 401 sectors
  const std::string after_open = read_file(full);
  EXPECT_EQ(code(request(WRITE, UPDATE | REL, "DSK1.BIG", 255, "X", 300)), 0);
  EXPECT_EQ(code(request(CLOSE, UPDATE | REL, "DSK1.BIG", 255)), 0);
  EXPECT_EQ(code(request(OPEN, UPDATE | REL, "DSK1.MORE", 255)), 0);
  EXPECT_EQ(code(request(WRITE, UPDATE | REL, "DSK1.MORE", 255, "Y", 60)), 4);
  request(CLOSE, UPDATE | REL, "DSK1.MORE", 255);
  int e = -1;
  EXPECT_EQ(read_records("DSK1.SMALL", 0, 255, &e).size(), 1u);
  EXPECT_NE(after_open, before);  // the new, empty file
  if (xdm99_available()) {
    xdm99_result check = xdm99(full + " -C");
    EXPECT_EQ(check.status, 0) << check.out;
  }

  // The index names a descriptor past the end of the disk: reads go on, writes are refused.
  std::string bad = blank_disk_image("BAD", SSSD);
  {
    temp_dir t;
    drive(2, 'i', t.write("a.dsk", blank_disk_image("A", SSSD)).string());
    ASSERT_EQ(write_records("DSK2.GOOD", VAR, 80, {"STILL HERE"}), 0);
    bad = read_file(m.config.disk_paths[2]);
  }
  bad[256 + 2] = 0x01;  // a second index entry: sector 400 of 360
  bad[256 + 3] = static_cast<char>(0x90);
  const std::string bad_path = dir.write("bad.dsk", bad).string();
  const std::string cut_path = dir.write("cut.dsk", bad.substr(0, 100)).string();
  drive(2, 'i', bad_path);
  drive(3, 'i', cut_path);
  EXPECT_EQ(read_records("DSK2.GOOD", VAR, 80, &e), std::vector<std::string>{"STILL HERE"});
  struct refused_case {
    int drive;
    uint8_t op, flags;
    std::string file;
    uint8_t reclen;
    int code;
  };
  const refused_case cases[] = {
      {2, OPEN, OUTPUT | VAR, "NEW", 80, 6}, {2, DELETE, 0, "GOOD", 0, 6},
      {2, OPEN, APPEND | VAR, "GOOD", 80, 0},  // opens: only the write is refused
      {3, OPEN, INPUT | VAR, "GOOD", 80, 6},   {3, OPEN, OUTPUT | VAR, "NEW", 80, 6},
      {3, OPEN, INPUT | INT, "", 38, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.drive) + " " + c.file);
    size_t lines_before = log_lines().size();
    EXPECT_EQ(code(request(c.op, c.flags, "DSK" + std::to_string(c.drive) + "." + c.file,
                           c.reclen)),
              c.code);
    if (c.code == 6) {
      EXPECT_GT(log_lines().size(), lines_before);
    }
  }
  EXPECT_EQ(code(request(WRITE, APPEND | VAR, "DSK2.GOOD", 80, "NO")), 6);
  const auto lines = log_lines();
  EXPECT_EQ(lines[lines.size() - 2],
            "image " + bad_path + " is damaged (sector 400 lies outside the disk): not written");
  EXPECT_EQ(request(SAVE, 0, "DSK2.PROG", 0, "", 0, 10), 0xC0);
  EXPECT_EQ(read_file(bad_path), bad);
  EXPECT_EQ(read_file(cut_path), bad.substr(0, 100));
  // Sector writes too.
  m.mem.cpu_mem[0x804C] = 2;
  m.mem.cpu_mem[0x804D] = 0;
  write_cpu_word(m, 0x834E, BUFFER);
  write_cpu_word(m, 0x8350, 5);
  m.cpu.pc = 0x4820;
  execute_step(m);
  EXPECT_EQ(m.mem.cpu_mem[0x8050], 6);
  EXPECT_EQ(read_file(bad_path), bad);
}

// A file whose clusters name a sector outside the disk reads that sector as zeros and every
// other one in its place; the image is not written.
TEST_F(DiskFiles, DamagedFilesReadTheirOtherSectorsInPlace) {
  const std::string path = image("d.dsk", SSSD);
  drive(1, 'i', path);
  const std::vector<std::string> records = {record_text(0, 255), record_text(1, 255),
                                            record_text(2, 255)};
  ASSERT_EQ(write_records("DSK1.F", 0, 255, records), 0);
  std::string bytes = read_file(path);
  disk_image img;
  img.bytes.assign(bytes.begin(), bytes.end());
  img.parse();
  ASSERT_EQ(img.files.size(), 1u);
  ASSERT_EQ(img.files[0].data.size(), 3u);
  const uint32_t first = img.files[0].data[0], last = img.files[0].data[2];
  // Three clusters: the first sector, sector 400 of 360, the third sector.
  const uint8_t clusters[] = {uint8_t(first), uint8_t(first >> 8), 0x00,
                              0x90, 0x11, 0x00,
                              uint8_t(last), uint8_t((last >> 8) | 0x20), 0x00};
  std::memcpy(&bytes[img.files[0].fdr * 256 + 0x1C], clusters, sizeof clusters);
  dir.write("d.dsk", bytes);
  int e = -1;
  EXPECT_EQ(read_records("DSK1.F", 0, 255, &e),
            (std::vector<std::string>{records[0], std::string(255, '\0'), records[2]}));
  EXPECT_EQ(e, 0);
  EXPECT_EQ(code(request(OPEN, UPDATE, "DSK1.F", 255)), 0);
  EXPECT_EQ(code(request(WRITE, UPDATE, "DSK1.F", 255, "X")), 6);
  EXPECT_EQ(read_file(path), bytes);
}

std::string number(int v) {
  uint8_t r[8];
  radix100_integer(v, r);
  return std::string(1, '\x08') + std::string(reinterpret_cast<char*>(r), 8);
}

TEST_F(DiskFiles, RadixNumbersOfTheCatalogue) {
  struct radix_case {
    int value;
    std::string bytes;
  };
  const radix_case cases[] = {
      {0, std::string(8, '\0')},
      {1, std::string("\x40\x01", 2) + std::string(6, '\0')},
      {80, std::string("\x40\x50", 2) + std::string(6, '\0')},
      {360, std::string("\x41\x03\x3C", 3) + std::string(5, '\0')},
      {1440, std::string("\x41\x0E\x28", 3) + std::string(5, '\0')},
      {-1, std::string("\xBF\xFF", 2) + std::string(6, '\0')},
      {-5, std::string("\xBF\xFB", 2) + std::string(6, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.value).substr(1), c.bytes) << c.value;
}

// The catalogue record of a name and three numbers, as the controller packs it.
std::string catalog_record(const std::string& name, int a, int b, int c) {
  std::string r = std::string(1, char(name.size())) + name + number(a) + number(b) + number(c);
  r.resize(38, '\0');
  return r;
}

TEST_F(DiskFiles, CatalogueOfImagesAndFolders) {
  const std::string img = image("cat.dsk", SSSD, "MYDISK");
  fs::create_directories(dir / "myfolder");
  drive(1, 'i', img);
  drive(2, 'v', (dir / "myfolder").string() + "/");
  drive(3, 't', (dir / "myfolder").string());
  for (int d : {1, 2}) {
    std::string dev = "DSK" + std::to_string(d) + ".";
    ASSERT_EQ(write_records(dev + "ZED", VAR, 80, {"A"}), 0);
    ASSERT_EQ(write_records(dev + "DATA", INT, 38, {"A", "B", "C", "D", "E", "F", "G"}), 0);
    std::memcpy(m.vdp.vdp_ram + BUFFER, std::string(300, 'P').data(), 300);
    ASSERT_EQ(request(SAVE, 0, dev + "PROG", 0, "", 0, 300), 0);
  }
  dir.write("myfolder/toolongname", "x");  // not a TI name: not listed
  dir.write("myfolder/Upper", "x");
  const std::vector<std::string> files = {catalog_record("DATA", 3, 3, 38),
                                          catalog_record("PROG", 5, 3, 0),
                                          catalog_record("ZED", 2, 2, 80), catalog_record("", 0, 0, 0)};
  struct catalog_case {
    int drive;
    std::string volume;
    int total, free;
  };
  const catalog_case cases[] = {
      {1, "MYDISK", 360, 360 - 2 - 3 - 3 - 2},
      {2, "myfolder", 1440, 1440 - 2 - 3 - 3 - 2},
      {3, "myfolder", 1440, 1440 - 2 - 3 - 3 - 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    std::string dev = "DSK" + std::to_string(c.drive) + ".";
    int e = -1;
    std::vector<std::string> expected = {catalog_record(c.volume, 0, c.total, c.free)};
    expected.insert(expected.end(), files.begin(), files.end());
    EXPECT_EQ(read_records(dev, INT, 0, &e), expected);
    EXPECT_EQ(e, 0);
    // Relative access, a fresh PAB each time, and nothing else allowed.
    EXPECT_EQ(code(request(OPEN, INPUT | INT | REL, dev, 38)), 0);
    EXPECT_EQ(code(request(READ, INPUT | INT | REL, dev, 38, "", 2)), 0);
    EXPECT_EQ(vdp_string(BUFFER, 38), files[1]);
    EXPECT_EQ(code(request(WRITE, INPUT | INT | REL, dev, 38, "X", 2)), 3);
    EXPECT_EQ(code(request(CLOSE, INPUT | INT | REL, dev, 38)), 0);
    EXPECT_EQ(code(request(OPEN, INPUT | VAR, dev, 0)), 2);
    EXPECT_EQ(code(request(OPEN, OUTPUT | INT, dev, 38)), 2);
    EXPECT_EQ(code(request(OPEN, INPUT | INT, dev, 80)), 2);
  }
  // A protected file shows a negative type.
  std::string host = read_file(dir / "myfolder" / "zed");
  host[12] = static_cast<char>(host[12] | 0x08);
  dir.write("myfolder/zed", host);
  int e = -1;
  EXPECT_EQ(read_records("DSK2.", INT, 0, &e)[3], catalog_record("ZED", -2, 2, 80));
}

// A TI file name is 1 to 10 characters without a blank or "." on every drive. Any other name
// is refused, as a bad name (error 0) by record requests and with >E0 by LOAD and SAVE, and
// touches nothing: a folder file of such a name could not be listed or copied to an image.
TEST_F(DiskFiles, FileNamesAreTiNamesOnEveryDrive) {
  const std::string bad_names[] = {"ABCDEFGHIJK", "A.B", std::string("A\x01", 2), "A\x7F", "\xC4Z"};
  const std::string host_names[] = {"abcdefghijk", "a.b", "a\x01", "a\x7f", "\xc4z"};
  for (const char* f : {"v", "t", "r"}) {
    fs::create_directories(dir / f);
    for (const auto& h : host_names) dir.write(std::string(f) + "/" + h, "HOST FILE");
  }
  drive(1, 'v', (dir / "v").string());
  drive(2, 't', (dir / "t").string());
  drive(3, 'r', (dir / "r").string());
  const std::string img = image("x.dsk", SSSD, "NAMES");
  drive(4, 'i', img);
  const std::string img_bytes = read_file(img);
  struct name_case {
    uint8_t op, flags;
    uint8_t status;  // the whole PAB byte 1 (the flags kept in it)
  };
  const name_case cases[] = {
      {OPEN, OUTPUT | VAR, VAR | OUTPUT}, {OPEN, INPUT | INT, INT | INPUT},
      {OPEN, UPDATE | REL, REL},         {STATUS, 0, 0},
      {DELETE, 0, 0},                    {READ, INPUT, INPUT},
      {SAVE, 0, 0xE0},                   {LOAD, 0, 0xE0},
  };
  for (int d = 1; d <= 4; d++)
    for (const auto& n : bad_names)
      for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(d) + " " + printable(n) + " op " + std::to_string(c.op));
        m.mem.cpu_mem[0x807C] = 0;
        EXPECT_EQ(request(c.op, c.flags, "DSK" + std::to_string(d) + "." + n, 80, "", 0, 9),
                  c.status);
        EXPECT_EQ(m.mem.cpu_mem[0x807C], 0x20);
        EXPECT_EQ(log_lines().back(), "bad file name " + printable(n) + " on drive " + std::to_string(d));
      }
  for (const char* f : {"v", "t", "r"}) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / f)) {
      left.push_back(e.path().filename().string());
      EXPECT_EQ(read_file(e.path()), "HOST FILE");
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> made(std::begin(host_names), std::end(host_names));
    std::sort(made.begin(), made.end());
    EXPECT_EQ(left, made) << f;
  }
  EXPECT_EQ(read_file(img), img_bytes);
  // Ten characters, and any printable ones but the blank and ".", are a name everywhere: the
  // file is saved, loaded and listed.
  for (int d = 1; d <= 4; d++) {
    SCOPED_TRACE(d);
    const std::string dev = "DSK" + std::to_string(d) + ".";
    for (const std::string n : {"ABCDEFGHIJ", "Z-_~!"}) {
      ASSERT_EQ(request(SAVE, 0, dev + n, 0, n, 0, 5), 0) << n;
      std::memset(m.vdp.vdp_ram + BUFFER, 0, 16);
      ASSERT_EQ(request(LOAD, 0, dev + n, 0, "", 0, 16), 0) << n;
      EXPECT_EQ(vdp_string(BUFFER, 6), n.substr(0, 5) + std::string(1, '\0'));
    }
    int e = -1;
    std::vector<std::string> cat = read_records(dev, INT, 0, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(cat.size(), 4u);
    EXPECT_EQ(cat[1], catalog_record("ABCDEFGHIJ", 5, 2, 0));
    EXPECT_EQ(cat[2], catalog_record("Z-_~!", 5, 2, 0));
  }
}

// A v9t9 header carries a name of its own. The catalogue of a v folder shows it when it names
// the same host file, else the host file's name: every name listed opens its file.
TEST_F(DiskFiles, FolderCataloguesListNamesThatOpenTheFiles) {
  fs::create_directories(dir / "v");
  drive(1, 'v', (dir / "v").string());
  struct listed_case {
    std::string host, header, listed;
  };
  const listed_case cases[] = {
      {"a_b", "A/B", "A/B"},      {"lower", "lower", "lower"}, {"moved", "ELSEWHERE", "MOVED"},
      {"my", "MY FILE", "MY"},   {"dot", "DO.T", "DOT"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(write_records("DSK1." + c.host, VAR, 80, {c.host}), 0);
    std::string bytes = read_file(dir / "v" / c.host);
    bytes.replace(0, 10, (c.header + std::string(10, ' ')).substr(0, 10));
    dir.write("v/" + c.host, bytes);
  }
  int e = -1;
  std::vector<std::string> cat = read_records("DSK1.", INT, 0, &e);
  ASSERT_EQ(e, 0);
  std::vector<std::string> names;
  for (size_t i = 1; i + 1 < cat.size(); i++) names.push_back(cat[i].substr(1, uint8_t(cat[i][0])));
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.listed);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  for (const auto& c : cases)
    EXPECT_EQ(read_records("DSK1." + c.listed, VAR, 80), std::vector<std::string>{c.host}) << c.listed;
}

// Every geometry, the 80-track ones with two sectors to an allocation bit included: files
// written across the disk read back, the catalogue counts the sectors as xdm99 does, and the
// image stays sound.
TEST_F(DiskFiles, EveryGeometryHoldsFiles) {
  const disk_geometry geometries[] = {SSSD, DSSD, SSDD, DSDD, DSSD80, DSDD80};
  for (const auto& g : geometries) {
    SCOPED_TRACE(g.sectors);
    const std::string img = image("g" + std::to_string(g.sectors) + ".dsk", g, "GEO");
    drive(1, 'i', img);
    std::vector<std::string> records;
    for (int i = 0; i < 40; i++) records.push_back(record_text(i, 255));
    ASSERT_EQ(write_records("DSK1.A", 0, 255, records), 0);
    ASSERT_EQ(write_records("DSK1.B", VAR, 80, {"SMALL"}), 0);
    ASSERT_EQ(write_records("DSK1.C", INT, 128, {record_text(1, 128), record_text(2, 128),
                                                 record_text(3, 128)}), 0);
    ASSERT_EQ(code(request(DELETE, 0, "DSK1.B")), 0);
    EXPECT_EQ(read_records("DSK1.A", 0, 255), records);
    int e = -1;
    std::vector<std::string> cat = read_records("DSK1.", INT, 0, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(cat.size(), 4u);  // the volume, A, C, the end
    // A takes 40 sectors and its descriptor, C two and its descriptor; with an allocation
    // unit of two sectors, every file's clusters and descriptor round up.
    const int unit = g.sectors > 1600 ? 2 : 1;
    auto up = [unit](int n) { return (n + unit - 1) / unit * unit; };
    const int free = g.sectors - up(2) /* volume block and index */ - up(1) - up(40) - up(1) - up(2);
    EXPECT_EQ(cat[0], catalog_record("GEO", 0, g.sectors, free));
    disk_image written;
    std::string bytes = read_file(img);
    written.bytes.assign(bytes.begin(), bytes.end());
    written.parse();
    EXPECT_TRUE(written.sound) << written.fault;
    if (!xdm99_available() || g.sectors > 1600) continue;  // xdm99 knows no 2880-sector disk
    xdm99_result check = xdm99(img + " -C");
    EXPECT_EQ(check.status, 0) << check.out;
    xdm99_result listing = xdm99(img);
    EXPECT_NE(listing.out.find(std::to_string(g.sectors - free) + " used"), std::string::npos)
        << listing.out;
    EXPECT_EQ(xdm99(img + " -p A").out, xdm_plain(0, records));
  }
  if (!xdm99_available()) GTEST_SKIP() << "python3 or ../shared/tools/xdt99/xdm99.py not present";
}

// The deliberately damaged images made on real systems: xdm99 finds them unsound, and so do
// we. Their files still read as xdm99 reads them; every request that would write is refused
// with error 6 and the image keeps every byte.
TEST_F(DiskFiles, RealDamagedImagesAreReadButNeverWritten) {
  if (!xdm99_available()) GTEST_SKIP() << "python3 or ../shared/tools/xdt99/xdm99.py not present";
  const std::string images = shared_file("testsoft-candidates/xdt99/disk");
  if (images.empty()) GTEST_SKIP() << "../shared/testsoft-candidates/xdt99/disk not present";
  for (const char* name : {"bad.dsk", "bad1.dsk"}) {
    SCOPED_TRACE(name);
    const std::string original = read_file(images + "/" + name);
    const std::string path = dir.write(name, original).string();
    EXPECT_NE(xdm99(path + " -C").status, 0);
    drive(1, 'i', path);
    disk_image img;
    img.bytes.assign(original.begin(), original.end());
    img.parse();
    EXPECT_TRUE(img.readable) << img.fault;
    EXPECT_FALSE(img.sound);
    std::vector<ti_file> listed = img.list(false);
    ASSERT_FALSE(listed.empty());
    const ti_file& first = listed.front();
    fs::path out = dir / (std::string(name) + ".out");
    fs::create_directories(out);
    for (const ti_file& f : listed) {
      SCOPED_TRACE(f.name);
      ASSERT_EQ(xdm99_in(out.string(), path + " -e " + f.name + " -q").status, 0);
      std::string lower = f.name;
      for (char& c : lower) c = static_cast<char>(std::tolower(c));
      if (!f.is_program()) {
        uint8_t flags = static_cast<uint8_t>((f.is_variable() ? VAR : 0) | ((f.flags & 0x02) ? INT : 0));
        EXPECT_EQ(xdm_plain(flags, read_records("DSK1." + f.name, flags, 0)), read_file(out / lower));
      }
    }
    EXPECT_EQ(request(SAVE, 0, "DSK1.NEW", 0, "", 0, 0x20), 6 << 5);
    EXPECT_EQ(code(request(OPEN, OUTPUT, "DSK1.NEW", 80)), 6);
    EXPECT_EQ(code(request(OPEN, OUTPUT, "DSK1." + first.name, first.record_length)), 6);
    EXPECT_EQ(code(request(DELETE, 0, "DSK1." + first.name)), 6);
    m.mem.cpu_mem[0x804C] = 1;  // a sector write of drive 1
    m.mem.cpu_mem[0x804D] = 0;
    write_cpu_word(m, 0x834E, BUFFER);
    write_cpu_word(m, 0x8350, 20);
    m.cpu.pc = 0x4820;
    execute_step(m);
    EXPECT_EQ(m.mem.cpu_mem[0x8050], 6);
    EXPECT_TRUE(read_file(path) == original) << "the damaged image was written";
  }
}

// The blank images of every geometry made on real systems: their catalogue gives what xdm99
// lists, and files written there leave them sound.
TEST_F(DiskFiles, RealBlankImagesTakeFilesSoundly) {
  if (!xdm99_available()) GTEST_SKIP() << "python3 or ../shared/tools/xdt99/xdm99.py not present";
  const std::string images = shared_file("testsoft-candidates/xdt99/disk");
  if (images.empty()) GTEST_SKIP() << "../shared/testsoft-candidates/xdt99/disk not present";
  for (const char* name : {"blankSSSD.dsk", "blankDSSD.dsk", "blankSSDD.dsk", "blankDSDD.dsk"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.write(name, read_file(images + "/" + name)).string();
    drive(1, 'i', path);
    std::vector<std::string> records;
    for (int i = 0; i < 30; i++) records.push_back(record_text(i, 1 + i * 5));
    ASSERT_EQ(write_records("DSK1.NOTES", VAR, 163, records), 0);
    ASSERT_EQ(request(SAVE, 0, "DSK1.PROG", 0, std::string(0x300, 'P'), 0, 0x300), 0);
    int e = -1;
    std::vector<std::string> cat = read_records("DSK1.", INT, 0, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(cat.size(), 4u);
    // xdm99's first listing line: "NAME      :     USED used  FREE free ..."
    xdm99_result listing = xdm99(path);
    ASSERT_EQ(listing.status, 0) << listing.out;
    std::string volume = listing.out.substr(0, listing.out.find(' '));
    int used = std::stoi(listing.out.substr(listing.out.find(':') + 1));
    int free = std::stoi(listing.out.substr(listing.out.find("used") + 4));
    EXPECT_EQ(cat[0], catalog_record(volume, 0, used + free, free)) << listing.out;
    xdm99_result check = xdm99(path + " -C");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(xdm99(path + " -p NOTES").out, xdm_plain(VAR, records));
    EXPECT_EQ(xdm99(path + " -p PROG").out, std::string(0x300, 'P'));
  }
}

// Open files are part of a save state: loaded, the state goes on reading and writing from
// the records where it was taken, whatever was opened or closed after it.
TEST_F(DiskFiles, OpenFilesAreInTheSaveState) {
  fs::create_directories(dir / "v");
  drive(1, 'v', (dir / "v").string());
  drive(2, 'i', image("s.dsk", SSSD));
  for (int d : {1, 2}) {
    SCOPED_TRACE(d);
    const std::string in = "DSK" + std::to_string(d) + ".IN", out = "DSK" + std::to_string(d) + ".OUT";
    ASSERT_EQ(write_records(in, VAR, 80, {"ONE", "TWO", "THREE"}), 0);
    ASSERT_EQ(code(request(OPEN, VAR | INPUT, in, 80)), 0);
    ASSERT_EQ(code(request(READ, VAR | INPUT, in, 80)), 0);
    ASSERT_EQ(code(request(OPEN, INT | OUTPUT, out, 8)), 0);
    ASSERT_EQ(code(request(WRITE, INT | OUTPUT, out, 8, "FIRST..1")), 0);
    const std::vector<uint8_t> state = save_state(m);
    ASSERT_EQ(code(request(READ, VAR | INPUT, in, 80)), 0);
    for (const std::string& name : {in, out}) ASSERT_EQ(code(request(CLOSE, 0, name)), 0);
    std::string reason;
    ASSERT_TRUE(load_state(m, state, reason)) << reason;
    ASSERT_EQ(code(request(READ, VAR | INPUT, in, 80)), 0);
    EXPECT_EQ(vdp_string(BUFFER, char_count()), "TWO");
    ASSERT_EQ(code(request(WRITE, INT | OUTPUT, out, 8, "SECOND.2")), 0);
    ASSERT_EQ(code(request(CLOSE, INT | OUTPUT, out, 8)), 0);
    EXPECT_EQ(read_records(out, INT, 8), (std::vector<std::string>{"FIRST..1", "SECOND.2"}));
    ASSERT_EQ(code(request(CLOSE, 0, in)), 0);
  }
}

// The disk part of a state that was cut short or changed is refused and changes nothing.
TEST_F(DiskFiles, DamagedDiskStatesAreRefused) {
  drive(1, 'i', image("s.dsk", SSSD));
  ASSERT_EQ(write_records("DSK1.A", INT, 8, {"12345678"}), 0);
  ASSERT_EQ(code(request(OPEN, INT | INPUT, "DSK1.A", 8)), 0);
  std::vector<uint8_t> saved;
  disk_state_save(m.disk, saved);
  disk_state empty;
  std::string why;
  ASSERT_TRUE(disk_state_load(empty, saved.data(), saved.size(), why)) << why;
  ASSERT_EQ(empty.files.size(), 1u);
  EXPECT_EQ(empty.files[0].file.data, m.disk.files[0].file.data);
  for (size_t cut = 0; cut < saved.size(); cut += 7) {
    disk_state d;
    EXPECT_FALSE(disk_state_load(d, saved.data(), cut, why)) << cut;
    EXPECT_TRUE(d.files.empty());
  }
  std::vector<uint8_t> bad = saved;
  bad[11] = 10;  // drive 10
  disk_state d;
  EXPECT_FALSE(disk_state_load(d, bad.data(), bad.size(), why));
  EXPECT_EQ(why, "the disk state is damaged");
}

// A state may put a VARIABLE file's place inside a record, where the "length" byte is data.
// One that runs past the sector ends the sector: READ gives no byte from outside the file.
TEST_F(DiskFiles, PlacesInsideARecordReadNothingOutsideTheFile) {
  drive(1, 'i', image("s.dsk", SSSD));
  ASSERT_EQ(write_records("DSK1.V", VAR, 254, {std::string(250, '\xF0')}), 0);
  ASSERT_EQ(code(request(OPEN, VAR | INPUT, "DSK1.V", 0)), 0);
  std::vector<uint8_t> saved;
  disk_state_save(m.disk, saved);
  for (uint8_t offset : {20, 100, 200, 250}) {
    SCOPED_TRACE(int(offset));
    saved[27] = offset;  // the first file's place in its sector
    std::string why;
    ASSERT_TRUE(disk_state_load(m.disk, saved.data(), saved.size(), why)) << why;
    EXPECT_EQ(code(request(READ, VAR | INPUT, "DSK1.V", 0)), 5);
  }
}
}  // namespace
