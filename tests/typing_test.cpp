// Typed text: the console keys of each character, and the pacing by the program's own
// keyboard scans, seen through the CRU as a program reads it.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/host_hooks.h"
#include "core/input.h"
#include "core/machine.h"
#include "host/pc_keys.h"
#include "support/console_caps.h"
#include "support/dump.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {
void select_column(int k) {
  cru_write_bit(m, 18, k & 1);
  cru_write_bit(m, 19, (k >> 1) & 1);
  cru_write_bit(m, 20, (k >> 2) & 1);
}

// Inputs 3-10 of the selected column, a bit set where a key is down.
uint8_t read_inputs(int reads_per_input) {
  uint8_t down = 0;
  for (int n = 3; n <= 10; n++)
    for (int r = 0; r < reads_per_input; r++)
      if (cru_read_bit(m, static_cast<uint16_t>(n)) == 0) down |= static_cast<uint8_t>(1 << (n - 3));
  return down;
}

// A keyboard scan as programs write them: every column read once per scan, in some order; a
// key that is down now and was up in the last scan is typed, with the modifiers of this scan.
struct scanner {
  int order[6] = {0, 1, 2, 3, 4, 5};
  int reads_per_input = 1;
  uint8_t last[6] = {};
  std::string typed;

  void scan() {
    uint8_t now[6];
    for (int k : order) {
      select_column(k);
      now[k] = read_inputs(reads_per_input);
    }
    bool shift = now[0] & (1 << 5), fctn = now[0] & (1 << 4);
    for (int k = 0; k < 6; k++) {
      uint8_t fresh = now[k] & ~last[k];
      for (int i = 0; i < 8; i++)
        if (fresh & (1 << i)) {
          const cap& c = caps[k][i];
          char ch = fctn ? c.fctn : shift ? c.shift : c.plain;
          if (ch) typed += ch;
        }
      last[k] = now[k];
    }
  }
};
}  // namespace

TEST(Typing, EveryCharacterOfTheConsoleKeyboardHasItsChord) {
  // From the key caps: each character the keyboard types, and the chord it needs.
  int checked = 0;
  for (int k = 0; k < 6; k++)
    for (int i = 0; i < 8; i++) {
      const cap& c = caps[k][i];
      const struct {
        char ch;
        key_position modifier;  // {9, 9}: none
      } wanted[] = {{c.plain, {9, 9}}, {c.shift, KEY_SHIFT}, {c.fctn, KEY_FCTN}};
      for (auto w : wanted) {
        if (!w.ch || (w.modifier.column == 0 && w.ch == c.plain)) continue;  // space, ENTER
        console_chord chord{};
        ASSERT_TRUE(chord_for_character(static_cast<unsigned char>(w.ch), chord)) << w.ch;
        const key_position& key = chord.keys[chord.count - 1];
        EXPECT_EQ(key.column, k) << w.ch;
        EXPECT_EQ(key.input, i) << w.ch;
        if (w.modifier.column == 9) {
          EXPECT_EQ(chord.count, 1) << w.ch;
        } else {
          ASSERT_EQ(chord.count, 2) << w.ch;
          EXPECT_EQ(chord.keys[0].column, w.modifier.column) << w.ch;
          EXPECT_EQ(chord.keys[0].input, w.modifier.input) << w.ch;
        }
        checked++;
      }
    }
  EXPECT_EQ(checked, 96);
  // Nothing the console has no key for.
  console_chord chord{};
  for (char32_t c : {U'\t', U'\x7f', U'\x01', U'\xe9', U'\x20ac', U'\0'})
    EXPECT_FALSE(chord_for_character(c, chord)) << static_cast<unsigned>(c);
}

