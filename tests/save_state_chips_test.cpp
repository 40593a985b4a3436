// A machine restored from a save state goes on exactly as the one that saved it: a program
// that keeps every chip busy (sprites in motion, a sound list and tones, VDP memory, V9938
// modes, palette and commands, GROM reads, the keyboard scan, the cartridge bank, a user
// interrupt routine, X and BLWP) runs on in both, and their states and sound stay equal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "core/state.h"
#include "host/log.h"
#include "sound/sound.h"
#include "support/machine_fixture.h"
#include "support/program.h"
#include "video/render.h"

namespace fs = std::filesystem;

namespace {
constexpr int STEPS_PER_FRAME = 20000;
constexpr int SAMPLES_PER_FRAME = 735;  // 44,100 Hz at 60 frames a second

const char* const program_source = R"(
SUM    EQU  >A000
MODE   EQU  >A002
UCOUNT EQU  >A004
STATUS EQU  >A006
KEYS   EQU  >A100
CMDT   EQU  >A200
       AORG >0000
       DATA >8300,START
       AORG >0040
* VREG: R0 holds the value in its high byte, >80 + the register in its low byte.
VREG   MOVB R0,@>8C02
       SWPB R0
       MOVB R0,@>8C02
       SWPB R0
       B    *R11
* VADDR: sets the VDP address R0 (with >4000 to write).
VADDR  SWPB R0
       MOVB R0,@>8C02
       SWPB R0
       MOVB R0,@>8C02
       B    *R11
* VWRITE: R2 bytes from R1 to VDP address R0.
VWRITE ORI  R0,>4000
       MOV  R11,R10
       BL   @VADDR
VW1    MOVB *R1+,@>8C00
       DEC  R2
       JNE  VW1
       B    *R10
START  LIMI 0
       LI   R0,>E081
       BL   @VREG
       LI   R0,>0685
       BL   @VREG
       LI   R0,>0186
       BL   @VREG
       LI   R0,>F487
       BL   @VREG
       LI   R0,>0300
       LI   R1,SPRITE
       LI   R2,9
       BL   @VWRITE
       LI   R0,>0780
       LI   R1,MOTION
       LI   R2,8
       BL   @VWRITE
       LI   R0,>1800
       LI   R1,SLIST
       LI   R2,SLEND-SLIST
       BL   @VWRITE
       LI   R0,>0200
       MOVB R0,@>837A
       LI   R0,>1800
       MOV  R0,@>83CC
       LI   R0,>0100
       MOVB R0,@>83CE
       SOCB R0,@>83FD
       CLR  @>83C2
       LI   R0,USER
       MOV  R0,@>83C4
       CLR  R9
       CLR  @SUM
       CLR  @MODE
       CLR  @UCOUNT
       LIMI 2
LOOP   INC  R9
* Tone 2 from the counter.
       MOV  R9,R0
       ANDI R0,>0F00
       ORI  R0,>A000
       MOVB R0,@>8400
       MOV  R9,R0
       SLA  R0,6
       ANDI R0,>3F00
       MOVB R0,@>8400
       LI   R0,>B400
       MOVB R0,@>8400
* A VDP byte written and read back.
       MOV  R9,R0
       ANDI R0,>00FF
       AI   R0,>1000
       MOV  R0,R8
       ORI  R0,>4000
       BL   @VADDR
       MOVB R9,@>8C00
       MOV  R8,R0
       BL   @VADDR
       MOVB @>8800,R3
       SRL  R3,8
       A    R3,@SUM
* Two GROM bytes.
       CLR  R0
       MOVB R0,@>9C02
       MOV  R9,R0
       SWPB R0
       ANDI R0,>3F00
       MOVB R0,@>9C02
       MOVB @>9800,R3
       MOVB @>9800,R4
       XOR  R3,R4
       SRL  R4,8
       A    R4,@SUM
* One keyboard column.
       MOV  R9,R1
       ANDI R1,7
       MOV  R1,R5
       SWPB R1
       LI   R12,>0024
       LDCR R1,3
       LI   R12,>0006
       STCR R4,8
       MOVB R4,@KEYS(R5)
       MOVB @>8802,@STATUS
* X and BLWP.
       X    @INCR7
       BLWP @VEC
* The cartridge bank: the first and the second in turn.
       MOV  R9,R0
       ANDI R0,>0001
       JEQ  BANK1
       CLR  @>6002
       JMP  BANK2
BANK1  CLR  @>6000
BANK2  MOVB @>6010,R3
       SRL  R3,8
       A    R3,@SUM
* Every 512 rounds Graphics 1 and Graphics 4 change places.
       MOV  R9,R0
       ANDI R0,>01FF
       JNE  NOMODE
       INV  @MODE
       MOV  @MODE,R0
       ANDI R0,>0600
       ORI  R0,>0080
       BL   @VREG
NOMODE MOV  @MODE,R0
       JEQ  NOCMD
       MOV  R9,R0
       ANDI R0,>007F
       JNE  NOCMD
* In Graphics 4, every 128 rounds: a palette entry and a fill or a line.
       MOV  R9,R0
       SRL  R0,5
       ANDI R0,>000F
       SWPB R0
       ORI  R0,>0090
       BL   @VREG
       MOV  R9,R0
       MOVB R0,@>8C04
       SWPB R0
       MOVB R0,@>8C04
       LI   R0,>2491
       BL   @VREG
       LI   R1,CMDT
       CLR  R2
       MOV  R9,R0
       SWPB R0
       MOVB R0,*R1+
       MOVB R2,*R1+
       MOV  R9,R0
       ANDI R0,>7F00
       MOVB R0,*R1+
       MOVB R2,*R1+
       LI   R0,>1000
       MOVB R0,*R1+
       MOVB R2,*R1+
       LI   R0,>0800
       MOVB R0,*R1+
       MOVB R2,*R1+
       MOVB R9,*R1+
       MOVB R2,*R1+
       LI   R0,>C000
       MOV  R9,R3
       ANDI R3,>0080
       JNE  HMMV
       LI   R0,>7000
HMMV   MOVB R0,*R1+
       LI   R1,CMDT
       LI   R2,11
CMDW   MOVB *R1+,@>8C06
       DEC  R2
       JNE  CMDW
NOCMD  B    @LOOP
SUB    INCT R0
       RTWP
USER   INC  @UCOUNT
       B    *R11
INCR7  INC  R7
VEC    DATA >8320,SUB
SPRITE BYTE >40,>20,>00,>0F,>60,>80,>04,>06,>D0
MOTION BYTE >11,>F2,>00,>00,>E3,>05,>00,>00
SLIST  BYTE 3,>8F,>05,>90,4
       BYTE 3,>E5,>F2,>9F,3
       BYTE 2,>FF,>8A,2
       BYTE 0,>18,>00
SLEND
       AORG >0AB8
       LWPI >83C0
       RTWP
)";

