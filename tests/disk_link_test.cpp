// The disk controller's device ROM as console software finds it: a program of ours calls the
// services through the device-service link (tests/support/disk_link.cpp) and the ROM's own
// header and lists, never by jumping to the entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/machine.h"
#include "disk/controller_rom.h"
#include "support/disk_link.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {
// Checks when the controller ROM is mapped into CPU memory, then has an assembled TMS9900 program
// load a file, ask for an unknown device, read a sector and reserve file buffers. Everything acts
// on the shared machine m, so a test starts with fresh_machine, and the drives and the ROM must be
// in place before run_program. The program leaves its results in words from >B000 up, which
// mem_word reads back once DONE is reached.
void set_drive(int d, char type, const std::string& path) {
  // Clearing the whole field first removes the tail of a longer earlier path and supplies the
  // ending zero, which memcpy does not copy; path must be shorter than the field.
  std::memset(m.config.disk_paths[d], 0, sizeof m.config.disk_paths[d]);
  std::memcpy(m.config.disk_paths[d], path.data(), path.size());
  m.config.disk_types[d] = type;
}

// Runs the program from START with WP >8300 until it reaches DONE; false if it never does.
bool run_program(const asm_output& prog, long long max_steps = 2000000) {
  load_program(prog);
  m.cpu.wp = 0x8300;
  m.cpu.pc = prog.symbols.at("START");
  const uint16_t done = prog.symbols.at("DONE");
  // The step limit turns a program that hangs into a false result instead of an endless test.
  for (long long i = 0; i < max_steps && m.cpu.pc != done; i++) execute_steps(m, 1);
  return m.cpu.pc == done;
}

uint16_t mem_word(uint16_t address) { return read_cpu_word(m, address); }

TEST(DiskLink, ConfigurationPutsTheRomInPlaceUnlessAnImageHoldsIt) {
  temp_dir dir;
  scoped_cwd cwd(dir.path());
  // The fill byte differs from >AA, so an image loaded at >4000 cannot pass for the ROM header.
  dir.write("rom.bin", std::string(0x100, '\x11'));
  struct rom_case {
    std::string tidata;
    bool ours;
  };
  // The C lines give address, length and file in hex: 5F00 0100 covers >5F00 to >5FFF, the end of
  // the ROM space, while 3F00 0100 stops at >3FFF and 6000 starts just past it.
  const rom_case cases[] = {
      {"#disk 1 v " + dir.path().string() + "\n", true},
      {"#disk 9 i image.dsk\n", true},
      {"", false},  // no drive, no controller
      {"#disk 1 v /x\nC 5F00 0100 rom.bin\n", false},  // an image in the space wins
      {"#disk 1 v /x\nC 4000 0001 rom.bin\n", false},
      {"#disk 1 v /x\nC 3F00 0100 rom.bin\nC 6000 0100 rom.bin\n", true},  // around it
  };
  for (const auto& c : cases) {
    fresh_machine();
    dir.write("tidata", c.tidata);
    load_configuration(m);
    EXPECT_EQ(m.mem.cpu_mem[0x4000] == 0xAA, c.ours) << c.tidata;
    if (c.ours) {
      EXPECT_EQ(std::memcmp(m.mem.cpu_mem + 0x4000, disk_controller_rom, disk_controller_rom_size), 0);
      write_cpu_byte(m, 0x4000, 0);  // ROM
      EXPECT_EQ(m.mem.cpu_mem[0x4000], 0xAA);
    }
  }
  config_defaults(m);
}

