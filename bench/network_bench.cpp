// quorNetwork's costs per sample: reading the two counter files of the real
// lo, and the whole tile drawn afterwards at the default 96 px and the
// largest 1024 px.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "bench/bench_font.hpp"
#include "network/face.hpp"
#include "network/net_stats.hpp"
#include "runtime/font.hpp"

namespace {

using namespace quor;
using namespace quor::network;

using bench::bench_font;

void BM_NetworkSample(benchmark::State& state) {
  auto now = due::Stamp::now();
  NetStats stats = new_net_stats("lo", now);
  for (auto _ : state) {
    now.mono += std::chrono::seconds(2);
    now.boot += std::chrono::seconds(2);
    sample_net_stats(stats, now);
    benchmark::DoNotOptimize(stats.rx_rate);
  }
}
BENCHMARK(BM_NetworkSample)->Unit(benchmark::kMicrosecond);

void BM_NetworkFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  const NetworkConfig config;
  NetStats stats;
  stats.interface = "enp0s31f6";
  stats.rx_rate = 1.5e6;
  stats.tx_rate = 42e3;
  for (auto _ : state) {
    draw_network_face(tile, bench_font(), config, stats);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NetworkFace)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
