// Record files, program files, the catalogue and DELETE as console software reaches them: a
// program of ours builds each PAB in VDP memory and calls the device-service link
// (tests/support/disk_link.cpp), which finds DSK1-DSK3 through the controller's device ROM.
// The same requests run on a v9t9 folder, a TIFILES folder and a disk image; what they wrote
// must read back equal through xdm99 (../shared/tools/xdt99), and the image must stay sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "disk/controller_rom.h"
#include "host/log.h"
#include "support/disk_images.h"
#include "support/disk_link.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {
namespace fs = std::filesystem;

enum : uint8_t { OPEN = 0, CLOSE = 1, READ = 2, WRITE = 3, RESTORE = 4, LOAD = 5, SAVE = 6,
                 DELETE = 7, STATUS = 9 };
constexpr uint8_t VAR = 0x10, INT = 0x08, OUTPUT = 0x02, INPUT = 0x04, APPEND = 0x06, REL = 0x01,
                  UPDATE = 0x00;
constexpr uint16_t LOG = 0xC000, LOG_ENTRY = 128, BUFFER_LOGGED = 114;

struct link_step {
  uint8_t op, flags;
  std::string file;  // after "DSKn."
  uint8_t reclen = 0;
  std::string data = {};  // put into the buffer at VDP >2000 before the call
  uint16_t record = 0;  // LOAD and SAVE: the byte count
  int code = 0;         // the error code the link must report
  std::string read = {};  // READ and LOAD: the bytes that must arrive ("" : not checked)
};

std::string fixed(const std::string& s, size_t n) { return (s + std::string(n, '\0')).substr(0, n); }
std::string bytes_from(int first, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += static_cast<char>(first + i);
  return s;
}

const std::string LONG = bytes_from(0x21, 80);
const std::string BINARY = bytes_from(0, 100);
const std::string PROGRAM = bytes_from(0x80, 100);

