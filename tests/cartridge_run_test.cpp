// Cartridges started from the command line: `zelk4 CARTRIDGE`, with the system from
// --system, from the user's folder or the bundled boot ROM; run headless end to end with HOME
// and XDG_CONFIG_HOME in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/system.h"
#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {
const fs::path demo_dir = ZELK4_DEMO_DIR;
const fs::path soft_dir = fs::path(ZELK4_SOURCE_DIR) / ".." / "shared" / "testsoft-candidates";

// A home of its own for each run: no user system unless the test puts one there.
struct cartridge_run {
  temp_dir home;
  temp_dir start;  // the working folder of the run
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}};
  }
  process_result run(std::vector<std::string> args, const std::string& keys = "",
                     std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    if (!keys.empty()) {
      start.write("keys", keys);
      args.insert(args.begin(), {"--input", (start / "keys").string()});
    }
    auto e = env();
    e.insert(e.end(), extra_env.begin(), extra_env.end());
    return run_zelk4(args, start.path().string(), -1, e);
  }
  // Runs headless for frames and returns VDP memory from the dump; fails on a bad status.
  std::vector<uint8_t> vdp_after(int frames, const std::string& cartridge,
                                 std::vector<std::string> options = {}, const std::string& keys = "",
                                 std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    auto dump = start / "dump.json";
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(frames), "--dump",
                                     dump.string()};
    args.insert(args.end(), options.begin(), options.end());
    if (!cartridge.empty()) args.push_back(cartridge);
    auto r = run(args, keys, extra_env);
    EXPECT_EQ(r.status, 0) << r.err;
    return machine_dump::load(dump.string()).bytes("vdp_ram");
  }
};

std::string text_at(const std::vector<uint8_t>& vdp, size_t address, size_t length) {
  if (vdp.size() < address + length) return "(no dump)";
  return std::string(vdp.begin() + address, vdp.begin() + address + length);
}

// Zips the members with python3's zipfile (a writer apart from the library we read with).
// False when there is no python3.
bool python_zip(const temp_dir& work, const fs::path& archive,
                const std::vector<std::pair<std::string, fs::path>>& members) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) return false;
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (const auto& [name, file] : members)
    script += "z.write(r'''" + file.string() + "''', arcname=r'''" + name + "''')\n";
  script += "z.close()\n";
  work.write("zip.py", script);
  std::string command = "python3 '" + (work / "zip.py").string() + "' '" + archive.string() + "'";
  return std::system(command.c_str()) == 0;
}

#define NEED_SOFT(file)                                                              \
  if (!fs::exists(soft_dir / (file))) GTEST_SKIP() << "no " << (soft_dir / (file)) \
                                                   << ": third-party cartridges are not here"

// A cartridge of our own: its one program copies 16 bytes of GROM >6000 to the screen at
// >0000 and 16 of GROM >8000 to >0020 (a second GROM), then writes "ROM" at >0040.
const char* const grom_reader = R"(
       AORG >6000
       BYTE >AA,1,1,0
       DATA 0,PROGS,0,0,0,0
PROGS  DATA 0,START
       BYTE 4
       TEXT 'GROM'
       EVEN
START  LI   R3,>6000
       CLR  R4
       BL   @COPY
       LI   R3,>8000
       LI   R4,>0020
       BL   @COPY
       LI   R0,>4040
       SWPB R0
       MOVB R0,@>8C02
       SWPB R0
       MOVB R0,@>8C02
       LI   R1,'RO'
       MOVB R1,@>8C00
       SWPB R1
       MOVB R1,@>8C00
       LI   R1,'M '
       MOVB R1,@>8C00
HALT   JMP  HALT
* GROM R3 -> VDP R4, 16 bytes (a read of the address port first, as the console's own
* GROM code always has done one before)
COPY   MOVB @>9802,R5
       MOVB R3,@>9C02
       SWPB R3
       MOVB R3,@>9C02
       ORI  R4,>4000
       SWPB R4
       MOVB R4,@>8C02
       SWPB R4
       MOVB R4,@>8C02
       LI   R2,16
