/*
 * Checks the message log and the exit report through their visible results: padded history lines,
 * text in a file, report wording and exit status. The log and the machine m are shared between
 * tests, so the history test clears the log first and the exit tests call fresh_machine. The
 * report tests set counters directly and run no instructions.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "core/machine.h"
#include "host/exit.h"
#include "host/log.h"
#include "support/machine_fixture.h"

namespace {
TEST(Log, HistoryKeepsThirtyLinesCutTo99Characters) {
  log_history_clear();
  std::string long_text(150, 'x');
  log_message(long_text.c_str());
  char h[LOG_LINES][LOG_LINE_BYTES];
  log_history_copy(h);
  EXPECT_EQ(std::string(h[29]), std::string(99, 'x'));
  log_message("short");
  log_history_copy(h);
  // The history pads each line with blanks to 99 characters, here 5 + 94, so a shorter message
  // leaves nothing of a longer one behind.
  EXPECT_EQ(std::string(h[29]), "short" + std::string(94, ' '));
  EXPECT_EQ(h[29][99], 0);
  for (int i = 1; i <= 31; i++) log_message(("line " + std::to_string(i)).c_str());
  log_history_copy(h);
  EXPECT_EQ(std::string(h[0]).substr(0, 7), "line 2 ");
  EXPECT_EQ(std::string(h[29]).substr(0, 8), "line 31 ");
}

TEST(Log, OutputChannelGetsWholeLines) {
  temp_dir dir;
  FILE* f = std::fopen((dir / "log.txt").c_str(), "w");
  log_set_output(f);
  std::string long_text(150, 'y');
  log_message(long_text.c_str());
  // The log must let go of the file before it is closed, or a later message would write to a
  // closed stream.
  log_set_output(nullptr);
  std::fclose(f);
  EXPECT_EQ(read_file(dir / "log.txt"), long_text + "\n");
}

TEST(Exit, ReportFormatAndSpeedDivision) {
  fresh_machine();
  m.cpu.pc = 0x1234;
  m.cpu.wp = 0x83E0;
  m.cpu.st = 0xC002;
  m.cpu.opcode = 0x0460;
  // At 60 ticks a second, 150 ticks are 2.5 seconds, cut to 2, and 1000 / 2 gives the speed of
  // 500.
  m.pacing.tick_count = 150;
  m.pacing.instr_total = 1000;
  m.pacing.frames_drawn = 75;
  m.config.frameskip = 1;
  EXPECT_EQ(compose_exit_report(m, "Normal Termination"),
            "\nNormal Termination\n"
            "PC-1234  WP-83E0  ST-C002  OP-0460\nGROM-0000 VDP-0000\n"
            "Run Duration  : 2 seconds\n"
            "Operation time: 1000 instructions processed.\n"
            "Display frames: 75 video frames displayed.\n"
            "Average speed : 500 instructions per second.\n"
            "Frameskip     : 1\n");
  m.pacing.tick_count = 30;  // under a second: 0 seconds, and the speed divides by 1
  std::string r = compose_exit_report(m, "x");
  EXPECT_NE(r.find("Run Duration  : 0 seconds"), std::string::npos);
  EXPECT_NE(r.find("Average speed : 1000 instructions"), std::string::npos);
  m.pacing.instr_total = 3000000000LL;  // some twenty seconds at full speed
  m.pacing.tick_count = 600;
  r = compose_exit_report(m, "x");
  EXPECT_NE(r.find("Operation time: 3000000000 instructions processed.\n"), std::string::npos) << r;
  EXPECT_NE(r.find("Average speed : 300000000 instructions per second.\n"), std::string::npos);
}

TEST(Exit, StatusIsZeroOnlyForNormalTermination) {
  fresh_machine();
  try {
    fatal_exit(m, "Normal Termination");
  } catch (const fatal_exit_called& e) {
    EXPECT_EQ(e.status, 0);
  }
  try {
    fatal_exit(m, "Illegal opcode!");
  } catch (const fatal_exit_called& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(quit_requested.load(), 1);
  }
}
}  // namespace
