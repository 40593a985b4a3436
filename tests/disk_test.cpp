// The disk controller services, driven through the machine: a PAB or the scratchpad
// parameters are set up, m.cpu.pc is put at an entry point, one step runs, and VDP memory, the
// results, m.cpu.pc and the host folder are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "disk/disk.h"
#include "host/log.h"
#include "disk/disk_image.h"
#include "support/disk_images.h"
#include "support/machine_fixture.h"
#include "video/vdp.h"

namespace {
namespace fs = std::filesystem;

constexpr uint16_t R11 = 0x6A40;
constexpr uint16_t FILE_ENTRY = 0x4800, POWERUP_ENTRY = 0x4810, SECTOR_ENTRY = 0x4820,
                   FILES_ENTRY = 0x482C;

std::string pattern(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(seed + i * 7 + (i >> 8));
  return s;
}

std::string vdp_bytes(uint32_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(m.vdp.vdp_ram) + at, n);
}

class Disk : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    m.cpu.wp = 0x83E0;
    write_cpu_word(m, m.cpu.wp + 22, R11);
    log_file = std::tmpfile();
    log_set_output(log_file);
  }
  void TearDown() override {
    log_set_output(nullptr);
    std::fclose(log_file);
  }

  void drive(int d, char type, const std::string& path) {
    ASSERT_LT(path.size(), sizeof m.config.disk_paths[d]);
    std::memset(m.config.disk_paths[d], 0, sizeof m.config.disk_paths[d]);
    std::memcpy(m.config.disk_paths[d], path.data(), path.size());
    m.config.disk_types[d] = type;
  }
  // The temporary folder as a drive path, with the separator at the end.
  std::string folder() const { return dir.path().string() + "/"; }

  // A PAB at VDP index at with the name (device included) and 0x8356 pointing at its byte 14.
  void put_pab(uint32_t at, uint8_t op, uint16_t buffer, uint16_t count, const std::string& name,
               int length = -1) {
    m.vdp.vdp_ram[at] = op;
    m.vdp.vdp_ram[at + 1] = 0xFF;  // stale status: every result replaces the whole byte
    m.vdp.vdp_ram[at + 2] = static_cast<uint8_t>(buffer >> 8);
    m.vdp.vdp_ram[at + 3] = static_cast<uint8_t>(buffer);
    m.vdp.vdp_ram[at + 6] = static_cast<uint8_t>(count >> 8);
    m.vdp.vdp_ram[at + 7] = static_cast<uint8_t>(count);
    m.vdp.vdp_ram[at + 9] = static_cast<uint8_t>(length < 0 ? name.size() : length);
    std::memcpy(m.vdp.vdp_ram + at + 10, name.data(), name.size());
    write_cpu_word(m, 0x8356, static_cast<uint16_t>(at + 14));
  }
  uint8_t& gpl_status() { return m.mem.cpu_mem[0x807C]; }

  void call(uint16_t entry) {
    m.cpu.pc = entry;
    execute_step(m);
  }
  void sector_call(uint16_t entry, uint8_t drv, uint8_t read, uint16_t buffer, uint16_t sector) {
    m.mem.cpu_mem[0x804C] = drv;
    m.mem.cpu_mem[0x804D] = read;
    write_cpu_word(m, 0x834E, buffer);
    write_cpu_word(m, 0x8350, sector);
    call(entry);
  }
  uint8_t sector_result() const { return m.mem.cpu_mem[0x8050]; }

  // Every whole line logged since the test began.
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

using lines = std::vector<std::string>;

// ---- File level: names -----------------------------------------------------------------------

TEST_F(Disk, HostPathFromThePabName) {
  struct path_case {
    std::string name;
    int length;  // name length byte; -1: the name's own length
    std::string expected;  // after the drive path; "" for no path at all
  };
  const path_case cases[] = {
      {"DSK1.HELLO", -1, "hello"},
      {"DSK1.A/B", -1, "a_b"},
      {"DSK2.MY FILE", -1, "my"},
      {"DSK1.Mixed09-_~", -1, "mixed09-_~"},
      {std::string("DSK1.\xC4\x01Z", 8), -1, std::string("\xC4\x01z", 3)},  // ASCII letters only
      {"DSK1.HELLO", 8, "hel"},
      {"DSK1.HI", 40, "hi"},  // a length past the name stops at the zero bytes behind it
      {"DSK1.../X", -1, ".._x"},  // "/" never starts a new path component
      {"DSK0.X", -1, ""},
      {"DSK5.X", -1, ""},  // drive 5 has no path
      {"DSK:.X", -1, ""},  // drive digit 10
      {"DSK/.X", -1, ""},  // drive digit below "0"
      {"DSK1.", -1, ""},
      {"DSK1.X", 4, ""},   // a length below the device prefix
      {"DSK1.X", 0, ""},
      {"DSK1.", 255, ""},  // nothing but zero bytes behind the dot
      {"DSK1. X", -1, ""},  // a name that is only a blank
      {"DSK1..", -1, ""},   // the drive folder itself
      {"DSK1...", -1, ""},  // its parent
      {"DSK1... ", -1, ""},
      {std::string("DSK1..\0X", 8), -1, ""},
  };
  drive(1, 'v', "disks/one/");
  drive(2, 'r', "two/");
  for (const auto& c : cases) {
    std::memset(m.vdp.vdp_ram + 0x1000, 0, 0x200);
    put_pab(0x1000, 5, 0, 0, c.name, c.length);
    std::string base = c.name[3] == '2' ? "two/" : "disks/one/";
    EXPECT_EQ(build_host_path(m, 0x1000), c.expected.empty() ? "" : base + c.expected) << c.name;
  }
}

TEST_F(Disk, FolderPathWithoutSeparatorKeepsFilesInsideTheFolder) {
  drive(1, 'r', "disks/one");
  drive(2, 'i', "image.dsk");  // an image path is never a folder
  put_pab(0x1000, 5, 0, 0, "DSK1.HELLO");
  EXPECT_EQ(build_host_path(m, 0x1000), "disks/one/hello");
  put_pab(0x1000, 1, 0, 0, "DSK2.HELLO");
  EXPECT_EQ(build_host_path(m, 0x1000), "image.dskhello");
}