TEST(DiskLink, TheLinkFindsTheDrivesAndTheSubprograms) {
  fresh_machine();
  temp_dir dir;
  set_drive(1, 'r', dir.path().string() + "/");
  // Sector 0 ends in >44 and sector 1 is all >55, so both a short read and an overrun would show.
  set_drive(2, 'i', dir.write("d.dsk", std::string(255, '\x33') + "\x44" +
                                           std::string(256, '\x55')).string());
  // The drives were set by hand, without load_configuration, so the ROM is installed explicitly.
  ASSERT_TRUE(install_disk_controller_rom(m));
  dir.write("prog", "HELLO, WORLD");
  // STST comes straight after the link call because the next MOV would change EQ. For subprograms,
  // >8356 points at a length byte of 1 followed by the number, and >834C holds drive and read
  // flag, so >0201 reads drive 2.
  asm_output prog = assemble_or_fail(std::string(R"(
       AORG >A000
START  LWPI >8300
       LI   R0,>1000            a LOAD of DSK1.PROG to VDP >2000
       LI   R1,PAB
       LI   R2,PABEND-PAB
       BL   @VMBW
       LI   R0,>1009
       MOV  R0,@>8356
       CLR  R0
       BLWP @DSRLNK
       DATA 8
       STST R3
       MOV  R0,@>B000
       MOV  R3,@>B002
       LI   R0,>1100            a device nobody has: error 0, EQ
       LI   R1,NODEV
       LI   R2,NODEVE-NODEV
       BL   @VMBW
       LI   R0,>1109
       MOV  R0,@>8356
       CLR  R0
       BLWP @DSRLNK
       DATA 8
       STST R3
       MOV  R0,@>B004
       MOV  R3,@>B006
       LI   R0,>0F00            subprogram >10: read sector 0 of drive 2 into VDP >3000
       LI   R1,>0110
       BL   @VSBW
       SWPB R1
       INC  R0
       BL   @VSBW
       LI   R0,>0201
       MOV  R0,@>834C
       LI   R0,>3000
       MOV  R0,@>834E
       CLR  @>8350
       LI   R0,>0F00
       MOV  R0,@>8356
       BLWP @DSRLNK
       DATA 10
       MOV  @>8350,@>B008
       LI   R0,>0F00            subprogram >16: four file buffers
       LI   R1,>0116
       BL   @VSBW
       SWPB R1
       INC  R0
       BL   @VSBW
       LI   R0,>0400
       MOV  R0,@>834C
       LI   R0,>0F00
       MOV  R0,@>8356
       BLWP @DSRLNK
       DATA 10
       MOV  @>8350,@>B00A
       MOV  @>8370,@>B00C
DONE   JMP  DONE
PAB    BYTE 5,0
       DATA >2000,0,>100
       BYTE 0,9
       TEXT 'DSK1.PROG'
PABEND
NODEV  BYTE 5,0
       DATA >2000,0,>100
       BYTE 0,9
       TEXT 'DSKX.PROG'
NODEVE
       EVEN
)") + disk_link_source + "       END\n");
  ASSERT_TRUE(run_program(prog));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.vdp.vdp_ram) + 0x2000, 12), "HELLO, WORLD");
  EXPECT_EQ(mem_word(0xB000) & 0xFF00, 0);  // no error
  EXPECT_EQ(mem_word(0xB002) & 0x2000, 0);  // EQ clear
  EXPECT_EQ(mem_word(0xB004) & 0xFF00, 0);  // error 0
  // The error code is 0 here just as after the good LOAD; EQ alone tells the two apart.
  EXPECT_NE(mem_word(0xB006) & 0x2000, 0);  // EQ set
  EXPECT_EQ(mem_word(0xB008) >> 8, 0);      // sector read done
  EXPECT_EQ(m.vdp.vdp_ram[0x30FF], 0x44);
  EXPECT_EQ(m.vdp.vdp_ram[0x3100], 0x00);
  EXPECT_EQ(mem_word(0xB00A) >> 8, 0);
  // Four buffers of 518 bytes plus 534 more end at >3FFF, and >8370 holds the address just below
  // them: 16384 - 2072 - 534 - 1 = 13777, or >35D1.
  EXPECT_EQ(mem_word(0xB00C), 0x4000 - 4 * 518 - 534 - 1);
}
}  // namespace
