/*
 * Checks the command line and the key script at two levels. The parsers are called directly for
 * their outcome, values and messages, and then the whole program is run with run_zelk4 for its
 * exit status, output and JSON dump. The runs here end with 0 for a normal end, 1 when TIDATA
 * can't be opened and 2 for a bad command line or script. Runs that use a system folder get a
 * temporary one, so no test depends on another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/session.h"
#include "support/machine_fixture.h"

namespace {
// Builds argv the way main gets it, with the program name first. args is taken by value because
// argv needs writable characters, and they stay alive until the parser returns. No null pointer
// ends the array, so the parser has to go by the count.
parse_outcome parse(std::vector<std::string> args, session_options& o, std::string& msg) {
  std::vector<char*> argv;
  std::string name = "zelk4";
  argv.push_back(name.data());
  for (auto& a : args) argv.push_back(a.data());
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), o, msg);
}

TEST(CommandLine, ParsesEveryOption) {
  session_options o;
  std::string msg;
  ASSERT_EQ(parse({"--headless", "--tick-steps", "500", "--steps", "0", "--frames", "12",
                   "--dump", "d.json", "--scale", "3", "roms"},
                  o, msg),
            parse_outcome::run);
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.tick_steps, 500);
  // Zero is allowed here, while --tick-steps starts at 1.
  EXPECT_EQ(o.steps, 0);
  EXPECT_EQ(o.frames, 12);
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(o.dir, "roms");
  // File names are made absolute against the start folder, not DIR.
  EXPECT_EQ(o.dump, (std::filesystem::current_path() / "d.json").string());
}

TEST(CommandLine, BadInputNamesTheProblem) {
  // says holds only the start of the message, without the program name, so the overlong number can
  // leave out the tail. That number must be refused, not wrapped or clamped. Both ends of the
  // --scale range are tested one step outside: 0 and 17.
  struct bad_case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--steps"}, "option --steps needs a value"},
      {{"--steps", "12x"}, "option --steps takes a number from 0 up, not '12x'"},
      {{"--tick-steps", "0"}, "option --tick-steps takes a number from 1 up, not '0'"},
      {{"--frames", "-1"}, "option --frames takes a number from 0 up, not '-1'"},
      {{"--steps", "99999999999999999999999"}, "option --steps takes a number"},
      {{"--scale", "0"}, "option --scale takes a number from 1 to 16, not '0'"},
      {{"--scale", "17"}, "option --scale takes a number from 1 to 16, not '17'"},
      {{"--frames", "\x1b[2J"}, "option --frames takes a number from 0 up, not '\\x1b[2J'"},
      {{"a", "b"}, "more than one folder given: b"},
  };
  for (auto& c : cases) {
    // Fresh for each case, so that neither options nor message carry over.
    session_options o;
    std::string msg;
    EXPECT_EQ(parse(c.args, o, msg), parse_outcome::bad);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(msg.rfind(std::string("zelk4: ") + c.says, 0), 0u) << msg;
    EXPECT_NE(msg.find("usage: zelk4"), std::string::npos);
  }
}

TEST(InputScript, ParsesNamesCodesAndComments) {
  std::vector<scripted_key> keys;
  std::string err;
  ASSERT_TRUE(parse_input_script("# comment\n5 down A\n\n2 up 0x41 # trailing\n0 down f1\n"
                                 "3 down CAPSLOCK\n3 up SPACE\n",
                                 "keys", keys, err))
      << err;
  // Blank lines and comments give no entry. The rest come out ordered by tick, not as written: 0,
  // 2, 3, 3, 5. Equal ticks keep their order in the script, so CAPSLOCK stays before SPACE.
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].tick, 0);
  // F1, written in lower case in the script: names are matched without regard to case.
  EXPECT_EQ(keys[0].key, 0x70);
  EXPECT_EQ(keys[1].tick, 2);
  EXPECT_FALSE(keys[1].down);
  EXPECT_EQ(keys[2].key, 0x14);
  EXPECT_EQ(keys[3].key, 0x20);
  // Written first but due at tick 5, so it ends up last.
  EXPECT_EQ(keys[4].key, 'A');
}

TEST(InputScript, BadLinesNameTheirNumber) {
  // Lines count from 1, and "keys" is the name passed to the parser. 0x100 is the first code that
  // doesn't fit in a byte. The literal "\x9b" is split from the "1" after it because a hex escape
  // takes every hex digit that follows.
  const std::pair<const char*, const char*> cases[] = {
      {"1 down A\nx down A\n", "keys:2: bad tick 'x'"},
      {"1 press A\n", "keys:1: expected down or up"},
      {"1 down\n", "keys:1: missing key"},
      {"1 down NOSUCH\n", "keys:1: unknown key 'NOSUCH'"},
      {"1 down 0x100\n", "keys:1: unknown key '0x100'"},
      {"1 down A B\n", "keys:1: unexpected 'B'"},
      // Bytes a terminal would obey are shown escaped.
      {"1 down \x1b[2J\x1b]0;owned\x07\n", "keys:1: unknown key '\\x1b[2J\\x1b]0;owned\\x07'"},
      {"\x9b" "1 down A\n", "keys:1: bad tick '\\x9b1'"},
      {"1 up A \x7f\n", "keys:1: unexpected '\\x7f'"},
  };
  for (auto& [text, says] : cases) {
    std::vector<scripted_key> keys;
    std::string err;
    EXPECT_FALSE(parse_input_script(text, "keys", keys, err));
    // The whole message must match, unlike the prefix test for the command line.
    EXPECT_EQ(err, says);
  }
}

TEST(Program, VersionHelpAndBadOptions) {
  auto v = run_zelk4({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "Zelk4 version DXL2.0\n");
  auto h = run_zelk4({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--headless"), std::string::npos);
  auto b = run_zelk4({"--headless", "--frames", "ten"});
  EXPECT_EQ(b.status, 2);
  // Only the first line is compared, since the usage text follows it.
  EXPECT_EQ(b.err.substr(0, b.err.find('\n')), "zelk4: option --frames takes a number from 0 up, not 'ten'");
  temp_dir dir;
  dir.write("keys", "1 down A\nbad\n");
  // The folder has no tidata, which alone would end with status 1. Status 2 shows that the script
  // is checked first.
  auto k = run_zelk4({"--headless", "--input", (dir / "keys").string(), dir.path().string()});
  EXPECT_EQ(k.status, 2);
  EXPECT_NE(k.err.find("keys:2: bad tick 'bad'"), std::string::npos);
}

// --help: the first commands to try, then each option on one line of its own, by group.
TEST(Program, HelpListsEveryOptionOnceByGroup) {
  auto h = run_zelk4({"--help"});
  ASSERT_EQ(h.status, 0);
  const std::string& text = h.out;
  EXPECT_NE(text.find("\n  bash tools/run.sh "), std::string::npos);
  EXPECT_NE(text.find("\n  zelk4 --check DIR "), std::string::npos);
  // The newline in front makes each heading match only at the start of a line, not inside a
  // description.
  size_t running = text.find("\nRunning:\n"), output = text.find("\nOutput files"),
         window = text.find("\nWindow:\n");
  ASSERT_NE(running, std::string::npos);
  ASSERT_NE(output, std::string::npos);
  ASSERT_NE(window, std::string::npos);
  EXPECT_LT(running, output);
  EXPECT_LT(output, window);
  // Each option is paired with the offset of its group's heading, to be compared with where the
  // option is found.
  const std::pair<const char*, size_t> options[] = {
      {"--headless", running}, {"--check", running},      {"--tick-steps", running},
      {"--steps", running},    {"--frames", running},     {"--input", running},
      {"--load-state", running}, {"--paste", running}, {"--dump", output},      {"--screenshot", output},
      {"--save-state", output}, {"--trace", output},      {"--record", output},
      {"--audio", output},     {"--log", output},         {"--scale", window},
      {"--help", window},      {"--version", window}};
  for (auto [option, group] : options) {
    // The newline and indent keep "--steps" from matching inside "--tick-steps" or in running
    // text, and the space after it ends the name.
    std::string line = std::string("\n  ") + option + " ";
    size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << option;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << option << " listed twice";
    EXPECT_GT(at, group) << option;
  }
}

// A script that is not a regular file is a bad command line, like every other script error;
// a FIFO is refused at once instead of waiting for a writer.
TEST(Program, InputScriptMustBeARegularFile) {
  temp_dir dir;
  // A valid but empty tidata, so the script is the only thing left to complain about.
  dir.write("tidata", "; empty\n");
  // Nothing ever opens the other end, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"/", "zelk4: can't read input script /: is a folder\n"},
      {dir.path().string(), "zelk4: can't read input script " + dir.path().string() + ": is a folder\n"},
      {(dir / "fifo").string(),
       "zelk4: can't read input script " + (dir / "fifo").string() + ": is not a regular file\n"},
      {(dir / "none").string(), "zelk4: can't read input script " + (dir / "none").string() +
                                    ": No such file or directory\n"},
  };
  for (const auto& [script, says] : cases) {
    auto r = run_zelk4({"--headless", "--frames", "1", "--input", script, dir.path().string()});
    EXPECT_EQ(r.status, 2) << script;
    // Compared in full: the reason is the only thing on the error stream, with no usage text after
    // it.
    EXPECT_EQ(r.err, says);
  }
}

TEST(Program, MissingTidataReportsAndDumps) {
  temp_dir dir;
  auto dump = dir / "state.json";
  auto r = run_zelk4({"--headless", "--dump", dump.string(), dir.path().string()});
  EXPECT_EQ(r.status, 1);
  // The report is printed even though nothing ran, so registers and counters are all zero.
  EXPECT_NE(r.err.find("\nCan't open TIDATA file!\n"
                       "PC-0000  WP-0000  ST-0000  OP-0000\nGROM-0000 VDP-0000\n"
                       "Run Duration  : 0 seconds\n"
                       "Operation time: 0 instructions processed.\n"
                       "Display frames: 0 video frames displayed.\n"
                       "Average speed : 0 instructions per second.\n"
                       "Frameskip     : 0\n"),
            std::string::npos)
      << r.err;
  std::string json = read_file(dump);
  // The dump is written on failure too, and carries the same message as the report.
  EXPECT_EQ(json.rfind("{\"exit_message\":\"Can't open TIDATA file!\",\"pc\":0,", 0), 0u);
  // The closing brace in the pattern also shows that cru_bits is the last field and the JSON is
  // complete.
  EXPECT_NE(json.find("\"cru_bits\":\"" + std::string(4096, '1') + "\"}"), std::string::npos);
  EXPECT_NE(json.find("\"vdp_status\":[0,0,0,0,0,0,0,1,0"), std::string::npos);
}

TEST(Program, StepsLimitEndsNormally) {
  // An all-zero machine pauses at once at address 0 (the stop address), so the loop only
  // counts steps; --steps ends it with a normal termination.
  temp_dir dir;
  // The file has to exist, or the run would end with status 1, but it loads nothing and leaves
  // memory zero.
  dir.write("tidata", "; empty\n");
  auto dump = dir / "state.json";
  auto r = run_zelk4({"--headless", "--steps", "1000", "--tick-steps", "100", "--dump",
                      dump.string(), dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Shutting down\n"), std::string::npos);
  std::string json = read_file(dump);
  // Steps spent paused count as well, so the total is exactly the limit.
  EXPECT_NE(json.find("\"instr_total\":1000,"), std::string::npos) << json.substr(0, 300);
  // Ten virtual ticks came after steps 100, 200, ... 900: none after the last step.
  EXPECT_NE(json.find("\"frames_drawn\":9,"), std::string::npos);
}
}  // namespace