TEST_F(Disk, RequestsWithoutAUsableNameFailSilently) {
  drive(1, 'r', folder());
  dir.write("x", "data");
  dir.write("sub/file", "data");
  const char* names[] = {"DSK0.X", "DSK3.X", "DSK1.", "DSK1..", "DSK1...", "DSK1. X"};
  for (const char* name : names) {
    for (uint8_t op : {1, 5, 6, 0}) {
      if (op == 0 && std::string(name) == "DSK1.") continue;  // the catalogue
      gpl_status() = 0x05;
      std::memset(m.vdp.vdp_ram + 0x2000, 0x5A, 16);
      put_pab(0x1000, op, 0x2000, 16, name);
      call(FILE_ENTRY);
      EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0xE0) << name << " op " << int(op);
      EXPECT_EQ(gpl_status(), 0x25) << name;
      EXPECT_EQ(m.cpu.pc, R11 + 2);
      EXPECT_EQ(vdp_bytes(0x2000, 16), std::string(16, 0x5A)) << name;
    }
  }
  EXPECT_EQ(log_lines(), lines{});
  EXPECT_EQ(read_file(dir / "x"), "data");  // nothing was saved anywhere
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(Disk, NamePointerBelowTheFirstPabTouchesNoMemory) {
  drive(1, 'r', folder());
  for (uint16_t word : {0, 1, 13}) {
    for (uint32_t i = 0; i < VDP_RAM_SIZE; i++) m.vdp.vdp_ram[i] = static_cast<uint8_t>(i * 13);
    std::string before = vdp_bytes(0, VDP_RAM_SIZE);
    write_cpu_word(m, 0x8356, word);
    gpl_status() = 0x00;
    call(FILE_ENTRY);
    EXPECT_EQ(vdp_bytes(0, VDP_RAM_SIZE), before) << word;
    EXPECT_EQ(gpl_status(), 0x20) << word;
    EXPECT_EQ(m.cpu.pc, R11 + 2);
  }
  EXPECT_EQ(log_lines(), lines{});
}

// ---- File level: operations ------------------------------------------------------------------

TEST_F(Disk, CloseOnlyLogs) {
  drive(1, 'v', folder());
  drive(2, 'i', (dir / "image.dsk").string());
  for (const char* name : {"DSK1.DATA", "DSK2.DATA"}) {
    put_pab(0x0800, 1, 0x1000, 0x10, name);
    m.vdp.vdp_ram[0x0801] = 0x77;
    gpl_status() = 0x20;
    call(FILE_ENTRY);
    EXPECT_EQ(m.vdp.vdp_ram[0x0801], 0x77) << name;
    EXPECT_EQ(gpl_status(), 0x20) << name;
    EXPECT_EQ(m.cpu.pc, R11 + 2);
  }
  // An image drive has no host file per TI file: the line names the image and the file.
  EXPECT_EQ(log_lines(), (lines{"Closing " + folder() + "data",
                                "Closing " + (dir / "image.dsk").string() + ":DATA"}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // A file that is open is closed, with the same line and a status.
  put_pab(0x0800, 0, 0x1000, 0, "DSK1.DATA");
  m.vdp.vdp_ram[0x0801] = 0x12;  // OUTPUT VARIABLE
  call(FILE_ENTRY);
  ASSERT_EQ(m.vdp.vdp_ram[0x0801], 0x12);
  put_pab(0x0800, 1, 0x1000, 0, "DSK1.DATA");
  m.vdp.vdp_ram[0x0801] = 0x12;
  gpl_status() = 0x20;
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x0801], 0x12);
  EXPECT_EQ(gpl_status(), 0x00);
  EXPECT_EQ(log_lines().back(), "Closing " + folder() + "data");
}

