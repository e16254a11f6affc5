// quorVolume's costs: reading one answer of each mixer (every interval and
// after each change) and the whole tile drawn after a change, at the
// default and the largest tile, with and without the microphone row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "bench/bench_font.hpp"
#include "volume/face.hpp"
#include "volume/mixer.hpp"

namespace {

using namespace quor;
using namespace quor::volume;

using bench::bench_font;

void BM_VolumeParse(benchmark::State& state) {
  constexpr std::string_view answers[] = {
      "Volume: 0.45 [MUTED]\n",
      "Volume: front-left: 26214 /  40% / -23.88 dB,   front-right: 26214 /  40% / -23.88 dB\n"
      "        balance 0.00\n\nMute: no\n\n",
      "Simple mixer control 'Master',0\n  Capabilities: pvolume pswitch pswitch-joined\n"
      "  Playback channels: Front Left - Front Right\n  Limits: Playback 0 - 65536\n  Mono:\n"
      "  Front Left: Playback 26214 [40%] [on]\n  Front Right: Playback 26214 [40%] [on]\n"};
  const std::string_view text = answers[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_level(text));
    benchmark::DoNotOptimize(has_mute_marker(text));
  }
}
BENCHMARK(BM_VolumeParse)->Arg(0)->Arg(1)->Arg(2);

void BM_VolumeFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  VolumeConfig config;
  config.mic_button = state.range(1) != 0;
  config.max = 150;
  config.palette = resolve_palette(config);
  const MixerState reading{.level = 73, .muted = false, .mic_muted = true};
  for (auto _ : state) {
    draw_volume_face(tile, config, bench_font(), reading, std::nullopt, true);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_VolumeFace)
    ->Args({96, 0})
    ->Args({96, 1})
    ->Args({1024, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
