// Cartridge files: the ROM name rules, the bank decoding and RPK archives.
#include <gtest/gtest.h>

#include <string>

#include "core/cartridge.h"
#include "core/cartridge_file.h"
#include "core/machine.h"
#include "cpu/memory_access.h"
#include "support/machine_fixture.h"
#include "support/zip_writer.h"

namespace {
// count bytes, each the number of its 8 KiB bank plus seed, so banks tell themselves apart.
std::string banks_of(size_t count, char seed = 0) {
  // The range 0 to 0x1FFF gives the seed itself and each further 0x2000 bytes one more:
  // banks_of(0x8000, 'A') is 8 KiB each of A, B, C and D, and banks_of(0x2001) ends in a single
  // byte of 1.
  std::string s;
  // The cast keeps the low eight bits, so with 256 banks and seed 1 the last bank is filled with 0
  // again.
  for (size_t i = 0; i < count; i++) s.push_back(static_cast<char>(i / 0x2000 + seed));
  return s;
}

// Building from the range keeps zero bytes, so padded images compare in full with the expected
// strings.
std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Extension and role letter match in either case, while the base keeps the case it was given. Just
// one character is taken off, and only if it is a known role mark: game1.bin keeps its 1, and
// C.bin is left with an empty base.
TEST(CartridgeNames, RoleLetterBeforeTheExtension) {
  struct row {
    const char* name;
    const char* base;
    rom_role role;
  } rows[] = {
      {"gameC.bin", "game", rom_role::first_bank},
      {"GAMEC.BIN", "GAME", rom_role::first_bank},
      {"gamec.bin", "game", rom_role::first_bank},
      {"gameD.bin", "game", rom_role::second_bank},
      {"gameG.Bin", "game", rom_role::grom},
      {"fbForth8.bin", "fbForth", rom_role::non_inverted},
      {"big3.bin", "big", rom_role::inverted},
      {"big9.BIN", "big", rom_role::inverted},
      {"MULTI8C.BIN", "MULTI8", rom_role::first_bank},  // only the last letter counts
      {"BANKTEST.BIN", "BANKTEST", rom_role::plain},
      {"game1.bin", "game1", rom_role::plain},
      {"C.bin", "", rom_role::first_bank},
      {"my.game.bin", "my.game", rom_role::plain},
      {".bin", "", rom_role::plain},
  };
  for (const auto& r : rows) {
    rom_name n = classify_rom_name(r.name);
    EXPECT_EQ(n.base, r.base) << r.name;
    EXPECT_EQ(n.role, r.role) << r.name;
  }
}

// Size decides first: up to 0x2000 bytes the scheme is single whatever the role, and from 0x2001
// on the role picks the bank order. The paged scheme is absent here because it comes from a second
// file or an archive layout, not from one file's size and role.
TEST(CartridgeNames, SchemeBySizeAndRole) {
  struct row {
    rom_role role;
    uint64_t size;
    bank_scheme scheme;
  } rows[] = {
      {rom_role::plain, 1, bank_scheme::single},
      {rom_role::plain, 0x2000, bank_scheme::single},
      {rom_role::plain, 0x2001, bank_scheme::non_inverted},
      {rom_role::first_bank, 0x8000, bank_scheme::non_inverted},
      {rom_role::non_inverted, 0x1000, bank_scheme::single},
      {rom_role::non_inverted, 0x200000, bank_scheme::non_inverted},
      {rom_role::inverted, 0x2000, bank_scheme::single},
      {rom_role::inverted, 0x6000, bank_scheme::inverted},
  };
  for (const auto& r : rows)
    EXPECT_EQ(scheme_for_rom(r.role, r.size), r.scheme)
        << static_cast<int>(r.role) << " " << r.size;
  // The test looks at the name alone, as none of these files exist. The last case shows that the
  // dot is needed: "bin" is a name without an extension.
  EXPECT_TRUE(is_cartridge_file_name("a.rpk"));
  EXPECT_TRUE(is_cartridge_file_name("A.ZIP"));
  EXPECT_TRUE(is_cartridge_file_name("gameC.BIN"));
  EXPECT_FALSE(is_cartridge_file_name("readme.txt"));
  EXPECT_FALSE(is_cartridge_file_name("bin"));
}

// All rows follow one rule: n = (address - 0x6000) / 2 mod count, and inverted banks count down
// from the end, count - 1 - n. For 0x6006 with 3 banks n is 3 mod 3 = 0, so bank 0, or bank 2 when
// inverted. Bit 0 of the address plays no part, and a single bank always gives 0.
TEST(CartridgeBanks, WriteAddressSelectsTheBank) {
  struct row {
    uint16_t address;
    unsigned count;
    bool inverted;
    unsigned bank;
  } rows[] = {
      {0x6000, 4, false, 0}, {0x6001, 4, false, 0}, {0x6002, 4, false, 1},
      {0x6004, 4, false, 2}, {0x6006, 4, false, 3}, {0x6008, 4, false, 0},
      {0x7FFE, 4, false, 3}, {0x6006, 3, false, 0}, {0x6004, 3, false, 2},
      {0x7FFE, 256, false, 255}, {0x6200, 256, false, 0}, {0x6202, 256, false, 1},
      {0x6000, 4, true, 3}, {0x6002, 4, true, 2}, {0x6006, 4, true, 0},
      {0x6008, 4, true, 3}, {0x6006, 3, true, 2}, {0x7FFE, 256, true, 0},
      {0x6002, 1, false, 0}, {0x6002, 1, true, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(bank_for_write(r.address, r.count, r.inverted), r.bank)
        << std::hex << r.address << " of " << std::dec << r.count << (r.inverted ? " inverted" : "");
  // Two non-inverted banks are the scheme of X lines: bit 1 of the address.
  for (unsigned a = 0x6000; a < 0x8000; a++)
    ASSERT_EQ(bank_for_write(static_cast<uint16_t>(a), 2, false), (a >> 1) & 1) << std::hex << a;
  // The bank at power-up is the one a write to 0x6000 would select: the first bank, or the last of
  // the file when inverted.
  EXPECT_EQ(power_up_bank(4, false), 0u);
  EXPECT_EQ(power_up_bank(4, true), 3u);
}

// The machine's side: the bank that answers after insertion, and CPU writes to the window
// (byte and word, through the map and the inline paths) switching among all the banks.
TEST(CartridgeBanks, InsertedBanksAnswerAndCpuWritesSwitchThem) {
  struct row {
    unsigned count;
    bank_scheme scheme;
    unsigned power_up;
  } rows[] = {
      {4, bank_scheme::non_inverted, 0}, {4, bank_scheme::inverted, 3},
      {3, bank_scheme::inverted, 2},     {2, bank_scheme::non_inverted, 0},
      {2, bank_scheme::paged, 0},        {256, bank_scheme::non_inverted, 0},
      {256, bank_scheme::inverted, 255},
  };
  for (const auto& r : rows) {
    // Each row sets up the machine anew, so the power-up bank is not one left selected by the
    // writes of the row before.
    fresh_machine();
    cartridge_image image;
    image.name = "banks.bin";
    // The image is built by hand, without read_cartridge, so a failure here points to the machine
    // and not to file reading.
    image.scheme = r.scheme;
    // Each bank: its number in every byte but the last, which is its number + 1.
    for (unsigned k = 0; k < r.count; k++) {
      image.rom.insert(image.rom.end(), CARTRIDGE_BANK_SIZE - 1, static_cast<uint8_t>(k));
      // For bank 255 the sum wraps to 0, which is why the word check below masks bank + 1 with
      // 0xFF.
      image.rom.push_back(static_cast<uint8_t>(k + 1));
    }
    cartridge_insert(m, image);
    std::string what = std::to_string(r.count) + " " + bank_scheme_name(r.scheme);
    // Takes the bank number from the first byte of the window, then checks that the other ways of
    // reading agree on it, at the start, middle and end of the bank. It returns the number for the
    // caller to compare.
    auto answering = [&] {
      unsigned bank = read_cpu_byte(m, 0x6000);
      EXPECT_EQ(mem::rb(m, 0x7FFE), bank) << what;
      // The differing last byte shows the byte order: bank 3 must read as 0x0304 and bank 255 as
      // 0xFF00.
      EXPECT_EQ(mem::rw(m, 0x7FFE), (bank << 8 | ((bank + 1) & 0xFF))) << what;
      EXPECT_EQ(peek_cpu_byte(m, 0x7123), bank) << what;
      return bank;
    };
    // This must come before the first write to the window, which would select another bank.
    EXPECT_EQ(answering(), r.power_up) << what;
    // Paged counts as not inverted: its two banks are expected to switch by the same rule as two
    // non-inverted ones.
    bool inverted = r.scheme == bank_scheme::inverted;
    // The values around count test the wrap: with 4 banks, n = 4 selects bank 0 again and n = 5
    // bank 1. 4095 is the highest n in the window, as 0x6000 + 2 * 4095 = 0x7FFE. Repeats for
    // small counts do no harm.
    for (unsigned n : {1u, 2u, 3u, r.count - 1, r.count, r.count + 1, 254u, 255u, 1000u, 4095u}) {
      uint16_t address = static_cast<uint16_t>(0x6000 + 2 * n);
      // The table in WriteAddressSelectsTheBank pins this function down, so it can serve as the
      // expected value here.
      unsigned expected = bank_for_write(address, r.count, inverted);
      // Odd n writes a byte to the odd address of the pair, n = 1 to 0x6003, which must still
      // select bank 1. Even n writes a word. The data is the same for every n, so only the address
      // can make the difference.
      if (n % 2)
        write_cpu_byte(m, static_cast<uint16_t>(address + 1), 0x55);
      else
        mem::ww(m, address, 0x5555);
      EXPECT_EQ(answering(), expected) << what << ", write to >" << std::hex << address;
    }
    // ROM stays ROM: the selected bank holds what the file holds.
    EXPECT_EQ(read_cpu_byte(m, 0x6010), read_cpu_byte(m, 0x6000)) << what;
  }
  // Power-on removes the cartridge's banks: writes to the window then select nothing.
  machine_power_on(m);
  // The two lines after this set the protect mark for 0x6002 by hand and write there, to try a
  // window write with an empty bank list.
  EXPECT_TRUE(m.mem.cart_banks.empty());
  m.mem.rom_protect[0x6002] = 1;
  write_cpu_byte(m, 0x6002, 0);
  EXPECT_EQ(read_cpu_byte(m, 0x6000), 0);
}

TEST(CartridgeFiles, NamedRomFilesAreFoundTogether) {
  temp_dir d;
  // C fills its bank, D fills half of one and G is a size of its own; the three seeds differ, so
  // swapped files would show in the comparisons.
  std::string c = banks_of(0x2000, 'a'), dd = banks_of(0x1000, 'b'), g = std::string(0x1800, 'g');
  d.write("gameC.bin", c);
  d.write("gameD.bin", dd);
  d.write("gameG.bin", g);
  d.write("otherD.bin", banks_of(0x2000, 'x'));  // another cartridge beside
  // Whichever file of the set is named, the result must be the same apart from the name.
  for (const char* given : {"gameC.bin", "gameD.bin", "gameG.bin"}) {
    cartridge_image image;
    auto r = read_cartridge((d / given).string(), image);
    ASSERT_TRUE(r.ok) << r.message;
    // The D file beside the C file makes this paged. By its size of 0x2000 alone gameC.bin would
    // be single.
    EXPECT_EQ(image.scheme, bank_scheme::paged) << given;
    ASSERT_EQ(image.bank_count(), 2u) << given;
    EXPECT_EQ(as_string(image.rom).substr(0, 0x2000), c);
    EXPECT_EQ(as_string(image.rom).substr(0x2000, 0x1000), dd);
    // With no length given, substr runs to the end, so this also fixes the ROM at 0x4000 bytes in
    // total.
    EXPECT_EQ(as_string(image.rom).substr(0x3000), std::string(0x1000, '\0'));  // padded
    // GROM is compared whole at 0x1800 bytes: unlike ROM, it gets no padding.
    EXPECT_EQ(as_string(image.grom), g);
    // The name stays the path that was given, even when that is the D or G file.
    EXPECT_EQ(image.name, (d / given).string());
  }
}

// The bank count is the size rounded up to whole 8 KiB banks: 0x5000 bytes make 3 banks, the last
// half filled.
TEST(CartridgeFiles, OneFileBySizeAndName) {
  temp_dir d;
  struct row {
    const char* name;
    size_t size;
    bank_scheme scheme;
    unsigned banks;
    bool padded;
  } rows[] = {
      {"small.bin", 280, bank_scheme::single, 1, true},
      {"BANKTEST.BIN", 0x8000, bank_scheme::non_inverted, 4, false},
      {"game8.bin", 0x5000, bank_scheme::non_inverted, 3, true},
      {"game3.bin", 0x6000, bank_scheme::inverted, 3, false},
      {"huge9.bin", 0x200000, bank_scheme::inverted, 256, false},
      {"loneC.bin", 0x4000, bank_scheme::non_inverted, 2, false},
      {"recordD.bin", 0x2000, bank_scheme::single, 1, false},  // a D without a C is a file of its own
  };
  for (const auto& r : rows) {
    std::string bytes = banks_of(r.size, 1);
    // The files stay in the folder from row to row, so game3.bin is read with game8.bin beside it.
    // They share the base "game", yet digit names are not joined into one cartridge.
    d.write(r.name, bytes);
    cartridge_image image;
    auto result = read_cartridge((d / r.name).string(), image);
    ASSERT_TRUE(result.ok) << r.name << ": " << result.message;
    EXPECT_EQ(image.scheme, r.scheme) << r.name;
    EXPECT_EQ(image.bank_count(), r.banks) << r.name;
    // Only the file's own bytes are compared, as the image may be longer by its padding.
    EXPECT_EQ(as_string(image.rom).substr(0, r.size), bytes) << r.name;
    EXPECT_TRUE(image.grom.empty());
    // Padding leaves exactly one note in the image, and a file of whole banks leaves none.
    EXPECT_EQ(image.notes.size(), r.padded ? 1u : 0u) << r.name;
  }
}

TEST(CartridgeFiles, BadFilesSayWhatIsWrongAndLoadNothing) {
  temp_dir d;
  d.write("empty.bin", "");
  // One byte more than 256 banks of 8 KiB, the largest size accepted.
  d.write("huge.bin", std::string(0x200001, 'x'));
  // The C files here are valid by themselves. The fault is in the D or G file found beside them,
  // and the message must name that file, not the one given.
  d.write("twoC.bin", banks_of(0x2000));
  d.write("twoD.bin", banks_of(0x2001));
  d.write("gromsC.bin", banks_of(0x2000));
  d.write("gromsG.bin", std::string(0xA001, 'g'));
  d.write("readme.txt", "hello");
  std::filesystem::create_directory(d / "folder.bin");
  struct row {
    std::string path;
    int status;
    const char* says;
  } rows[] = {
      {(d / "missing.rpk").string(), 2, "no such file or folder: "},
      {(d / "readme.txt").string(), 2, "is not a cartridge"},
      {(d / "empty.bin").string(), 1, "empty.bin is empty"},
      {(d / "huge.bin").string(), 1, "holds at most 2 MiB"},
      {(d / "twoC.bin").string(), 1, "twoD.bin holds 8193 bytes; a second bank holds at most 8 KiB"},
      {(d / "gromsC.bin").string(), 1, "gromsG.bin holds 40961 bytes"},
      {(d / "folder.bin").string(), 1, "folder.bin: is a folder"},
  };
  for (const auto& r : rows) {
    cartridge_image image;
    // Filled beforehand so that the emptiness check below proves a failed read clears the image,
    // rather than leaving the old contents.
    image.rom.assign(10, 1);
    auto result = read_cartridge(r.path, image);
    EXPECT_FALSE(result.ok) << r.path;
    // Status 2 is for a path that does not exist or is not named like a cartridge; 1 is for one
    // that is but cannot be used, a folder included.
    EXPECT_EQ(result.status, r.status) << r.path << ": " << result.message;
    EXPECT_NE(result.message.find(r.says), std::string::npos) << result.message;
    EXPECT_TRUE(image.rom.empty() && image.grom.empty()) << r.path;
  }
}

// ---- RPK -----------------------------------------------------------------------------------
TEST(CartridgeArchives, EveryPcbTypeReadsItsSockets) {
  temp_dir d;
  // rom is 0x800 bytes short of a bank, so the rows using it expect zeros up to the bank's end. In
  // the paged row this also puts rom2 exactly at 0x2000.
  std::string rom = banks_of(0x1800, 'r'), rom2 = banks_of(0x2000, 's'), grom = std::string(0x3000, 'g');
  std::string big = banks_of(0x8000, 'A');
  struct row {
    const char* type;
    // roms pairs an id with a member name, and sockets pairs a socket with such an id, so a file
    // is reached in two steps: rom_socket to romimage to gameC.bin.
    std::vector<std::pair<std::string, std::string>> roms, sockets;
    // A true third value stores the member unpacked. The first paged row has one of each kind in
    // the same archive.
    std::vector<zip_member> files;
    bank_scheme scheme;
    // An empty string means that part must be empty: a cartridge with only GROM is still single
    // and has no ROM. The second paged row has one 16 KiB file in rom_socket filling both banks,
    // with no rom2_socket.
    std::string expect_rom, expect_grom;
  } rows[] = {
      {"standard",
       {{"romimage", "gameC.bin"}, {"gromimage", "gameG.bin"}},
       {{"rom_socket", "romimage"}, {"grom_socket", "gromimage"}},
       {{"gameC.bin", rom}, {"gameG.bin", grom}},
       bank_scheme::single,
       rom + std::string(0x800, '\0'),
       grom},
      {"standard", {{"g", "sub/gameG.bin"}}, {{"grom_socket", "g"}}, {{"sub/gameG.bin", grom}},
       bank_scheme::single, "", grom},
      {"paged",
       {{"a", "gameC.bin"}, {"b", "gameD.bin"}},
       {{"rom_socket", "a"}, {"rom2_socket", "b"}},
       {{"gameC.bin", rom}, {"gameD.bin", rom2, true}},
       bank_scheme::paged,
       rom + std::string(0x800, '\0') + rom2,
       ""},
      {"paged", {{"a", "both.bin"}}, {{"rom_socket", "a"}}, {{"both.bin", rom2 + rom2}},
       bank_scheme::paged, rom2 + rom2, ""},
      {"paged378", {{"a", "BANKTEST.BIN"}}, {{"rom_socket", "a"}}, {{"BANKTEST.BIN", big}},
       bank_scheme::non_inverted, big, ""},
      {"paged379i", {{"a", "x.bin"}}, {{"rom_socket", "a"}}, {{"x.bin", big}},
       bank_scheme::inverted, big, ""},
  };
  int n = 0;
  for (auto& r : rows) {
    auto path = d / ("case" + std::to_string(n++) + ".rpk");
    auto files = r.files;
    // The layout goes in last here and first in game.zip below, so it has to be found by name and
    // not by its place in the archive.
    files.push_back({"layout.xml", rpk_layout(r.type, r.roms, r.sockets)});
    write_zip(path, files);
    cartridge_image image;
    auto result = read_cartridge(path.string(), image);
    ASSERT_TRUE(result.ok) << path << ": " << result.message;
    EXPECT_EQ(image.scheme, r.scheme) << path;
    EXPECT_EQ(as_string(image.rom), r.expect_rom) << path;
    EXPECT_EQ(as_string(image.grom), r.expect_grom) << path;
  }
  // A .zip with a layout is read the same way.
  write_zip(d / "game.zip", {{"layout.xml", rpk_layout("standard", {{"r", "c.bin"}},
                                                       {{"rom_socket", "r"}})},
                             {"c.bin", rom2}});
  cartridge_image image;
  EXPECT_TRUE(read_cartridge((d / "game.zip").string(), image).ok);
  EXPECT_EQ(as_string(image.rom), rom2);
}

TEST(CartridgeArchives, BadArchivesNameTheFileAndWhatIsWrong) {
  temp_dir d;
  std::string rom = banks_of(0x2000, 'r');
  // Puts one file in rom_socket, so that a row differs from a good archive only in its type, its
  // member name or its contents.
  auto layout_for = [](const std::string& type, const std::string& file) {
    return rpk_layout(type, {{"r", file}}, {{"rom_socket", "r"}});
  };
  struct row {
    const char* name;
    std::vector<zip_member> members;  // empty: the file is written as raw bytes below
    const char* says;
  } rows[] = {
      {"mbx.rpk", {{"layout.xml", layout_for("mbx", "c.bin")}, {"c.bin", rom}},
       "mbx.rpk: cartridge type mbx is not supported"},
      {"p377.rpk", {{"layout.xml", layout_for("paged377", "c.bin")}, {"c.bin", rom}},
       "cartridge type paged377 is not supported"},
      {"nolayout.rpk", {{"c.bin", rom}}, "nolayout.rpk holds no layout.xml"},
      {"missing.rpk", {{"layout.xml", layout_for("standard", "gone.bin")}},
       "missing.rpk: gone.bin is not in the archive"},
      {"dotdot.rpk", {{"layout.xml", layout_for("standard", "../c.bin")}, {"c.bin", rom}},
       "../c.bin: a member name must be relative"},
      {"absolute.rpk", {{"layout.xml", layout_for("standard", "/etc/passwd")}},
       "/etc/passwd: a member name must be relative"},
      {"badxml.rpk", {{"layout.xml", "<romset>\n<resources>\n</romset>\n"}},
       "badxml.rpk: layout.xml: line 2: not well-formed XML"},
      {"root.rpk", {{"layout.xml", "<cartridge/>"}}, "the outer element must be romset"},
      {"nopcb.rpk", {{"layout.xml", "<romset><resources/></romset>"}}, "no configuration/pcb"},
      {"uses.rpk",
       {{"layout.xml", rpk_layout("standard", {{"r", "c.bin"}}, {{"rom_socket", "q"}})},
        {"c.bin", rom}},
       "socket rom_socket uses \"q\""},
      {"bigstd.rpk", {{"layout.xml", layout_for("standard", "c.bin")}, {"c.bin", rom + "x"}},
       "c.bin holds 8193 bytes; a standard cartridge holds at most 8 KiB"},
      {"emptyrom.rpk", {{"layout.xml", layout_for("paged378", "c.bin")}, {"c.bin", ""}},
       "emptyrom.rpk: c.bin is empty"},
      {"pagedone.rpk", {{"layout.xml", layout_for("paged", "c.bin")}, {"c.bin", rom}},
       "a paged cartridge needs a rom2_socket"},
      {"notzip.rpk", {}, "notzip.rpk is not a readable zip archive"},
  };
  // Most rows still pack a good c.bin, so that the fault named is the only one. In dotdot.rpk, for
  // instance, the name is refused for its form, before any question of whether the member exists.
  for (const auto& r : rows) {
    auto path = d / r.name;
    if (r.members.empty())
      d.write(r.name, "PK\x03\x04 this is not really a zip archive");
    else
      write_zip(path, r.members);
    cartridge_image image;
    auto result = read_cartridge(path.string(), image);
    EXPECT_FALSE(result.ok) << r.name;
    // Every one of these archives exists and has a cartridge name, so the status is 1 throughout.
    EXPECT_EQ(result.status, 1) << r.name;
    EXPECT_NE(result.message.find(r.says), std::string::npos) << r.name << ": " << result.message;
    EXPECT_TRUE(image.rom.empty()) << r.name;
  }
}

TEST(CartridgeArchives, DamagedAndOversizedMembersAreRefused) {
  temp_dir d;
  std::string rom = banks_of(0x2000, 'r');
  auto layout = rpk_layout("standard", {{"r", "c.bin"}}, {{"rom_socket", "r"}});
  // A stored member with one byte changed: its checksum no longer matches.
  write_zip(d / "crc.rpk", {{"layout.xml", layout}, {"c.bin", rom, true}});
  std::string bytes = read_file(d / "crc.rpk");
  // This works only because c.bin is stored: its bytes stand in the archive as they are, and a run
  // of 64 equal ones marks where they start.
  size_t at = bytes.find(rom.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  // The change falls inside the member's data, 'r' (0x72) becoming 0x27. The archive's own records
  // stay intact, so it still opens and the fault shows only when c.bin is read.
  bytes[at + 10] ^= 0x55;
  d.write("crc.rpk", bytes);
  cartridge_image image;
  auto result = read_cartridge((d / "crc.rpk").string(), image);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("crc.rpk: c.bin is damaged"), std::string::npos) << result.message;

  // Cut short: the central directory is gone.
  d.write("cut.rpk", bytes.substr(0, bytes.size() / 2));
  // The half kept still has the changed byte, but the archive must fail on opening, before any
  // member is checked, hence the different message.
  result = read_cartridge((d / "cut.rpk").string(), image);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("cut.rpk is not a readable zip archive"), std::string::npos)
      << result.message;

  // More than 16 MiB unpacked (zeros pack small): refused before it is read.
  write_zip(d / "bomb.rpk", {{"layout.xml", layout}, {"c.bin", std::string((16u << 20) + 1, '\0')}});
  // The member is one byte over the limit. It is also far over the 8 KiB of a standard cartridge,
  // so the message shows that the limit on unpacking is applied first.
  result = read_cartridge((d / "bomb.rpk").string(), image);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("bomb.rpk: c.bin is larger than 16 MiB unpacked"), std::string::npos)
      << result.message;
}
}  // namespace