TEST_F(Disk, OtherOperationsAreRefused) {
  drive(1, 'r', folder());
  drive(2, 'i', (dir / "image.dsk").string());
  for (uint8_t op : {10, 11, 0x7F, 0xFF}) {
    const std::pair<std::string, std::string> files[] = {
        {"DSK1.DATA", folder() + "data"}, {"DSK2.DATA", (dir / "image.dsk").string() + ":DATA"}};
    for (const auto& [name, file] : files) {
      put_pab(0x0800, op, 0x1000, 0x10, name);
      gpl_status() = 0;
      call(FILE_ENTRY);
      EXPECT_EQ(m.vdp.vdp_ram[0x0801], 0x40) << int(op);
      EXPECT_EQ(gpl_status(), 0x20);
      EXPECT_EQ(log_lines().back(), "unsupported DSRLNK opcode " + std::to_string(op) + " on file " + file);
    }
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Disk, LoadOfEachFileType) {
  struct load_case {
    char type;
    std::string file;
    uint16_t count;
    std::string loaded;
  };
  std::string data = pattern(300, 1);
  std::string header = "\x07TIFILES" + std::string(120, '\x5A');
  const load_case cases[] = {
      {'r', data, 0x2000, data},
      {'t', header + data, 0x2000, data},
      {'v', header + data, 0x2000, data},
      {'r', data, 0x10, data.substr(0, 0x10)},  // count is the most to read
      {'v', header + data, 300, data},
      {'t', header.substr(0, 50), 0x2000, ""},  // shorter than its header
      {'r', "", 0x100, ""},
      {'t', header + data, 0, ""},  // a count of 0 reads nothing and succeeds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.file.size()));
    temp_dir d;
    std::string path = d.write("prog", c.file).string();
    drive(4, c.type, d.path().string() + "/");
    std::memset(m.vdp.vdp_ram + 0x1000, 0xEE, 0x2100);
    put_pab(0x0400, 5, 0xC000 | 0x1000, c.count, "DSK4.PROG");  // the top two bits are not used
    gpl_status() = 0x25;
    call(FILE_ENTRY);
    EXPECT_EQ(vdp_bytes(0x1000, c.loaded.size()), c.loaded);
    EXPECT_EQ(m.vdp.vdp_ram[0x1000 + c.loaded.size()], 0xEE);
    EXPECT_EQ(m.vdp.vdp_ram[0x0401], 0x00);
    EXPECT_EQ(gpl_status(), 0x05);
    EXPECT_EQ(m.cpu.pc, R11 + 2);
    char expected[600];
    std::snprintf(expected, sizeof expected, "loading 0x%X bytes drive 4 file %s",
                  unsigned(c.loaded.size()), path.c_str());
    EXPECT_EQ(log_lines().back(), expected);
  }
}

TEST_F(Disk, LoadFailures) {
  drive(1, 'v', folder());
  drive(2, 'i', dir.write("image.dsk", pattern(0x2000, 3)).string());
  dir.write("sub/inner", "x");
  struct fail_case {
    const char* name;
    std::string log;
  };
  const fail_case cases[] = {
      {"DSK1.MISSING", "cant load 0x1234 bytes drive 1 file " + folder() + "missing"},
      {"DSK1.SUB", "cant load 0x1234 bytes drive 1 file " + folder() + "sub"},  // a folder
      {"DSK2.FILE", "cant load 0x1234 bytes drive 2 file FILE"},  // an image without it
  };
  for (const auto& c : cases) {
    std::memset(m.vdp.vdp_ram + 0x1000, 0xEE, 0x100);
    put_pab(0x0400, 5, 0x1000, 0x1234, c.name);
    gpl_status() = 0;
    call(FILE_ENTRY);
    EXPECT_EQ(m.vdp.vdp_ram[0x0401], 0xE0) << c.name;
    EXPECT_EQ(gpl_status(), 0x20) << c.name;
    EXPECT_EQ(vdp_bytes(0x1000, 0x100), std::string(0x100, '\xEE')) << c.name;
    EXPECT_EQ(log_lines().back(), c.log);
  }
}

// The headers SAVE writes, spelt out byte by byte.
std::string tifiles_header(uint16_t sectors, uint8_t last) {
  std::string h(128, '\0');
  h[0] = 0x07;
  h.replace(1, 7, "TIFILES");
  h[8] = static_cast<char>(sectors >> 8);
  h[9] = static_cast<char>(sectors);
  h[10] = 0x01;
  h[12] = static_cast<char>(last);
  return h;
}
std::string v9t9_header(const std::string& name10, uint16_t sectors, uint8_t last) {
  std::string h(128, '\0');
  h.replace(0, 10, name10);
  h[12] = 0x01;
  h[14] = static_cast<char>(sectors >> 8);
  h[15] = static_cast<char>(sectors);
  h[16] = static_cast<char>(last);
  return h;
}

TEST_F(Disk, SaveOfEachFileType) {
  struct save_case {
    char type;
    std::string name;
    uint16_t size;
    std::string host_name;
    std::string header;
  };
  const save_case cases[] = {
      {'r', "DSK1.PROG", 0x1801, "prog", ""},
      {'t', "DSK1.PROG", 0x1801, "prog", tifiles_header(0x19, 0x01)},
      {'t', "DSK1.PROG", 0x0100, "prog", tifiles_header(0x01, 0x00)},
      {'t', "DSK1.PROG", 0xFFFF, "prog", tifiles_header(0x100, 0xFF)},
      {'t', "DSK1.EMPTY", 0, "empty", tifiles_header(0, 0)},
      {'v', "DSK1.PROG", 0x1801, "prog", v9t9_header("PROG      ", 0x19, 0x01)},
      {'v', "DSK1.Prog", 0x00FF, "prog", v9t9_header("Prog      ", 0x01, 0xFF)},
      {'v', "DSK1.ABCDEFGHIJ", 0x10, "abcdefghij", v9t9_header("ABCDEFGHIJ", 1, 0x10)},
      {'v', "DSK1.MY FILE", 0x10, "my", v9t9_header("MY FILE   ", 1, 0x10)},
      {'v', "DSK1.A/B", 0x10, "a_b", v9t9_header("A/B       ", 1, 0x10)},
  };
  std::string data = pattern(0x10000, 9);
  std::memcpy(m.vdp.vdp_ram + 0x0123, data.data(), data.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + c.name + " " + std::to_string(c.size));
    temp_dir d;
    drive(1, c.type, d.path().string() + "/");
    put_pab(0x0010, 6, 0x0123, c.size, c.name);  // below the data it saves
    std::string saved_data = vdp_bytes(0x0123, c.size);
    gpl_status() = 0x20;
    call(FILE_ENTRY);
    EXPECT_EQ(read_file(d / c.host_name), c.header + saved_data);
    EXPECT_EQ(m.vdp.vdp_ram[0x0011], 0x00);
    EXPECT_EQ(gpl_status(), 0x00);
    EXPECT_EQ(m.cpu.pc, R11 + 2);
    char expected[600];
    std::snprintf(expected, sizeof expected, "saving 0x%X bytes file %s%s", c.size,
                  (d.path().string() + "/").c_str(), c.host_name.c_str());
    EXPECT_EQ(log_lines().back(), expected);
  }
}

TEST_F(Disk, SaveReplacesAnOlderFile) {
  drive(1, 'r', folder());
  dir.write("prog", std::string(1000, 'x'));
  std::memcpy(m.vdp.vdp_ram + 0x2000, "NEW", 3);
  put_pab(0x1000, 6, 0x2000, 3, "DSK1.PROG");
  call(FILE_ENTRY);
  EXPECT_EQ(read_file(dir / "prog"), "NEW");
}

TEST_F(Disk, SaveFailures) {
  drive(1, 'i', dir.write("image.dsk", "image").string());
  drive(2, 'r', (dir / "no-such-folder/").string());
  struct fail_case {
    const char* name;
    lines log;
  };
  const fail_case cases[] = {
      {"DSK2.PROG", {"saving 0x40 bytes file " + (dir / "no-such-folder/prog").string(),
                     "cant open for writing"}},
  };
  for (const auto& c : cases) {
    size_t before = log_lines().size();
    put_pab(0x1000, 6, 0x2000, 0x40, c.name);
    gpl_status() = 0;
    call(FILE_ENTRY);
    EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0xE0) << c.name;
    EXPECT_EQ(gpl_status(), 0x20) << c.name;
    lines all = log_lines();
    EXPECT_EQ(lines(all.begin() + before, all.end()), c.log);
  }
  // An image too short to be one is never written.
  put_pab(0x1000, 6, 0x2000, 0x40, "DSK1.PROG");
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0xC0);
  EXPECT_EQ(gpl_status(), 0x20);
  EXPECT_EQ(log_lines().back(), "image " + (dir / "image.dsk").string() +
                                    ": the image is too short to hold a volume block and a file index");
  EXPECT_EQ(read_file(dir / "image.dsk"), "image");
}

