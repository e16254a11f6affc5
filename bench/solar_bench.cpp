// quorSolarSystem's costs: one snapshot of the eight planets (made at each
// update and at each opening of the popup), the tile drawn after it at the
// default 96 px and the largest 1024 px, and the largest popup (a 600-pixel
// diagram, the eight rows and their day-ahead positions) drawn whole.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_font.hpp"
#include "runtime/text.hpp"
#include "solar/distances.hpp"
#include "solar/ephemeris.hpp"
#include "solar/orbit_view.hpp"

namespace {

using namespace quor;
using namespace quor::solar;

using bench::bench_font;

void BM_ComputeSnapshot(benchmark::State& state) {
  auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    now += std::chrono::hours(1);
    benchmark::DoNotOptimize(compute_snapshot(now));
  }
}
BENCHMARK(BM_ComputeSnapshot)->Unit(benchmark::kMicrosecond);

void BM_SolarTile(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  const SolarSnapshot snapshot = compute_snapshot();
  const Palette palette;
  for (auto _ : state) {
    draw_solar_tile(tile, snapshot, palette);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SolarTile)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_LargestPopup(benchmark::State& state) {
  const auto sample =
      static_cast<std::uint32_t>(text_width(bench_font(), kMeasuringSample, kPopupTextPx));
  const DistancesLayout layout = distances_popup_layout(sample, {0, 0, 1920, 1080}, {0, 0, 96, 96}, FrameExtents{});
  PixelBuffer popup(layout.width, layout.height, true);
  const SolarSnapshot snapshot = compute_snapshot();
  for (auto _ : state) {
    draw_distances_popup(popup, bench_font(), snapshot, kDefaultDimColor.packed(), layout.diagram);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LargestPopup)->Unit(benchmark::kMicrosecond);

}  // namespace
