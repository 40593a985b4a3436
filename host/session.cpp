/*
 * Turns the command line into session options, prepares a run from them, drives the emulation loop
 * without a window and writes the requested outputs at the end. The calls build on one another:
 * parse_command_line fills the options, session_begin opens the log and trace and loads the key
 * script, paste text, symbols and conditions, and then run_check or run_headless takes over. The
 * script, the paste text and the two output files are shared at file level, so the process holds
 * one session at a time. A headless run leaves through end_run_as_debugged, and end_of_run,
 * installed as a hook by session_begin, completes the output files.
 */
#include "host/session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/cartridge_file.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/file_io.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "debug/debugger.h"
#include "debug/trace.h"
#include "host/avi.h"
#include "host/debug_keys.h"
#include "host/exit.h"
#include "host/frame_timer.h"
#include "host/keynames.h"
#include "host/state_file.h"
#include "host/wav.h"
#include "host/log.h"
#include "host/paste.h"
#include "host/system.h"
#include "host/settings.h"
#include "sound/sound.h"
#include "video/render.h"
#include "video/vdp.h"

// Points at the caller's options rather than a copy, so they must outlive the run. While it is
// null, end_of_run has nothing to write and machine_start_up skips the speed option.
const session_options* active_session;

namespace {
// 16u << 20 is 16777216 bytes; a script of exactly this size is still accepted.
constexpr size_t INPUT_SCRIPT_MAX_BYTES = 16u << 20;
constexpr int MAX_SCALE = 16;  // the largest initial picture scale of the window

// Printed for --help and appended to the message for a bad command line. A new option needs an
// entry here and, when it takes a value, in the table inside parse_command_line too.
const char USAGE[] =
    "usage: zelk4 [OPTIONS] [DIR | CARTRIDGE]\n"
    "First steps:\n"
    "  bash tools/run.sh                build and start the bundled demo\n"
    "  zelk4 CARTRIDGE                  start a cartridge file (.rpk, .zip, .bin)\n"
    "  zelk4 DIR                        run the software that DIR/tidata lists\n"
    "  zelk4 --check DIR                what DIR/tidata describes, its warnings, no run\n"
    "\n"
    "  DIR              folder that holds \"tidata\" (default: the current folder)\n"
    "  CARTRIDGE        a cartridge to start: .rpk, .zip with a layout.xml, or a ROM .bin\n"
    "Running:\n"
    "  --system DIR     the console ROM, GROM and settings from DIR's \"tidata\" (default:\n"
    "                   ~/.config/zelk4/tidata, else the bundled boot ROM)\n"
    "  --headless       no window, no sound device, no threads; a virtual frame timer\n"
    "  --check          read tidata, print its warnings and what it describes, and end\n"
    "  --tick-steps K   headless: emulation-loop steps between virtual ticks (default 20000)\n"
    "  --steps N        end after N emulation-loop iterations\n"
    "  --frames N       end right after the N-th timer tick\n"
    "  --speed P        run at P percent of the console's pace (0: flat out, the default)\n"
    "  --input FILE     headless: scripted keys, lines \"TICK down|up KEY\"\n"
    "  --load-state F   restore a save state right after start-up\n"
    "  --paste FILE     type FILE's text into the machine from the start of emulation\n"
    "Output files (a file that cannot be written completely gives exit status 1):\n"
    "  --dump FILE      at the end of the run, write the machine state as JSON\n"
    "  --screenshot F   at the end of the run, write the picture as PNG\n"
    "  --save-state F   at the end of the run, write a save state\n"
    "  --trace FILE     one line per executed instruction\n"
    "  --record FILE    record AVI from the start of emulation\n"
    "  --audio FILE     headless: the mixed sound output as a WAV file\n"
    "  --log FILE       the debug log goes to FILE instead of standard error\n"
    "  --history FILE   at the end of the run, the last 256 instructions executed\n"
    "Debugging:\n"
    "  --symbols FILE   labels from a zasm listing or NAME EQU >ADDR lines (repeatable)\n"
    "  --until COND     end the run when COND holds (window: pause there); repeatable;\n"
    "                   pc=ADDR write=ADDR[-ADDR2][:VALUE] read=ADDR[-ADDR2]\n"
    "                   vdp-write=ADDR[-ADDR2] grom-read=ADDR text=STRING frames=N steps=N\n"
    "Window:\n"
    "  --scale N        initial picture scale, 1 to 16 (default 2)\n"
    "Other:\n"
    "  --help           this text\n"
    "  --version        the version\n";

// Accepts a decimal number that fills the whole text and is at least min. "12x" fails because
// parsing stops at the x, and a number too large for long long fails through ERANGE, which is why
// errno is cleared first. With min 0, "-1" is refused. out changes only on success.
bool parse_count(const char* text, long long min, long long& out) {
  if (!*text) return false;
  errno = 0;
  char* end;
  long long v = std::strtoll(text, &end, 10);
  if (*end || errno == ERANGE || v < min) return false;
  out = v;
  return true;
}

// session_begin may change the working folder, so file names are fixed against the folder the
// program was started in. If that can't be worked out, the name is kept as given.
std::string absolute_name(const char* name) {
  std::error_code ec;
  auto p = std::filesystem::absolute(name, ec);
  return ec ? std::string(name) : p.string();
}

// Sorted by tick once parsed. script_next is the index of the first key not yet applied and moves
// forward as ticks pass.
std::vector<scripted_key> script;
size_t script_next;
std::string paste_text;
bool headless_caps_lock;

// Applies the pending keys due at or before this tick and stops at the first later one, which is
// why the script must be sorted. With keys at ticks 3, 3 and 5, a call for tick 3 applies two and
// leaves script_next at 2.
void apply_script_until(machine& m, long long tick) {
  while (script_next < script.size() && script[script_next].tick <= tick) {
    const scripted_key& k = script[script_next++];
    if (k.down) stop_typing_for_user(m);  // as a key pressed in the window does
    // Caps Lock (0x14) toggles on the press, not on the release, and not while key_down already
    // marks it as held. The test must come before host_key is given the key.
    if (k.key == 0x14 && k.down && !m.cru.key_down[0x14]) headless_caps_lock = !headless_caps_lock;
    host_key(m, k.key, k.down);
  }
}

bool headless_caps(machine&) { return headless_caps_lock; }
void headless_redraw(machine& m) {
  video_capture_snapshot(m);
  render_frame();
}

// The log and the trace are written in place, so that they can be read while they grow; they
// live to the very end of the process (other threads may still log), so they are never freed.
output_file& log_out = *new output_file;
output_file& trace_out = *new output_file;

// Every requested output of the run, completed; false (after a message naming the file and
// the reason) when one of them could not be written whole.
bool end_of_run(machine& m, const char* message) {
  // Without a session no output was requested, which counts as success.
  const session_options* s = active_session;
  if (!s) return true;
  bool all_written = true;
  // A failure is reported and remembered but doesn't end the function, so one unwritable file
  // doesn't cost the run its other outputs.
  auto check = [&](const char* what, const file_status& written) {
    if (written) return;
    std::fprintf(stderr, "zelk4: can't write %s %s\n", what, written.message().c_str());
    all_written = false;
  };
  // The state first: the screenshot's frame preparation below changes the machine.
  if (!s->save_state.empty()) check("save state", state_file_save(m, s->save_state));
  // A fresh snapshot is drawn first, so that the picture shows the machine as it stands at the end
  // and not the last frame drawn during the run.
  if (!s->screenshot.empty()) {
    video_capture_snapshot(m);
    render_frame();
    check("screenshot", write_screenshot(s->screenshot.c_str()));
  }
  if (!s->audio.empty()) check("audio file", audio_wav_close(m));
  if (!s->record.empty()) check("recording", avi_outcome());
  if (!s->dump.empty()) check("dump", write_dump(m, s->dump.c_str(), message));
  // The machine's pointer is cleared before the file is closed, so that it never refers to a
  // closed stream.
  if (trace_out.is_open()) {
    m.debug.trace_file = nullptr;
    check("trace file", trace_out.close());
  }
  if (!s->history.empty())
    check("history", write_file(s->history, debugger_history_text(m, m.debug.debugger)));
  // Flushed and left open, because the log still writes to this stream if a message comes later.
  if (log_out.is_open()) check("log file", log_out.flush());
  std::fflush(stderr);
  return all_written;
}

// Writes two lower-case digits per byte, high half first: 0x3F becomes "3f". The buffer size must
// stay even, because the flush test looks for an exactly full buffer and used grows by two; with
// an odd size it would be stepped over and the buffer overrun.
void put_hex(FILE* f, const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  char buf[8192];
  size_t used = 0;
  for (size_t i = 0; i < n; i++) {
    buf[used++] = digits[bytes[i] >> 4];
    buf[used++] = digits[bytes[i] & 15];
    if (used == sizeof buf) {
      std::fwrite(buf, 1, used, f);
      used = 0;
    }
  }
  // Writes what is left after the last full buffer, which may be nothing.
  std::fwrite(buf, 1, used, f);
}

void put_json_string(FILE* f, const char* s) {
  std::fputc('"', f);
  for (; *s; s++) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\')
      std::fprintf(f, "\\%c", c);
    else if (c < 0x20 || c >= 0x80)
      std::fprintf(f, "\\u%04x", c);
    else
      std::fputc(c, f);
  }
  std::fputc('"', f);
}
}  // namespace