TEST_F(Disk, SaveToAFullHostDiskFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", dir / "full");
  for (char type : {'r', 't'}) {
    drive(1, type, folder());
    put_pab(0x1000, 6, 0x2000, 0x40, "DSK1.FULL");
    gpl_status() = 0;
    call(FILE_ENTRY);
    EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0xE0) << type;
    EXPECT_EQ(gpl_status(), 0x20) << type;
  }
}

// SAVE never writes through a link: the file outside the drive folder stays as it was.
TEST_F(Disk, SaveOntoALinkFailsAndLeavesItsTarget) {
  auto precious = dir.write("outside/precious.txt", "precious");
  fs::create_directory(dir / "drive");
  fs::create_symlink("../outside/precious.txt", dir / "drive" / "link");
  drive(1, 'v', (dir / "drive").string() + "/../drive/");
  std::memcpy(m.vdp.vdp_ram + 0x2000, pattern(256, 9).data(), 256);
  put_pab(0x1000, 6, 0x2000, 256, "DSK1.LINK");
  gpl_status() = 0;
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0xE0);
  EXPECT_EQ(gpl_status(), 0x20);
  EXPECT_EQ(log_lines().back(), "cant open for writing");
  EXPECT_EQ(read_file(precious), "precious");
  EXPECT_TRUE(fs::is_symlink(dir / "drive" / "link"));
  // A LOAD may follow the link the user made.
  put_pab(0x1000, 5, 0x3000, 8, "DSK1.LINK");
  drive(1, 'r', (dir / "drive").string());
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0);
  EXPECT_EQ(vdp_bytes(0x3000, 8), "precious");
}

// A SAVE that cannot be completed (here: a host file size limit) keeps the old file whole and
// leaves no temporary file behind.
TEST_F(Disk, FailedSaveKeepsTheOldFile) {
  std::string old = pattern(3000, 5);
  for (char type : {'r', 'v'}) {
    auto prog = dir.write("drive/prog", old);
    drive(1, type, (dir / "drive").string());
    std::memcpy(m.vdp.vdp_ram + 0x1000, pattern(0xF000, 1).data(), 0xF000);  // 61,440 bytes
    put_pab(0x0100, 6, 0x1000, 0xF000, "DSK1.PROG");
    int result = run_with_file_size_limit(8192, [&] {
      call(FILE_ENTRY);
      return m.vdp.vdp_ram[0x0101];
    });
    EXPECT_EQ(result, 0xE0) << type;
    EXPECT_EQ(log_lines().back(), "cant save " + prog.string() + ": " + std::strerror(EFBIG));
    EXPECT_EQ(read_file(prog), old) << type;
    size_t files = 0;
    for (auto& e : fs::directory_iterator(dir / "drive")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << type;
  }
  fs::create_directory(dir / "drive" / "sub");
  drive(1, 'r', (dir / "drive").string());
  put_pab(0x0100, 6, 0x1000, 16, "DSK1.SUB");
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x0101], 0xE0);
  EXPECT_EQ(log_lines().back(), "cant open for writing");
}

// A drive file or image that is a FIFO is refused at once instead of waiting for a writer.
TEST_F(Disk, LoadsAndSectorReadsTakeRegularFilesOnly) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  drive(1, 'r', folder());
  drive(2, 'i', (dir / "fifo").string());
  put_pab(0x0400, 5, 0x1000, 0x100, "DSK1.FIFO");
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x0401], 0xE0);
  sector_call(SECTOR_ENTRY, 2, 1, 0x1200, 0);
  EXPECT_EQ(sector_result(), 6);
}

TEST_F(Disk, V9938BankBitsReachEveryIndexAndStayInsideVideoMemory) {
  m.config.v9938_enabled = 1;
  m.vdp.vdp_regs[14] = 0xF7;  // only the low three bits count: bank 7, index bits 14-16
  drive(1, 'r', folder());
  std::string big = pattern(0x10000, 5);
  dir.write("big", big);
  // PAB at 0x1FF00 (name pointer 0x3F0E), buffer at the last byte of the 128 KiB: the load runs
  // on into the expansion half of m.vdp.vdp_ram, as no wrap is made.
  put_pab(0x1FF00, 5, 0x3FFF, 0xFFFF, "DSK1.BIG");
  write_cpu_word(m, 0x8356, 0x3F0E);
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x1FF01], 0x00);
  EXPECT_EQ(vdp_bytes(0x1FFFF, 0xFFFF), big.substr(0, 0xFFFF));
  // And back out from the same place.
  put_pab(0x1FF00, 6, 0xFFFF, 0xFFFF, "DSK1.COPY");
  write_cpu_word(m, 0x8356, 0x3F0E);
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x1FF01], 0x00);
  EXPECT_EQ(read_file(dir / "copy"), big.substr(0, 0xFFFF));

  // Without the V9938 the register is ignored.
  m.config.v9938_enabled = 0;
  dir.write("small", "abc");
  put_pab(0x0100, 5, 0x0200, 3, "DSK1.SMALL");
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x0101], 0x00);
  EXPECT_EQ(vdp_bytes(0x0200, 3), "abc");
}

// The name pointer's whole range: the PAB starts 14 below it, the bank bits ORed in, and a
// name that runs on past 0xFFFF (or past the 128 KiB) is read from the bytes that follow.
TEST_F(Disk, PabAtTheTopOfTheNamePointerRange) {
  struct top_case {
    int v9938;
    uint16_t name_pointer;
    uint32_t pab;
  };
  const top_case cases[] = {
      {0, 0xFFFF, 0x0FFF1},
      {0, 0x000E, 0x00000},  // the lowest pointer that leaves room for a PAB
      {1, 0xFFFF, 0x1FFF1},  // bits 14-15 of the pointer meet bank 7
      {1, 0x3FFF, 0x1FFF1},
      {1, 0x000E, 0x1C000},
  };
  drive(1, 'r', folder());
  dir.write("top", "from the top");
  for (const auto& c : cases) {
    m.config.v9938_enabled = c.v9938;
    m.vdp.vdp_regs[14] = 7;
    std::memset(m.vdp.vdp_ram, 0, VDP_RAM_SIZE);
    put_pab(c.pab, 5, 0x0100, 0x100, "DSK1.TOP", 255);  // the length runs far past the PAB
    write_cpu_word(m, 0x8356, c.name_pointer);
    gpl_status() = 0x20;
    call(FILE_ENTRY);
    SCOPED_TRACE(std::to_string(c.v9938) + " " + std::to_string(c.name_pointer));
    EXPECT_EQ(m.vdp.vdp_ram[c.pab + 1], 0x00);
    EXPECT_EQ(gpl_status(), 0x00);
    EXPECT_EQ(vdp_bytes(0x0100 | (c.v9938 ? 0x1C000 : 0), 12), "from the top");
    EXPECT_EQ(log_lines().back(), "loading 0xC bytes drive 1 file " + folder() + "top");
  }
}