TEST(Typing, TextArrivesWholeAndInOrderWhateverTheScanOrder) {
  const std::string text = "10 PRINT \"HELLO, WORLD!\"\n20 GOTO 10\nbookkeeper ADD aa:=b+c;\n"
                           "[{x}] <y> (z) ~ `q' | \\ _ ? @#$%^&*-/.\n\n";
  const struct {
    int order[6];
    int reads;
  } scans[] = {
      {{0, 1, 2, 3, 4, 5}, 1},
      {{5, 4, 3, 2, 1, 0}, 1},  // the modifiers read last
      {{0, 1, 2, 3, 4, 5}, 3},  // every input read three times in one scan
  };
  for (const auto& s : scans) {
    fresh_machine();
    char32_t first = 0;
    EXPECT_EQ(typing_start(m.input, text, first), 0u);
    scanner sc;
    std::copy(std::begin(s.order), std::end(s.order), sc.order);
    sc.reads_per_input = s.reads;
    for (int n = 0; n < 5000 && typing_left(m.input); n++) sc.scan();
    sc.scan();
    EXPECT_EQ(sc.typed, text) << s.order[0] << " " << s.reads;
    EXPECT_FALSE(m.input.typing);
    for (int k = 0; k < 6; k++) EXPECT_EQ(m.input.forced[k] | m.input.hidden[k], 0);
  }
}

TEST(Typing, EachKeyWaitsForTwoScansDownAndOneUp) {
  fresh_machine();
  char32_t first = 0;
  typing_start(m.input, "aaB", first);
  // A is column 5, input 8. First a scan that sees its column with only the modifiers (none);
  // a change shows from the next column selection on, so no scan sees two phases.
  select_column(5);
  EXPECT_EQ(cru_read_bit(m, 8), 1);
  EXPECT_EQ(cru_read_bit(m, 8), 1);
  // Down now; reading again and again within one selection is one scan.
  select_column(5);
  for (int r = 0; r < 10; r++) EXPECT_EQ(cru_read_bit(m, 8), 0);
  select_column(5);
  EXPECT_EQ(cru_read_bit(m, 8), 0);  // the second scan that sees it down
  EXPECT_EQ(cru_read_bit(m, 8), 0);
  select_column(5);
  EXPECT_EQ(cru_read_bit(m, 8), 1);  // up now, and this scan has seen it up
  select_column(5);
  EXPECT_EQ(cru_read_bit(m, 8), 1);  // the second A's modifiers phase
  EXPECT_EQ(typing_left(m.input), 2u);
  select_column(5);
  EXPECT_EQ(cru_read_bit(m, 8), 0);
  select_column(5);
  EXPECT_EQ(cru_read_bit(m, 8), 0);
  select_column(5);
  EXPECT_EQ(cru_read_bit(m, 8), 1);
  // B: SHIFT goes down before B does, and stays down until B was seen up.
  select_column(0);
  EXPECT_EQ(cru_read_bit(m, 8), 0);  // SHIFT (column 0, input 8)
  select_column(4);
  EXPECT_EQ(cru_read_bit(m, 10), 1);  // B (column 4, input 10): its modifiers phase ends
  select_column(4);
  EXPECT_EQ(cru_read_bit(m, 10), 0);
  EXPECT_EQ(typing_left(m.input), 1u);
  // Scans that never look at the key's column do not move it on.
  for (int r = 0; r < 20; r++) {
    select_column(2);
    read_inputs(1);
  }
  EXPECT_EQ(typing_left(m.input), 1u);
  select_column(4);
  EXPECT_EQ(cru_read_bit(m, 10), 0);
  select_column(0);
  EXPECT_EQ(cru_read_bit(m, 8), 0);
  // The user's own keys are not seen while text is typed, and alpha lock reads released.
  m.cru.key_down['Q'] = 1;
  select_column(5);
  EXPECT_EQ(cru_read_bit(m, 9), 1);
  m.host.caps_lock_on = [](machine&) { return true; };
  cru_write_bit(m, 21, 0);
  EXPECT_EQ(cru_read_bit(m, 7), 1);
  cru_write_bit(m, 21, 1);
  typing_stop(m.input);
  EXPECT_EQ(cru_read_bit(m, 8), 1);  // A
  EXPECT_EQ(cru_read_bit(m, 9), 0);  // Q again
  cru_write_bit(m, 21, 0);
  EXPECT_EQ(cru_read_bit(m, 7), 0);
  install_test_host();
}