const char* usage_text() { return USAGE; }

// Stops at the first file that fails, with its reason in error; symbols from the files before it
// stay in the table.
bool load_debug_symbols(const session_options& o, symbol_table& symbols, std::string& error) {
  for (const std::string& file : o.symbol_files)
    if (!symbols.load_file(file, error)) return false;
  return true;
}

// Works from left to right. --help and --version return at once with their text in message, so
// later arguments go unchecked. On bad, message holds the reason and the usage text, and the
// options may be partly filled.
parse_outcome parse_command_line(int argc, char** argv, session_options& o, std::string& message) {
  auto bad = [&](const std::string& why) {
    message = "zelk4: " + why + "\n" + USAGE;
    return parse_outcome::bad;
  };
  bool have_dir = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      message = USAGE;
      return parse_outcome::done;
    }
    if (a == "--version") {
      message = "Zelk4 version DXL2.0\n";
      return parse_outcome::done;
    }
    if (a == "--headless") {
      o.headless = true;
      continue;
    }
    if (a == "--check") {
      o.check = true;
      continue;
    }
    // A lone "-" is too short to be an option and is taken as the folder or cartridge name.
    if (a.size() > 1 && a[0] == '-') {
      static const char* const valued[] = {
          "--tick-steps", "--steps",  "--frames",     "--dump",       "--screenshot",
          "--trace",      "--input",  "--record",     "--audio",      "--log",
          "--scale",      "--symbols", "--until",     "--history",    "--save-state",
          "--load-state", "--paste",  "--system",     "--speed"};
      bool known = false;
      // Checked before the value is fetched, so that a misspelled option at the end of the line is
      // called unknown instead of lacking a value.
      for (const char* v : valued) known = known || a == v;
      if (!known) return bad("unknown option " + a);
      if (i + 1 >= argc) return bad("option " + a + " needs a value");
      // The next argument is taken whatever it looks like: "--dump --headless" names a dump file
      // called "--headless".
      const char* value = argv[++i];
      long long n = 0;
      if (a == "--speed" && (!parse_count(value, 0, n) || n > MAX_SPEED))
        return bad("option --speed takes a percentage from 0 to " + std::to_string(MAX_SPEED) +
                   " (0: flat out), not '" + printable(value) + "'");
      if (a == "--speed") {
        o.speed = static_cast<int>(n);
        continue;
      }
      if (a == "--tick-steps" || a == "--steps" || a == "--frames" || a == "--scale") {
        // Zero steps or frames is a valid run that ends before its first instruction. Zero tick
        // steps would make the headless loop tick forever without executing anything, and a scale
        // of zero would have no size.
        long long min = (a == "--steps" || a == "--frames") ? 0 : 1;
        bool scale = a == "--scale";
        if (!parse_count(value, min, n) || (scale && n > MAX_SCALE))
          return bad("option " + a + " takes a number " +
                     (scale ? "from 1 to " + std::to_string(MAX_SCALE)
                            : "from " + std::to_string(min) + " up") +
                     ", not '" + printable(value) + "'");
        if (a == "--tick-steps") o.tick_steps = n;
        if (a == "--steps") o.steps = n;
        if (a == "--frames") o.frames = n;
        if (a == "--scale") {
          o.scale = static_cast<int>(n);
          // Lets a given scale be told apart from an equal default.
          o.scale_given = true;
        }
        continue;
      }
      // Kept as text for now, since a label it uses may come from a --symbols option further along
      // the line. The text is not a file name, so it must not reach absolute_name.
      if (a == "--until") {
        o.conditions.push_back(value);
        continue;
      }
      // An empty string in the options means that the file was not asked for, so an empty name
      // would be ignored silently.
      if (!*value) return bad("option " + a + " needs a file name");
      std::string file = absolute_name(value);
      // A repeated option replaces the earlier value, except --symbols, which collects its files
      // in order.
      if (a == "--dump") o.dump = file;
      if (a == "--screenshot") o.screenshot = file;
      if (a == "--trace") o.trace = file;
      if (a == "--input") o.input = file;
      if (a == "--record") o.record = file;
      if (a == "--audio") o.audio = file;
      if (a == "--save-state") o.save_state = file;
      if (a == "--load-state") o.load_state = file;
      if (a == "--log") o.log = file;
      if (a == "--paste") o.paste = file;
      if (a == "--system") o.system = file;
      if (a == "--history") o.history = file;
      if (a == "--symbols") o.symbol_files.push_back(file);
      continue;
    }
    if (have_dir) return bad("more than one folder given: " + a);
    o.dir = a;
    have_dir = true;
  }
  // A file (or what is named like a cartridge) is a cartridge; anything else a folder.
  std::error_code ec;
  // The folder test comes first, so that a folder named like a cartridge is still a folder. A
  // missing file with a cartridge's name also counts as a cartridge.
  if (have_dir && !std::filesystem::is_directory(o.dir, ec) &&
      (std::filesystem::exists(o.dir, ec) || is_cartridge_file_name(o.dir))) {
    // With dir emptied, session_begin stays in the current folder for a cartridge.
    o.cartridge = absolute_name(o.dir.c_str());
    o.dir.clear();
  }
  // The conditions are checked here, against the labels of every --symbols file wherever it
  // stands on the line; the session loads them again for the run.
  {
    symbol_table symbols;
    std::string error;
    if (!load_debug_symbols(o, symbols, error)) return bad(error);
    for (const std::string& text : o.conditions) {
      stop_condition c;
      if (!parse_condition(text, &symbols, c, error)) return bad(error);
    }
  }
  return parse_outcome::run;
}