TEST_F(Disk, LongestDrivePathStillWorks) {
  // A 255-character drive path (without its separator), nested below the temporary folder.
  std::string path = dir.path().string();
  while (path.size() < 255 - 11) path += "/" + std::string(10, 'd');
  path += "/" + std::string(255 - path.size() - 1, 'e');
  ASSERT_EQ(path.size(), 255u);
  fs::create_directories(path);
  drive(1, 'v', path);
  std::memcpy(m.vdp.vdp_ram + 0x2000, "payload", 7);
  put_pab(0x1000, 6, 0x2000, 7, "DSK1.ABCDEFGHIJ");
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0x00);
  EXPECT_EQ(read_file(path + "/abcdefghij").substr(128), "payload");
  std::memset(m.vdp.vdp_ram + 0x2000, 0, 7);
  put_pab(0x1000, 5, 0x2000, 0x100, "DSK1.ABCDEFGHIJ");
  call(FILE_ENTRY);
  EXPECT_EQ(m.vdp.vdp_ram[0x1001], 0x00);
  EXPECT_EQ(vdp_bytes(0x2000, 7), "payload");
  EXPECT_EQ(log_lines().back(), "loading 0x7 bytes drive 1 file " + path + "/abcdefghij");
}

TEST_F(Disk, PowerUpReservesThreeFileBuffers) {
  std::memset(m.vdp.vdp_ram + 0x3000, 0x55, 0x1000);
  call(POWERUP_ENTRY);
  EXPECT_EQ(m.cpu.pc, R11);  // no plus-2 offset here
  EXPECT_EQ(read_cpu_word(m, 0x8358), 0x3EF5);
  EXPECT_EQ(read_cpu_word(m, 0x8366), 0x3EEA);
  EXPECT_EQ(read_cpu_word(m, 0x8370), 0x37D7);
  EXPECT_EQ(vdp_bytes(0x37D8, 5), "\xAA\x3F\xFF\x11\x03");
  for (uint32_t a = 0x37DD; a < 0x4000; a++) {
    bool zero = a == 0x37E3 || a == 0x39E9 || a == 0x3BEF;
    EXPECT_EQ(m.vdp.vdp_ram[a], zero ? 0x00 : 0x55) << std::hex << a;
  }
  EXPECT_EQ(log_lines(), lines{});
}

// The reservation lands in the V9938 bank of VDP register 14; 0x8370 keeps a 14-bit address.
TEST_F(Disk, FileBuffersTakeTheV9938Bank) {
  drive(1, 'v', folder());
  struct bank_case {
    uint16_t entry;
    uint8_t n;
    int v9938;
    uint8_t r14;
    uint32_t base;  // where the header lands
  };
  const bank_case cases[] = {
      {POWERUP_ENTRY, 3, 1, 5, 0x14000 | 0x37D8},
      {POWERUP_ENTRY, 3, 1, 0xF8, 0x37D8},  // only the low three bits are the bank
      {POWERUP_ENTRY, 3, 0, 5, 0x37D8},     // without the V9938 the register is ignored
      {FILES_ENTRY, 1, 1, 7, 0x1C000 | 0x3BE4},
      {FILES_ENTRY, 16, 1, 7, 0x1C000 | 0x1D8A},
      {FILES_ENTRY, 16, 1, 1, 0x04000 | 0x1D8A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " " + std::to_string(c.n) + " " + std::to_string(c.r14));
    m.config.v9938_enabled = c.v9938;
    m.vdp.vdp_regs[14] = c.r14;
    std::memset(m.vdp.vdp_ram, 0x55, VDP_RAM_SIZE);
    sector_call(c.entry, c.n, 0, 0x1200, 0);
    const uint32_t low = c.base & 0x3FFF;
    EXPECT_EQ(read_cpu_word(m, 0x8370), low - 1);
    EXPECT_EQ(vdp_bytes(c.base, 5), std::string("\xAA\x3F\xFF\x11") + char(c.n));
    for (int k = 0; k < c.n; k++) EXPECT_EQ(m.vdp.vdp_ram[c.base + 5 + k * 518 + 6], 0) << k;
    EXPECT_EQ(m.vdp.vdp_ram[c.base - 1], 0x55);
    if (c.base != low) {
      EXPECT_EQ(vdp_bytes(low, 5), std::string(5, '\x55'));  // nothing in bank 0
    }
  }
}

// ---- Sector level ----------------------------------------------------------------------------

TEST_F(Disk, ImageSectorReads) {
  std::string image = pattern(360 * 256, 17);
  drive(1, 'i', dir.write("disk.dsk", image).string());
  drive(2, 'i', dir.write("short.dsk", image.substr(0, 3 * 256 + 100)).string());
  struct read_case {
    int drive;
    uint16_t sector;
    uint8_t result;
    std::string buffer;  // what the 256 buffer bytes hold afterwards
  };
  const std::string untouched(256, '\x66');
  const read_case cases[] = {
      {1, 0, 0, image.substr(0, 256)},
      {1, 3, 0, image.substr(768, 256)},
      {1, 359, 0, image.substr(359 * 256, 256)},
      {1, 360, 6, untouched},  // one past the end reads nothing
      {1, 2000, 6, untouched},
      {1, 0xFFFF, 6, untouched},
      {2, 3, 6, image.substr(768, 100) + untouched.substr(100)},  // the bytes that arrive stay
  };
  for (const auto& c : cases) {
    std::memset(m.vdp.vdp_ram + 0x1200, 0x66, 256);
    sector_call(SECTOR_ENTRY, c.drive, 1, 0xC000 | 0x1200, c.sector);
    EXPECT_EQ(sector_result(), c.result) << c.drive << " " << c.sector;
    EXPECT_EQ(m.mem.cpu_mem[0x8051], c.sector & 0xFF);  // only the high byte takes the result
    EXPECT_EQ(vdp_bytes(0x1200, 256), c.buffer) << c.drive << " " << c.sector;
    EXPECT_EQ(m.vdp.vdp_ram[0x1300], 0x00);
    EXPECT_EQ(m.cpu.pc, R11 + 2);
    EXPECT_EQ(log_lines().back(),
              "reading drive " + std::to_string(c.drive) + " sector " + std::to_string(c.sector));
  }
}

