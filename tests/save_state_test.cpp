// Save states: a split run equals a straight one, and bad state files are refused without harm.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_io.h"
#include "core/machine.h"
#include "core/state.h"
#include "host/log.h"
#include "host/state_file.h"
#include "sound/sound.h"
#include "support/disk_link.h"
#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"
#include "video/render.h"

namespace fs = std::filesystem;

namespace {
const fs::path demo_dir = ZELK4_DEMO_DIR;

struct run_outputs {
  machine_dump dump;
  std::string picture;  // PNG bytes
  std::string sound;    // WAV data, without the 44-byte header
};

// One headless run of folder for frames ticks with the keys script, optionally loading a state
// first and saving one at the end.
run_outputs run(const fs::path& folder, int frames, const std::string& keys,
                const std::string& load = "", const std::string& save = "") {
  temp_dir scratch;
  std::vector<std::string> args = {"--headless", "--frames", std::to_string(frames),
                                   "--dump", (scratch / "d.json").string(),
                                   "--screenshot", (scratch / "p.png").string(),
                                   "--audio", (scratch / "a.wav").string()};
  if (!keys.empty()) {
    scratch.write("keys", keys);
    args.insert(args.end(), {"--input", (scratch / "keys").string()});
  }
  if (!load.empty()) args.insert(args.end(), {"--load-state", load});
  if (!save.empty()) args.insert(args.end(), {"--save-state", save});
  args.push_back(folder.string());
  process_result r = run_zelk4(args);
  EXPECT_EQ(r.status, 0) << r.err;
  run_outputs out{machine_dump::load((scratch / "d.json").string()),
                  read_file(scratch / "p.png"), read_file(scratch / "a.wav")};
  out.sound = out.sound.size() >= 44 ? out.sound.substr(44) : std::string();
  return out;
}

// The keys of a straight run as the second part of a split run sees them: ticks counted from
// the split, and a key held across the split pressed again at tick 0.
struct scripted {
  int tick;
  bool down;
  const char* key;
};
std::string script(const std::vector<scripted>& keys, int from_tick) {
  std::string text;
  for (const auto& k : keys) {
    int t = k.tick - from_tick;
    if (t < 0) {
      // Before the split: only a key still held at the split matters, pressed again at 0.
      bool released = false;
      for (const auto& later : keys)
        if (later.key == std::string(k.key) && !later.down && later.tick > k.tick &&
            later.tick <= from_tick)
          released = true;
      if (k.down && !released) text += std::string("0 down ") + k.key + "\n";
      continue;
    }
    text += std::to_string(t) + (k.down ? " down " : " up ") + k.key + "\n";
  }
  return text;
}

void expect_same_run(const run_outputs& straight, const run_outputs& split) {
  ASSERT_FALSE(straight.dump.json.empty());
  ASSERT_FALSE(split.dump.json.empty());
  for (const char* key : {"pc", "wp", "st", "opcode", "grom_addr", "vdp_addr", "screen_mode", "ipf"})
    EXPECT_EQ(split.dump.integer(key), straight.dump.integer(key)) << key;
  for (const char* key : {"cpu_mem", "vdp_ram"})
    EXPECT_TRUE(split.dump.bytes(key) == straight.dump.bytes(key)) << key;
  EXPECT_EQ(split.dump.numbers("vdp_regs"), straight.dump.numbers("vdp_regs"));
  EXPECT_EQ(split.dump.numbers("vdp_status"), straight.dump.numbers("vdp_status"));
  EXPECT_EQ(split.dump.text("cru_bits"), straight.dump.text("cru_bits"));
  EXPECT_TRUE(split.picture == straight.picture) << "the screenshots differ";
  EXPECT_FALSE(straight.sound.empty());
}
}  // namespace

// The demo: sprites in automatic motion, its tune from a sound list, ENTER (a mode change to
// Graphics 2 and back) and a letter echoed. Split at points before, during and after the keys.
TEST(SaveState, SplitDemoRunEqualsStraightRun) {
  const std::vector<scripted> keys = {{40, true, "ENTER"},  {44, false, "ENTER"},
                                      {90, true, "A"},      {130, false, "A"},
                                      {160, true, "ENTER"}, {164, false, "ENTER"}};
  constexpr int TOTAL = 200;
  std::string all;
  for (const auto& k : keys) all += std::to_string(k.tick) + (k.down ? " down " : " up ") + k.key + "\n";
  run_outputs straight = run(demo_dir, TOTAL, all);
  // The picture at the end is the title screen again; half-way it is the Graphics 2 one.
  EXPECT_EQ(straight.dump.integer("screen_mode"), 0);
  for (int split : {20, 42, 100, 180}) {
    SCOPED_TRACE("split after " + std::to_string(split) + " frames");
    temp_dir dir;
    std::string state = (dir / "s.sta").string();
    run_outputs first = run(demo_dir, split, script(keys, 0).substr(0, std::string::npos), "", state);
    // The first part's own keys: only those before the split matter to it.
    ASSERT_TRUE(fs::exists(state));
    run_outputs second = run(demo_dir, TOTAL - split, script(keys, split), state);
    expect_same_run(straight, second);
    EXPECT_TRUE(first.sound + second.sound == straight.sound) << "the sound differs";
  }
}

