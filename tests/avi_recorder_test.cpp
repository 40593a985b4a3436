#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "host/avi.h"
#include "host/log.h"
#include "support/machine_fixture.h"
#include "support/program.h"

namespace {
std::string last_title;
void remember_title(machine&, const char* t) { last_title = t; }

int count_log(const std::string& text) {
  auto lines = log_lines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

std::string run_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool have_ffprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

// ffprobe's view of the one video stream: "key=value" lines.
std::string probe(const std::filesystem::path& file) {
  return run_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames "
                    "-of default=noprint_wrappers=1 '" + file.string() + "' 2>&1");
}

void start_recording(const temp_dir& dir, const char* name) {
  fresh_machine();
  m.host.set_title = remember_title;
  last_title.clear();
  log_history_clear();
  std::snprintf(m.config.avi_file_name, sizeof m.config.avi_file_name, "%s", (dir / name).c_str());
  avi_start_command(m);
}

// A picture whose top line is pure red, bottom line pure blue, the rest green.
void fill_test_frame() {
  for (int r = 0; r < AVI_HEIGHT; r++)
    for (int c = 0; c < AVI_WIDTH; c++) {
      uint16_t v = r == AVI_HEIGHT - 1 ? 0x7C00 : r == 0 ? 0x001F : 0x03E0;
      avi_frame_buffer[r * AVI_WIDTH + c] = v;  // row 0 of the buffer is the bottom line
    }
}
}  // namespace

TEST(AviRecorder, FileOpensWithTheRightCountSizeAndRate) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffprobe is not installed";
  temp_dir dir;
  start_recording(dir, "movie.avi");
  ASSERT_EQ(m.pacing.avi_recording, 1);
  EXPECT_EQ(last_title, "Zelk4 - Recording AVI");
  fill_test_frame();
  for (int i = 0; i < 7; i++) avi_write_frame(m);
  avi_stop_command(m);
  EXPECT_EQ(m.pacing.avi_recording, 0);
  EXPECT_EQ(last_title, "Zelk4");
  std::string p = probe(dir / "movie.avi");
  EXPECT_NE(p.find("codec_name=rawvideo"), std::string::npos) << p;
  EXPECT_NE(p.find("width=256"), std::string::npos) << p;
  EXPECT_NE(p.find("height=192"), std::string::npos) << p;
  EXPECT_NE(p.find("r_frame_rate=15/1"), std::string::npos) << p;
  EXPECT_NE(p.find("nb_frames=7"), std::string::npos) << p;       // the header's count
  EXPECT_NE(p.find("nb_read_frames=7"), std::string::npos) << p;  // the frames really there
  EXPECT_EQ(p.find("rror"), std::string::npos) << p;
  // The stream name is in the file.
  EXPECT_NE(read_file(dir / "movie.avi").find(std::string("strn\x0b\0\0\0Zelk4Movie", 18)),
            std::string::npos);
}

TEST(AviRecorder, RecordedPictureIsUpright) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffmpeg is not installed";
  temp_dir dir;
  start_recording(dir, "upright.avi");
  fill_test_frame();
  avi_write_frame(m);
  avi_stop_command(m);
  std::string rgb = run_output("ffmpeg -v error -i '" + (dir / "upright.avi").string() +
                               "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  ASSERT_EQ(rgb.size(), static_cast<size_t>(AVI_WIDTH * AVI_HEIGHT * 3));
  auto pixel = [&](int row, int col) {
    size_t i = static_cast<size_t>(row * AVI_WIDTH + col) * 3;
    return std::vector<int>{static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]),
                            static_cast<uint8_t>(rgb[i + 2])};
  };
  EXPECT_GT(pixel(0, 10)[0], 200);    // top line red
  EXPECT_LT(pixel(0, 10)[2], 50);
  EXPECT_GT(pixel(191, 10)[2], 200);  // bottom line blue
  EXPECT_LT(pixel(191, 10)[0], 50);
  EXPECT_GT(pixel(96, 10)[1], 200);   // the middle green
}

TEST(AviRecorder, PixelsBecomeFiveFiveFive) {
  const std::pair<uint32_t, uint16_t> cases[] = {
      {0x000000, 0x0000}, {0xFFFFFF, 0x7FFF}, {0xFC0000, 0x7C00},
      {0x00FC00, 0x03E0}, {0x0000FC, 0x001F}, {0x808080, 0x4210},
  };
  for (auto [in, out] : cases) EXPECT_EQ(avi_pixel(in), out) << std::hex << in;
}

