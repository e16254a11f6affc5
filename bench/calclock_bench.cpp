// quorCalClock's costs: the whole tile drawn once a second or minute (texts,
// layout, glyphs, frame) at the default 96 px and the largest 1024 px, with
// and without an indicator, and one pass's clock reading, decision and next due moment.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "bench/bench_font.hpp"
#include "calclock/clock.hpp"
#include "calclock/face.hpp"
#include "runtime/font.hpp"

namespace {

using namespace quor;
using namespace quor::calclock;
using bench::bench_font;

void BM_CalClockFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  CalClockConfig config;
  config.seconds = true;
  if (state.range(1) != 0) config.timezone = 19800;
  const LocalTime shown{2026, 9, 7, 1, 14, 5, 9, 0};
  for (auto _ : state) {
    draw_calclock_face(tile, bench_font(), config, clock_texts(config, shown));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CalClockFace)
    ->ArgsProduct({{96, 1024}, {0, 1}})
    ->ArgNames({"size", "offset"})
    ->Unit(benchmark::kMicrosecond);

void BM_CalClockPass(benchmark::State& state) {
  RedrawState redraw;
  for (auto _ : state) {
    const auto wall = std::chrono::system_clock::now();
    benchmark::DoNotOptimize(take_redraw(true, time_in_system_zone(wall), redraw));
    benchmark::DoNotOptimize(next_redraw(true, wall));
  }
}
BENCHMARK(BM_CalClockPass);

}  // namespace