// Reads one key event per line: "12 down A" gives tick 12, pressed, and the code of A. Keys are
// appended to the vector and sorted at the end. On failure the lines read so far remain in it
// unsorted, so the caller must not use them.
bool parse_input_script(const std::string& text, const std::string& file_name,
                        std::vector<scripted_key>& keys, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    number++;
    // A # anywhere starts a comment, even directly after a word.
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string tick_text, action, key_name, extra;
    if (!(words >> tick_text)) continue;  // blank or comment
    auto fail = [&](const std::string& why) {
      error = file_name + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    long long tick;
    // Words of the script are shown escaped: the file may hold any bytes.
    if (!parse_count(tick_text.c_str(), 0, tick))
      return fail("bad tick '" + printable(tick_text) + "'");
    if (!(words >> action) || (action != "down" && action != "up"))
      return fail("expected down or up");
    if (!(words >> key_name)) return fail("missing key");
    int code = key_code_from_name(key_name);
    if (code < 0) return fail("unknown key '" + printable(key_name) + "'");
    if (words >> extra) return fail("unexpected '" + printable(extra) + "'");
    keys.push_back({tick, action == "down", code});
  }
  // Keys apply in tick order; lines of the same tick keep their file order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const scripted_key& a, const scripted_key& b) { return a.tick < b.tick; });
  return true;
}