TEST(AviRecorder, RecordsOneDrawnFrameInFourOverFrameskipPlusOne) {
  temp_dir dir;
  struct rule_case {
    int frameskip, drawn, recorded;
  } cases[] = {{0, 60, 15}, {1, 60, 30}, {2, 60, 60}, {3, 60, 60}, {4, 60, 60}, {-3, 60, 15}};
  for (auto c : cases) {
    start_recording(dir, "rule.avi");
    m.config.frameskip = c.frameskip;
    for (int i = 0; i < c.drawn; i++) avi_capture_frame(m);
    EXPECT_EQ(avi_frame_index, c.recorded) << "frameskip " << c.frameskip;
    avi_stop_command(m);
  }
  // At the default frame skip the first recorded frame is the fourth drawn one.
  start_recording(dir, "first.avi");
  for (int i = 0; i < 3; i++) avi_capture_frame(m);
  EXPECT_EQ(avi_frame_index, 0);
  avi_capture_frame(m);
  EXPECT_EQ(avi_frame_index, 1);
  avi_stop_command(m);
}

TEST(AviRecorder, StartTwiceRecordsOnceAndStopWithoutRecordingIsSilent) {
  temp_dir dir;
  start_recording(dir, "twice.avi");
  avi_start_command(m);
  EXPECT_EQ(count_log("Starting AVI recording"), 1);
  avi_stop_command(m);
  avi_stop_command(m);
  EXPECT_EQ(count_log("Stoping AVI recording"), 1);
  EXPECT_EQ(m.pacing.avi_recording, 0);
}

TEST(AviRecorder, UnwritablePathLogsAndRecordsNothing) {
  temp_dir dir;
  start_recording(dir, "no-such-folder/movie.avi");
  EXPECT_EQ(count_log("Can't open AVI file"), 1);
  EXPECT_EQ(m.pacing.avi_recording, 0);
  EXPECT_EQ(last_title, "");  // the title stays as it was
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
  avi_capture_frame(m);  // nothing open: nothing happens, nothing is written
  avi_stop_command(m);
}

TEST(AviRecorder, RecordOptionRecordsAHeadlessRun) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffprobe is not installed";
  temp_dir dir;
  // A ROM whose reset vector points at 0x0000: the machine pauses at once and only the
  // frames go on. The run ends right after its last tick, before a step draws it, so 61
  // ticks draw 60 frames.
  dir.write("rom.bin", std::string("\x83\xE0\x00\x00", 4));
  dir.write("tidata", "C 0000 0004 rom.bin\n");
  auto result = run_zelk4({"--headless", "--frames", "61", "--tick-steps", "50", "--record",
                           (dir / "run.avi").string(), dir.path().string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("Starting AVI recording"), std::string::npos) << result.err;
  std::string p = probe(dir / "run.avi");
  EXPECT_NE(p.find("nb_read_frames=15"), std::string::npos) << p;
  EXPECT_NE(p.find("nb_frames=15"), std::string::npos) << p;
}

TEST(AviRecorder, FramesHoldThePictureOfTheBackBuffer) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffmpeg is not installed";
  temp_dir dir;
  // Graphics 1 with nothing but the backdrop, dark blue (colour 4), over the whole picture.
  std::string rom = write_rom_set(dir, assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,>E081
       MOVB R1,@>8C02
       SWPB R1
       MOVB R1,@>8C02
       LI   R1,>0487
       MOVB R1,@>8C02
       SWPB R1
       MOVB R1,@>8C02
       JMP  $
)"), 0, 0x100);
  auto result = run_zelk4({"--headless", "--frames", "13", "--record",
                           (dir / "blue.avi").string(), "--screenshot",
                           (dir / "blue.png").string(), rom});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string rgb = run_output("ffmpeg -v error -i '" + (dir / "blue.avi").string() +
                               "' -vf 'select=eq(n\\,2)' -frames:v 1 -f rawvideo -pix_fmt rgb24 - "
                               "2>/dev/null");
  ASSERT_EQ(rgb.size(), static_cast<size_t>(AVI_WIDTH * AVI_HEIGHT * 3));
  // The screenshot's colour (0x2020E0), kept to 5 bits a component, in every corner: the
  // frame is the picture's 256 x 192 from its place in the back buffer, nothing beside it.
  for (auto [row, col] : {std::pair{0, 0}, {0, 255}, {191, 0}, {191, 255}, {96, 128}}) {
    size_t i = static_cast<size_t>(row * AVI_WIDTH + col) * 3;
    EXPECT_NEAR(static_cast<uint8_t>(rgb[i]), 0x20, 8) << row << "," << col;
    EXPECT_NEAR(static_cast<uint8_t>(rgb[i + 1]), 0x20, 8) << row << "," << col;
    EXPECT_NEAR(static_cast<uint8_t>(rgb[i + 2]), 0xE0, 8) << row << "," << col;
  }
}

