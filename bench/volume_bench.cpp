// quorVolume's costs: reading one answer of each mixer (after each event
// of the sound server and each change) and the whole tile drawn after a
// change, at the default and the largest tile, with and without the
// microphone row; and, with the program running under a private Xvfb with
// Fluxbox over a private PulseAudio or PipeWire, how long a level set by
// the server's own program (pactl set-sink-volume, wpctl set-volume) takes
// to show on the tile, that program's own run included. Target: 100 ms at
// most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bench/bench_font.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"
#include "volume/face.hpp"
#include "volume/mixer.hpp"
#include "volume/tests/mixers.hpp"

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

// The bar at 96 px shows `level`: filled at its top row, black two rows
// above.
bool shows_level(const quor::test::Image& image, int level) {
  constexpr std::uint32_t kMain = 0x00ff00;
  const int top = static_cast<int>(66.5 - level * 0.58) + 1;
  return image.pixel(30, top) == kMain && image.pixel(30, top - 2) == 0;
}

// 0: PulseAudio through pactl, 1: PipeWire through wpctl.
void BM_VolumeLevelShown(benchmark::State& state) {
  using Kind = volume::test::MixerServer::Kind;
  const Kind kind = state.range(0) == 0 ? Kind::pulseaudio : Kind::pipewire;
  quor::test::x_server({.fluxbox = true});
  quor::test::Home home;
  std::optional<volume::test::MixerServer> server;
  try {
    server.emplace(kind, home);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  quor::test::Program program("quorVolume", {.args = {"--font", quor::kTestFontPath, "--backend",
                                                      kind == Kind::pulseaudio ? "pactl" : "wpctl"},
                                             .env = server->env(),
                                             .home = &home});
  quor::test::XClient x;
  const auto tile = x.find_window("quorvolume", quor::test::kDefaultTimeout, true);
  if (!tile) {
    state.SkipWithError("no tile");
    return;
  }
  const auto set = [&](int level) {
    const std::string percent = std::to_string(level) + "%";
    if (kind == Kind::pulseaudio)
      return server->run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", percent}).has_value();
    return server->run({"wpctl", "set-volume", "@DEFAULT_AUDIO_SINK@", percent}).has_value();
  };
  const auto shown = [&](int level, std::chrono::seconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < give_up) {
      auto image = x.capture(*tile);
      if (image && shows_level(*image, level)) return true;
    }
    return false;
  };
  int level = 30;
  if (!set(level) || !shown(level, std::chrono::seconds(10))) {
    state.SkipWithError("the first level never showed");
    return;
  }
  double slowest = 0;
  double setting = 0;
  for (auto _ : state) {
    level = level == 30 ? 60 : 30;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = set(level);
    const auto set_done = std::chrono::steady_clock::now();
    if (!ok || !shown(level, std::chrono::seconds(5))) {
      state.SkipWithError("a level did not show within 5 s");
      break;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    slowest = std::max(slowest, took.count());
    setting += std::chrono::duration<double>(set_done - start).count();
    state.SetIterationTime(took.count());
  }
  state.counters["slowest_ms"] = slowest * 1000;
  // Of the time shown, what the setting program took itself.
  state.counters["set_ms"] =
      benchmark::Counter(setting * 1000, benchmark::Counter::kAvgIterations);
  state.SetLabel(slowest <= 0.1 ? "within the 100 ms target" : "above the 100 ms target");
}
BENCHMARK(BM_VolumeLevelShown)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("pipewire")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