CLOOP  MOVB @>9800,@>8C00
       DEC  R2
       JNE  CLOOP
       RT
)";

struct grom_cartridge {
  std::string rom, grom;
  grom_cartridge() {
    asm_output out = assemble_or_fail(grom_reader);
    rom = out.bytes(0x6000, out.highest + 1);
    grom = std::string(0x2000 + 16, '\0');
    grom.replace(0, 16, "FIRST GROM OK   ");
    grom.replace(0x2000, 16, "SECOND GROM OK  ");
  }
  static void expect_on(const std::vector<uint8_t>& vdp) {
    EXPECT_EQ(text_at(vdp, 0x0000, 16), "FIRST GROM OK   ");
    EXPECT_EQ(text_at(vdp, 0x0020, 16), "SECOND GROM OK  ");
    EXPECT_EQ(text_at(vdp, 0x0040, 3), "ROM");
  }
};

TEST(CartridgeRun, StandardRpkWithRomAndGromOnTheBundledBootRom) {
  cartridge_run r;
  grom_cartridge cart;
  temp_dir work;
  auto rom = work.write("gromrdC.bin", cart.rom), grom = work.write("gromrdG.bin", cart.grom);
  work.write("layout.xml", rpk_layout("standard", {{"romimage", "gromrdC.bin"}, {"gromimage", "gromrdG.bin"}},
                                      {{"rom_socket", "romimage"}, {"grom_socket", "gromimage"}}));
  auto rpk = r.start / "gromrd.rpk";
  if (!python_zip(work, rpk, {{"layout.xml", work / "layout.xml"}, {"gromrdC.bin", rom},
                              {"gromrdG.bin", grom}}))
    GTEST_SKIP() << "no python3 to write the archive";
  grom_cartridge::expect_on(r.vdp_after(20, "gromrd.rpk"));
  // The same two files by their names: the G file is found beside the C file.
  grom_cartridge::expect_on(r.vdp_after(20, (work / "gromrdC.bin").string()));
}

TEST(CartridgeRun, ThirdPartyRomFilesStartThroughTheBootRomMenu) {
  NEED_SOFT("flashrom99/MULTI8C.BIN");
  cartridge_run r;
  // C and D files by name: the two-bank scheme. Entry 5 copies a bank switch to the
  // scratchpad and runs bank D's printer.
  auto vdp = r.vdp_after(120, (soft_dir / "flashrom99/MULTI8C.BIN").string(), {},
                         "20 down 5\n40 up 5\n");
  EXPECT_EQ(text_at(vdp, 2, 7), "ITEM #5");
  vdp = r.vdp_after(60, (soft_dir / "xdt99/cart/ASCART.bin").string());
  EXPECT_EQ(text_at(vdp, 0x018B, 11), "HELLO CART!");
  vdp = r.vdp_after(120, (soft_dir / "flashrom99/ADDRTEST.BIN").string());
  EXPECT_EQ(text_at(vdp, 0x014A, 14), "*** ALL OK ***");
}

TEST(CartridgeRun, ThirdPartyTwoBankAndMultiEntryCartridgesAsRpk) {
  NEED_SOFT("flashrom99/MULTENT1.BIN");
  cartridge_run r;
  temp_dir work;
  work.write("paged.xml", rpk_layout("paged", {{"c", "MULTI8C.BIN"}, {"d", "MULTI8D.BIN"}},
                                     {{"rom_socket", "c"}, {"rom2_socket", "d"}}));
  work.write("standard.xml", rpk_layout("standard", {{"r", "multent1.bin"}}, {{"rom_socket", "r"}}));
  auto paged = r.start / "multi8.rpk", standard = r.start / "multent1.rpk";
  if (!python_zip(work, paged, {{"layout.xml", work / "paged.xml"},
                                {"MULTI8C.BIN", soft_dir / "flashrom99/MULTI8C.BIN"},
                                {"MULTI8D.BIN", soft_dir / "flashrom99/MULTI8D.BIN"}}) ||
      !python_zip(work, standard, {{"layout.xml", work / "standard.xml"},
                                   {"multent1.bin", soft_dir / "flashrom99/MULTENT1.BIN"}}))
    GTEST_SKIP() << "no python3 to write the archives";
  EXPECT_EQ(text_at(r.vdp_after(120, paged.string(), {}, "20 down 8\n40 up 8\n"), 2, 7), "ITEM #8");
  // Without a key the menu starts the first entry after its wait.
  EXPECT_EQ(text_at(r.vdp_after(420, paged.string()), 2, 7), "ITEM #1");
  // The third entry in link order of the list.
  EXPECT_EQ(text_at(r.vdp_after(120, standard.string(), {}, "20 down 3\n40 up 3\n"), 2, 9),
            "ENTRY #66");
}