TEST(Typing, LineEndsAndCharactersTheConsoleCannotType) {
  const struct {
    std::string text;
    std::string typed;
    size_t skipped;
    char32_t first;
  } cases[] = {
      {"A\r\nB\rC\nD", "A\nB\nC\nD", 0, 0},
      {"caf\xc3\xa9 \xe2\x82\xac" "5\tx", "caf 5x", 3, 0xE9},
      {"\xff\xfeok", "ok", 2, 0xFFFD},  // bytes that are no UTF-8
      {"\xc3", "", 1, 0xFFFD},          // cut in the middle of a character
      {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    fresh_machine();
    char32_t first = 0;
    EXPECT_EQ(typing_start(m.input, c.text, first), c.skipped) << c.text;
    if (c.skipped) {
      EXPECT_EQ(first, c.first) << c.text;
    }
    EXPECT_EQ(typing_left(m.input), c.typed.size()) << c.text;
    scanner sc;
    for (int n = 0; n < 200 && typing_left(m.input); n++) sc.scan();
    EXPECT_EQ(sc.typed, c.typed);
  }
}

// --paste through a whole headless run: a program of ours scans the keyboard through the CRU,
// as console programs do, and logs every key that goes down with the modifiers of its scan.
namespace {
std::string keylogger_source(int delay) {
  return R"(
       AORG >0000
       DATA >8300,START
START  LI   R10,>A000        log pointer: a word per key, modifiers << 8 | position + 1
MAIN   BL   @SCAN
       LI   R0,)" + std::to_string(delay) + R"(
WAIT   DEC  R0               a program that does other work between its scans
       JGT  WAIT
       JMP  MAIN

SCAN   CLR  R3               read the six columns
SCANC  MOV  R3,R1
       SWPB R1
       LI   R12,>0024
       LDCR R1,3
       LI   R12,>0006
       STCR R2,8
       INV  R2
       SRL  R2,8             down keys in the low byte, input 3 in bit 0
       MOV  R3,R4
       SLA  R4,1
       MOV  R2,@NOW(R4)
       INC  R3
       CI   R3,6
       JNE  SCANC
       MOV  @NOW,R7          modifiers: FCTN >10, SHIFT >20, CTRL >40
       ANDI R7,>0070
       SWPB R7
       CLR  R3
FRESH  MOV  R3,R4
       SLA  R4,1
       MOV  @NOW(R4),R5
       MOV  @LAST(R4),R6
       MOV  R5,@LAST(R4)
       SZC  R6,R5            down now, up in the last scan
       MOV  R3,R3
       JNE  KEYS
       ANDI R5,>0007         column 0: only =, space and ENTER are keys
KEYS   LI   R6,1
       CLR  R8
BITS   CZC  R6,R5
       JEQ  NEXTB
       MOV  R3,R9
       SLA  R9,3
       A    R8,R9
       INC  R9
       SOC  R7,R9
       MOV  R9,*R10+
NEXTB  INC  R8
       SLA  R6,1
       CI   R8,8
       JNE  BITS
       INC  R3
       CI   R3,6
       JNE  FRESH
       RT
NOW    EQU  >A800            keys down in this scan, by column (RAM)
LAST   EQU  >A810            and in the last one
)";
}

std::string decode_log(const std::vector<uint8_t>& mem) {
  std::string typed;
  for (size_t a = 0xA000; a + 1 < mem.size(); a += 2) {
    int mods = mem[a], pos = mem[a + 1];
    if (pos == 0) break;
    pos -= 1;
    char c = cap_character(pos / 8, pos % 8, mods & 0x20, mods & 0x10);
    typed += c ? c : '#';
  }
  return typed;
}
}  // namespace

