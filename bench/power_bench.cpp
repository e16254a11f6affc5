// quorPowerControl's one cost: the whole tile, drawn at the first frame,
// after an Expose and after a reload, for each icon at 96 and 1024 px.
#include <benchmark/benchmark.h>

#include "bench/bench_font.hpp"
#include "power/tile.hpp"

namespace {

using namespace quor;
using namespace quor::power;

void draw_tile(benchmark::State& state, const char* icon) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  PowerConfig config;
  config.icon = icon;
  for (auto _ : state) {
    draw_power_tile(tile, bench::bench_font(), config);
    benchmark::ClobberMemory();
  }
}

void BM_PowerTile(benchmark::State& state) {
  draw_tile(state, "power");
}
void BM_LockTile(benchmark::State& state) {
  draw_tile(state, "lock");
}
BENCHMARK(BM_PowerTile)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LockTile)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
