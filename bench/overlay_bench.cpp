// The debug overlay's cost per presented frame: the overlay alone, and a whole frame (capture
// on the emulation side, picture and overlay on the rendering side) with debug mode on.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/bench_machine.h"
#include "core/config.h"
#include "core/machine.h"
#include "debug/overlay.h"
#include "host/log.h"
#include "video/image.h"
#include "video/render.h"
#include "video/snapshot.h"
#include "video/vdp.h"

namespace {
// Full log lines and a disassembly with two six-byte instructions: the most text there is.
void fill_log() {
  log_set_output(std::fopen("/dev/null", "w"));
  for (int i = 0; i < LOG_LINES; i++)
    log_format("log line %02d: the quick brown fox jumps over the lazy dog, again and again and again", i);
}

void busy_machine() {
  machine_power_on(m);
  config_defaults(m);
  m.config.v9938_enabled = 1;
  m.config.debug_mode = 1;
  m.cpu.pc = 0xA000;
  m.cpu.wp = 0x8300;
  const uint8_t code[] = {0xC8, 0x20, 0x83, 0x00, 0x83, 0x02, 0xC8, 0x20, 0x83, 0x04, 0x83, 0x06};
  std::memcpy(m.mem.cpu_mem + 0xA000, code, sizeof code);
  fill_log();
}

void BM_OverlayAlone(benchmark::State& state) {
  busy_machine();
  video_prepare(m);
  auto s = std::make_unique<video_debug_state>();
  std::memset(s.get(), 0, sizeof *s);
  s->pc = 0xA000;
  s->ipf = 1000;
  s->v9938_enabled = 1;
  s->screen_width = static_cast<int>(state.range(0));
  s->screen_height = static_cast<int>(state.range(1));
  std::memcpy(s->cpu_view + 0xA000, m.mem.cpu_mem + 0xA000, 12);
  log_history_copy(s->log);
  build_debug_font();
  for (auto _ : state) {
    draw_debug_overlay(*s);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OverlayAlone)->Args({256, 192})->Args({512, 424})->Unit(benchmark::kMicrosecond);

// One frame as a run draws it with debug mode on: the snapshot taken on the emulation side,
// then the Graphics 1 picture and the overlay drawn from it.
void BM_FrameWithOverlay(benchmark::State& state) {
  busy_machine();
  video_prepare(m);
  vdp_write_register(m, 1, 0x60);
  for (int i = 0; i < 768; i++) m.vdp.vdp_ram[i] = static_cast<uint8_t>(i);
  for (auto _ : state) {
    m.pacing.redraw_needed = 1;
    video_capture_snapshot(m);
    render_frame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameWithOverlay)->Unit(benchmark::kMicrosecond);
}  // namespace
