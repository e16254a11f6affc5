// quorCPU's costs: the tile drawn after each sample at the default 96 px and
// the largest 1024 px (compare runtime_frame's BM_DrawFace, a bare face), the
// popup of a 32-core machine drawn after each sample while it is open, and
// one sample of the real /proc (two small files read and counted).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_font.hpp"
#include "cpu/face.hpp"
#include "cpu/sampler.hpp"
#include "runtime/font.hpp"

namespace {

using namespace quor;
using namespace quor::cpu;

using bench::bench_font;

CpuMonitor busy_monitor(std::size_t cores) {
  CpuMonitor m;
  m.usage = 61.4;
  m.load = {26.34, 22.07, 12.64};
  for (std::size_t i = 0; i < cores; ++i)
    m.cores.push_back({0, 0, static_cast<double>(i * 3), static_cast<std::uint32_t>(i)});
  return m;
}

void BM_CpuFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  const CpuMonitor monitor = busy_monitor(0);
  const CpuConfig config;
  for (auto _ : state) {
    draw_cpu_face(tile, bench_font(), monitor, config);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CpuFace)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_CpuPopup32Cores(benchmark::State& state) {
  const CpuMonitor monitor = busy_monitor(32);
  // A room that holds the usual single column.
  const CpuPopupLayout layout = cpu_popup_layout(bench_font(), monitor, 4096, 4096);
  PixelBuffer popup(layout.width, layout.height, true);
  const CpuConfig config;
  for (auto _ : state) {
    draw_cpu_popup(popup, bench_font(), monitor, config, layout);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CpuPopup32Cores)->Unit(benchmark::kMicrosecond);

void BM_SampleProc(benchmark::State& state) {
  CpuMonitor monitor = new_cpu_monitor("/");
  for (auto _ : state) {
    sample_cpu_monitor(monitor, "/");
    benchmark::DoNotOptimize(monitor.usage);
  }
}
BENCHMARK(BM_SampleProc)->Unit(benchmark::kMicrosecond);

}  // namespace