// A system folder: our boot ROM, a cartridge line that a given cartridge replaces, and a
// marker in VDP memory (>3000, which the boot ROM leaves alone) that shows it was loaded.
struct system_folder {
  temp_dir dir;
  explicit system_folder(const std::string& marker) {
    fs::copy_file(demo_dir / "boot.bin", dir / "boot.bin");
    fs::copy_file(demo_dir / "demo.bin", dir / "demo.bin");
    dir.write("mark.bin", marker);
    dir.write("tidata", "C 0000 2000 boot.bin\nC 6000 2000 demo.bin\nV 3000 0004 mark.bin\n");
  }
};

TEST(CartridgeRun, SystemFromTheOptionOrTheUsersFolderElseTheBundledBootRom) {
  cartridge_run r;
  grom_cartridge cart;
  auto rom = r.start.write("gromrdC.bin", cart.rom);
  r.start.write("gromrdG.bin", cart.grom);

  // --system: its images found in its folder, its cartridge line left out, the run's
  // working folder (a relative --screenshot) the start folder.
  system_folder sys("SYS1");
  auto vdp = r.vdp_after(20, "gromrdC.bin", {"--system", sys.dir.path().string(), "--screenshot", "shot.png"});
  grom_cartridge::expect_on(vdp);
  EXPECT_EQ(text_at(vdp, 0x3000, 4), "SYS1");
  EXPECT_TRUE(fs::exists(r.start / "shot.png"));
  EXPECT_FALSE(fs::exists(sys.dir / "shot.png"));

  // ~/.config/zelk4 when it holds a tidata; $XDG_CONFIG_HOME/zelk4 instead when that is set.
  system_folder user("USER");
  fs::create_directories(r.home / ".config");
  fs::create_directory_symlink(user.dir.path(), r.home / ".config" / "zelk4");
  vdp = r.vdp_after(20, "gromrdC.bin");
  grom_cartridge::expect_on(vdp);
  EXPECT_EQ(text_at(vdp, 0x3000, 4), "USER");
  system_folder xdg("XDG!");
  fs::create_directory_symlink(xdg.dir.path(), r.start / "zelk4");
  vdp = r.vdp_after(20, "gromrdC.bin", {}, "", {{"XDG_CONFIG_HOME", r.start.path().string()}});
  EXPECT_EQ(text_at(vdp, 0x3000, 4), "XDG!");
  // A user folder without a tidata: the bundled boot ROM.
  fs::remove(xdg.dir / "tidata");
  vdp = r.vdp_after(20, "gromrdC.bin", {}, "", {{"XDG_CONFIG_HOME", r.start.path().string()}});
  grom_cartridge::expect_on(vdp);
  EXPECT_EQ(text_at(vdp, 0x3000, 4), std::string(4, '\0'));

  // --system alone runs that system, its cartridge included (the demo's text at row 2).
  vdp = r.vdp_after(20, "", {"--system", sys.dir.path().string()});
  EXPECT_EQ(text_at(vdp, 0x3000, 4), "SYS1");
  EXPECT_EQ(text_at(vdp, 2 * 32 + 8, 16), "FOR THE TI-99/4A");
}