TEST_F(Disk, MissingImageGivesAZeroBuffer) {
  std::string path = (dir / "gone.dsk").string();
  drive(1, 'i', path);
  std::memset(m.vdp.vdp_ram + 0x1200, 0x66, 257);
  sector_call(SECTOR_ENTRY, 1, 1, 0x1200, 0);
  EXPECT_EQ(sector_result(), 6);
  EXPECT_EQ(vdp_bytes(0x1200, 257), std::string(256, '\0') + "\x66");
  EXPECT_EQ(log_lines(), (lines{"reading drive 1 sector 0", "cant open " + path}));
}

// Folder drives have no sectors to write; an image that is no disk is never written.
TEST_F(Disk, SectorWritesToFoldersAndDamagedImagesAreRefused) {
  std::string path = dir.write("disk.dsk", std::string(2048, 'i')).string();
  drive(1, 'i', path);
  drive(2, 'v', folder());
  struct write_case {
    int drive;
    uint8_t result;
    lines log;
  };
  const write_case cases[] = {
      {1, 6, {"writing drive 1 sector 7",
              "image " + path + " is damaged (the volume block has no DSK mark): not written"}},
      {2, 0x34, {"writing drive 2 sector 7"}},
  };
  for (const auto& c : cases) {
    std::memset(m.vdp.vdp_ram + 0x1200, 0x66, 256);
    size_t before = log_lines().size();
    sector_call(SECTOR_ENTRY, c.drive, 0, 0x1200, 7);
    EXPECT_EQ(sector_result(), c.result) << c.drive;
    EXPECT_EQ(vdp_bytes(0x1200, 256), std::string(256, '\x66')) << c.drive;
    lines all = log_lines();
    EXPECT_EQ(lines(all.begin() + before, all.end()), c.log);
  }
  EXPECT_EQ(read_file(dir / "disk.dsk"), std::string(2048, 'i'));
}

std::string volume_block(const std::string& name10) {
  std::string v(256, '\0');
  v.replace(0, 10, name10);
  v.replace(10, 10, std::string("\x05\xA0\x12" "DSK" "\x50\x28\x02\x02", 10));
  v.replace(56, 200, std::string(200, '\xFF'));
  return v;
}

TEST_F(Disk, FolderDrivesShowAVolumeBlockAndAnEmptyIndex) {
  std::string long_path = "/" + std::string(243, 'p') + "/0123456789";
  ASSERT_EQ(long_path.size(), 255u);
  struct vib_case {
    std::string path;
    uint16_t sector;
    uint8_t result;
    std::string buffer;
  };
  const vib_case cases[] = {
      {"abcd", 0, 0, volume_block("abcd      ")},
      {"ab/cdefghi", 0, 0, volume_block("ab/cdefghi")},  // exactly ten
      {"/srv/disks/a/", 0, 0, volume_block("srv/disks/a/" + 2)},  // last ten of 13
      {"disks/drive/", 0, 0, volume_block("sks/drive/")},
      {long_path, 0, 0, volume_block("0123456789")},
      {"abcd", 1, 0, std::string(256, '\0')},
      {"abcd", 2, 6, std::string(256, '\0')},
      {"abcd", 0xFFFF, 6, std::string(256, '\0')},
  };
  for (char type : {'r', 't', 'v'}) {
    for (const auto& c : cases) {
      drive(3, type, c.path);
      std::memset(m.vdp.vdp_ram + 0x0F00, 0x66, 256);
      size_t before = log_lines().size();
      sector_call(SECTOR_ENTRY, 3, 0xFF, 0x0F00, c.sector);
      EXPECT_EQ(sector_result(), c.result) << c.path << " " << c.sector;
      EXPECT_EQ(vdp_bytes(0x0F00, 256), c.buffer) << c.path << " " << c.sector;
      lines expected = {"reading drive 3 sector " + std::to_string(c.sector)};
      if (c.result) expected.push_back("attempt to read not simulated sector");
      lines all = log_lines();
      EXPECT_EQ(lines(all.begin() + before, all.end()), expected);
    }
  }
}

TEST_F(Disk, SectorRequestsForBadDrives) {
  struct drive_case {
    uint8_t drive;
    lines log;
    bool buffer_zeroed;
    uint8_t read = 1;
    uint8_t result = 6;
  };
  const drive_case cases[] = {
      {0,
       {"SBRLNK call to invalid drive 0", "reading drive 0 sector 5",
        "sector access only implemented for images and v9t9"},
       false},
      {4,
       {"SBRLNK call to invalid drive 4", "reading drive 4 sector 5",
        "sector access only implemented for images and v9t9"},
       false},
      {10, {"SBRLNK call to invalid drive 10"}, false},
      {255, {"SBRLNK call to invalid drive 255"}, false},
      // Writes: refused after the drive check, unless the drive byte already ended the request.
      {0, {"SBRLNK call to invalid drive 0", "writing drive 0 sector 5"}, false, 0, 0x34},
      {4, {"SBRLNK call to invalid drive 4", "writing drive 4 sector 5"}, false, 0, 0x34},
      {10, {"SBRLNK call to invalid drive 10"}, false, 0, 6},
  };
  for (const auto& c : cases) {
    std::memset(m.vdp.vdp_ram + 0x1200, 0x66, 256);
    size_t before = log_lines().size();
    sector_call(SECTOR_ENTRY, c.drive, c.read, 0x1200, 5);
    EXPECT_EQ(sector_result(), c.result) << int(c.drive);
    EXPECT_EQ(vdp_bytes(0x1200, 256), std::string(256, '\x66')) << int(c.drive);
    EXPECT_EQ(m.cpu.pc, R11 + 2);
    lines all = log_lines();
    EXPECT_EQ(lines(all.begin() + before, all.end()), c.log);
  }
}

