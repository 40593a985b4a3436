// Frame rendering: a full Graphics 1 frame with 32 sprites, a Graphics 2 frame of 768 distinct
// characters, a Text 2 frame, and the snapshot capture that precedes each of them.
#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "core/config.h"
#include "core/machine.h"
#include "host/log.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {
void set_up(bool v9938, std::initializer_list<std::pair<int, uint8_t>> regs) {
  machine_power_on(m);
  config_defaults(m);
  m.config.v9938_enabled = v9938;
  m.cpu.pc = 0xA000;  // no register corrections
  video_prepare(m);
  for (auto [n, v] : regs) vdp_write_register(m, n, v);
  for (uint32_t i = 0; i < 0x4000; i++) m.vdp.vdp_ram[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
}

void graphics1_with_sprites() {
  // Names 0x0000, colours 0x0380, patterns 0x0800, sprites 0x1000 / 0x1800, all 256
  // characters on screen and 32 magnified 16 x 16 sprites.
  set_up(false, {{1, 0x43}, {2, 0x00}, {3, 0x0E}, {4, 0x01}, {5, 0x20}, {6, 0x03}, {7, 0x04}});
  for (int n = 0; n < 768; n++) m.vdp.vdp_ram[n] = static_cast<uint8_t>(n);
  for (int s = 0; s < 32; s++) {
    uint8_t* e = &m.vdp.vdp_ram[0x1000 + 4 * s];
    e[0] = static_cast<uint8_t>(5 * s);
    e[1] = static_cast<uint8_t>(7 * s);
    e[2] = static_cast<uint8_t>(4 * s);
    e[3] = static_cast<uint8_t>(1 + s % 15);
  }
}

void graphics2_distinct() {
  // Names 0x3800: characters 0-255 in each third, so 768 distinct shapes are drawn.
  set_up(false, {{0, 0x02}, {1, 0x40}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}, {5, 0x76}, {6, 0x07}});
  for (int n = 0; n < 768; n++) m.vdp.vdp_ram[0x3800 + n] = static_cast<uint8_t>(n);
  m.vdp.vdp_ram[0x3B00] = 0xD0;  // no sprites
}

void text2_tall() {
  set_up(true, {{0, 0x04}, {1, 0x50}, {2, 0x03}, {3, 0x2F}, {4, 0x02}, {7, 0xF4}, {9, 0x80}, {12, 0x8A}});
}

void render_loop(benchmark::State& state, void (*setup)()) {
  log_set_output(std::tmpfile());  // the mode message of the first frame
  setup();
  video_capture_snapshot(m);
  render_frame();
  for (auto _ : state) {
    render_frame();
    benchmark::DoNotOptimize(back_buffer.pixels[4 * BACK_BUFFER_SIZE + 32]);
  }
  log_set_output(nullptr);
}

void BM_RenderGraphics1With32Sprites(benchmark::State& s) { render_loop(s, graphics1_with_sprites); }
void BM_RenderGraphics2With768Characters(benchmark::State& s) { render_loop(s, graphics2_distinct); }
void BM_RenderText2With27Rows(benchmark::State& s) { render_loop(s, text2_tall); }

void BM_CaptureSnapshot(benchmark::State& state) {
  graphics1_with_sprites();
  for (auto _ : state) {
    m.pacing.redraw_needed = 1;
    video_capture_snapshot(m);
    video_take_frame();
  }
}

BENCHMARK(BM_RenderGraphics1With32Sprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderGraphics2With768Characters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderText2With27Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureSnapshot)->Unit(benchmark::kMicrosecond);
}  // namespace
