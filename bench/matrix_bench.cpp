// quorMatrix's cost of one frame: the rain's step and the whole tile drawn
// from the glyph cache, at 96 and 1024 px, with the kana font the program
// finds (fc-match's Japanese monospace first). A frame is due every 80 ms by
// default; at 1024 px it must stay under 8.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "matrix/glyphs.hpp"
#include "matrix/rain.hpp"
#include "runtime/font.hpp"

namespace {

using namespace quor;
using namespace quor::matrix;

GlyphCache cache_for(std::uint32_t size) {
  const std::string_view queries[] = {"monospace:lang=ja", "monospace"};
  auto found = find_font(std::nullopt, kFontCandidates, {}, queries, 33554432);
  if (!found) std::abort();
  auto font = Font::parse(std::move(found->bytes));
  if (!font) std::abort();
  return build_glyph_cache(*font, size);
}

void BM_Frame(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const GlyphCache cache = cache_for(size);
  RainField field = init_rain(cache.rows, cache.cols, kGlyphCount, 20261218);
  PixelBuffer buffer(size, size, true);
  const Palette palette{.color = Rgb{180, 255, 180}.packed(),
                        .dim = Rgb{0, 200, 0}.packed(),
                        .bevel = kDefaultBevel,
                        .zenburn = false};
  for (auto _ : state) {
    step_rain(field, 75);
    draw_rain_frame(buffer, cache, field, palette);
    benchmark::DoNotOptimize(buffer.pixels.data());
  }
}
BENCHMARK(BM_Frame)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_BuildGlyphCache(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cache_for(96).cols);
}
BENCHMARK(BM_BuildGlyphCache)->Unit(benchmark::kMillisecond);

}  // namespace
