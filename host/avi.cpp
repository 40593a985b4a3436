#include "host/avi.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/config.h"
#include "core/file_io.h"
#include "core/host_hooks.h"
#include "core/machine.h"
#include "host/log.h"
#include "host/frame_timer.h"
#include "host/video_thread.h"
#include "sound/mixer.h"
#include "video/image.h"
#include "video/render.h"
#include "video/vdp.h"

uint8_t avi_frame_count;
int avi_frame_index;
uint16_t* avi_frame_buffer;

int avi_width = AVI_WIDTH, avi_height = AVI_HEIGHT;

namespace {
// The recorder is driven from the emulation thread, but the end of a run may stop it from
// another thread: every use of the open file goes through this lock.
std::mutex avi_lock;

output_file avi_out;   // the recording, renamed into place when it is closed complete
FILE* avi_file;        // its stream while a recording is open
file_status outcome;   // the first failure of a recording in this run
std::string record_name;  // --record's file, which needs no room in avi_file_name

// One index entry per chunk, in file order.
struct chunk_entry {
  bool audio;
  uint32_t offset, size;  // offset from the "movi" list's type word
};
std::vector<chunk_entry> chunks;
long movi_start;  // file offset of the "movi" list's type word
long riff_bytes;  // bytes written so far
uint32_t video_frames, audio_samples;

// What this recording's streams declare, fixed when it starts: a recorded frame every
// ticks_per_frame frame-timer ticks at hz ticks a second, and the sound of those ticks.
int hz = 60, ticks_per_frame = 4, frame_bytes = AVI_FRAME_BYTES, max_frames;
mixer_stream sound_stream;         // the recording's own reader of the mixer
std::vector<int16_t> sound;        // samples since the last recorded frame
size_t sound_used;
uint32_t sound_remainder;          // sample fractions carried between drawn frames, in 1/hz
std::vector<uint8_t> chunk_bytes;  // a chunk's bytes on their way to the file

// Offsets of the fields that are filled in on close.
constexpr long RIFF_SIZE_AT = 4;
constexpr long AVIH_TOTAL_FRAMES_AT = 48;
constexpr long VIDEO_STRH_LENGTH_AT = 140;
constexpr long AUDIO_STRH_LENGTH_AT = 284;  // the same field of the sound stream
// RIFF 12, hdrl 12, avih 64, the video's strl 144, the sound's strl 120, the movi list's 12.
constexpr size_t HEADER_BYTES = 364;
constexpr long MOVI_SIZE_AT = HEADER_BYTES - 8;  // size word of the "movi" LIST

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put_fourcc(std::vector<uint8_t>& b, const char* f) { b.insert(b.end(), f, f + 4); }

// The samples of sound that go with one recorded frame (the largest: sample fractions).
size_t sound_per_frame() {
  return static_cast<size_t>(AVI_SOUND_RATE) * ticks_per_frame / hz + 1;
}

// Everything up to the frames: RIFF "AVI ", the header list with the main header, the video
// stream (header, format, name) and the sound stream (header, format, name), and the start
// of the "movi" list.
std::vector<uint8_t> file_header() {
  const uint32_t sound_bytes_per_frame = static_cast<uint32_t>(sound_per_frame() * 2);
  std::vector<uint8_t> b;
  b.reserve(HEADER_BYTES);
  put_fourcc(b, "RIFF");
  put32(b, 0);  // filled in on close
  put_fourcc(b, "AVI ");
  put_fourcc(b, "LIST");
  put32(b, 4 + (8 + 56) + (12 + 8 + 56 + 8 + 40 + 8 + 12) + (12 + 8 + 56 + 8 + 16 + 8 + 12));
  put_fourcc(b, "hdrl");
  put_fourcc(b, "avih");
  put32(b, 56);
  put32(b, static_cast<uint32_t>(1000000LL * ticks_per_frame / hz));  // microseconds per frame
  put32(b, static_cast<uint32_t>((static_cast<uint64_t>(frame_bytes) + sound_bytes_per_frame) *
                                 hz / ticks_per_frame + 1));          // maximum bytes per second
  put32(b, 0);                        // padding granularity
  put32(b, 0x110);                    // the file has an index, chunks interleaved
  put32(b, 0);                        // total frames, filled in on close
  put32(b, 0);                        // initial frames
  put32(b, 2);                        // streams
  put32(b, static_cast<uint32_t>(frame_bytes));  // suggested buffer size
  put32(b, static_cast<uint32_t>(avi_width));
  put32(b, static_cast<uint32_t>(avi_height));
  for (int i = 0; i < 4; i++) put32(b, 0);
  // Stream 0: the pictures.
  put_fourcc(b, "LIST");
  put32(b, 4 + 8 + 56 + 8 + 40 + 8 + 12);
  put_fourcc(b, "strl");
  put_fourcc(b, "strh");
  put32(b, 56);
  put_fourcc(b, "vids");
  put_fourcc(b, "DIB ");  // uncompressed frames
  put32(b, 0);            // flags
  put16(b, 0);            // priority
  put16(b, 0);            // language
  put32(b, 0);            // initial frames
  put32(b, static_cast<uint32_t>(ticks_per_frame));  // scale / rate: the frames per second
  put32(b, static_cast<uint32_t>(hz));
  put32(b, 0);            // start
  put32(b, 0);            // length in frames, filled in on close
  put32(b, static_cast<uint32_t>(frame_bytes));  // suggested buffer size
  put32(b, 1000);         // quality
  put32(b, 0);            // sample size
  put16(b, 0);            // frame rectangle
  put16(b, 0);
  put16(b, static_cast<uint16_t>(avi_width));
  put16(b, static_cast<uint16_t>(avi_height));
  put_fourcc(b, "strf");
  put32(b, 40);  // bitmap information header
  put32(b, 40);
  put32(b, static_cast<uint32_t>(avi_width));
  put32(b, static_cast<uint32_t>(avi_height));  // positive: rows bottom-up
  put16(b, 1);           // planes
  put16(b, 16);          // bits per pixel
  put32(b, 0);           // uncompressed RGB (5-5-5 at 16 bits)
  for (int i = 0; i < 5; i++) put32(b, 0);  // image size, resolutions, colours
  put_fourcc(b, "strn");
  put32(b, 11);
  const char name[12] = "Zelk4Movie";  // 10 letters, the terminating 0 and a pad byte
  b.insert(b.end(), name, name + 12);
  // Stream 1: the sound, 16-bit mono PCM.
  put_fourcc(b, "LIST");
  put32(b, 4 + 8 + 56 + 8 + 16 + 8 + 12);
  put_fourcc(b, "strl");
  put_fourcc(b, "strh");
  put32(b, 56);
  put_fourcc(b, "auds");
  put32(b, 0);            // handler: none for PCM
  put32(b, 0);            // flags
  put16(b, 0);            // priority
  put16(b, 0);            // language
  put32(b, 0);            // initial frames
  put32(b, 2);            // scale / rate: bytes of a sample / bytes per second
  put32(b, AVI_SOUND_RATE * 2);
  put32(b, 0);            // start
  put32(b, 0);            // length in samples, filled in on close
  put32(b, sound_bytes_per_frame);  // suggested buffer size
  put32(b, 0xFFFFFFFF);   // quality: the default
  put32(b, 2);            // sample size: one 16-bit sample
  for (int i = 0; i < 4; i++) put16(b, 0);  // frame rectangle
  put_fourcc(b, "strf");
  put32(b, 16);  // the wave format
  put16(b, 1);   // PCM
  put16(b, 1);   // mono
  put32(b, AVI_SOUND_RATE);
  put32(b, AVI_SOUND_RATE * 2);  // bytes per second
  put16(b, 2);   // block alignment
  put16(b, 16);  // bits per sample
  put_fourcc(b, "strn");
  put32(b, 11);
  const char sound_name[12] = "Zelk4Sound";
  b.insert(b.end(), sound_name, sound_name + 12);
  put_fourcc(b, "LIST");
  put32(b, 4);  // filled in on close
  put_fourcc(b, "movi");
  return b;
}

void put32_at(long offset, uint32_t v) {
  uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                      static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  std::fseek(avi_file, offset, SEEK_SET);
  std::fwrite(bytes, 1, 4, avi_file);
}

void close_locked() {
  delete[] avi_frame_buffer;
  avi_frame_buffer = nullptr;
  if (!avi_file) return;
  // The index: one entry per chunk; every uncompressed frame and every sound chunk a key.
  std::vector<uint8_t> index;
  put_fourcc(index, "idx1");
  put32(index, static_cast<uint32_t>(chunks.size() * 16));
  for (const chunk_entry& c : chunks) {
    put_fourcc(index, c.audio ? "01wb" : "00db");
    put32(index, 0x10);
    put32(index, c.offset);
    put32(index, c.size);
  }
  std::fseek(avi_file, 0, SEEK_END);
  std::fwrite(index.data(), 1, index.size(), avi_file);
  long end = riff_bytes + static_cast<long>(index.size());
  put32_at(RIFF_SIZE_AT, static_cast<uint32_t>(end - 8));
  put32_at(AVIH_TOTAL_FRAMES_AT, video_frames);
  put32_at(VIDEO_STRH_LENGTH_AT, video_frames);
  put32_at(AUDIO_STRH_LENGTH_AT, audio_samples);
  put32_at(MOVI_SIZE_AT, static_cast<uint32_t>(riff_bytes - movi_start));
  avi_file = nullptr;
  chunks.clear();
  file_status closed = avi_out.close();
  if (!closed) {
    log_format("Can't write AVI file %s", closed.message().c_str());
    if (outcome) outcome = closed;
  }
}

int start_locked(machine& m, const std::string& path) {
  log_message(path.c_str());
  if (avi_file) close_locked();
  // The streams' shape: the picture's size now, the frame rate the recording rule gives.
  int skip = m.config.frameskip < 0 ? 0 : m.config.frameskip;
  int every = 4 / (skip + 1);
  hz = static_cast<int>(m.pacing.refresh_hz.load(std::memory_order_relaxed));
  if (hz <= 0) hz = 60;
  ticks_per_frame = (skip + 1) * (every > 0 ? every : 1);
  // The TMS9918A's pictures are 256 x 192. With the V9938 a program may show a 512-wide
  // picture at any time: the frames are 512 wide (the 256-wide modes doubled), as high as
  // two of the 192 or 212 lines the VDP shows now.
  if (m.config.v9938_enabled) {
    avi_width = 2 * AVI_WIDTH;
    avi_height = (m.vdp.vdp_regs[9] & 0x80) ? 2 * 212 : 2 * AVI_HEIGHT;
  } else {
    avi_width = AVI_WIDTH;
    avi_height = AVI_HEIGHT;
  }
  frame_bytes = avi_width * avi_height * 2;
  const long sound_bytes = static_cast<long>(sound_per_frame() * 2);
  max_frames = static_cast<int>((AVI_MAX_FILE_BYTES - 4096) / (frame_bytes + sound_bytes + 48));

  file_status opened = avi_out.open(path);
  avi_file = avi_out.stream();
  std::vector<uint8_t> header = file_header();
  if (opened && header.size() == HEADER_BYTES)
    std::fwrite(header.data(), 1, header.size(), avi_file);
  if (opened && avi_out.failed()) opened = avi_out.flush();
  if (!opened) {
    log_message("Can't open AVI file");
    log_message(opened.message().c_str());
    if (outcome) outcome = opened;
    avi_out.discard();
    avi_file = nullptr;
    return 1;
  }
  riff_bytes = static_cast<long>(header.size());
  movi_start = riff_bytes - 4;
  chunks.clear();
  chunks.reserve(2 * static_cast<size_t>(max_frames));  // no allocation per frame
  video_frames = audio_samples = 0;
  sound.assign(sound_per_frame(), 0);
  chunk_bytes.reserve(static_cast<size_t>(frame_bytes) + 2 * sound.size());  // no allocation per frame
  sound_used = 0;
  sound_remainder = 0;
  sound_stream = mixer_stream{};
  avi_frame_index = 0;
  avi_frame_buffer = new uint16_t[static_cast<size_t>(avi_width) * avi_height]();
  return 0;
}

// Appends one chunk to the "movi" list; false (nothing indexed) when it could not be
// written whole.
bool write_chunk(const char* fourcc, const uint8_t* data, uint32_t size, bool audio) {
  uint8_t header[8] = {static_cast<uint8_t>(fourcc[0]), static_cast<uint8_t>(fourcc[1]),
                       static_cast<uint8_t>(fourcc[2]), static_cast<uint8_t>(fourcc[3])};
  for (int i = 0; i < 4; i++) header[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  std::fseek(avi_file, riff_bytes, SEEK_SET);
  if (std::fwrite(header, 1, 8, avi_file) != 8 || std::fwrite(data, 1, size, avi_file) != size)
    return false;
  chunks.push_back({audio, static_cast<uint32_t>(riff_bytes - movi_start), size});
  riff_bytes += 8 + size;  // sizes are even: no pad byte
  return true;
}

void start_command(machine& m, const std::string& path) {
  if (m.pacing.avi_recording) return;
  log_message("Starting AVI recording");
  int failed;
  {
    std::lock_guard<std::mutex> held(avi_lock);
    failed = start_locked(m, path);
  }
  if (failed) return;
  m.host.set_title(m, "Zelk4 - Recording AVI");
  m.pacing.avi_recording = 1;
  avi_frame_count = 0;
}
}  // namespace

uint16_t avi_pixel(uint32_t p) {
  // Back buffer pixels are 0xRRGGBB; the frame keeps the top 5 bits of each component.
  uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

int avi_start(machine& m) {
  std::lock_guard<std::mutex> held(avi_lock);
  return start_locked(m, record_name.empty() ? std::string(m.config.avi_file_name) : record_name);
}

file_status avi_outcome() {
  std::lock_guard<std::mutex> held(avi_lock);
  return outcome;
}

void avi_stop() {
  std::lock_guard<std::mutex> held(avi_lock);
  close_locked();
}

void avi_write_frame(machine& m) {
  bool full = false;
  {
    std::lock_guard<std::mutex> held(avi_lock);
    if (!avi_file || !avi_frame_buffer) {
      log_message("Can't write frame");
      close_locked();
      m.pacing.avi_recording = 0;
      return;
    }
    if (static_cast<int>(video_frames) >= max_frames) {
      full = true;
    } else {
      // The sound of the ticks since the last frame, then the frame: "01wb" and "00db"
      // chunks of little-endian 16-bit words.
      std::vector<uint8_t>& bytes = chunk_bytes;
      if (sound_used > 0) {
        bytes.resize(sound_used * 2);
        for (size_t i = 0; i < sound_used; i++) {
          bytes[2 * i] = static_cast<uint8_t>(sound[i]);
          bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sound[i]) >> 8);
        }
        if (write_chunk("01wb", bytes.data(), static_cast<uint32_t>(sound_used * 2), true))
          audio_samples += static_cast<uint32_t>(sound_used);
        sound_used = 0;
      }
      size_t pixels = static_cast<size_t>(avi_width) * avi_height;
      bytes.resize(pixels * 2);
      for (size_t i = 0; i < pixels; i++) {
        bytes[2 * i] = static_cast<uint8_t>(avi_frame_buffer[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(avi_frame_buffer[i] >> 8);
      }
      // A frame that cannot be written whole is left out of the index (the file stays valid).
      if (write_chunk("00db", bytes.data(), static_cast<uint32_t>(pixels * 2), false)) {
        video_frames++;
        avi_frame_index++;
      }
    }
  }
  if (full) {
    log_message("AVI file full: recording stopped");
    avi_stop_command(m);
  }
}

void avi_capture_frame(machine& m) {
  {
    // The sound of this drawn frame's ticks, kept for the next recorded frame.
    std::lock_guard<std::mutex> held(avi_lock);
    if (avi_file && !sound.empty()) {
      int skip = m.config.frameskip < 0 ? 0 : m.config.frameskip;
      uint32_t total = sound_remainder + static_cast<uint32_t>(AVI_SOUND_RATE) * (skip + 1);
      size_t due = total / static_cast<uint32_t>(hz);
      sound_remainder = total % static_cast<uint32_t>(hz);
      if (due > sound.size() - sound_used) due = sound.size() - sound_used;
      mixer_render_stream(m.sound.mixer, sound_stream, sound.data() + sound_used, static_cast<int>(due),
                          AVI_SOUND_RATE);
      sound_used += due;
    }
  }
  avi_frame_count++;
  int skip = m.config.frameskip < 0 ? 0 : m.config.frameskip;
  if (avi_frame_count < 4 / (skip + 1)) return;
  avi_frame_count = 0;
  {
    // The picture as the video thread left it: wait while it draws into the back buffer. A
    // picture of another size than the recording's (a mode change) is scaled to it.
    std::lock_guard<std::mutex> drawing(back_buffer_lock);
    std::lock_guard<std::mutex> held(avi_lock);
    if (avi_frame_buffer) {
      const video_frame& f = current_frame();
      int w = f.sequence ? f.screen_width : AVI_WIDTH, h = f.sequence ? f.screen_height : AVI_HEIGHT;
      for (int i = 0; i < avi_height; i++) {
        const pixel* src = back_buffer.row(PICTURE_TOP + i * h / avi_height) + PICTURE_LEFT;
        uint16_t* dst = avi_frame_buffer + static_cast<size_t>(avi_height - 1 - i) * avi_width;
        if (w == avi_width)
          for (int j = 0; j < avi_width; j++) dst[j] = avi_pixel(src[j]);
        else
          for (int j = 0; j < avi_width; j++) dst[j] = avi_pixel(src[j * w / avi_width]);
      }
    }
  }
  avi_write_frame(m);  // reports a missing buffer
}

void avi_start_command(machine& m) {
  start_command(m, record_name.empty() ? std::string(m.config.avi_file_name) : record_name);
}

void avi_record_from_start(machine& m, const char* file) {
  record_name = file;
  start_command(m, record_name);
}

void avi_stop_command(machine& m) {
  if (!m.pacing.avi_recording) return;
  log_message("Stoping AVI recording");
  m.host.set_title(m, "Zelk4");
  avi_stop();
  m.pacing.avi_recording = 0;
}
