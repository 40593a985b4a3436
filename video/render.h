// Frame rendering and screenshots.
//
// Threads: video_capture_snapshot() (video/snapshot.h) runs on the emulation thread when a
// frame is due; everything declared here runs on the one thread that renders (the video
// thread of a window run; the emulation thread itself in a headless run or a test). The
// renderers read only the snapshot (render_state) and draw only into the images of
// video/image.h.
//
// A window host does:
//   start-up (emulation thread, before the video thread starts): video_prepare()
//   signal_redraw (emulation thread): video_capture_snapshot(), then wake the video thread
//   signal_blit (emulation thread):   video_capture_debug_state(), then wake it
//   video thread, redraw wake-up:     render_frame(), then present
//   video thread, blit wake-up:       render_overlay(), then present
// These functions do no locking of their own: when two threads can reach back_buffer (the
// video thread, a recorder copying frames, an end-of-run screenshot on the emulation thread),
// every one of them holds the host's back_buffer_lock around render_frame, render_overlay,
// presented_source, write_screenshot and its own reads of back_buffer. The snapshot functions
// take their own locks and may be called with it held.
#pragma once
#include "core/file_io.h"
#include "video/snapshot.h"

struct machine;

// The frame snapshot being drawn: valid during render_frame (the bitmap renderers and the
// sprite renderer read VDP memory, registers and table bases from it).
extern const video_frame* render_state;
// The debug snapshot: valid during render_frame and render_overlay (the debug overlay reads
// the processor registers, memory and log from it).
extern const video_debug_state* debug_state;

// Takes the newest snapshot and draws the picture into back_buffer; then, when the debug
// snapshot says debug_mode is on, the debug overlay. Draws the last snapshot taken again when
// no newer one exists.
void render_frame();
// Takes the newest debug snapshot and, when debug_mode is on in it, draws the debug overlay
// over what back_buffer holds.
void render_overlay();

// The renderers of the character modes and the sprites; render_frame calls them.
void render_graphics1();
void render_graphics2();
void render_text1();
void render_text2();
void render_sprites();

// The rectangle of back_buffer that the window shows for the last frame drawn: the VDP
// picture alone, or from (0, 0) with room for the debug overlay. Right and bottom excluded.
struct rect {
  int left, top, right, bottom;
};
rect presented_source();

// Writes presented_source() of back_buffer, 1:1, as an 8-bit RGB PNG file, replacing the file
// only when the picture is complete. A failure names the file and the reason.
file_status write_screenshot(const char* path);

// Prepares the images and the palette for rendering, as the video thread does when it starts:
// back_buffer (0, 0, 640, 480) in the backdrop colour, pen_buffer painted, the debug font
// built, the palette reset, a first frame requested. Call it on the emulation thread before
// any rendering thread starts.
void video_prepare(machine& m);
// The headless form: video_prepare().
void video_start_headless(machine& m);
