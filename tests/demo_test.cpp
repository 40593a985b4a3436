// The bundled demo and its boot ROM, run headless end to end.
#include <gtest/gtest.h>

#include <algorithm>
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

// ENTER, ENTER: screen one comes back exactly as a run that never left it shows it, the
// character set the picture covered included. Only the sprites' positions and motion
// fractions differ (their motion starts again when the screen does).
TEST(Demo, RoundTripThroughThePictureRestoresScreenOne) {
  auto stayed = run_headless(demo_dir, {"--frames", "120"});
  auto back = run_headless(demo_dir, {"--frames", "120"},
                           "5 down ENTER\n8 up ENTER\n60 down ENTER\n63 up ENTER\n");
  auto a = stayed.bytes("vdp_ram"), b = back.bytes("vdp_ram");
  ASSERT_GE(a.size(), 0x4000u);
  ASSERT_EQ(b.size(), a.size());
  auto moving = [](size_t i) {
    return (i >= 0x0300 && i < 0x0300 + 16) || (i >= 0x0780 && i < 0x0780 + 16);
  };
  int differ = 0;
  for (size_t i = 0; i < a.size(); i++) {
    if (moving(i) || a[i] == b[i]) continue;
    if (differ++ < 8) ADD_FAILURE() << "VDP >" << std::hex << i << ": " << int(a[i]) << " before, " << int(b[i]) << " after";
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(stayed.numbers("vdp_regs"), back.numbers("vdp_regs"));
  EXPECT_EQ(back.numbers("vdp_regs")[0], 0x00);
  // The character set is the boot ROM's: the built-in font for >20->7F.
  for (int c = 0x20; c < 0x80; c++)
    for (int row = 0; row < 8; row++)
      ASSERT_EQ(b[0x0800 + c * 8 + row], debug_font_bits[c][row]) << std::hex << c << " row " << row;
  EXPECT_EQ(vdp_text(b, 21 * 32 + 2, 25), "ENTER: A GRAPHICS 2 IMAGE");
}
}  // namespace

namespace {
// One axis of the interrupt service's automatic motion: a signed velocity in 1/16 pixel per
// frame, whose fraction carries at 15 (not 16), as the console's routine does it.
void move_axis(int velocity, int& position, int& fraction) {
  int whole = velocity >> 4, rest = velocity & 0x0F;
  if (whole > 7) {
    whole -= 15;
    if (rest == 0) whole -= 1;
  }
  if (velocity > 0x7F && rest != 0) rest -= 16;
  fraction += rest;
  position += whole;
  if (fraction > 15) {
    fraction -= 15;
    position += 1;
  }
  if (fraction < 0) {
    fraction += 15;
    position -= 1;
  }
  position &= 0xFF;
}

TEST(Demo, SpritesFollowTheirVelocitiesFrameByFrame) {
  auto d = run_headless(demo_dir, {"--frames", "200"});
  auto vdp = d.bytes("vdp_ram");
  int calls = d.bytes("cpu_mem")[0x8079];  // the service's frame counter: one per call
  ASSERT_GT(calls, 150);
  // Start positions and velocities of the demo's four sprites.
  const int start[4][4] = {{40, 30, 0x10, 0x18}, {90, 200, 0xF0, 0x08},
                           {120, 60, 0x08, 0xE8}, {150, 150, 0xF8, 0xF0}};
  for (int s = 0; s < 4; s++) {
    int y = start[s][0], x = start[s][1], fy = 0, fx = 0;
    for (int i = 0; i < calls; i++) {
      int vy = start[s][2];
      move_axis(vy, y, fy);
      move_axis(start[s][3], x, fx);
      if (y >= 0xC0 && y <= 0xE0) y = (vy > 0x7F ? y - 0x20 : y + 0x20) & 0xFF;
    }
    EXPECT_EQ(vdp[0x0300 + 4 * s], y) << "sprite " << s;
    EXPECT_EQ(vdp[0x0301 + 4 * s], x) << "sprite " << s;
    EXPECT_EQ(vdp[0x0782 + 4 * s], fy) << "sprite " << s;
    EXPECT_EQ(vdp[0x0783 + 4 * s], fx) << "sprite " << s;
  }
}

// Reads a 16-bit mono WAV written by --audio.
std::vector<int16_t> wav_samples(const std::string& bytes, int& rate) {
  std::vector<int16_t> out;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return out;
  rate = static_cast<uint8_t>(bytes[24]) | static_cast<uint8_t>(bytes[25]) << 8 |
         static_cast<uint8_t>(bytes[26]) << 16;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                       static_cast<uint8_t>(bytes[i + 1]) << 8));
  return out;
}