// The program's folder: its ROM, a GROM, two cartridge banks, the V9938 and the noise voices.
std::string make_folder(const temp_dir& dir) {
  asm_output program = assemble_or_fail(program_source);
  std::string grom(0x100, '\0'), bank1(0x20, '\0'), bank2(0x20, '\0');
  for (int i = 0; i < 0x100; i++) grom[i] = static_cast<char>(i * 37 + 11);
  bank1[0x10] = 0x11;
  bank2[0x10] = 0x22;
  dir.write("grom.bin", grom);
  dir.write("bank1.bin", bank1);
  dir.write("bank2.bin", bank2);
  for (int n = 1; n <= 8; n++) {
    std::string name = "noise" + std::to_string(n) + ".voc";
    fs::copy_file(fs::path(ZELK4_DEMO_DIR) / name, dir / name);
  }
  return write_rom_set(dir, program, 0, 0x2000,
                       "G 0000 0100 grom.bin\nC 6000 0020 bank1.bin\nX 6000 0020 bank2.bin\n#v9938 1\n");
}

std::unique_ptr<machine> start_machine(const std::string& folder) {
  auto made = std::make_unique<machine>();
  machine& d = *made;
  log_install_hooks(d.host);
  scoped_cwd in(folder);
  config_defaults(d);
  load_configuration(d);
  EXPECT_EQ(d.run.halt_message, nullptr);
  build_opcode_table();
  sound_init(d);
  video_start_headless(d);
  d.cpu.wp = read_cpu_word(d, 0x0000);
  d.cpu.pc = read_cpu_word(d, 0x0002);
  return made;
}

// The keys the runs press: A from frame 5 to 25, ENTER at 40.
void keys_at(machine& d, int frame) {
  if (frame == 5) d.cru.key_down['A'] = 1;
  if (frame == 25) d.cru.key_down['A'] = 0;
  if (frame == 40) d.cru.key_down[0x0D] = 1;
}

// One frame of a run: its keys, the steps, the tick, and the frame's sound.
std::vector<int16_t> frame(machine& d, int number) {
  keys_at(d, number);
  EXPECT_EQ(execute_steps(d, STEPS_PER_FRAME), step_stop::done);
  machine_frame_tick(d);
  std::vector<int16_t> sound(SAMPLES_PER_FRAME);
  mixer_render_stream(d.sound.mixer, d.sound.mixer.capture_stream, sound.data(), SAMPLES_PER_FRAME, 44100);
  return sound;
}
}  // namespace