// Writes one JSON object. The single writes are not checked; the status that close returns stands
// for the whole file, and a failed open returns before anything is written.
file_status write_dump(machine& m, const char* path, const char* exit_message) {
  output_file out;
  file_status opened = out.open(path);
  if (!opened) return opened;
  FILE* f = out.stream();
  std::fputs("{\"exit_message\":", f);
  put_json_string(f, exit_message);
  std::fprintf(f,
               ",\"pc\":%u,\"wp\":%u,\"st\":%u,\"opcode\":%u,\"instr_total\":%lld,"
               "\"frames_drawn\":%d,\"tick_count\":%d,\"ipf\":%d,\"frame_instr\":%lld,"
               "\"grom_addr\":%u,\"vdp_addr\":%u,\"screen_mode\":%d,\"cpu_mem\":\"",
               m.cpu.pc, m.cpu.wp, m.cpu.st, m.cpu.opcode, m.pacing.instr_total, m.pacing.frames_drawn, m.pacing.tick_count, m.config.ipf, m.pacing.frame_instr,
               m.grom.grom_addr, m.vdp.vdp_addr, m.vdp.screen_mode);
  // sizeof gives the full size because cpu_mem is an array; were it to become a pointer, only a
  // few bytes would be dumped. The same holds for vdp_ram.
  put_hex(f, m.mem.cpu_mem, sizeof m.mem.cpu_mem);
  std::fputs("\",\"vdp_ram\":\"", f);
  put_hex(f, m.vdp.vdp_ram, sizeof m.vdp.vdp_ram);
  std::fputs("\",\"vdp_regs\":[", f);
  for (int i = 0; i < 64; i++) std::fprintf(f, "%s%u", i ? "," : "", m.vdp.vdp_regs[i]);
  std::fputs("],\"vdp_status\":[", f);
  for (int i = 0; i < 16; i++)
    std::fprintf(f, "%s%u", i ? "," : "", m.vdp.vdp_status[i].load(std::memory_order_relaxed));
  std::fputs("],\"cru_bits\":\"", f);
  // One character per bit, with bit 0 first.
  for (unsigned i = 0; i < CRU_BITS; i++) std::fputc(m.cru.cru_bits[i] ? '1' : '0', f);
  std::fputs("\"}\n", f);
  return out.close();
}

