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
#include "host/video_thread.h"
#include "video/image.h"

uint8_t avi_frame_count;
int avi_frame_index;
uint16_t* avi_frame_buffer;

namespace {
// The recorder is driven from the emulation thread, but the end of a run may stop it from
// another thread: every use of the open file goes through this lock.
std::mutex avi_lock;

output_file avi_out;   // the recording, renamed into place when it is closed complete
FILE* avi_file;        // its stream while a recording is open
file_status outcome;   // the first failure of a recording in this run
std::string record_name;  // --record's file, which needs no room in avi_file_name
std::vector<uint32_t> frame_offsets;  // of each frame's chunk, from the "movi" list's type
long movi_start;                       // file offset of the "movi" list's type word
long riff_bytes;                       // bytes written so far

constexpr int FPS = 15;
constexpr int MAX_FRAMES = static_cast<int>((AVI_MAX_FILE_BYTES - 4096) / (AVI_FRAME_BYTES + 24));

// Offsets of the fields that are filled in on close.
constexpr long RIFF_SIZE_AT = 4;
constexpr long AVIH_TOTAL_FRAMES_AT = 48;
constexpr long STRH_LENGTH_AT = 140;
constexpr long MOVI_SIZE_AT = 236;  // size word of the "movi" LIST
constexpr size_t HEADER_BYTES = 244;

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put_fourcc(std::vector<uint8_t>& b, const char* f) { b.insert(b.end(), f, f + 4); }

// Everything up to the frames: RIFF "AVI ", the header list with the main header and the one
// video stream (header, format, name), and the start of the "movi" list.
std::vector<uint8_t> file_header() {
  std::vector<uint8_t> b;
  put_fourcc(b, "RIFF");
  put32(b, 0);  // filled in on close
  put_fourcc(b, "AVI ");
  put_fourcc(b, "LIST");
  put32(b, 4 + 8 + 56 + 8 + 4 + 8 + 56 + 8 + 40 + 8 + 12);
  put_fourcc(b, "hdrl");
  put_fourcc(b, "avih");
  put32(b, 56);
  put32(b, 1000000 / FPS);            // microseconds per frame
  put32(b, AVI_FRAME_BYTES * FPS);    // maximum bytes per second
  put32(b, 0);                        // padding granularity
  put32(b, 0x10);                     // the file has an index
  put32(b, 0);                        // total frames, filled in on close
  put32(b, 0);                        // initial frames
  put32(b, 1);                        // streams
  put32(b, AVI_FRAME_BYTES);          // suggested buffer size
  put32(b, AVI_WIDTH);
  put32(b, AVI_HEIGHT);
  for (int i = 0; i < 4; i++) put32(b, 0);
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
  put32(b, 1);            // scale
  put32(b, FPS);          // rate: 15 frames per second
  put32(b, 0);            // start
  put32(b, 0);            // length in frames, filled in on close
  put32(b, AVI_FRAME_BYTES);  // suggested buffer size
  put32(b, 1000);         // quality
  put32(b, 0);            // sample size
  for (int i = 0; i < 4; i++) put16(b, 0);  // frame rectangle
  put_fourcc(b, "strf");
  put32(b, 40);  // bitmap information header
  put32(b, 40);
  put32(b, AVI_WIDTH);
  put32(b, AVI_HEIGHT);  // positive: rows bottom-up
  put16(b, 1);           // planes
  put16(b, 16);          // bits per pixel
  put32(b, 0);           // uncompressed RGB (5-5-5 at 16 bits)
  for (int i = 0; i < 5; i++) put32(b, 0);  // image size, resolutions, colours
  put_fourcc(b, "strn");
  put32(b, 11);
  const char name[12] = "Zelk4Movie";  // 10 letters, the terminating 0 and a pad byte
  b.insert(b.end(), name, name + 12);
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
  // The index: one entry per frame, every uncompressed frame a key frame.
  std::vector<uint8_t> index;
  put_fourcc(index, "idx1");
  put32(index, static_cast<uint32_t>(frame_offsets.size() * 16));
  for (uint32_t offset : frame_offsets) {
    put_fourcc(index, "00db");
    put32(index, 0x10);
    put32(index, offset);
    put32(index, AVI_FRAME_BYTES);
  }
  std::fseek(avi_file, 0, SEEK_END);
  std::fwrite(index.data(), 1, index.size(), avi_file);
  long end = riff_bytes + static_cast<long>(index.size());
  auto frames = static_cast<uint32_t>(frame_offsets.size());
  put32_at(RIFF_SIZE_AT, static_cast<uint32_t>(end - 8));
  put32_at(AVIH_TOTAL_FRAMES_AT, frames);
  put32_at(STRH_LENGTH_AT, frames);
  put32_at(MOVI_SIZE_AT, static_cast<uint32_t>(riff_bytes - movi_start));
  avi_file = nullptr;
  frame_offsets.clear();
  file_status closed = avi_out.close();
  if (!closed) {
    log_format("Can't write AVI file %s", closed.message().c_str());
    if (outcome) outcome = closed;
  }
}

int start_locked(const std::string& path) {
  log_message(path.c_str());
  if (avi_file) close_locked();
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
  frame_offsets.clear();
  frame_offsets.reserve(MAX_FRAMES);  // no allocation per frame
  avi_frame_index = 0;
  avi_frame_buffer = new uint16_t[AVI_WIDTH * AVI_HEIGHT]();
  return 0;
}

void start_command(machine& m, const std::string& path) {
  if (m.pacing.avi_recording) return;
  log_message("Starting AVI recording");
  int failed;
  {
    std::lock_guard<std::mutex> held(avi_lock);
    failed = start_locked(path);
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
  return start_locked(record_name.empty() ? std::string(m.config.avi_file_name) : record_name);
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
    if (static_cast<int>(frame_offsets.size()) >= MAX_FRAMES) {
      full = true;
    } else {
      // The chunk: "00db", its size, the pixels as little-endian 16-bit words.
      uint8_t chunk_header[8] = {'0', '0', 'd', 'b', 0, 0, 0, 0};
      uint32_t size = AVI_FRAME_BYTES;
      for (int i = 0; i < 4; i++) chunk_header[4 + i] = static_cast<uint8_t>(size >> (8 * i));
      static uint8_t bytes[AVI_FRAME_BYTES];
      for (int i = 0; i < AVI_WIDTH * AVI_HEIGHT; i++) {
        bytes[2 * i] = static_cast<uint8_t>(avi_frame_buffer[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(avi_frame_buffer[i] >> 8);
      }
      // A frame that cannot be written whole is left out of the index (the file stays valid).
      std::fseek(avi_file, riff_bytes, SEEK_SET);
      if (std::fwrite(chunk_header, 1, 8, avi_file) == 8 &&
          std::fwrite(bytes, 1, AVI_FRAME_BYTES, avi_file) == AVI_FRAME_BYTES) {
        frame_offsets.push_back(static_cast<uint32_t>(riff_bytes - movi_start));
        riff_bytes += 8 + AVI_FRAME_BYTES;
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
  avi_frame_count++;
  int skip = m.config.frameskip < 0 ? 0 : m.config.frameskip;
  if (avi_frame_count < 4 / (skip + 1)) return;
  avi_frame_count = 0;
  {
    // The picture as the video thread left it: wait while it draws into the back buffer.
    std::lock_guard<std::mutex> drawing(back_buffer_lock);
    std::lock_guard<std::mutex> held(avi_lock);
    if (avi_frame_buffer)
      for (int i = 0; i < AVI_HEIGHT; i++) {
        const pixel* src = back_buffer.row(PICTURE_TOP + i) + PICTURE_LEFT;
        uint16_t* dst = avi_frame_buffer + (AVI_HEIGHT - 1 - i) * AVI_WIDTH;
        for (int j = 0; j < AVI_WIDTH; j++) dst[j] = avi_pixel(src[j]);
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