// The requests of one drive, in order; each builds a fresh PAB.
std::vector<link_step> steps_of_a_drive() {
  return {
      {OPEN, OUTPUT, "DF20", 20},
      {WRITE, OUTPUT, "DF20", 20, fixed("ALPHA", 20)},
      {WRITE, OUTPUT, "DF20", 20, fixed("BRAVO", 20)},
      {WRITE, OUTPUT, "DF20", 20, fixed("CHARLIE", 20)},
      {CLOSE, OUTPUT, "DF20", 20},
      {OPEN, INPUT, "DF20", 0},
      {READ, INPUT, "DF20", 0, "", 0, 0, fixed("ALPHA", 20)},
      {READ, INPUT, "DF20", 0, "", 0, 0, fixed("BRAVO", 20)},
      {RESTORE, INPUT, "DF20", 0},
      {READ, INPUT, "DF20", 0, "", 0, 0, fixed("ALPHA", 20)},
      {READ, INPUT, "DF20", 0, "", 0, 0, fixed("BRAVO", 20)},
      {READ, INPUT, "DF20", 0, "", 0, 0, fixed("CHARLIE", 20)},
      {READ, INPUT, "DF20", 0, "", 0, 5},
      {CLOSE, INPUT, "DF20", 0},
      {OPEN, OUTPUT | VAR, "DV80", 80},
      {WRITE, OUTPUT | VAR, "DV80", 80, "HELLO"},
      {WRITE, OUTPUT | VAR, "DV80", 80, ""},
      {WRITE, OUTPUT | VAR, "DV80", 80, LONG},
      {CLOSE, OUTPUT | VAR, "DV80", 80},
      {OPEN, APPEND | VAR, "DV80", 80},
      {WRITE, APPEND | VAR, "DV80", 80, "MORE"},
      {CLOSE, APPEND | VAR, "DV80", 80},
      {OPEN, INPUT | VAR, "DV80", 0},
      {READ, INPUT | VAR, "DV80", 0, "", 0, 0, "HELLO"},
      {READ, INPUT | VAR, "DV80", 0, "", 0, 0, ""},
      {READ, INPUT | VAR, "DV80", 0, "", 0, 0, LONG},
      {READ, INPUT | VAR, "DV80", 0, "", 0, 0, "MORE"},
      {READ, INPUT | VAR, "DV80", 0, "", 0, 5},
      {CLOSE, INPUT | VAR, "DV80", 0},
      {OPEN, UPDATE | INT | REL, "IF10", 10},
      {WRITE, UPDATE | INT | REL, "IF10", 10, "0123456789", 5},
      {WRITE, UPDATE | INT | REL, "IF10", 10, "ABCDEFGHIJ", 2},
      {READ, UPDATE | INT | REL, "IF10", 10, "", 5, 0, "0123456789"},
      {READ, UPDATE | INT | REL, "IF10", 10, "", 2, 0, "ABCDEFGHIJ"},
      {READ, UPDATE | INT | REL, "IF10", 10, "", 9, 5},
      {CLOSE, UPDATE | INT | REL, "IF10", 10},
      {OPEN, OUTPUT | INT | VAR, "IV254", 254},
      {WRITE, OUTPUT | INT | VAR, "IV254", 254, BINARY},
      {WRITE, OUTPUT | INT | VAR, "IV254", 254, "Z"},
      {CLOSE, OUTPUT | INT | VAR, "IV254", 254},
      {OPEN, INPUT | INT | VAR, "IV254", 254},
      {READ, INPUT | INT | VAR, "IV254", 254, "", 0, 0, BINARY},
      {READ, INPUT | INT | VAR, "IV254", 254, "", 0, 0, "Z"},
      {READ, INPUT | INT | VAR, "IV254", 254, "", 0, 5},
      {CLOSE, INPUT | INT | VAR, "IV254", 254},
      {SAVE, 0, "PROG", 0, PROGRAM, 100},
      {LOAD, 0, "PROG", 0, "", 100, 0, PROGRAM},
      {STATUS, 0, "IV254"},
      {STATUS, 0, "NONE"},
      {DELETE, 0, "DF20"},
      {OPEN, INPUT, "DF20", 0, "", 0, 7},  // deleted
      {OPEN, INPUT | VAR, "IF10", 80, "", 0, 2},  // not its type
      {WRITE, OUTPUT, "NONE", 20, "X", 0, 7},  // not open
      {OPEN, INPUT | INT, "", 0},  // the catalogue, record by record
      {READ, INPUT | INT, "", 0},
      {READ, INPUT | INT, "", 0},
      {READ, INPUT | INT, "", 0},
      {READ, INPUT | INT, "", 0},
      {READ, INPUT | INT, "", 0},
      {READ, INPUT | INT, "", 0},
      {CLOSE, INPUT | INT, "", 0},
      {OPEN, INPUT | INT | REL, "", 38},  // and one record of it by its number
      {READ, INPUT | INT | REL, "", 38, "", 3},
      {CLOSE, INPUT | INT | REL, "", 38},
  };
}

std::string bytes_directive(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i += 16) {
    out += "       BYTE ";
    for (size_t k = i; k < s.size() && k < i + 16; k++) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%s>%02X", k == i ? "" : ",", uint8_t(s[k]));
      out += hex;
    }
    out += "\n";
  }
  return out;
}

// The program: for each step, the PAB to VDP >1000 and the data to VDP >2000, the link call,
// then the result (R0 and the status register), the PAB and the buffer into the log at >C000.
std::string link_program(const std::vector<std::pair<int, link_step>>& steps) {
  std::string s = R"(
       AORG >A000
START  LWPI >8300
       LI   R8,STEPS
       LI   R9,>C000
NEXT   MOV  *R8+,R1
       JEQ  DONE
       MOV  *R8+,R2
       LI   R0,>1000
       BL   @VMBW
       MOV  *R8+,R1
       MOV  *R8+,R2
       JEQ  NODATA
       LI   R0,>2000
       BL   @VMBW
NODATA LI   R0,>1009
       MOV  R0,@>8356
       CLR  R0
       BLWP @DSRLNK
       DATA 8
       STST R3
       MOV  R0,*R9+
       MOV  R3,*R9+
       LI   R0,>1000
       MOV  R9,R1
       LI   R2,10
       BL   @VMBR
       AI   R9,10
       LI   R0,>2000
       MOV  R9,R1
       LI   R2,114
       BL   @VMBR
       AI   R9,114
       JMP  NEXT
DONE   JMP  DONE
STEPS
)";
  std::string pabs;
  for (size_t i = 0; i < steps.size(); i++) {
    const auto& [drive, st] = steps[i];
    std::string n = std::to_string(i);
    s += "       DATA P" + n + ",P" + n + "E-P" + n + ",D" + n + ",D" + n + "E-D" + n + "\n";
    std::string name = "DSK" + std::to_string(drive) + "." + st.file;
    pabs += "P" + n + "\n" +
            bytes_directive(std::string{char(st.op), char(st.flags), 0x20, 0x00, char(st.reclen),
                                        char(st.data.size()), char(st.record >> 8),
                                        char(st.record & 0xFF), 0, char(name.size())} + name) +
            "P" + n + "E\n       EVEN\nD" + n + "\n" + bytes_directive(st.data) + "D" + n +
            "E\n       EVEN\n";
  }
  return s + "       DATA 0\n" + pabs + disk_link_source + "       END\n";
}

