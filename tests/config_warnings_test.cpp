// What "tidata" reading says about the lines it doubts (one log line each, loading unchanged),
// why a run cannot start (which file, from which line, why), and --check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/machine.h"
#include "host/log.h"
#include "support/machine_fixture.h"

namespace {
namespace fs = std::filesystem;
using lines = std::vector<std::string>;

// The whole list is compared, so an extra warning fails a case just as a missing one does, and an
// empty list demands silence.
struct warning_case {
  const char* what;
  std::string tidata;
  lines warnings;  // exactly these, in order
};

TEST(ConfigWarnings, DoubtfulLinesAreNamedWithTheirNumber) {
  // Lengths are hexadecimal: 8192 means >8192, which is 33170, while 8192 bytes are written 2000.
  // An image covers address to address + length - 1, so >1F00 with >0200 ends at >20FF and meets
  // the C image ending at >1FFF; the G image at >1000 is in another memory and does not count as
  // an overlap. Repeats are tracked per drive for #disk lines, and "# " followed by text passes as
  // a note.
  const warning_case cases[] = {
      {"a clean file",
       "; my system\n#FRAMESKIP 0\nC 0000 2000 rom.bin\nC 6000 0100 rom.bin\n\n   \n"
       "G 0000 6000 rom.bin\r\n#disk 1 v /tmp\n# a note after a blank\n",
       {}},
      {"an unknown line", "; roms\nZ 0000 2000 rom.bin\n",
       {"tidata line 2: not a comment (;), a setting (#) or an image line (C, X, G, V, S); "
        "ignored: Z 0000 2000 rom.bin"}},
      {"escape bytes shown escaped", "\x1b[2J junk\n",
       {"tidata line 1: not a comment (;), a setting (#) or an image line (C, X, G, V, S); "
        "ignored: \\x1b[2J junk"}},
      {"a lower-case image letter", "c 6000 0100 rom.bin\n",
       {"tidata line 1: the image letter 'c' is lower case; only C lines load (the line is "
        "ignored)"}},
      {"an address that is not hexadecimal", "C 6O00 0100 rom.bin\n",
       {"tidata line 1: the address '6O00' is not hexadecimal (read as >6)"}},
      {"a length that is not hexadecimal", "G 0000 1K00 rom.bin\n",
       {"tidata line 1: the length '1K00' is not hexadecimal (read as >1)"}},
      {"a length that looks decimal", "G 0000 8192 rom.bin\n",
       {"tidata line 1: the length 8192 is read as hexadecimal (>8192, 33170); for 8192 write "
        "2000"}},
      {"a length that is the file's size in decimal", "C 6000 2000 rom2000.bin\n",
       {"tidata line 1: the length 2000 is read as hexadecimal (>2000, 8192); for 2000 write "
        "07D0"}},
      {"a second X line",
       "C 6000 2000 rom.bin\nX 6000 1000 rom.bin\nX 7000 1000 rom.bin\n",
       {"tidata line 3: a second X line (the first is line 2); both load into the one second "
        "bank"}},
      {"an image over the scratchpad", "C 6000 8000 rom.bin\n",
       {"tidata line 1: the image at >6000->DFFF runs over the scratchpad and device ports "
        "(>8000->9FFF)"}},
      {"images that overlap", "C 0000 2000 rom.bin\nG 1000 0100 rom.bin\nC 1F00 0200 rom.bin\n",
       {"tidata line 3: the image at >1F00->20FF overlaps the one of line 1 (this line's bytes "
        "win)"}},
      {"a setting named twice", "#FRAMESKIP 1\n#MAXIPF 5\n#FRAMESKIP 2\n#disk 2 v /a\n#disk 2 r /b\n",
       {"tidata line 3: #FRAMESKIP is set again (first on line 1); the last one counts",
        "tidata line 5: DSK2 is set again (first on line 4); the last one counts"}},
      {"unknown settings", "#frameskip 2\n#TURBO 1\n",
       {"tidata line 1: unknown setting #frameskip (the line is ignored; settings are "
        "case-sensitive: #FRAMESKIP)",
        "tidata line 2: unknown setting #TURBO (the line is ignored)"}},
  };
  for (const auto& c : cases) {
    fresh_machine();
    temp_dir dir;
    // This file has 8192 bytes, so a length of 2000 is right for it and draws no warning, whereas
    // the same digits for the 2000-byte file below do.
    dir.write("rom.bin", std::string(0x2000, 'r'));
    dir.write("rom2000.bin", std::string(2000, 'd'));
    dir.write("tidata", c.tidata);
    scoped_cwd in(dir.path());
    // Without this, warnings logged by earlier cases would be collected again below.
    log_history_clear();
    config_report report;
    // Doubtful lines do not make the read fail; the result stays true with warnings in the report.
    EXPECT_TRUE(read_configuration(m, report)) << c.what;
    EXPECT_EQ(report.warnings, c.warnings) << c.what;
    // The log history keeps the first 99 characters of each line.
    lines logged, expected;
    // The loader also logs the images and settings it takes, so the lines are filtered by their
    // prefix before the comparison.
    for (const std::string& l : log_lines())
      if (l.rfind("tidata line ", 0) == 0) logged.push_back(l);
    // The report keeps the full text while the log holds a shortened copy, so the expected text
    // gets the same cut. Trailing blanks go too, in case the cut falls right after a word.
    for (const std::string& w : c.warnings) {
      std::string kept = w.substr(0, 99);
      expected.push_back(kept.substr(0, kept.find_last_not_of(' ') + 1));
    }
    EXPECT_EQ(logged, expected) << c.what;
  }
  // The warnings change nothing that loads: the decimal-looking length still reads as hex.
  fresh_machine();
  temp_dir dir;
  // The file is longer than >8192 bytes, so the declared length and not the end of the file
  // decides where loading stops: >8191 is the last address filled.
  dir.write("rom.bin", std::string(0x9000, 'r'));
  dir.write("tidata", "G 0000 8192 rom.bin\nc 6000 0100 rom.bin\n");
  scoped_cwd in(dir.path());
  load_configuration(m);
  EXPECT_EQ(m.grom.grom_mem[0x8191], 'r');
  EXPECT_EQ(m.grom.grom_mem[0x8192], 0);
  EXPECT_EQ(m.mem.cpu_mem[0x6000], 0);
}

// A trailing blank is part of the name, as it always was: a file whose name ends in a blank
// still loads; for a name that only exists without the blank, the warning says so.
TEST(ConfigWarnings, TrailingBlankStaysPartOfTheNameAndIsNamed) {
  fresh_machine();
  temp_dir dir;
  dir.write("rom.bin", "plain");
  // The two files differ in content, so the bytes in memory show which of the names was opened.
  dir.write("odd.bin ", "blank");
  dir.write("tidata", "C 6000 0005 odd.bin \nC 7000 0005 rom.bin \n");
  scoped_cwd in(dir.path());
  log_history_clear();
  config_report report;
  // The first line loads and the second fails, so the read returns false. The warnings gathered up
  // to then stay in the report, and the bytes of the first image stay in memory.
  EXPECT_FALSE(read_configuration(m, report));
  EXPECT_EQ(report.warnings,
            (lines{"tidata line 1: the file name \"odd.bin \" ends in a blank, which is part of "
                   "the name",
                   "tidata line 2: the file name \"rom.bin \" ends in a blank, which is part of "
                   "the name (a file \"rom.bin\" exists)"}));
  // The five bytes in memory have no terminator of their own, so the length is given.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.mem.cpu_mem + 0x6000), 5), "blank");
  // The blank appears twice, once in the quoted line and once in the name, which lets a reader of
  // the message notice it.
  EXPECT_EQ(report.detail, "tidata line 2 (C 7000 0005 rom.bin ): can't open rom.bin : " +
                               std::string(std::strerror(ENOENT)));
}

// Before the run ends, one line says which file, from which line, and why.
TEST(ConfigWarnings, FailuresNameTheFileTheLineAndTheReason) {
  temp_dir dir;
  fs::create_directory(dir / "roms");
  // Opening a pipe for reading normally waits for a writer, so a loader that opened it without
  // looking at its type first would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
  // The link is refused for what it leads to, so the type check has to follow links.
  fs::create_symlink("/dev/zero", dir / "zero.bin");
  struct row {
    std::string line, detail;
  } rows[] = {
      {"C 0000 2000 nosuch.bin", "can't open nosuch.bin: " + std::string(std::strerror(ENOENT))},
      {"C 6000 2000 roms", "can't open roms: is a folder"},
      {"G 6000 1000 fifo.bin", "can't open fifo.bin: is not a regular file"},  // no waiting
      {"V 0000 1000 zero.bin", "can't open zero.bin: is not a regular file"},  // no endless read
      {"G 6000 1000", "no file name (it starts at position 12)"},
  };
  for (const row& r : rows) {
    fresh_machine();
    // The comment line in front puts the failing line at number 2, so a count that skips comments
    // would show. The carriage return must not turn up in the quoted line.
    dir.write("tidata", "; line 1\n" + r.line + "\r\n");
    scoped_cwd in(dir.path());
    log_history_clear();
    EXPECT_EQ(expect_fatal([] { load_configuration(m); }), "Can't open specified memory file!");
    std::string expected = "tidata line 2 (" + r.line + "): " + r.detail;
    lines logged = log_lines();
    // Stops here on an empty log, since back() on an empty vector is undefined.
    ASSERT_FALSE(logged.empty());
    // The log keeps 99 characters of a line: compare the start. The host logs the message
    // the run ends with after it.
    EXPECT_EQ(logged.back(), expected.substr(0, 99)) << r.line;
  }
  // tidata itself: the folder searched and what to do.
  for (bool as_link : {false, true}) {
    // A folder of its own for each pass: the first has no tidata at all, the second has one that
    // leads to a device.
    temp_dir empty;
    if (as_link) fs::create_symlink("/dev/zero", empty / "tidata");
    fresh_machine();
    scoped_cwd in(empty.path());
    config_report report;
    EXPECT_FALSE(read_configuration(m, report));
    EXPECT_STREQ(report.failure, "Can't open TIDATA file!");
    std::string reason = as_link ? "is not a regular file" : std::strerror(ENOENT);
    // A result of 0 from rfind with start 0 means the text begins this way; whatever follows the
    // first hint is left open. The folder is taken from current_path, which can spell it
    // differently from empty.path() when the temporary path goes through a link.
    EXPECT_EQ(report.detail.rfind("No readable tidata file in " +
                                      fs::current_path().string() + ": " + reason +
                                      ". To start: the bundled demo with bash tools/run.sh",
                                  0),
              0u)
        << report.detail;
  }
}

TEST(ConfigCheck, PrintsWarningsAndTheMachineAndTellsWhetherItWouldStart) {
  temp_dir dir;
  dir.write("rom.bin", std::string(0x2000, 'r'));
  dir.write("tidata",
            "C 0000 2000 rom.bin\nc 6000 2000 rom.bin\nG 6000-1000-rom.bin\n#disk 1 v /tmp/d\n"
            "#FRAMESKIP 2\n");
  // The check prints the warnings first and then one summary line, all on standard output, and
  // exits with 0 if the machine would start. The ignored lower-case line is missing from the
  // images, and ranges show the last address: >6000 with length >1000 ends at >6FFF.
  auto r = run_zelk4({"--check", dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "tidata line 2: the image letter 'c' is lower case; only C lines load (the line is "
            "ignored)\n"
            "Would start: images: CPU ROM >0000->1FFF rom.bin, GROM >6000->6FFF rom.bin; "
            "drives: DSK1 v /tmp/d; settings: #FRAMESKIP 2\n");
  EXPECT_EQ(r.err, "");
  // Replaces tidata in the same folder; rom.bin is still there, so the first line loads and the
  // second is the one that fails.
  dir.write("tidata", "C 0000 2000 rom.bin\nC 6000 2000 cart.bin\n");
  r = run_zelk4({"--check", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  // The reason comes before the fatal message, and the summary lists just the image loaded before
  // the failure.
  EXPECT_EQ(r.out,
            "tidata line 2 (C 6000 2000 cart.bin): can't open cart.bin: " +
                std::string(std::strerror(ENOENT)) +
                "\nCan't open specified memory file!\n"
                "Would not start: images: CPU ROM >0000->1FFF rom.bin; drives: none; settings: "
                "none\n");
  // The bundled demo would start.
  r = run_zelk4({"--check", ZELK4_DEMO_DIR});
  EXPECT_EQ(r.status, 0);
  // Only the start is compared, so the later images of the demo can change without touching this
  // test.
  EXPECT_EQ(r.out.rfind("Would start: images: CPU ROM >0000->1FFF boot.bin, CPU ROM >6000->", 0),
            0u)
      << r.out;
}
}  // namespace