TEST(CartridgeRun, BadCartridgesEndWithAMessageAndTheirStatus) {
  cartridge_run r;
  r.start.write("notes.txt", "hello");
  r.start.write("empty.bin", "");
  r.start.write("broken.rpk", "PK\x03\x04 broken");
  write_zip(r.start / "mbx.rpk",
            {{"layout.xml", rpk_layout("mbx", {{"r", "c.bin"}}, {{"rom_socket", "r"}})},
             {"c.bin", std::string(0x2000, 'x')}});
  system_folder sys("SYS1");
  fs::remove(sys.dir / "tidata");
  struct row {
    std::vector<std::string> args;
    int status;
    const char* says;
  } rows[] = {
      {{"gone.rpk"}, 2, "zelk4: no such file or folder: "},
      {{"notes.txt"}, 2, "notes.txt is not a cartridge"},
      {{"empty.bin"}, 1, "empty.bin is empty"},
      {{"broken.rpk"}, 1, "broken.rpk is not a readable zip archive"},
      {{"mbx.rpk"}, 1, "mbx.rpk: cartridge type mbx is not supported"},
      {{"--system", sys.dir.path().string(), "empty.bin"}, 2, "holds no \"tidata\""},
      {{"--system", (r.start / "none").string()}, 2, "no such folder"},
  };
  for (auto& row : rows) {
    auto args = row.args;
    args.insert(args.begin(), {"--headless", "--frames", "1"});
    auto result = r.run(args);
    EXPECT_EQ(result.status, row.status) << row.args.back() << ": " << result.err;
    EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Normal Termination"), std::string::npos) << "the run started";
  }
}
}  // namespace

namespace {
TEST(CartridgeRun, BundledBootRomIsTheDemoBootRom) {
  std::string built = read_file(demo_dir / "boot.bin");
  ASSERT_EQ(bundled_boot_rom_size, 0x2000u);
  ASSERT_EQ(built.size(), bundled_boot_rom_size);
  for (size_t i = 0; i < built.size(); i++)
    ASSERT_EQ(bundled_boot_rom[i], static_cast<uint8_t>(built[i])) << "at >" << std::hex << i;
}

TEST(CartridgeRun, CommandLineTellsCartridgesFromFolders) {
  temp_dir d;
  d.write("game.bin", "x");
  std::filesystem::create_directory(d / "roms.bin");
  struct row {
    std::string arg;
    bool cartridge;
  } rows[] = {
      {(d / "game.bin").string(), true},   // a file
      {(d / "gone.rpk").string(), true},   // missing, named like a cartridge: its read says so
      {(d / "roms.bin").string(), false},  // a folder, whatever its name
      {(d / "gone").string(), false},      // missing, no cartridge name: the folder is missing
  };
  for (const auto& r : rows) {
    session_options o;
    std::string msg, arg = r.arg, sys = "--system", sys_dir = "sys";
    std::string name = "zelk4";
    char* argv[] = {name.data(), sys.data(), sys_dir.data(), arg.data()};
    ASSERT_EQ(parse_command_line(4, argv, o, msg), parse_outcome::run) << msg;
    EXPECT_EQ(o.cartridge, r.cartridge ? r.arg : "") << r.arg;
    EXPECT_EQ(o.dir, r.cartridge ? "" : r.arg) << r.arg;
    EXPECT_EQ(o.system, (std::filesystem::current_path() / "sys").string());
  }
}
}  // namespace

namespace {
// A banked cartridge of our own: every bank holds the same program and differs only in
// its number (ID) and the address whose write selects the next bank (NEXT). Each visit of
// a bank writes >8000 + its number at VDP >1000 + 2 * number and the visit's count at
// >1400 + 2 * number, then switches with a write from the window itself: the next
// instruction comes from the bank selected. After COUNT visits it writes "DONE" at >0000.
const char* const bank_walker = R"(
       AORG >6000
       BYTE >AA,1,1,0
       DATA 0,PROGS,0,0,0,0
PROGS  DATA 0,START
       BYTE 5
       TEXT 'BANKS'
       EVEN
START  LIMI 0
       CLR  R5
LOOP   INC  R5
       MOV  @ID,R4
       SLA  R4,1
       MOV  R4,R1
       AI   R1,>5000
       LI   R2,>8000
       SOC  @ID,R2
       BL   @WORD
       MOV  R4,R1
       AI   R1,>5400
       MOV  R5,R2
       BL   @WORD
       C    R5,@COUNT
       JEQ  DONE
       MOV  @NEXT,R2
       CLR  *R2
       JMP  LOOP
DONE   LI   R1,>4000
       LI   R2,'DO'
       BL   @WORD
       LI   R1,>4002
       LI   R2,'NE'
       BL   @WORD
HALT   JMP  HALT
* R2 to VDP at R1 (the address with >4000 set), high byte first
WORD   SWPB R1
       MOVB R1,@>8C02
       SWPB R1
       MOVB R1,@>8C02
       MOVB R2,@>8C00
       SWPB R2
       MOVB R2,@>8C00
       RT
ID     DATA 0
NEXT   DATA 0
COUNT  DATA 0
)";