// At a speed, the clock goes with the state: a loop from the cartridge ROM (28 cycles a pass,
// which does not divide a frame) split at frame edges runs on exactly as a straight run. A
// fresh clock after loading would give the second part's first frame a whole budget of its own.
TEST(SaveState, SplitRunAtASpeedKeepsTheClock) {
  auto prog = assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
       AORG >6000
START  CLR  R5
LOOP   INC  R5
       JMP  LOOP
)");
  temp_dir dir;
  std::string folder = write_rom_set(dir, prog, 0x0000, 0x6010);
  auto at_speed = [&](int frames, const std::string& load, const std::string& save) {
    std::vector<std::string> args = {"--headless", "--speed", "100", "--frames",
                                     std::to_string(frames), "--dump", (dir / "d.json").string()};
    if (!load.empty()) args.insert(args.end(), {"--load-state", load});
    if (!save.empty()) args.insert(args.end(), {"--save-state", save});
    args.push_back(folder);
    process_result r = run_zelk4(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return machine_dump::load((dir / "d.json").string());
  };
  machine_dump straight = at_speed(20, "", "");
  for (int split : {1, 7, 19}) {
    SCOPED_TRACE("split after " + std::to_string(split) + " frames");
    std::string state = (dir / "s.sta").string();
    at_speed(split, "", state);
    machine_dump second = at_speed(20 - split, state, "");
    EXPECT_EQ(second.integer("pc"), straight.integer("pc"));
    EXPECT_TRUE(second.bytes("cpu_mem") == straight.bytes("cpu_mem"));
  }
}

// A program that saves a file to a disk drive before the split and loads it back after it.
TEST(SaveState, SplitRunWithADiskProgramEqualsStraightRun) {
  const char* source = R"(
       AORG >0000
       DATA >8300,START
START  LIMI 0
* The PAB at VDP >1000: SAVE (6) of >21 bytes from VDP >2000 as DSK1.FILE.
       LI   R0,>1000
       LI   R1,PAB
       LI   R2,PABEND-PAB
       BL   @VWRITE
* The data to save: a count of frames at the time, at VDP >2000.
       LI   R0,>2000
       LI   R1,DATA1
       LI   R2,>21
       BL   @VWRITE
       LI   R0,>1000+14
       MOV  R0,@>8356
       BL   @>4800
       DATA 0
* A long wait: the run is split in here.
       LI   R5,6
WAIT   CLR  R6
WAIT2  DEC  R6
       JNE  WAIT2
       DEC  R5
       JNE  WAIT
* LOAD (5) the file back to VDP >3000.
       LI   R0,>1000
       LI   R1,PABLD
       LI   R2,8
       BL   @VWRITE
       LI   R0,>1000+14
       MOV  R0,@>8356
       BL   @>4800
       DATA 0
DONE   JMP  DONE
* Writes R2 bytes from R1 to VDP address R0.
VWRITE SWPB R0
       MOVB R0,@>8C02
       SWPB R0
       ORI  R0,>4000
       MOVB R0,@>8C02
VW1    MOVB *R1+,@>8C00
       DEC  R2
       JNE  VW1
       B    *R11
PAB    BYTE 6,0
       DATA >2000,0,>0021
       BYTE 0,9
       TEXT 'DSK1.FILE'
PABEND
       EVEN
PABLD  BYTE 5,0
       DATA >3000,0,>0021
DATA1  TEXT 'THE FILE WRITTEN BEFORE THE SPLIT'
)";
  asm_output program = assemble_or_fail(source);
  auto make_folder = [&](const temp_dir& dir) {
    fs::create_directories(dir / "disk1");
    return write_rom_set(dir, program, 0, 0x2000, "#disk 1 v " + (dir / "disk1").string() + "/\n");
  };
  temp_dir straight_dir, split_dir;
  run_outputs straight = run(make_folder(straight_dir), 60, "");
  const std::vector<uint8_t> vdp = straight.dump.bytes("vdp_ram");
  std::string written = vdp.size() > 0x3021 ? std::string(vdp.begin() + 0x3000, vdp.begin() + 0x3021) : "";
  ASSERT_EQ(written, "THE FILE WRITTEN BEFORE THE SPLIT") << "the program did not load its file back";
  std::string state = (split_dir / "s.sta").string();
  std::string folder = make_folder(split_dir);
  run(folder, 10, "", "", state);
  expect_same_run(straight, run(folder, 50, "", state));
}

