// Frame rendering and screenshots.
#pragma once

// Draws the current VDP picture into the back buffer.
void render_frame();

// Writes the picture that the window would show, 1:1, as a PNG file. False when it cannot.
bool write_screenshot(const char* path);

// Prepares rendering for a run without a window or video thread (pens, palette, buffers).
void video_start_headless();