TEST(Demo, TheTunePlaysItsNotesFrameByFrame) {
  temp_dir scratch;
  auto wav = scratch / "demo.wav";
  auto d = run_headless(demo_dir, {"--frames", "200", "--audio", wav.string()});
  int rate = 0;
  auto samples = wav_samples(read_file(wav), rate);
  ASSERT_EQ(rate, 44100);
  ASSERT_EQ(samples.size(), 200u * 44100 / 60);  // exactly the emulated time
  // The tune's blocks: C5, E5, G5 for 15 frames each, C6 for 30, 15 frames of silence, and
  // again from the start. Frequencies are the chip's clock / 32 / the divisors 214, 170,
  // 143 and 107. The list starts on the first frame after the demo set it up.
  const struct {
    int frames;
    double hz;  // 0: silence
  } tune[] = {{15, 522.7}, {15, 658.0}, {15, 782.2}, {30, 1045.4}, {15, 0}};
  const int per_frame = 44100 / 60;
  auto frame_tone = [&](int f, double& hz, int& swing) {
    const int16_t* seg = samples.data() + f * per_frame;
    int lo = seg[0], hi = seg[0], crossings = 0;
    long long sum = 0;
    for (int i = 0; i < per_frame; i++) sum += seg[i];
    double mean = static_cast<double>(sum) / per_frame;
    for (int i = 0; i < per_frame; i++) {
      lo = std::min<int>(lo, seg[i]);
      hi = std::max<int>(hi, seg[i]);
      if (i && ((seg[i - 1] < mean) != (seg[i] < mean))) crossings++;
    }
    hz = crossings * 60.0 / 2;
    swing = hi - lo;
  };
  int first = -1;
  for (int f = 0; f < 20 && first < 0; f++) {
    double hz;
    int swing;
    frame_tone(f, hz, swing);
    if (swing > 1000) first = f;
  }
  ASSERT_GE(first, 0) << "no sound in the first 20 frames";
  // The jump back to the start is a block of its own: it takes one more frame, of silence.
  int f = first;
  for (int round = 0; round < 2; round++)
    for (const auto& note : tune)
      for (int i = 0; i < note.frames + (note.hz == 0 ? 1 : 0); i++, f++) {
        double hz;
        int swing;
        frame_tone(f, hz, swing);
        if (note.hz == 0) {
          EXPECT_LT(swing, 100) << "frame " << f;
        } else {
          EXPECT_GT(swing, 1000) << "frame " << f;
          EXPECT_NEAR(hz, note.hz, 40) << "frame " << f;
        }
      }
  // The list is still playing, from VDP memory.
  auto cpu = d.bytes("cpu_mem");
  EXPECT_NE(cpu[0x80CE], 0);
  EXPECT_EQ(cpu[0x80FD] & 1, 1);
  int next = cpu[0x80CC] * 256 + cpu[0x80CD];
  EXPECT_GE(next, 0x3F00);
  EXPECT_LT(next, 0x3F20);
}
}  // namespace

namespace {
// Installs a user interrupt routine that counts its calls and returns through R11 to the
// boot ROM's return path at >0AB8, while the main program counts loop passes in its own
// workspace.
const char* const user_interrupt_cart = R"(
       AORG >6000
       BYTE >AA,1,1,0
       DATA 0,PROGS,0,0,0,0
PROGS  DATA 0,START
       BYTE 4
       TEXT 'USER'
       EVEN
START  LWPI >8300
       LI   R0,ROUTINE
       MOV  R0,@>83C4
       CLR  R5
LOOP   LIMI 2
       INC  R5
       LIMI 0
       MOV  R5,@>A012
       JMP  LOOP
ROUTINE INC @>A010
       B    *R11
)";

TEST(BootRom, UserInterruptRoutinesReturnToTheInterruptedProgram) {
  cartridge_folder f(user_interrupt_cart);
  auto d = run_headless(f.dir.path(), {"--frames", "40"});
  auto cpu = d.bytes("cpu_mem");
  int calls = cpu[0xA010] * 256 + cpu[0xA011];
  int passes = cpu[0xA012] * 256 + cpu[0xA013];
  EXPECT_GE(calls, 35);
  EXPECT_LE(calls, 40);
  EXPECT_GT(passes, 1000);               // the main loop kept running between interrupts
  EXPECT_EQ(d.integer("wp"), 0x8300);   // back in the program's own workspace
  EXPECT_NEAR(cpu[0x800A] * 256 + cpu[0x800B], passes, 1);  // its R5, intact
}
}  // namespace