// A program with a file open across the split: it opens DSK1.LOG for output and writes a
// record, the run is split while it waits, then it writes a second record and closes the file.
TEST(SaveState, SplitRunWithAnOpenDiskFileEqualsStraightRun) {
  asm_output program = assemble_or_fail(std::string(R"(
       AORG >0000
       DATA >8300,BOOT
* The program runs in RAM at >A000 (the link keeps its name buffer there): copied from >2000.
BOOT   LI   R1,>2000
       LI   R2,>A000
       LI   R3,>1000
COPY   MOV  *R1+,*R2+
       DEC  R3
       JNE  COPY
       B    @START
       AORG >A000
START  LIMI 0
       LWPI >8300
       LI   R0,>1000
       LI   R1,PAB
       LI   R2,PABEND-PAB
       BL   @VMBW
       LI   R0,>1100
       LI   R1,REC1
       LI   R2,16
       BL   @VMBW
       BL   @CALL
       LI   R1,>0300
       BL   @OPCODE
       BL   @CALL
* A long wait: the run is split in here.
       LI   R5,6
WAIT   CLR  R6
WAIT2  DEC  R6
       JNE  WAIT2
       DEC  R5
       JNE  WAIT
       LI   R0,>1100
       LI   R1,REC2
       LI   R2,16
       BL   @VMBW
       BL   @CALL
       LI   R1,>0100
       BL   @OPCODE
       BL   @CALL
DONE   JMP  DONE
* OPCODE: the PAB's opcode from the high byte of R1.
OPCODE MOV  R11,R8
       LI   R0,>1000
       BL   @VSBW
       B    *R8
* CALL: the request in the PAB; the error byte and the status go to >B000 onwards.
CALL   MOV  R11,R8
       LI   R0,>1009
       MOV  R0,@>8356
       CLR  R0
       BLWP @DSRLNK
       DATA 8
       STST R3
       MOV  @NEXT,R4
       MOV  R0,*R4+
       MOV  R3,*R4+
       MOV  R4,@NEXT
       B    *R8
NEXT   DATA >B000
* OPEN, OUTPUT, DISPLAY, FIXED 16, buffer at VDP >1100.
PAB    BYTE 0,>02
       DATA >1100
       BYTE 16,16
       DATA 0
       BYTE 0,8
       TEXT 'DSK1.LOG'
PABEND
REC1   TEXT 'RECORD ONE......'
REC2   TEXT 'RECORD TWO......'
       EVEN
)") + disk_link_source + "       END\n");
  auto make_folder = [&](const temp_dir& dir) {
    fs::create_directories(dir / "disk1");
    dir.write("ram.bin", program.bytes(0xA000, 0xC000));
    return write_rom_set(dir, program, 0, 0x2000,
                         "C 2000 2000 ram.bin\n#disk 1 v " + (dir / "disk1").string() + "/\n");
  };
  temp_dir straight_dir, split_dir;
  run_outputs straight = run(make_folder(straight_dir), 60, "");
  ASSERT_EQ(straight.dump.integer("pc"), program.symbols.at("DONE")) << "the program did not finish";
  const std::vector<uint8_t> ram = straight.dump.bytes("cpu_mem");
  for (int k = 0; k < 4; k++) EXPECT_EQ(ram.at(0xB000 + 4 * k), 0) << "request " << k << " failed";
  const std::string written = read_file(straight_dir / "disk1" / "log");
  ASSERT_NE(written.find("RECORD TWO"), std::string::npos) << "the file holds no second record";

  std::string state = (split_dir / "s.sta").string();
  std::string folder = make_folder(split_dir);
  run(folder, 10, "", "", state);
  expect_same_run(straight, run(folder, 50, "", state));
  EXPECT_EQ(read_file(split_dir / "disk1" / "log"), written);
}

namespace {
// A machine started from the demo ROM set in-process, run for a few frames.
std::unique_ptr<machine> demo_machine(int frames) {
  auto made = std::make_unique<machine>();
  machine& d = *made;
  log_install_hooks(d.host);
  scoped_cwd in(demo_dir);
  config_defaults(d);
  load_configuration(d);
  build_opcode_table();
  sound_init(d);
  video_start_headless(d);
  d.cpu.wp = read_cpu_word(d, 0x0000);
  d.cpu.pc = read_cpu_word(d, 0x0002);
  for (int f = 0; f < frames; f++) {
    execute_steps(d, 20000);
    machine_frame_tick(d);
  }
  return made;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

TEST(SaveState, LoadedMachineRunsOnAsTheSavedOne) {
  auto a = demo_machine(30);
  std::vector<uint8_t> state = save_state(*a);
  auto b = demo_machine(0);
  std::string reason;
  ASSERT_TRUE(load_state(*b, state, reason)) << reason;
  for (int f = 0; f < 30; f++)
    for (machine* d : {a.get(), b.get()}) {
      execute_steps(*d, 20000);
      machine_frame_tick(*d);
    }
  EXPECT_EQ(std::memcmp(a->mem.cpu_mem, b->mem.cpu_mem, sizeof a->mem.cpu_mem), 0);
  EXPECT_EQ(std::memcmp(a->vdp.vdp_ram, b->vdp.vdp_ram, sizeof a->vdp.vdp_ram), 0);
  EXPECT_EQ(a->cpu.pc, b->cpu.pc);
  EXPECT_EQ(save_state(*a), save_state(*b));
}

// Every kind of bad file is refused with its reason, and the machine is left as it was.
TEST(SaveState, BadStatesAreRefusedAndChangeNothing) {
  auto source = demo_machine(10);
  const std::vector<uint8_t> good = save_state(*source);
  // A changed byte with the checksum made right again, as a writer of that content would.
  auto rewritten = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    put_le32(b, b.size() - 4, static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size() - 4))));
    return b;
  };
  std::vector<uint8_t> bad_magic = good;
  bad_magic[0] = 'X';
  std::vector<uint8_t> bad_crc = good;
  bad_crc[good.size() / 2] ^= 1;
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> header_only(good.begin(), good.begin() + 10);
  // Byte 16 is the first section's name length ("ident"): 200 runs past the payload.
  std::vector<uint8_t> bad_table = rewritten(16, 200);
  ASSERT_EQ(le32(good, 8), STATE_VERSION);
  struct bad_case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "not a Zelk4 save state"},
      {"wrong magic", bad_magic, "not a Zelk4 save state"},
      {"header cut", header_only, "truncated"},
      {"truncated", truncated, "truncated"},
      {"bad checksum", bad_crc, "bad checksum"},
      {"unknown version", rewritten(8, STATE_VERSION + 1), "another version of Zelk4"},
      {"bad section table", bad_table, "damaged"},
  };
  auto target = demo_machine(20);
  const std::vector<uint8_t> before = save_state(*target);
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(load_state(*target, c.bytes, reason)) << c.what;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    EXPECT_EQ(save_state(*target), before) << c.what << ": the machine changed";
  }
}

