// The bundled demo and its boot ROM, run headless end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "debug/font.h"
#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {
const fs::path demo_dir = ZELK4_DEMO_DIR;

// Runs zelk4 headless in folder with the given extra options and returns its dump.
machine_dump run_headless(const fs::path& folder, std::vector<std::string> options,
                          const std::string& keys = "") {
  temp_dir scratch;
  auto dump = scratch / "dump.json";
  std::vector<std::string> args = {"--headless", "--dump", dump.string()};
  if (!keys.empty()) {
    scratch.write("keys", keys);
    args.push_back("--input");
    args.push_back((scratch / "keys").string());
  }
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(folder.string());
  auto r = run_zelk4(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return machine_dump::load(dump.string());
}

std::string vdp_text(const std::vector<uint8_t>& vdp, size_t address, size_t length) {
  if (vdp.size() < address + length) return {};
  return std::string(vdp.begin() + address, vdp.begin() + address + length);
}

// A folder with the boot ROM and a cartridge assembled from source.
struct cartridge_folder {
  temp_dir dir;
  explicit cartridge_folder(const std::string& cart_source) {
    fs::copy_file(demo_dir / "boot.bin", dir / "boot.bin");
    std::string tidata = "C 0000 2000 boot.bin\n";
    if (!cart_source.empty()) {
      asm_output cart = assemble_or_fail(cart_source);
      std::string bytes = cart.bytes(0x6000, cart.highest + 1);
      dir.write("cart.bin", bytes);
      tidata += image_line('C', 0x6000, static_cast<uint16_t>(bytes.size()), "cart.bin") + "\n";
    }
    dir.write("tidata", tidata);
  }
};

// Each program of these cartridges writes its name at VDP >0000 and its entry state (WP, ST)
// at >A000, then waits with interrupts enabled.
const char* const one_program_cart = R"(
       AORG >6000
       BYTE >AA,1,1,0
       DATA 0,PROGS,0,0,0,0
PROGS  DATA 0,START
       BYTE 3
       TEXT 'ONE'
       EVEN
START  STWP R0
       MOV  R0,@>A000
       STST R0
       MOV  R0,@>A002
       LI   R0,>4000
       SWPB R0
       MOVB R0,@>8C02
       SWPB R0
       MOVB R0,@>8C02
       LI   R1,'ON'
       MOVB R1,@>8C00
       SWPB R1
       MOVB R1,@>8C00
LOOP   LIMI 2
       LIMI 0
       JMP  LOOP
)";

// Two programs; the list is not in address order and only the second is named. The header
// claims no programs at all: the list is what counts.
const char* const two_program_cart = R"(
       AORG >6000
       BYTE >AA,2,0,0
       DATA 0,FIRST,0,0,0,0
SECOND DATA 0,START2
       BYTE 6
       TEXT 'SECOND'
       EVEN
FIRST  DATA SECOND,START1
       BYTE 0
       EVEN
START1 LI   R1,'1S'
       JMP  SHOW
START2 LI   R1,'2N'
SHOW   LI   R0,>4000
       SWPB R0
       MOVB R0,@>8C02
       SWPB R0
       MOVB R0,@>8C02
       MOVB R1,@>8C00
       SWPB R1
       MOVB R1,@>8C00
LOOP   JMP  LOOP
)";

