// Speed of the V9938 work: a whole Graphics 7 frame drawn into the back buffer, and an HMMV
// fill of a whole Graphics 7 page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_machine.h"
#include "core/machine.h"
#include "host/log.h"
#include "video/image.h"
#include "video/render.h"
#include "video/render_bitmap.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

namespace {
video_frame bench_frame;

void BM_Graphics7Frame512x424(benchmark::State& state) {
  for (uint32_t i = 0; i < VDP_RAM_SIZE; i++) bench_frame.vram[i] = static_cast<uint8_t>(i * 13);
  bench_frame.screen_mode = MODE_GRAPHICS7;
  bench_frame.name_base = 0x10000;
  bench_frame.regs[9] = 0x81;  // 212 lines, odd lines from the other page
  for (int p = 0; p < 256; p++) pen_buffer.pixels[p] = static_cast<pixel>(p * 0x010203);
  const video_frame* saved = render_state;
  render_state = &bench_frame;
  for (auto _ : state) {
    render_graphics7(0, 0, 511, 423);
    benchmark::DoNotOptimize(back_buffer.pixels[5 * back_buffer.width + 40]);
    benchmark::ClobberMemory();
  }
  render_state = saved;
  state.SetItemsProcessed(state.iterations() * 512 * 424);
}
BENCHMARK(BM_Graphics7Frame512x424)->Unit(benchmark::kMicrosecond);

// HMMV logs a line per command; the log goes to /dev/null here.
void BM_HmmvGraphics7Page(benchmark::State& state) {
  FILE* quiet = std::fopen("/dev/null", "w");
  log_set_output(quiet);
  m.vdp.screen_mode = MODE_GRAPHICS7;
  std::memset(m.vdp.vdp_regs + 32, 0, 14);
  m.vdp.vdp_regs[40] = 0x00;  // NX = 256
  m.vdp.vdp_regs[41] = 0x01;
  m.vdp.vdp_regs[42] = 212;   // NY = 212
  int colour = 0;
  for (auto _ : state) {
    m.vdp.vdp_regs[44] = static_cast<uint8_t>(++colour);
    vdp_command(m, 0xC0);
    benchmark::DoNotOptimize(m.vdp.vdp_ram[0xD3FF]);
  }
  log_set_output(nullptr);
  if (quiet) std::fclose(quiet);
  state.SetBytesProcessed(state.iterations() * 256 * 212);
}
BENCHMARK(BM_HmmvGraphics7Page)->Unit(benchmark::kMicrosecond);
}  // namespace
