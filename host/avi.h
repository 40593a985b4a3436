// AVI recording of drawn frames.
#pragma once

int avi_start();  // 0 on success
void avi_stop();
void avi_capture_frame();