TEST(Typing, PasteFileReachesAProgramThatScansSlowlyOrFast) {
  const std::string text =
      "10 REM \"Bookkeeper's\" aardvark: 1+1=2; x<y>z?\r\n20 PRINT [a_b] {c} ~|\\` !@#$%^&*()\n"
      "30 END\n\nzz  ZZ";
  temp_dir out;
  auto paste = out.write("text.txt", text + "\xc3\xa9");  // one character it can't type
  std::string expected;
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] != '\r') expected += text[i];
  for (int delay : {0, 3000}) {
    temp_dir dir;
    std::string folder = write_rom_set(dir, assemble_or_fail(keylogger_source(delay)), 0x0000,
                                       0x0200);
    auto dump = out / ("dump" + std::to_string(delay) + ".json");
    auto log = out / ("log" + std::to_string(delay));
    auto r = run_zelk4({"--headless", "--frames", "1500", "--paste", paste.string(), "--dump",
                        dump.string(), "--log", log.string(), folder});
    ASSERT_EQ(r.status, 0) << r.err;
    auto d = machine_dump::load(dump.string());
    EXPECT_EQ(decode_log(d.bytes("cpu_mem")), expected) << "delay " << delay;
    std::string lines = read_file(log);
    EXPECT_NE(lines.find("Typing " + std::to_string(expected.size()) + " characters from"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Skipped 1 character the console can't type (the first: U+00E9)"),
              std::string::npos)
        << lines;
  }
  // A key pressed by the user (here a scripted one) stops the typing at once.
  temp_dir dir;
  std::string folder =
      write_rom_set(dir, assemble_or_fail(keylogger_source(3000)), 0x0000, 0x0200);
  out.write("keys", "20 down F6\n21 up F6\n");
  auto dump = out / "dump-stopped.json";
  auto log = out / "log-stopped";
  auto r = run_zelk4({"--headless", "--frames", "1500", "--paste", paste.string(), "--input",
                      (out / "keys").string(), "--dump", dump.string(), "--log", log.string(),
                      folder});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string typed = decode_log(machine_dump::load(dump.string()).bytes("cpu_mem"));
  EXPECT_GT(typed.size(), 0u);
  EXPECT_LT(typed.size(), 20u);
  EXPECT_EQ(typed, expected.substr(0, typed.size()));
  EXPECT_NE(read_file(log).find("Typing stopped by a key press"), std::string::npos);
  // A file that can't be read is a bad command line.
  r = run_zelk4({"--headless", "--frames", "1", "--paste", (out / "missing.txt").string(),
                 folder});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("can't read text file"), std::string::npos) << r.err;
}

