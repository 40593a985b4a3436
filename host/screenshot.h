// Video > Save Screenshot (PrintScreen): the picture as the window shows it, as a PNG file
// named ZELK4-0001.PNG, ZELK4-0002.PNG, ... in the folder that holds tidata.
#pragma once
#include <string>

// The name of the next screenshot in folder: one past the highest number there (from 0001;
// up to 9999). Empty when every number is taken.
std::string next_screenshot_name(const std::string& folder);

// Writes the last drawn picture (holding back_buffer_lock) to the next free name in the
// working folder and logs "Screenshot saved as NAME", or why it could not. True when written.
bool save_screenshot_in_tidata();
