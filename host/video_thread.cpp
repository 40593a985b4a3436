#include "host/video_thread.h"

#include <functional>
#include <thread>

#include "core/host_hooks.h"
#include "core/machine.h"
#include "host/exit.h"
#include "host/log.h"
#include "video/render.h"

auto_reset_event redraw_event;
auto_reset_event blit_event;
std::atomic<int> draw_when_inactive;
std::atomic<int> keep_aspect_ratio;
std::mutex back_buffer_lock;

namespace {
// Both events share one lock and condition, so one wait covers the two.
std::mutex events_lock;
std::condition_variable events_changed;

video_display display;
std::thread& video = *new std::thread;  // never destroyed: the thread may outlive main
std::atomic<bool> video_running;
thread_local bool is_video_thread;
}  // namespace

void auto_reset_event::set() {
  // Setting an event that is set already costs no lock and no system call.
  if (flag_.exchange(true)) return;
  { std::lock_guard<std::mutex> held(events_lock); }
  events_changed.notify_one();
}

video_wake wait_video_events(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> held(events_lock);
  events_changed.wait_for(held, timeout,
                          [] { return redraw_event.is_set() || blit_event.is_set(); });
  if (redraw_event.flag_.exchange(false)) return WAKE_REDRAW;
  if (blit_event.flag_.exchange(false)) return WAKE_BLIT;
  return WAKE_TIMEOUT;
}

bool on_video_thread() {
  return is_video_thread;
}

void video_thread(machine& m) {
  is_video_thread = true;
  keep_aspect_ratio.store(0);
  if (!display.open()) fatal_exit(m, "Can't make Direct Draw Object");
  log_message("Starting video loop");
  while (!quit_requested.load(std::memory_order_relaxed)) {
    video_wake wake = wait_video_events(std::chrono::milliseconds(100));
    if (wake == WAKE_TIMEOUT) continue;
    // Nothing is shown while another window is in front, unless the option says so; the
    // picture is still drawn, so the next wake-up in front shows the current one.
    bool show = draw_when_inactive.load(std::memory_order_relaxed) || m.host.window_in_front(m);
    {
      std::lock_guard<std::mutex> held(back_buffer_lock);
      if (wake == WAKE_REDRAW)
        render_frame();
      else
        render_overlay();
      if (show) display.upload();
    }
    if (show) display.show();
  }
  display.close();
}

void start_video(machine& m, const video_display& d) {
  display = d;
  video_prepare(m);
  try {
    video_running.store(true);
    video = std::thread(video_thread, std::ref(m));
    log_message("Video Thread began...");
  } catch (const std::system_error&) {
    video_running.store(false);
    log_message("Video Thread failed.");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  m.pacing.frames_since_draw.store(0, std::memory_order_relaxed);
}

void stop_video() {
  if (!video_running.load() || on_video_thread() || !video.joinable()) return;
  video.join();
  video_running.store(false);
}
