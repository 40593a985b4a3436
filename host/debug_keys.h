// The host's keys that the debugger answers: End hides the debug overlay, Home shows it, F1
// pauses and resumes, F2 steps one instruction while paused. The window and the input script
// press every host key through host_key, which keeps key_down (Windows virtual-key codes, read
// by the keyboard matrix) and turns these four into the machine's requests.
#pragma once

struct machine;

constexpr int VK_END = 0x23, VK_HOME = 0x24, VK_F1 = 0x70, VK_F2 = 0x71;

// Host key vk (0-255) went down (or repeated) or up.
void host_key(machine& m, int vk, bool down);

// The main window's title after the pause request paused or resumed the machine.
const char* pause_title(bool paused);
