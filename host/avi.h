// AVI recording of drawn frames: one uncompressed video stream, 256 x 192 pixels of 16 bits
// (5-5-5 RGB), rows stored bottom-up, 15 frames per second, written into a RIFF AVI file of
// our own making with an index, closed with the right frame count.
#pragma once
#include <cstdint>

constexpr int AVI_WIDTH = 256;
constexpr int AVI_HEIGHT = 192;
constexpr int AVI_FRAME_BYTES = AVI_WIDTH * AVI_HEIGHT * 2;  // 98,304
// A RIFF file of the first AVI generation stays below 1 GiB; recording stops there.
constexpr long AVI_MAX_FILE_BYTES = 1L << 30;

extern uint8_t avi_frame_count;      // drawn frames since the last recorded one
extern int avi_frame_index;          // stream position of the next frame
extern uint16_t* avi_frame_buffer;   // the frame being recorded, row 0 = bottom picture line

// Opens avi_file_name and writes the headers; 0 on success, 1 on failure (logged).
int avi_start();
// Writes the index and the final sizes and closes the file. Harmless when nothing is open.
void avi_stop();
// Called at every drawn frame while recording: records one drawn frame in 4 / (frameskip + 1).
void avi_capture_frame();
// Appends avi_frame_buffer as the next frame.
void avi_write_frame();

// The window's "Start Recording Video" and "Stop Recording Video" commands (also used by
// --record): the log lines, the title, avi_recording and the frame counter.
void avi_start_command();
void avi_stop_command();
// --record FILE: records into file from the start of emulation.
void avi_record_from_start(const char* file);

// Converts one picture pixel of the back buffer into a 5-5-5 RGB frame pixel.
uint16_t avi_pixel(uint32_t back_buffer_pixel);
