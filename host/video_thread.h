// The video thread: sleeps until the emulation asks for a frame (redraw_event: render, then
// present) or for the last picture again (blit_event: the overlay, then present), wakes at
// least every 100 ms to see quit_requested, and presents through the window shell.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct machine;

enum video_wake { WAKE_TIMEOUT, WAKE_REDRAW, WAKE_BLIT };

// An event that a wait resets when it returns it.
class auto_reset_event {
 public:
  void set();
  bool is_set() const { return flag_.load(std::memory_order_relaxed); }

 private:
  friend video_wake wait_video_events(std::chrono::milliseconds timeout);
  std::atomic<bool> flag_{false};
};

extern auto_reset_event redraw_event;
extern auto_reset_event blit_event;

// Waits for either event for at most timeout; the event that ends the wait is reset (the
// redraw event first when both are set; the other stays set for the next wait).
video_wake wait_video_events(std::chrono::milliseconds timeout);

// Options of the window menu, read by the video thread.
extern std::atomic<int> draw_when_inactive;  // present while the window is not in front
extern std::atomic<int> keep_aspect_ratio;   // keep the picture area at 4:3

// Held by the video thread while it draws into back_buffer and copies it out; the AVI
// recorder holds it while it copies a frame out of back_buffer.
extern std::mutex back_buffer_lock;

// What the window shell does for the video thread, on the video thread.
struct video_display {
  bool (*open)();    // connect to the window; false when it cannot
  void (*upload)();  // copy presented_source() of back_buffer (back_buffer_lock is held)
  void (*show)();    // show the uploaded picture in the window, with the menu bar
  void (*close)();   // the loop has ended: release what open made
};

// Start-up: prepares the images, starts the video thread (logging "Video Thread began..." or
// "Video Thread failed."), waits 100 ms and requests the first frame.
void start_video(machine& m, const video_display& display);
// Waits for the video thread to end (it ends within 100 ms of quit_requested). Does nothing
// on the video thread itself or when no thread runs.
void stop_video();
bool on_video_thread();

// The video thread's body.
void video_thread(machine& m);