// The PC keys mode: each PC key, with Shift or not, through the matrix as a program scans it.
TEST(PcKeys, KeysTypeWhatTheirCapsSay) {
  const struct {
    int vk;
    bool shift;
    char typed;  // as the console's key caps say; 0: a FCTN key with no character
    const char* fctn_of;  // for those: the key pressed with FCTN
  } cases[] = {
      {0xDE, false, '\'', nullptr}, {0xDE, true, '"', nullptr}, {0xBD, false, '-', nullptr},
      {0xBD, true, '_', nullptr},   {0xDB, false, '[', nullptr}, {0xDB, true, '{', nullptr},
      {0xDD, false, ']', nullptr},  {0xDD, true, '}', nullptr},  {0xDC, false, '\\', nullptr},
      {0xDC, true, '|', nullptr},   {0xC0, false, '`', nullptr}, {0xC0, true, '~', nullptr},
      {0xBF, true, '?', nullptr},   {'1', true, '!', nullptr},   {'2', true, '@', nullptr},
      {'3', true, '#', nullptr},    {'4', true, '$', nullptr},   {'5', true, '%', nullptr},
      {'6', true, '^', nullptr},    {'7', true, '&', nullptr},   {'8', true, '*', nullptr},
      {'9', true, '(', nullptr},    {'0', true, ')', nullptr},   {0xBB, true, '+', nullptr},
      {0xBA, true, ':', nullptr},   {0xBC, true, '<', nullptr},  {0xBE, true, '>', nullptr},
      {0x26, false, 0, "E"},        {0x25, false, 0, "S"},       {0x27, false, 0, "D"},
      {0x28, false, 0, "X"},        {0x08, false, 0, "S"},       {0x2E, false, 0, "1"},
      {0x2D, false, 0, "2"},        {0x1B, false, 0, "9"},       {0x26, true, 0, "E"},
  };
  for (const auto& c : cases) {
    fresh_machine();
    pc_key_state pc;
    if (c.shift) m.cru.key_down[0x10] = 1;
    m.cru.key_down[c.vk] = 1;
    ASSERT_TRUE(pc.press(m.input, c.vk, c.shift)) << std::hex << c.vk;
    // What a scan sees: the modifiers and the keys down.
    uint8_t now[6];
    for (int k = 0; k < 6; k++) {
      select_column(k);
      now[k] = read_inputs(1);
    }
    bool shift = now[0] & 0x20, fctn = now[0] & 0x10;
    EXPECT_FALSE(now[0] & 0x40) << std::hex << c.vk;  // never CTRL
    std::string keys;
    for (int k = 0; k < 6; k++)
      for (int i = 0; i < 8; i++)
        if (now[k] & (1 << i) && !(k == 0 && i >= 3)) keys += caps[k][i].plain;
    ASSERT_EQ(keys.size(), 1u) << std::hex << c.vk << " " << keys;
    key_position p;
    ASSERT_TRUE(console_key_position(static_cast<char>(std::toupper(keys[0])), p));
    if (c.fctn_of) {
      EXPECT_TRUE(fctn);
      EXPECT_FALSE(shift);
      EXPECT_EQ(static_cast<char>(std::toupper(keys[0])), c.fctn_of[0]) << std::hex << c.vk;
    } else {
      EXPECT_EQ(cap_character(p.column, p.input, shift, fctn), c.typed) << std::hex << c.vk;
    }
    // Released: nothing held, the physical keys count again.
    pc.release(m.input, c.vk);
    m.cru.key_down[c.vk] = 0;
    select_column(0);
    EXPECT_EQ(cru_read_bit(m, 8), c.shift ? 0 : 1);
    EXPECT_EQ(cru_read_bit(m, 7), 1);
  }
  // Keys that type as their position does are not taken.
  console_chord chord{};
  for (int vk : {0x41, 0x31, 0xBF, 0xBB, 0x20, 0x0D, 0x70})
    EXPECT_FALSE(pc_key_chord(vk, false, chord)) << std::hex << vk;
}

TEST(PcKeys, HeldKeysCombineAndTypingTakesOver) {
  fresh_machine();
  pc_key_state pc;
  // Left arrow and then ': FCTN with S and O; each released on its own.
  EXPECT_TRUE(pc.press(m.input, 0x25, false));
  EXPECT_TRUE(pc.press(m.input, 0xDE, false));
  EXPECT_TRUE(pc.press(m.input, 0xDE, false));  // auto-repeat
  select_column(1);
  EXPECT_EQ(cru_read_bit(m, 8), 0);  // S
  EXPECT_EQ(cru_read_bit(m, 5), 0);  // O
  pc.release(m.input, 0x25);
  EXPECT_EQ(cru_read_bit(m, 8), 1);
  EXPECT_EQ(cru_read_bit(m, 5), 0);
  // Typed text owns the matrix: the PC keys' chords are gone while it types.
  char32_t first;
  typing_start(m.input, "q", first);
  EXPECT_EQ(cru_read_bit(m, 5), 1);
  pc.release(m.input, 0xDE);
  typing_stop(m.input);
  pc.clear(m.input);
  for (int k = 0; k < 6; k++) EXPECT_EQ(m.input.forced[k] | m.input.hidden[k], 0);
}