// An integer of a catalogue record: the 9-byte item at p (length 8, then Radix 100).
int radix_integer(const uint8_t* p) {
  if (p[0] != 8) return -99999;
  int sign = 1;
  uint8_t e = p[1], d1 = p[2];
  if (e & 0x80) {  // negative: the first word is negated
    uint16_t w = static_cast<uint16_t>(-(p[1] << 8 | p[2]));
    e = static_cast<uint8_t>(w >> 8), d1 = static_cast<uint8_t>(w), sign = -1;
  }
  if (e == 0 && d1 == 0) return 0;
  int v = 0;
  for (int k = 0; k <= e - 0x40; k++) v = v * 100 + (k == 0 ? d1 : p[2 + k]);
  return sign * v;
}

std::string xdm_plain(uint8_t flags, const std::vector<std::string>& records) {
  std::string s;
  for (const auto& r : records) {
    if ((flags & VAR) && (flags & INT)) s += static_cast<char>(r.size());
    s += r;
    if ((flags & VAR) && !(flags & INT)) s += "\n";
  }
  return s;
}

// The service's log lines go to a file of their own while a test runs.
struct quiet_log {
  FILE* file = std::tmpfile();
  quiet_log() { log_set_output(file); }
  ~quiet_log() {
    log_set_output(nullptr);
    if (file) std::fclose(file);
  }
};