TEST(SaveStateChips, RestoredMachineRunsOnBitForBit) {
  temp_dir dir;
  std::string folder = make_folder(dir);
  constexpr int TOTAL = 70;
  // Splits before, while and after the key is held; one in the middle of a frame.
  const struct {
    int split, extra_steps;
  } splits[] = {{3, 0}, {12, 7777}, {33, 0}, {50, 7777}};
  for (auto [split, extra_steps] : splits) {
    {
      SCOPED_TRACE("split after " + std::to_string(split) + " frames and " +
                   std::to_string(extra_steps) + " steps");
      auto original = start_machine(folder);
      for (int f = 0; f < split; f++) frame(*original, f);
      execute_steps(*original, extra_steps);
      std::vector<uint8_t> state = save_state(*original);
      auto restored = start_machine(folder);
      std::string reason;
      ASSERT_TRUE(load_state(*restored, state, reason)) << reason;
      // Input is not in the state: the host presses what it holds again.
      if (split > 5 && split <= 25) restored->cru.key_down['A'] = 1;
      if (split > 40) restored->cru.key_down[0x0D] = 1;
      for (int f = split; f < TOTAL; f++) {
        std::vector<int16_t> a = frame(*original, f), b = frame(*restored, f);
        ASSERT_EQ(a, b) << "the sound differs in frame " << f;
        ASSERT_EQ(save_state(*original), save_state(*restored)) << "the states differ after frame " << f;
      }
    }
  }
}

// What a step changes in passing and the next steps may overwrite before a frame ends: the
// registers, the ports' latches and addresses, the sound generator, the bank, the scratchpad.
std::vector<uint32_t> passing_state(machine& d) {
  std::vector<uint32_t> v = {d.cpu.pc, d.cpu.wp, d.cpu.st, d.cpu.x_active, d.grom.grom_addr,
                             d.grom.grom_latch, d.grom.grom_write_count, d.vdp.vdp_addr,
                             d.vdp.vdp_latch, static_cast<uint32_t>(d.vdp.palette_latch),
                             d.sound.tone_latch, static_cast<uint32_t>(d.sound.pending_tone),
                             static_cast<uint32_t>(d.mem.bank2_selected)};
  for (int i = 0; i < MIXER_VOICES; i++) {
    v.push_back(mixer_rate(d.sound.mixer, i));
    v.push_back(static_cast<uint32_t>(mixer_volume(d.sound.mixer, i)));
  }
  for (uint8_t r : d.vdp.vdp_regs) v.push_back(r);
  for (uint32_t a = 0; a < 0x100; a++) v.push_back(d.mem.cpu_mem[scratchpad_index(static_cast<uint16_t>(0x8300 + a))]);
  return v;
}

// A state saved at any step of the program's loop: each of the few steps in which a latch,
// a selected bank or a half-written address matters is a split point here, and the two
// machines are compared after every step that follows, then at the ends of frames.
TEST(SaveStateChips, SplitAtEveryStepOfTheLoop) {
  temp_dir dir;
  std::string folder = make_folder(dir);
  constexpr int SPLIT_FRAME = 4, AFTER = 2, LOOP_STEPS = 80;
  for (int extra_steps = 0; extra_steps < LOOP_STEPS; extra_steps++) {
    SCOPED_TRACE("split after " + std::to_string(extra_steps) + " steps of frame 4");
    auto original = start_machine(folder);
    for (int f = 0; f < SPLIT_FRAME; f++) frame(*original, f);
    execute_steps(*original, extra_steps);
    auto restored = start_machine(folder);
    std::string reason;
    ASSERT_TRUE(load_state(*restored, save_state(*original), reason)) << reason;
    for (int i = 0; i < 2 * LOOP_STEPS; i++) {
      execute_step(*original);
      execute_step(*restored);
      ASSERT_EQ(passing_state(*original), passing_state(*restored)) << "after step " << i;
    }
    execute_steps(*original, STEPS_PER_FRAME - extra_steps - 2 * LOOP_STEPS);
    execute_steps(*restored, STEPS_PER_FRAME - extra_steps - 2 * LOOP_STEPS);
    machine_frame_tick(*original);
    machine_frame_tick(*restored);
    for (int f = SPLIT_FRAME + 1; f < SPLIT_FRAME + AFTER; f++) {
      ASSERT_EQ(frame(*original, f), frame(*restored, f)) << "the sound differs in frame " << f;
      ASSERT_EQ(save_state(*original), save_state(*restored)) << "the states differ after frame " << f;
    }
  }
}

// The program does what the comparison above relies on: every part of it runs.
TEST(SaveStateChips, TheProgramKeepsEveryChipBusy) {
  temp_dir dir;
  auto d = start_machine(make_folder(dir));
  bool graphics4 = false, bank2 = false, moved = false, sound = false;
  uint8_t sprite_y = 0x40;
  for (int f = 0; f < 70; f++) {
    std::vector<int16_t> s = frame(*d, f);
    graphics4 = graphics4 || d->vdp.screen_mode == MODE_GRAPHICS4;
    bank2 = bank2 || d->mem.bank2_selected;
    moved = moved || d->vdp.vdp_ram[0x300] != sprite_y;
    for (int16_t v : s) sound = sound || v != s[0];
  }
  EXPECT_TRUE(graphics4);
  EXPECT_TRUE(bank2);
  EXPECT_TRUE(moved) << "no sprite motion";
  EXPECT_TRUE(sound) << "silence";
  EXPECT_GT(read_cpu_word(*d, 0xA004), 30) << "the user interrupt routine did not run";
  EXPECT_NE(read_cpu_word(*d, 0xA000), 0);
  EXPECT_EQ(d->run.halt_message, nullptr);
}