TEST_F(Disk, FilesSetsTheNumberOfFileBuffers) {
  drive(3, 'v', folder());
  struct files_case {
    uint8_t n;
    uint8_t result;
    uint16_t base;  // 0: nothing reserved
    lines log;
  };
  const files_case cases[] = {
      {3, 0, 0x37D8, {}},
      {1, 0, 0x3BE4, {"SBRLNK call to invalid drive 1"}},
      {5, 0, 0x33CC, {"SBRLNK call to invalid drive 5"}},
      {16, 0, 0x1D8A, {"SBRLNK call to invalid drive 16"}},
      {0, 0xFF, 0, {"SBRLNK call to invalid drive 0"}},
      {17, 0xFF, 0, {"SBRLNK call to invalid drive 17"}},
      {255, 0xFF, 0, {"SBRLNK call to invalid drive 255"}},
  };
  for (const auto& c : cases) {
    std::memset(m.vdp.vdp_ram, 0x55, 0x4000);
    write_cpu_word(m, 0x8370, 0x1234);
    size_t before = log_lines().size();
    sector_call(FILES_ENTRY, c.n, 0, 0x1200, 0);
    EXPECT_EQ(sector_result(), c.result) << int(c.n);
    EXPECT_EQ(m.cpu.pc, R11 + 2);
    lines all = log_lines();
    EXPECT_EQ(lines(all.begin() + before, all.end()), c.log) << int(c.n);
    if (!c.base) {
      EXPECT_EQ(read_cpu_word(m, 0x8370), 0x1234);
      EXPECT_EQ(vdp_bytes(0, 0x4000), std::string(0x4000, '\x55'));
      continue;
    }
    EXPECT_EQ(read_cpu_word(m, 0x8370), c.base - 1);
    EXPECT_EQ(vdp_bytes(c.base, 5), std::string("\xAA\x3F\xFF\x11") + char(c.n));
    for (int k = 0; k < c.n; k++) EXPECT_EQ(m.vdp.vdp_ram[c.base + 5 + k * 518 + 6], 0) << k;
    EXPECT_EQ(m.vdp.vdp_ram[c.base + 5 + c.n * 518 + 6], 0x55);
    EXPECT_EQ(m.vdp.vdp_ram[c.base - 1], 0x55);
  }
}

TEST_F(Disk, OtherSubprogramsAreRefused) {
  drive(1, 'i', dir.write("disk.dsk", std::string(512, 'i')).string());
  for (uint16_t entry = 0x4822; entry <= 0x482A; entry += 2) {
    sector_call(entry, 1, 1, 0x1200, 0);
    EXPECT_EQ(sector_result(), 6) << std::hex << entry;
    EXPECT_EQ(m.cpu.pc, R11 + 2);
    char expected[64];
    std::snprintf(expected, sizeof expected, "unsupported SBRLNK opcode 0x%x", (entry & 0xFF) >> 1);
    EXPECT_EQ(log_lines().back(), expected);
  }
  EXPECT_EQ(log_lines().front(), "unsupported SBRLNK opcode 0x11");
}

TEST_F(Disk, SectorBufferTakesTheV9938Bank) {
  std::string image = pattern(4 * 256, 40);
  drive(1, 'i', dir.write("disk.dsk", image).string());
  m.config.v9938_enabled = 1;
  m.vdp.vdp_regs[14] = 7;
  sector_call(SECTOR_ENTRY, 1, 1, 0x3FF0, 2);  // runs past the 128 KiB of video memory
  EXPECT_EQ(sector_result(), 0);
  EXPECT_EQ(vdp_bytes(0x1FFF0, 256), image.substr(512, 256));
  drive(2, 'r', folder());
  sector_call(SECTOR_ENTRY, 2, 1, 0x3FF0, 0);
  EXPECT_EQ(vdp_bytes(0x1FFF0, 256), volume_block(folder().substr(folder().size() - 10)));
}

