// quorPager's costs: the whole tile drawn when a desktop changes (buttons,
// rings, numbers, frame) at 64, 96 and 1024 px with 4 and 12 desktops, and
// the layout computed when the count changes, up to the largest count taken.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_font.hpp"
#include "pager/face.hpp"
#include "pager/layout.hpp"

namespace {

using namespace quor;
using namespace quor::pager;
using bench::bench_font;

void BM_PagerFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const auto count = static_cast<std::uint32_t>(state.range(1));
  PixelBuffer tile(size, size, true);
  const auto rects = tile_layout(count, size);
  const PagerColors colors = pager_colors(PagerConfig{});
  for (auto _ : state) {
    draw_pager_face(tile, bench_font(), colors, count, 1, rects);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PagerFace)
    ->ArgsProduct({{64, 96, 1024}, {4, 12}})
    ->ArgNames({"size", "desktops"})
    ->Unit(benchmark::kMicrosecond);

void BM_PagerLayout(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tile_layout(count, 96));
}
BENCHMARK(BM_PagerLayout)->Arg(4)->Arg(kMaxDesktops);

}  // namespace
