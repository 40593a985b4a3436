#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/host_hooks.h"
#include "core/machine.h"
#include "host/exit.h"
#include "host/video_thread.h"
#include "support/machine_fixture.h"

namespace {
using namespace std::chrono_literals;

std::atomic<int> opened, uploads, shows, closed;
std::atomic<bool> front{true};
bool fake_open() {
  opened++;
  return true;
}
void fake_upload() { uploads++; }
void fake_show() { shows++; }
void fake_close() { closed++; }
bool fake_in_front(machine&) { return front.load(); }

template <class F>
bool eventually(F done) {
  auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  return done();
}
}  // namespace

TEST(VideoThreadEvents, AutoResetRedrawFirstThenBlitThenTimeout) {
  blit_event.set();
  redraw_event.set();
  redraw_event.set();  // setting a set event changes nothing
  EXPECT_EQ(wait_video_events(1ms), WAKE_REDRAW);
  EXPECT_EQ(wait_video_events(1ms), WAKE_BLIT);  // the other event stayed set
  EXPECT_EQ(wait_video_events(1ms), WAKE_TIMEOUT);
  // A set from another thread wakes a waiting one.
  std::thread setter([] {
    std::this_thread::sleep_for(20ms);
    blit_event.set();
  });
  EXPECT_EQ(wait_video_events(20000ms), WAKE_BLIT);
  setter.join();
}

TEST(VideoThreadEvents, LoopPresentsOnlyInFrontUnlessToldAndEndsOnQuit) {
  fresh_machine();
  m.host.window_in_front = fake_in_front;
  keep_aspect_ratio = 1;
  draw_when_inactive = 0;
  start_video(m, {fake_open, fake_upload, fake_show, fake_close});
  EXPECT_TRUE(eventually([] { return opened.load() == 1; }));
  EXPECT_EQ(keep_aspect_ratio.load(), 0);  // the video thread clears the option at start
  redraw_event.set();
  EXPECT_TRUE(eventually([] { return shows.load() == 1; }));
  EXPECT_EQ(uploads.load(), 1);
  // Another window in front: the wake-up draws but shows nothing...
  front = false;
  blit_event.set();
  EXPECT_TRUE(eventually([] { return !blit_event.is_set(); }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(shows.load(), 1);
  // ...unless the option says so.
  draw_when_inactive = 1;
  blit_event.set();
  EXPECT_TRUE(eventually([] { return shows.load() == 2; }));
  quit_requested = 1;
  stop_video();  // the thread sees the flag within its 100 ms wait
  EXPECT_EQ(closed.load(), 1);
  front = true;
  draw_when_inactive = 0;  // the defaults again, for the tests that follow
  quit_requested = 0;
}