// Requests with arbitrary PABs and scratchpad parameters, as a hostile program could make
// them: every request returns through R11, reports one of its result codes, and the only host
// files ever made are plain files directly inside the drive folder. Images that are no disks
// (a pattern, 100 bytes) are never written; a real one stays sound. (A sanitizer build also
// checks that no index leaves m.vdp.vdp_ram or m.mem.cpu_mem.)
TEST_F(Disk, ArbitraryRequestsStayInsideTheDriveFolderAndTheMemories) {
  const fs::path folder_path = dir / "drive";
  fs::create_directories(folder_path);
  const std::string image = pattern(4 * 256, 77);
  const fs::path image_path = dir.write("img.dsk", image);
  const fs::path short_path = dir.write("short.dsk", image.substr(0, 100));
  const fs::path real_path = dir.write("real.dsk", blank_disk_image("REAL", SSSD));
  drive(1, 'r', folder_path.string());  // no separator at the end
  drive(2, 't', folder_path.string() + "/");
  drive(3, 'i', image_path.string());
  drive(4, 'v', folder_path.string());
  drive(5, 'i', real_path.string());
  drive(6, 'i', short_path.string());
  for (const char* name : {"a", "b", "_", "ab", "b.a"})
    dir.write(std::string("drive/") + name, pattern(300, 1));  // files a LOAD can find
  std::mt19937 rng(99);
  auto any = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  // Names are made of pieces that a path could be built from.
  const std::string pieces[] = {"../", "..", ".", "/", "A", "b", " ", std::string(1, '\0'),
                                "\\", "~\xFF", "ABCDEFGHIJK"};
  const char digits[] = "0123455612349:/";
  const uint8_t ops[] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 5, 5, 6, 6, 6, 7, 8, 9, 0xFF};
  const uint8_t sector_results[] = {0, 6, 0x34, 0xFF};

  for (int i = 0; i < 2000; i++) {
    SCOPED_TRACE(i);
    m.config.v9938_enabled = static_cast<int>(any(2));
    m.vdp.vdp_regs[14] = static_cast<uint8_t>(any(256));
    gpl_status() = static_cast<uint8_t>(any(256));
    const uint16_t name_pointer = static_cast<uint16_t>(any(16) == 0 ? any(14) : any(0x10000));
    write_cpu_word(m, 0x8356, name_pointer);
    uint32_t pab = 0;
    uint8_t flags = 0;
    if (name_pointer >= 14) {
      pab = uint32_t(name_pointer - 14) | (m.config.v9938_enabled ? uint32_t(m.vdp.vdp_regs[14] & 7) << 14 : 0);
      auto at = [pab](uint32_t k) -> uint8_t& { return m.vdp.vdp_ram[(pab + k) & (VDP_RAM_SIZE - 1)]; };
      at(0) = ops[any(sizeof ops)];
      flags = static_cast<uint8_t>(any(256));
      at(1) = flags;
      for (uint32_t k : {2u, 3u, 4u, 5u, 6u, 7u}) at(k) = static_cast<uint8_t>(any(256));
      const uint8_t lengths[] = {0, 1, 80, 255, at(4)};
      at(4) = lengths[any(sizeof lengths)];
      if (at(0) != 6) at(6) = any(2) ? at(6) & 0x80 : 0;  // record numbers 0-255 and past 32767
      if (at(0) == 6) at(6) = any(4) == 0 ? 0xFF : at(6) & 0x03;  // mostly short programs
      std::string name;
      for (uint32_t n = 1 + any(4); n > 0; n--) name += pieces[any(std::size(pieces))];
      name.resize(250, static_cast<char>(any(256)));  // whatever follows the name
      const uint32_t name_length = any(8) == 0 ? any(256) : any(10) == 0 ? 5 : 5 + any(14);
      at(9) = static_cast<uint8_t>(name_length);
      at(10) = 'D', at(11) = 'S', at(12) = 'K';
      at(13) = static_cast<uint8_t>(digits[any(sizeof digits - 1)]);
      at(14) = '.';
      for (uint32_t k = 0; k < name.size(); k++) at(15 + k) = static_cast<uint8_t>(name[k]);
    }
    call(FILE_ENTRY);
    ASSERT_EQ(m.cpu.pc, R11 + 2);
    if (name_pointer >= 14) {
      // Either the whole byte (LOAD, SAVE, unusable names) or the error code above the flags.
      const uint8_t status = m.vdp.vdp_ram[(pab + 1) & (VDP_RAM_SIZE - 1)];
      ASSERT_TRUE((status & 0x1F) == 0 || (status & 0x1F) == (flags & 0x1F)) << int(status);
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const bool known = e.path() == folder_path || e.path() == image_path ||
                         e.path() == short_path || e.path() == real_path;
      const bool saved = e.path().parent_path() == folder_path && e.is_regular_file() &&
                         !e.is_symlink();
      ASSERT_TRUE(known || saved) << e.path();
    }

    m.mem.cpu_mem[0x804C] = static_cast<uint8_t>(any(3) == 0 ? any(256) : any(11));
    // Raw sector writes could break the real disk on purpose: only reads reach it.
    m.mem.cpu_mem[0x804D] = static_cast<uint8_t>(m.mem.cpu_mem[0x804C] == 5 ? 1 : any(2));
    write_cpu_word(m, 0x834E, static_cast<uint16_t>(any(0x10000)));
    write_cpu_word(m, 0x8350, static_cast<uint16_t>(any(2) ? any(8) : any(0x10000)));
    const uint8_t low = m.mem.cpu_mem[0x8051];
    call(static_cast<uint16_t>(0x4820 + 2 * any(7)));
    ASSERT_EQ(m.cpu.pc, R11 + 2);
    ASSERT_EQ(m.mem.cpu_mem[0x8051], low);
    ASSERT_NE(std::find(std::begin(sector_results), std::end(sector_results), sector_result()),
              std::end(sector_results))
        << int(sector_result());
  }
  EXPECT_EQ(read_file(image_path), image);
  EXPECT_EQ(read_file(short_path), image.substr(0, 100));
  disk_image real;
  std::string real_bytes = read_file(real_path);
  real.bytes.assign(real_bytes.begin(), real_bytes.end());
  real.parse();
  EXPECT_TRUE(real.sound) << real.fault;
  EXPECT_GT(real.files.size(), 0u);  // the requests did make files there
  EXPECT_EQ(real_bytes.size(), 360u * 256);
  if (xdm99_available()) {
    xdm99_result check = xdm99(real_path.string() + " -C");
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

// Disk images made by other people's tools: a formatter's single- and double-sided images.
TEST_F(Disk, ThirdPartyImagesReadSectorForSector) {
  const fs::path images = "/work/shared/testsoft-candidates/xdt99/disk";
  if (!fs::exists(images / "tisssd.dsk") || !fs::exists(images / "tidsdd.dsk"))
    GTEST_SKIP() << "third-party disk images not present";
  struct image_case {
    const char* file;
    uint16_t sectors;
  };
  for (const image_case& c : {image_case{"tisssd.dsk", 360}, image_case{"tidsdd.dsk", 1440}}) {
    SCOPED_TRACE(c.file);
    std::string bytes = read_file(images / c.file);
    ASSERT_EQ(bytes.size(), c.sectors * 256u);
    drive(1, 'i', (images / c.file).string());
    for (uint16_t s : {uint16_t(0), uint16_t(1), uint16_t(34), uint16_t(c.sectors - 1)}) {
      sector_call(SECTOR_ENTRY, 1, 1, 0x1000, s);
      EXPECT_EQ(sector_result(), 0) << s;
      EXPECT_EQ(vdp_bytes(0x1000, 256), bytes.substr(s * 256u, 256)) << s;
    }
    sector_call(SECTOR_ENTRY, 1, 1, 0x1000, 0);
    EXPECT_EQ(vdp_bytes(0x1000, 10), "TI-DISK   ");
    EXPECT_EQ(m.vdp.vdp_ram[0x100A] << 8 | m.vdp.vdp_ram[0x100B], c.sectors);
    EXPECT_EQ(vdp_bytes(0x100D, 3), "DSK");
    sector_call(SECTOR_ENTRY, 1, 1, 0x1000, c.sectors);
    EXPECT_EQ(sector_result(), 6);
  }
}
}  // namespace
