// AVI recording of drawn frames: an uncompressed video stream of 16-bit pixels (5-5-5 RGB),
// rows stored bottom-up, as large as the picture when the recording starts (256 or 512 wide,
// 192 to 424 high), at the frame rate it really records (15 a second at 60 Hz and the default
// frame skip), and a sound stream of 16-bit mono PCM at 44,100 samples a second, each frame's
// sound written right before it. A RIFF AVI file of our own making with an index, closed with
// the right counts.
#pragma once
#include <cstdint>

struct machine;

#include "core/file_io.h"

constexpr int AVI_WIDTH = 256;
constexpr int AVI_HEIGHT = 192;
constexpr int AVI_FRAME_BYTES = AVI_WIDTH * AVI_HEIGHT * 2;  // 98,304
constexpr int AVI_SOUND_RATE = 44100;
// The frame size of the recording under way (set when it starts): AVI_WIDTH x AVI_HEIGHT, or
// the 512-wide and the 212-line pictures' size.
extern int avi_width, avi_height;
// A RIFF file of the first AVI generation stays below 1 GiB; recording stops there.
constexpr long AVI_MAX_FILE_BYTES = 1L << 30;

extern uint8_t avi_frame_count;      // drawn frames since the last recorded one
extern int avi_frame_index;          // stream position of the next frame
extern uint16_t* avi_frame_buffer;   // the frame being recorded (avi_width x avi_height),
                                     // row 0 = bottom picture line

// Opens avi_file_name (or the --record file) and writes the headers; 0 on success, 1 on
// failure (logged). The file replaces an older one only when it is closed complete.
int avi_start(machine& m);
// Writes the index and the final sizes and closes the file. Harmless when nothing is open.
void avi_stop();
// The first failure of a recording in this run (opening, writing or completing its file).
file_status avi_outcome();
// Called at every drawn frame while recording: renders the sound of the frame's ticks
// ((frameskip + 1) / refresh_hz seconds) and records one drawn frame in 4 / (frameskip + 1).
void avi_capture_frame(machine& m);
// Appends the sound rendered since the last frame, then avi_frame_buffer as the next frame.
void avi_write_frame(machine& m);

// The window's "Start Recording Video" and "Stop Recording Video" commands (also used by
// --record): the log lines, the title, avi_recording and the frame counter.
void avi_start_command(machine& m);
void avi_stop_command(machine& m);
// --record FILE: records into file from the start of emulation (and on each later start).
void avi_record_from_start(machine& m, const char* file);

// Converts one picture pixel of the back buffer into a 5-5-5 RGB frame pixel.
uint16_t avi_pixel(uint32_t back_buffer_pixel);
