// The start-up resizes that the dockapps pay once: quorMoon's 512x512 moon to
// its 1024-px disc (632) and to the disc of a small tile (57).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/image.hpp"

namespace {

quor::Image test_picture() {
  quor::Image image{512, 512, 3, {}};
  image.pixels.resize(512 * 512 * 3);
  std::uint32_t state = 1;
  for (auto& p : image.pixels) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

void BM_Lanczos3(benchmark::State& state) {
  const quor::Image source = test_picture();
  const int side = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quor::resize_lanczos3(source, side, side));
}
BENCHMARK(BM_Lanczos3)->Arg(632)->Arg(57)->Unit(benchmark::kMillisecond);

}  // namespace