namespace {
// ffprobe's view of every stream: "key=value" lines, one block per stream.
std::string probe_streams(const std::filesystem::path& file) {
  return run_output("ffprobe -v error -count_frames -show_entries "
                    "stream=index,codec_type,codec_name,width,height,r_frame_rate,sample_rate,"
                    "channels,bits_per_sample,nb_read_frames,duration "
                    "-of default=noprint_wrappers=1 '" + file.string() + "' 2>&1");
}

// The value of key in the block of stream index (probe_streams' output).
std::string stream_value(const std::string& p, int index, const std::string& key) {
  size_t at = p.find("index=" + std::to_string(index) + "\n");
  if (at == std::string::npos) return {};
  size_t next = p.find("index=", at + 1);
  size_t k = p.find("\n" + key + "=", at);
  if (k == std::string::npos || (next != std::string::npos && k > next)) return {};
  k += key.size() + 2;
  return p.substr(k, p.find('\n', k) - k);
}

// The sound stream as ffmpeg decodes it: 16-bit little-endian samples.
std::string decoded_sound(const std::filesystem::path& file) {
  return run_output("ffmpeg -v error -i '" + file.string() +
                    "' -map 0:a -f s16le -acodec pcm_s16le - 2>/dev/null");
}

// A program that plays a 440 Hz tone (divider 254 of 111,861 Hz) on tone 1 at full volume.
const char* TONE_PROGRAM = R"(
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,>8E00         tone 1, low four bits of 254
       MOVB R1,@>8400
       LI   R1,>0F00         the high six bits
       MOVB R1,@>8400
       LI   R1,>9000         attenuation 0
       MOVB R1,@>8400
       JMP  $
)";
}  // namespace

// Recordings carry the sound: a second stream, 16-bit mono PCM, as long as the pictures.
TEST(AviRecorder, SoundStreamInStepWithThePictures) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffprobe is not installed";
  temp_dir dir;
  std::string rom = write_rom_set(dir, assemble_or_fail(TONE_PROGRAM), 0, 0x100);
  auto result = run_zelk4({"--headless", "--frames", "121", "--tick-steps", "2000", "--record",
                           (dir / "tone.avi").string(), rom});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string p = probe_streams(dir / "tone.avi");
  EXPECT_EQ(p.find("rror"), std::string::npos) << p;
  EXPECT_EQ(stream_value(p, 0, "codec_type"), "video") << p;
  EXPECT_EQ(stream_value(p, 0, "r_frame_rate"), "15/1") << p;
  EXPECT_EQ(stream_value(p, 0, "nb_read_frames"), "30") << p;  // 120 drawn frames
  EXPECT_EQ(stream_value(p, 1, "codec_type"), "audio") << p;
  EXPECT_EQ(stream_value(p, 1, "codec_name"), "pcm_s16le") << p;
  EXPECT_EQ(stream_value(p, 1, "sample_rate"), "44100") << p;
  EXPECT_EQ(stream_value(p, 1, "channels"), "1") << p;
  // Two seconds of each (ffprobe gives no duration for PCM in AVI: ffmpeg decodes it all).
  EXPECT_EQ(stream_value(p, 0, "duration"), "2.000000") << p;
  std::string pcm = decoded_sound(dir / "tone.avi");
  ASSERT_EQ(pcm.size(), 2u * 44100 * 2);
  // The tone, about 440 cycles a second, not silence.
  int crossings = 0, peak = 0;
  int16_t last = 0;
  for (size_t i = 44100 * 2; i + 1 < pcm.size(); i += 2) {  // the second second
    int16_t v = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) |
                                     static_cast<uint8_t>(pcm[i + 1]) << 8);
    if ((v >= 0) != (last >= 0)) crossings++;
    last = v;
    peak = std::max(peak, std::abs(static_cast<int>(v)));
  }
  EXPECT_GT(peak, 2000);
  EXPECT_NEAR(crossings, 2 * 440, 20);
  // Sound chunks come before the frame they belong to: interleaved, never all at the end.
  std::string file = read_file(dir / "tone.avi");
  size_t first_sound = file.find("01wb"), first_frame = file.find("00db");
  ASSERT_NE(first_sound, std::string::npos);
  EXPECT_LT(first_sound, first_frame);
  EXPECT_LT(file.find("01wb", first_frame), file.find("00db", first_frame + 4));
}