// The walker's banks for count banks of the given kind, in file order. Bank k passes to
// bank (k + 1) mod count; odd banks write an address beyond the count, so that the
// selection wraps around.
std::string bank_walker_banks(unsigned count, bool inverted, unsigned visits = 0) {
  asm_output out = assemble_or_fail(bank_walker);
  std::string bank = out.bytes(0x6000, out.highest + 1);
  bank.resize(0x2000, '\0');
  auto put = [](std::string& b, uint16_t address, unsigned word) {
    b[address - 0x6000] = static_cast<char>(word >> 8);
    b[address - 0x6000 + 1] = static_cast<char>(word);
  };
  std::string all;
  for (unsigned k = 0; k < count; k++) {
    unsigned next = (k + 1) % count;
    unsigned n = inverted ? count - 1 - next : next;
    if (k % 2) n += count;
    std::string b = bank;
    put(b, out.symbols.at("ID"), k);
    put(b, out.symbols.at("NEXT"), 0x6000 + 2 * n);
    put(b, out.symbols.at("COUNT"), visits ? visits : count + 1);
    all += b;
  }
  return all;
}

// What the walker leaves in VDP memory: every bank visited in file order from the first
// one started (the bank a write to >6000 selects, as the boot ROM does one before it looks
// for a cartridge), the first one visited again last.
void expect_walked(const std::vector<uint8_t>& vdp, unsigned count, unsigned first,
                   const std::string& what) {
  ASSERT_GE(vdp.size(), 0x1800u) << what;
  EXPECT_EQ(text_at(vdp, 0, 4), "DONE") << what;
  for (unsigned k = 0; k < count; k++) {
    unsigned id = vdp[0x1000 + 2 * k] << 8 | vdp[0x1001 + 2 * k];
    unsigned visit = vdp[0x1400 + 2 * k] << 8 | vdp[0x1401 + 2 * k];
    unsigned expected = k == first ? count + 1 : (k + count - first) % count + 1;
    ASSERT_EQ(id, 0x8000 + k) << what << ": bank " << k << " never ran";
    ASSERT_EQ(visit, expected) << what << ": bank " << k;
  }
}

TEST(CartridgeRun, BankedCartridgesSwitchAmongAllTheirBanks) {
  cartridge_run r;
  struct row {
    const char* name;
    unsigned count;
    bool inverted;
    size_t cut;  // bytes left off the end of the file (padded when loaded)
  } rows[] = {
      {"walk.bin", 2, false, 0},     // a plain .bin of more than 8 KiB
      {"walk8.bin", 4, false, 0},
      {"walk3.bin", 4, true, 0},
      {"walk9.bin", 3, true, 0x1000},  // the last bank half there: zeros beyond the program
      {"walk8.bin", 5, false, 0x1800},
      {"big8.bin", 256, false, 0},   // 2 MiB
      {"big9.bin", 256, true, 0},
  };
  for (const auto& row : rows) {
    std::string bytes = bank_walker_banks(row.count, row.inverted);
    bytes.resize(bytes.size() - row.cut);
    r.start.write(row.name, bytes);
    std::string what = std::string(row.name) + " of " + std::to_string(row.count) + " banks";
    expect_walked(r.vdp_after(30, row.name), row.count, row.inverted ? row.count - 1 : 0, what);
  }
  // The same banks in an RPK of either banked type.
  for (const char* type : {"paged378", "paged379i"}) {
    bool inverted = std::string(type) == "paged379i";
    write_zip(r.start / "walk.rpk",
              {{"layout.xml", rpk_layout(type, {{"r", "walk.bin"}}, {{"rom_socket", "r"}})},
               {"walk.bin", bank_walker_banks(16, inverted)}});
    expect_walked(r.vdp_after(30, "walk.rpk"), 16, inverted ? 15 : 0, type);
  }
}