TEST(BootRom, StartsTheOnlyProgramTheWayTheConsoleLeavesTheMachine) {
  cartridge_folder f(one_program_cart);
  auto d = run_headless(f.dir.path(), {"--frames", "10"});
  auto vdp = d.bytes("vdp_ram");
  auto cpu = d.bytes("cpu_mem");
  ASSERT_EQ(cpu.size(), 0x10000u);
  EXPECT_EQ(vdp_text(vdp, 0, 2), "ON");
  EXPECT_EQ(cpu[0xA000] * 256 + cpu[0xA001], 0x83E0);  // WP on entry
  EXPECT_EQ(cpu[0xA003] & 0x0F, 0);                    // interrupts masked on entry
  EXPECT_EQ(d.numbers("vdp_regs"),
            (std::vector<int>{0x00, 0xE0, 0x00, 0x0E, 0x01, 0x06, 0x00, 0x17, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0}));
  // Our character set at the pattern table, and a quiet scratchpad for the interrupt service.
  for (int c : {' ', '0', 'A', 'Z', 'a', '~'})
    for (int r = 0; r < 8; r++) EXPECT_EQ(vdp[0x0800 + 8 * c + r], debug_font_bits[c][r]) << c;
  EXPECT_EQ(vdp[0x0300], 0xD0);  // no sprites
  EXPECT_EQ(cpu[0x807A], 0);     // no sprite motion
  EXPECT_EQ(cpu[0x80CE], 0);     // no sound list
  EXPECT_EQ(cpu[0x80C4] * 256 + cpu[0x80C5], 0);  // no user interrupt routine
  EXPECT_EQ(cpu[0x80D4], 0xE0);  // the copy of VDP register 1
}

TEST(BootRom, MenuStartsTheFirstProgramInLinkOrderOrTheChosenOne) {
  cartridge_folder f(two_program_cart);
  auto menu = run_headless(f.dir.path(), {"--frames", "20"});
  auto vdp = menu.bytes("vdp_ram");
  EXPECT_EQ(vdp_text(vdp, 32 + 3, 17), "CHOOSE A PROGRAM:");
  EXPECT_EQ(vdp_text(vdp, 4 * 32 + 2, 6), "1 FOR ");
  EXPECT_EQ(vdp_text(vdp, 6 * 32 + 2, 12), "2 FOR SECOND");
  // Nobody chooses: after about five seconds the first one starts.
  auto waited = run_headless(f.dir.path(), {"--frames", "400"});
  EXPECT_EQ(vdp_text(waited.bytes("vdp_ram"), 0, 2), "1S");
  auto chosen = run_headless(f.dir.path(), {"--frames", "60"}, "10 down 2\n20 up 2\n");
  EXPECT_EQ(vdp_text(chosen.bytes("vdp_ram"), 0, 2), "2N");
}

TEST(BootRom, SaysSoWithoutACartridge) {
  cartridge_folder f("");
  auto d = run_headless(f.dir.path(), {"--frames", "10"});
  EXPECT_EQ(vdp_text(d.bytes("vdp_ram"), 10 * 32 + 9, 12), "NO CARTRIDGE");
}

TEST(Demo, TitleScreenKeyboardEchoAndGraphics2) {
  auto title = run_headless(demo_dir, {"--frames", "30"}, "5 down A\n5 down SHIFT\n");
  auto vdp = title.bytes("vdp_ram");
  EXPECT_EQ(vdp_text(vdp, 2 * 32 + 8, 16), "FOR THE TI-99/4A");
  EXPECT_EQ(vdp_text(vdp, 18 * 32 + 11, 6), "KEY: A");
  EXPECT_EQ(vdp_text(vdp, 19 * 32 + 11, 15), "     SHIFT     ");
  EXPECT_EQ(title.bytes("cpu_mem")[0x807A], 4);  // four sprites in automatic motion

  auto picture = run_headless(demo_dir, {"--frames", "60"}, "5 down ENTER\n8 up ENTER\n");
  auto regs = picture.numbers("vdp_regs");
  ASSERT_GE(regs.size(), 8u);
  EXPECT_EQ(regs[0], 0x02);  // Graphics 2
  EXPECT_EQ(regs[2], 0x06);
  vdp = picture.bytes("vdp_ram");
  for (int i = 0; i < 768; i++) ASSERT_EQ(vdp[0x1800 + i], i & 0xFF);
  EXPECT_EQ(picture.bytes("cpu_mem")[0x807A], 0);  // no sprite motion over the bitmap

  // ENTER again goes back to the title screen.
  auto back = run_headless(demo_dir, {"--frames", "90"},
                           "5 down ENTER\n8 up ENTER\n60 down ENTER\n63 up ENTER\n");
  EXPECT_EQ(back.numbers("vdp_regs")[0], 0x00);
  EXPECT_EQ(vdp_text(back.bytes("vdp_ram"), 2 * 32 + 8, 16), "FOR THE TI-99/4A");
}
}  // namespace