// A state made with other images, or with the V9938 on, is refused by the command line with
// the file and the reason, status 1; a good one loads.
TEST(SaveState, CommandLineRefusesStatesOfOtherMachines) {
  temp_dir dir;
  std::string state = (dir / "demo.sta").string();
  run(demo_dir, 5, "", "", state);
  ASSERT_TRUE(fs::exists(state));

  temp_dir v9938;
  for (const auto& e : fs::directory_iterator(demo_dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), v9938 / e.path().filename());
  v9938.write("tidata", read_file(demo_dir / "tidata") + "#v9938 1\n");
  temp_dir other;
  write_rom_set(other, assemble_or_fail(" AORG 0\n DATA >8300,>0004\n JMP $\n"), 0, 0x2000);
  std::string damaged = (dir / "damaged.sta").string();
  std::string bytes = read_file(state);
  bytes[bytes.size() / 2] ^= 0x40;
  dir.write("damaged.sta", bytes);

  struct refusal {
    const char* what;
    fs::path folder;
    std::string file;
    const char* reason;
  } cases[] = {
      {"other images", other.path(), state, "other ROM images"},
      {"V9938 on", v9938.path(), state, "other ROM images or settings (V9938)"},
      {"damaged", demo_dir, damaged, "bad checksum"},
      {"missing", demo_dir, (dir / "none.sta").string(), "No such file"},
      {"a folder", demo_dir, dir.path().string(), "is a folder"},
  };
  for (const auto& c : cases) {
    process_result r = run_zelk4({"--headless", "--frames", "1", "--load-state", c.file, c.folder.string()});
    EXPECT_EQ(r.status, 1) << c.what;
    std::string expected = "Can't load state " + c.file + ": ";
    EXPECT_NE(r.err.find(expected), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
  }
  process_result ok = run_zelk4({"--headless", "--frames", "1", "--load-state", state, demo_dir.string()});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.err.find("Loaded state from " + state), std::string::npos) << ok.err;
}