TEST(CartridgeRun, ThirdPartyFourBankTestBothWays) {
  NEED_SOFT("flashrom99/BANKTEST.BIN");
  cartridge_run r;
  std::string banks = read_file(soft_dir / "flashrom99/BANKTEST.BIN");
  ASSERT_EQ(banks.size(), 0x8000u);
  std::string reversed;
  for (int k = 3; k >= 0; k--) reversed += banks.substr(k * 0x2000, 0x2000);
  r.start.write("BANKTST3.BIN", reversed);
  r.start.write("BANKREV.BIN", reversed);
  auto rows_of = [](const std::vector<uint8_t>& vdp) {
    std::string s;
    for (size_t a : {0x00AA, 0x00EA, 0x012A, 0x016A}) s += text_at(vdp, a, 10) + "|";
    return s;
  };
  const std::string all_ok = "BANK 1: OK|BANK 2: OK|BANK 3: OK|BANK 4: OK|";
  // A plain .bin of 32 KiB: non-inverted banks.
  EXPECT_EQ(rows_of(r.vdp_after(120, (soft_dir / "flashrom99/BANKTEST.BIN").string())), all_ok);
  // The banks in reverse order, named as inverted banks.
  EXPECT_EQ(rows_of(r.vdp_after(120, "BANKTST3.BIN")), all_ok);
  // The reversed file read as non-inverted banks starts in the wrong bank.
  EXPECT_NE(rows_of(r.vdp_after(120, "BANKREV.BIN")), all_ok);
}
// A save state made while a banked cartridge shows one of its banks: the loaded run goes on in
// that bank, exactly as the run that was not stopped.
TEST(CartridgeRun, SaveStateKeepsTheSelectedBank) {
  cartridge_run r;
  // 7 banks walked 30000 times: some 30 frames of switching.
  r.start.write("walk9.bin", bank_walker_banks(7, true, 30000));
  auto dump_of = [&](const char* name, std::vector<std::string> options) {
    std::vector<std::string> args = {"--headless", "--dump", (r.start / name).string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("walk9.bin");
    auto result = r.run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return machine_dump::load((r.start / name).string());
  };
  machine_dump straight = dump_of("straight.json", {"--frames", "50"});
  machine_dump first = dump_of("first.json", {"--frames", "12", "--save-state", "walk.sta"});
  machine_dump second = dump_of("second.json", {"--frames", "38", "--load-state", "walk.sta"});
  auto id_of = [](const machine_dump& d) {
    auto cpu = d.bytes("cpu_mem");
    asm_output out = assemble_or_fail(bank_walker);
    uint16_t id = out.symbols.at("ID");
    return cpu.size() > id + 1u ? cpu[id] << 8 | cpu[id + 1] : -1;
  };
  EXPECT_NE(text_at(first.bytes("vdp_ram"), 0, 4), "DONE") << "the walk ended before the save";
  EXPECT_NE(id_of(first), 6) << "saved in the bank that answers at power-up: try another split";
  EXPECT_EQ(text_at(straight.bytes("vdp_ram"), 0, 4), "DONE");
  EXPECT_EQ(second.bytes("vdp_ram"), straight.bytes("vdp_ram"));
  EXPECT_EQ(second.bytes("cpu_mem"), straight.bytes("cpu_mem"));
  // Another cartridge (the same banks, non-inverted) does not take the state.
  r.start.write("walk8.bin", bank_walker_banks(7, true, 30000));
  auto other = r.run({"--headless", "--frames", "1", "--load-state", "walk.sta", "walk8.bin"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("made with other ROM images"), std::string::npos) << other.err;
}
}  // namespace