// Must succeed before a run starts. On failure error holds the reason, and files opened up to that
// point stay open.
bool session_begin(machine& m, const session_options& o, std::string& error) {
  active_session = &o;
  end_of_run_hook = end_of_run;
  if (!o.log.empty()) {
    file_status opened = log_out.open(o.log, output_file::mode::in_place);
    if (!opened) {
      error = "can't write log file " + opened.message();
      return false;
    }
    log_set_output(log_out.stream());
  }
  if (!o.input.empty()) {
    std::vector<uint8_t> bytes;
    // The limit passed is one byte above the largest allowed size, so that a file that is too long
    // can be told from one that just fits.
    file_status read = read_file(o.input, INPUT_SCRIPT_MAX_BYTES + 1, bytes);
    if (read && bytes.size() > INPUT_SCRIPT_MAX_BYTES)
      read = file_status::failure(o.input, "is larger than a key script can be (16 MiB)");
    if (!read) {
      error = "can't read input script " + read.message();
      return false;
    }
    script.clear();
    script_next = 0;
    if (!parse_input_script(std::string(bytes.begin(), bytes.end()), o.input, script, error))
      return false;
  }
  paste_text.clear();
  if (!o.paste.empty() && !read_text_file(o.paste, paste_text, error)) return false;
  if (!o.trace.empty()) {
    file_status opened = trace_out.open(o.trace, output_file::mode::in_place);
    if (!opened) {
      error = "can't write trace file " + opened.message();
      return false;
    }
    m.debug.trace_file = trace_out.stream();
  }
  debugger_state& d = m.debug.debugger;
  // The reset comes before the symbols and conditions are loaded into the same debugger state, and
  // the symbols before the conditions, which may name labels.
  debugger_reset(m, d);
  if (!load_debug_symbols(o, d.symbols, error)) return false;
  for (const std::string& text : o.conditions) {
    stop_condition c;
    if (!parse_condition(text, &d.symbols, c, error)) return false;
    d.conditions.push_back(c);
  }
  d.record_history = !o.history.empty();
  // From here on relative names refer to this folder. The files named by options were made
  // absolute during parsing and are not affected.
  if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) {
    error = "can't change into folder " + o.dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// No state requested counts as success. The caller sets the start registers first, so that a
// loaded state has the last word.
bool load_state_at_start(machine& m, const session_options& o, std::string& error) {
  if (o.load_state.empty()) return true;
  file_status loaded = state_file_load(m, o.load_state);
  if (!loaded) error = "Can't load state " + loaded.message();
  return static_cast<bool>(loaded);
}

// Both ways of running in this file call this before power-on, so that messages logged from then
// on already have their hooks.
void session_install_hooks(machine& m) {
  log_install_hooks(m.host);
  m.host.avi_frame = avi_capture_frame;
}

// Powers the machine on and reads its configuration but executes no instruction. Returns the exit
// status: 0 when it would start, 1 when not.
int run_check(machine& m, const session_options& o) {
  // Only the warnings and the summary are wanted: the progress lines go to --log or nowhere.
  FILE* quiet = nullptr;
  if (o.log.empty()) {
    quiet = std::fopen("/dev/null", "w");
    log_set_output(quiet);
  }
  session_install_hooks(m);
  machine_power_on(m);
  // The defaults go in first, so that a setting the configuration leaves out still has a value.
  config_defaults(m);
  config_report report;
  bool ok = read_configuration(m, report);
  for (const std::string& w : report.warnings) std::printf("%s\n", w.c_str());
  if (!ok) std::printf("%s\n%s\n", report.detail.c_str(), report.failure);
  std::printf("%s %s\n", ok ? "Would start:" : "Would not start:",
              describe_configuration(report).c_str());
  std::fflush(stdout);
  // The log is pointed elsewhere before the quiet stream is closed, so that no later message goes
  // to a closed file.
  log_set_output(log_out.is_open() ? log_out.stream() : nullptr);
  if (quiet) std::fclose(quiet);
  return ok ? 0 : 1;
}

// Brings the machine to the point just before its first instruction; the caller supplies the video
// start and sets the processor's registers afterwards. The order matters: defaults come before the
// system is loaded, and a machine halted by loading ends the run before sound and video start.
void machine_start_up(machine& m, void (*start_video)(machine& m)) {
  machine_power_on(m);
  config_defaults(m);
  // Goes into the first frame's budget below together with the frame count: a frameskip of 2
  // passes 3, and 0 or less passes 1.
  m.pacing.refresh_hz.store(60, std::memory_order_relaxed);
  log_history_clear();
  log_message("");
  log_message("");
  log_message("---");
  log_message("Zelk4 version DXL2.0");
  // The speed last chosen in a window's menu (headless runs never read it); "#SPEED" and
  // --speed win over it, in that order.
  m.clock.speed = static_cast<int>(user_settings().get_int(SPEED_SETTING, 0, 0, MAX_SPEED));
  if (m.clock.speed) log_speed(m);
  log_message("Reading ROMs");
  load_system(m);
  end_run_if_halted(m);
  // A negative speed means that the option was not given. Zero is a real choice, flat out, and
  // must be able to replace a stored speed.
  if (active_session && active_session->speed >= 0) {
    m.clock.speed = active_session->speed;
    log_speed(m);
  }
  // The first frame's budget, for the ticks until the first drawn frame; every drawn frame
  // gives the next.
  clock_new_frame(m.clock, m.config.frameskip > 0 ? m.config.frameskip + 1 : 1,
                  m.pacing.refresh_hz.load(std::memory_order_relaxed));
  log_message("Building CPU");
  build_opcode_table();
  log_message("Starting Sound");
  sound_init(m);
  log_message("Starting Video");
  start_video(m);
  m.pacing.frames_since_draw.store(0, std::memory_order_relaxed);
  // Cleared after sound and video have started, so that the totals count from the first emulated
  // instruction.
  m.pacing.instr_total = 0;
  m.pacing.frames_drawn = m.pacing.tick_count = 0;
  // After the power-on: the watches mark their bytes in the memory map.
  debugger_update(m, m.debug.debugger);
}

// The text was read by session_begin, so an unreadable file has already stopped the start. The
// name is passed along with it.
void start_pasting(machine& m, const session_options& o) {
  if (!o.paste.empty()) type_text(m, paste_text, o.paste.c_str());
}

// Picks the ending in order of weight: a condition that was hit gives its own message and status
// 0, a limit reached with conditions set but none hit gives EXIT_CONDITION_NOT_MET, and anything
// else is a normal end. This relies on fatal_exit not returning.
void end_run_as_debugged(machine& m, bool limit_reached) {
  const debugger_state& d = m.debug.debugger;
  log_message("Shutting down");
  if (d.hit >= 0) fatal_exit(m, debugger_stop_message(d).c_str(), 0);
  if (limit_reached && !d.conditions.empty() && d.last_hit < 0)
    fatal_exit(m, "Condition not met", EXIT_CONDITION_NOT_MET);
  fatal_exit(m, NORMAL_TERMINATION);
}

namespace {
// Returns the smallest of the given limit and the enabled conditions of this kind; a negative
// limit means none. With --steps 5000 and conditions steps=3000 and steps=8000 the result is 3000.
long long condition_limit(const debugger_state& d, stop_condition::kind_t kind, long long limit) {
  for (const stop_condition& c : d.conditions)
    if (c.enabled && c.kind == kind && (limit < 0 || c.count < limit)) limit = c.count;
  return limit;
}
}  // namespace

// Runs on virtual time: a timer tick comes after every tick_steps steps, whatever the real clock
// says. Needs a completed session_begin and ends the process instead of returning.
void run_headless(machine& m, const session_options& o) {
  session_install_hooks(m);
  m.host.signal_redraw = headless_redraw;
  m.host.caps_lock_on = headless_caps;
  headless_caps_lock = false;
  machine_start_up(m, video_start_headless);
  if (!o.audio.empty()) audio_wav_open(m, o.audio.c_str());  // a failure is reported at the end

  if (!o.record.empty()) avi_record_from_start(m, o.record.c_str());
  log_message("Starting Emulation");
  // The processor's reset vector: the workspace pointer is at address 0 and the program counter at
  // 2. Both are read after start-up, once the ROM is in memory.
  m.cpu.wp = read_cpu_word(m, 0x0000);
  m.cpu.pc = read_cpu_word(m, 0x0002);
  m.cpu.x_active = 0;
  static std::string load_error;  // outlives the run's end
  if (!load_state_at_start(m, o, load_error)) fatal_exit(m, load_error.c_str());
  quit_requested.store(0, std::memory_order_relaxed);
  start_pasting(m, o);
  // Keys scripted for tick 0 are down before the first instruction runs.
  apply_script_until(m, 0);
  long long step = 0, ticks = 0, until_tick = o.tick_steps;
  debugger_state& d = m.debug.debugger;
  // steps= and frames= conditions end the run where --steps and --frames would.
  const long long step_limit = condition_limit(d, stop_condition::STEPS, o.steps);
  const long long frame_limit = condition_limit(d, stop_condition::FRAMES, o.frames);
  // A limit of 0 is met already, so the loop is skipped and no step runs.
  bool limit_reached = step_limit == 0 || frame_limit == 0;
  // A quit request is seen between runs, so up to tick_steps steps may pass first. It leaves
  // limit_reached false, and unmet conditions then don't change the exit status.
  while (!limit_reached && !quit_requested.load(std::memory_order_relaxed)) {
    // The steps up to the next tick (or the step limit) run in one call.
    long long run = until_tick;
    // With 20000 steps per tick and a limit of 50000 the runs are 20000, 20000 and 10000 steps,
    // with two ticks between them. With a limit of 40000 the second run reaches it and a single
    // tick happens.
    if (step_limit >= 0 && step_limit - step < run) run = step_limit - step;
    if (execute_steps(m, run) != step_stop::done) fatal_exit(m, m.run.halt_message);
    step += run;
    until_tick -= run;
    // Tested before the limits, so a condition hit in the final run is reported as a hit and not
    // as a limit reached.
    if (d.hit >= 0) break;
    // The last step of a --steps run has no tick after it.
    if (step_limit >= 0 && step >= step_limit) {
      limit_reached = true;
      break;
    }
    if (until_tick == 0) {
      until_tick = o.tick_steps;
      ticks++;
      // The keys of a tick go in before timer_tick, so that whatever the tick sets off already
      // finds them pressed or released.
      apply_script_until(m, ticks);
      timer_tick(m);
      audio_wav_tick(m);
      // Tested after the tick's timer and audio work, so the last tick is complete in the outputs.
      if (frame_limit >= 0 && ticks >= frame_limit) {
        limit_reached = true;
        break;
      }
    }
  }
  // Must come before the call below, which chooses the message and exit status from the debugger's
  // hit fields.
  if (limit_reached) debugger_counts(d, step, ticks);
  end_run_as_debugged(m, limit_reached);
}
