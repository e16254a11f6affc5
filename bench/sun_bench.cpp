// quorSun's costs: the whole tile drawn when rise or set changes (disc, rays,
// two time lines, separator, label, frame) at the default 96 px and the
// largest 1024 px, the popup drawn when shown, and one look at an unchanged
// data.json (the metadata query the loop pays every 5 seconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/bench_font.hpp"
#include "runtime/font.hpp"
#include "sun/face.hpp"
#include "sun/popup.hpp"
#include "sun/sun_data.hpp"

namespace {

using namespace quor;
using namespace quor::sun;

using bench::bench_font;

const SunRecord kSun{"06:55", "17:18", "12:07", "06:20", "17:53"};

void BM_SunFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  SunConfig config;
  config.label = "Varla";
  for (auto _ : state) {
    draw_sun_face(tile, bench_font(), config, kSun);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SunFace)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_SunPopup(benchmark::State& state) {
  PixelBuffer popup(sun_popup_width(bench_font()), kPopupHeight, true);
  const SunConfig config;
  for (auto _ : state) {
    draw_sun_popup(popup, bench_font(), config, kSun);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SunPopup)->Unit(benchmark::kMicrosecond);

void BM_SunUnchangedFileLook(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("sun_bench_" + std::to_string(::getpid()) + ".json");
  std::ofstream(path) << R"({"sun": {"rise": "06:55", "set": "17:18"}})";
  auto now = std::chrono::steady_clock::now();
  DataFileWatch<SunRecord> reader = DataFileWatch<SunRecord>(sun_member, now);
  reader.refresh(path, now);
  for (auto _ : state) {
    now += DataFileReader::kLookEvery;
    reader.refresh(path, now);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_SunUnchangedFileLook)->Unit(benchmark::kMicrosecond);

}  // namespace
