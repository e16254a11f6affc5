// quorKeyboardLayout's costs: parsing one `setxkbmap -query` answer (each
// time the session's layout changes), rendering a painted flag (once per
// layout, at start-up, for an appended layout and after a reload) at the
// default and the largest tile, and the whole tile drawn after a switch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "bench/bench_font.hpp"
#include "keyboard/face.hpp"
#include "keyboard/flags.hpp"
#include "keyboard/layouts.hpp"

namespace {

using namespace quor;
using namespace quor::keyboard;

using bench::bench_font;

void BM_KeyboardQueryParse(benchmark::State& state) {
  const std::string_view answer =
      "rules:      evdev\nmodel:      pc105\nlayout:     us,de\nvariant:    dvorak,\n"
      "options:    grp:alt_shift_toggle\n";
  auto layouts = built_in_layouts();
  const Logger log{"bench"};
  for (auto _ : state) {
    const auto active = parse_query_output(answer);
    benchmark::DoNotOptimize(match_layout(layouts, *active, log, true));
  }
}
BENCHMARK(BM_KeyboardQueryParse);

void BM_KeyboardPaintedFlag(benchmark::State& state) {
  const FlagBox box = flag_box(static_cast<std::uint64_t>(state.range(0)));
  const FlagDirs dirs{.user = std::nullopt, .system = "/nonexistent"};
  for (auto _ : state) benchmark::DoNotOptimize(render_flag("tr", box, dirs));
}
BENCHMARK(BM_KeyboardPaintedFlag)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_KeyboardFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  KeyboardConfig config;
  config.layouts = build_layout_table({"us", "us(dvorak)", "de"});
  config.palette = resolve_palette(config);
  const FlagDirs dirs{.user = std::nullopt, .system = "/nonexistent"};
  std::vector<std::optional<FlagImage>> flags;
  for (const auto& e : config.layouts)
    flags.push_back(render_flag(layout_spec_text(e), flag_box(size), dirs));
  for (auto _ : state) {
    draw_keyboard_face(tile, bench_font(), config, 1, flags);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KeyboardFace)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