TEST(AviRecorder, StreamDeclaresTheRateItRecords) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffprobe is not installed";
  const struct {
    int frameskip;
    const char* rate;
    const char* frames;  // of 120 ticks
  } cases[] = {{0, "15/1", "30"}, {1, "15/1", "30"}, {2, "20/1", "40"}, {4, "12/1", "24"}};
  for (const auto& c : cases) {
    temp_dir dir;
    std::string rom = write_rom_set(dir, assemble_or_fail(TONE_PROGRAM), 0, 0x100,
                                    "#FRAMESKIP " + std::to_string(c.frameskip) + "\n");
    auto result = run_zelk4({"--headless", "--frames", "121", "--tick-steps", "2000",
                             "--record", (dir / "rate.avi").string(), rom});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string p = probe_streams(dir / "rate.avi");
    EXPECT_EQ(stream_value(p, 0, "r_frame_rate"), c.rate) << c.frameskip << "\n" << p;
    EXPECT_EQ(stream_value(p, 0, "nb_read_frames"), c.frames) << c.frameskip << "\n" << p;
    EXPECT_EQ(stream_value(p, 0, "duration"), "2.000000") << c.frameskip << "\n" << p;
    EXPECT_EQ(decoded_sound(dir / "rate.avi").size(), 2u * 44100 * 2) << c.frameskip;
  }
}

// With the V9938 a 512-pixel-wide picture is recorded whole: the left half blue, the right
// half red in Graphics 6.
TEST(AviRecorder, WidePicturesAreRecordedWhole) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffprobe is not installed";
  temp_dir dir;
  std::string rom = write_rom_set(dir, assemble_or_fail(R"(
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,MODE
REG    MOV  *R1+,R0
       CI   R0,>FFFF
       JEQ  FILL
       SWPB R0
       MOVB R0,@>8C02        the value
       SWPB R0
       ORI  R0,>8000
       MOVB R0,@>8C02        then >80 + the register
       JMP  REG
FILL   CLR  R0               VDP address 0, for writing
       MOVB R0,@>8C02
       LI   R0,>4000
       MOVB R0,@>8C02
       LI   R3,64            the first 64 lines: 128 bytes of blue, then 128 of red
ROW    LI   R2,128
       LI   R4,>4400
L1     MOVB R4,@>8C00
       DEC  R2
       JNE  L1
       LI   R2,128
       LI   R4,>8800
L2     MOVB R4,@>8C00
       DEC  R2
       JNE  L2
       DEC  R3
       JNE  ROW
HALT   JMP  HALT
MODE   DATA >000A,>0140,>021F,>0700,>0900,>FFFF
)"), 0, 0x100, "#v9938 1\n");
  auto result = run_zelk4({"--headless", "--frames", "13", "--record",
                           (dir / "wide.avi").string(), rom});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string p = probe_streams(dir / "wide.avi");
  EXPECT_EQ(stream_value(p, 0, "width"), "512") << p;
  EXPECT_EQ(stream_value(p, 0, "height"), "384") << p;
  std::string rgb = run_output("ffmpeg -v error -i '" + (dir / "wide.avi").string() +
                               "' -map 0:v -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  ASSERT_GE(rgb.size(), 512u * 384 * 3);
  size_t last = rgb.size() / (512 * 384 * 3) - 1;  // the last frame
  auto pixel = [&](int row, int col) {
    size_t i = ((last * 384 + row) * 512 + col) * 3;
    return std::vector<int>{static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]),
                            static_cast<uint8_t>(rgb[i + 2])};
  };
  EXPECT_GT(pixel(20, 100)[2], 150) << "left half: blue";
  EXPECT_LT(pixel(20, 100)[0], 100);
  EXPECT_GT(pixel(20, 400)[0], 150) << "right half: red";
  EXPECT_LT(pixel(20, 400)[2], 100);
}