TEST(DiskLinkFiles, AProgramWritesReadsListsAndDeletesOnEveryDriveType) {
  fresh_machine();
  quiet_log quiet;
  temp_dir dir;
  fs::create_directories(dir / "v");
  fs::create_directories(dir / "t");
  const std::string image = dir.write("disk.dsk", blank_disk_image("LINKDISK", DSDD)).string();
  const std::pair<char, std::string> drives[] = {
      {'v', (dir / "v").string()}, {'t', (dir / "t").string() + "/"}, {'i', image}};
  for (int d = 1; d <= 3; d++) {
    const std::string& path = drives[d - 1].second;
    ASSERT_LT(path.size(), sizeof m.config.disk_paths[d]);
    std::memset(m.config.disk_paths[d], 0, sizeof m.config.disk_paths[d]);
    std::memcpy(m.config.disk_paths[d], path.data(), path.size());
    m.config.disk_types[d] = drives[d - 1].first;
  }
  ASSERT_TRUE(install_disk_controller_rom(m));
  std::vector<std::string> catalogue[4];
  for (int drive = 1; drive <= 3; drive++) {
    SCOPED_TRACE("drive " + std::to_string(drive));
    std::vector<std::pair<int, link_step>> steps;
    for (const auto& st : steps_of_a_drive()) steps.push_back({drive, st});
    ASSERT_LE(steps.size() * LOG_ENTRY, 0x10000u - LOG);
    asm_output prog = assemble_or_fail(link_program(steps));
    ASSERT_LT(prog.highest, LOG);
    load_program(prog);
    m.cpu.wp = 0x8300;
    m.cpu.pc = prog.symbols.at("START");
    const uint16_t done = prog.symbols.at("DONE");
    for (long i = 0; i < 20000000 && m.cpu.pc != done; i++) execute_steps(m, 1);
    ASSERT_EQ(m.cpu.pc, done);

    for (size_t i = 0; i < steps.size(); i++) {
      const link_step& st = steps[i].second;
      const uint8_t* e = m.mem.cpu_mem + LOG + i * LOG_ENTRY;
      const uint8_t* pab = e + 4;
      const uint8_t* buffer = e + 14;
      SCOPED_TRACE("step " + std::to_string(i) + " op " + std::to_string(st.op) + " " + st.file);
      EXPECT_EQ(e[0], st.code);                     // R0's high byte
      EXPECT_EQ((e[2] & 0x20) != 0, st.code != 0);  // EQ
      if (st.op == READ && st.code == 0 && !st.file.empty()) {
        ASSERT_LE(pab[5], BUFFER_LOGGED);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), pab[5]), st.read);
      }
      if (st.op == LOAD) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 100), st.read);
      }
      if (st.op == OPEN && st.code == 0) {
        EXPECT_EQ(pab[4], st.file.empty() ? 38 : st.file == "DF20" ? 20 : st.file == "DV80" ? 80 : st.reclen);
      }
      if (st.op == STATUS) {
        EXPECT_EQ(pab[8], st.file == "NONE" ? 0x80 : 0x14);
      }
      if (st.op == READ && st.file.empty()) {
        ASSERT_EQ(st.code, 0);
        ASSERT_EQ(pab[5], 38);
        std::string line(reinterpret_cast<const char*>(buffer + 1), std::min<uint8_t>(buffer[0], 10));
        const uint8_t* items = buffer + 1 + buffer[0];
        for (int k = 0; k < 3; k++) line += " " + std::to_string(radix_integer(items + 9 * k));
        if (st.flags & REL) {
          EXPECT_EQ(line, "IV254 4 2 254");
        } else {
          catalogue[drive].push_back(line);
        }
      }
    }
  }
  // The catalogue: the volume, the files in name order with type, size and record length,
  // then an empty name. Sizes count the descriptor: DV80 holds 4 records in one sector.
  for (int d = 1; d <= 3; d++) {
    SCOPED_TRACE(d);
    ASSERT_EQ(catalogue[d].size(), 6u);
    EXPECT_EQ(catalogue[d][0], std::string(d == 1 ? "v" : d == 2 ? "t" : "LINKDISK") + " 0 1440 1430");
    const std::vector<std::string> files = {"DV80 2 2 80", "IF10 3 2 10", "IV254 4 2 254",
                                            "PROG 5 2 0", " 0 0 0"};
    EXPECT_EQ(std::vector<std::string>(catalogue[d].begin() + 1, catalogue[d].end()), files);
  }

  // What the program left on the drives, as the outside disk manager reads it.
  if (!xdm99_available()) GTEST_SKIP() << "python3 or ../shared/tools/xdt99/xdm99.py not present";
  xdm99_result check = xdm99(image + " -C");
  EXPECT_EQ(check.status, 0) << check.out;
  std::string if10 = std::string(20, '\0') + "ABCDEFGHIJ" + std::string(20, '\0') + "0123456789";
  struct expected_file {
    std::string name, plain;
  };
  const expected_file files[] = {
      {"DV80", xdm_plain(VAR, {"HELLO", "", LONG, "MORE"})},
      {"IV254", xdm_plain(INT | VAR, {BINARY, "Z"})},
      {"IF10", if10},
      {"PROG", PROGRAM},
  };
  // The folders' files, headers and all, go into images of xdm99's own to be read there.
  const std::string hosts = " dv80 iv254 if10 prog";
  const std::string v_image = dir.write("v.dsk", blank_disk_image("V", DSDD)).string();
  const std::string t_image = dir.write("t.dsk", blank_disk_image("T", DSDD)).string();
  xdm99_result added = xdm99_in((dir / "v").string(), v_image + " -a" + hosts + " -9");
  ASSERT_EQ(added.status, 0) << added.out;
  added = xdm99_in((dir / "t").string(), t_image + " -a" + hosts + " -t");
  ASSERT_EQ(added.status, 0) << added.out;
  for (const auto& f : files)
    for (const std::string& img : {image, v_image, t_image}) {
      SCOPED_TRACE(f.name + " in " + img);
      EXPECT_EQ(xdm99(img + " -p " + f.name).out, f.plain);
    }
  EXPECT_FALSE(fs::exists(dir / "v" / "df20"));
  EXPECT_FALSE(fs::exists(dir / "t" / "df20"));
  EXPECT_EQ(xdm99(image).out.find("DF20"), std::string::npos);
}
}  // namespace
