// Mixer and interrupt-service speed: one audio callback's worth of mixing, and one frame's
// interrupt with every sprite in motion and a sound list playing.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_machine.h"
#include "core/machine.h"
#include "core/isr.h"
#include "sound/mixer.h"
#include "sound/noise_gen.h"
#include "sound/sound.h"

namespace {
void load_voices() {
  std::vector<uint8_t> wave(1000);
  for (int i = 0; i < 1000; i++) wave[i] = (i / 20) % 2 ? 0xF0 : 0x00;
  for (int v = 0; v < 3; v++) mixer_load_voice(m.sound.mixer, v, wave.data(), 1000, 40);
  for (int code = 0; code < 8; code++) {
    auto s = make_noise_sample(code);
    mixer_load_voice(m.sound.mixer, 3 + code, s.data(), static_cast<uint32_t>(s.size()), 0);
  }
}

// 512 frames at 44100 Hz with all eleven voices audible, at a rate below the output rate
// (interpolation) or far above it (area averaging).
// The timed loop: 512 output frames at 44,100 Hz per iteration, then the voices go.
void render_512_frames(benchmark::State& state) {
  mixer_stream s{};
  int16_t out[512];
  for (auto _ : state) {
    mixer_render_stream(m.sound.mixer, s, out, 512, 44100);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 512);
  mixer_unload_all(m.sound.mixer);
}

void BM_MixerRender512(benchmark::State& state) {
  load_voices();
  for (int v = 0; v < MIXER_VOICES; v++) {
    mixer_set_volume(m.sound.mixer, v, -600);
    mixer_set_rate(m.sound.mixer, v, static_cast<uint32_t>(state.range(0)));
  }
  render_512_frames(state);
}
BENCHMARK(BM_MixerRender512)->Arg(17559)->Arg(200000);

void BM_MixerRenderSilent512(benchmark::State& state) {
  load_voices();
  render_512_frames(state);
}
BENCHMARK(BM_MixerRenderSilent512);

void BM_ConsoleIsr31Sprites(benchmark::State& state) {
  machine_power_on(m);
  load_voices();
  m.mem.cpu_mem[scratchpad_index(0x837A)] = 31;
  for (int n = 0; n < 31; n++) {
    m.vdp.vdp_ram[0x0780 + 4 * n] = static_cast<uint8_t>(0x11 + n);
    m.vdp.vdp_ram[0x0781 + 4 * n] = static_cast<uint8_t>(0xF3 - n);
  }
  // A list that loops on itself: one block of four bytes per frame, then a jump back.
  const uint8_t list[] = {4, 0x8E, 0x0F, 0x90, 0xE5, 1, 0x00, 0x10, 0x00};
  for (size_t i = 0; i < sizeof list; i++) m.grom.grom_mem[0x1000 + i] = list[i];
  for (auto _ : state) {
    if (m.mem.cpu_mem[scratchpad_index(0x83CE)] == 0) {
      write_cpu_word(m, 0x83CC, 0x1000);
      m.mem.cpu_mem[scratchpad_index(0x83CE)] = 1;
    }
    console_isr(m);
  }
  mixer_unload_all(m.sound.mixer);
}
BENCHMARK(BM_ConsoleIsr31Sprites);
}  // namespace
