// quorEarth's drawing: the terminator map alone and the whole face at the
// default tile size and the largest one, the popup, and one idle look of the
// data reader (the cost of a tick when data.json has not changed).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "bench/bench_font.hpp"
#include "earth/face.hpp"
#include "earth/sun_data.hpp"
#include "earth/terminator.hpp"
#include "embedded/earth_png.hpp"
#include "runtime/font.hpp"

namespace {

using namespace quor;
using namespace quor::earth;

// Times the earth drawing code on fixed inputs, so runs differ only in tile size and machine. The
// picture is decoded on first use and kept for the whole process, and a picture that fails to
// decode aborts the run. One fixed moment feeds the map, the face and the popup, the latter two
// through a shared scene built before their loops. The data reader's benchmark draws nothing: it
// works on a temporary file and a clock moved by hand.
const EarthTexture& texture() {
  static const EarthTexture t = [] {
    auto decoded = decode_earth_texture(embedded::earth_png());
    if (!decoded) std::abort();
    return std::move(*decoded);
  }();
  return t;
}

using bench::bench_font;

SubsolarPoint sun() {
  using namespace std::chrono;
  return subsolar_point(sys_days{2026y / December / 17} + hours{15} + minutes{4});
}

EarthScene scene() {
  return EarthScene{texture(), sun(), SunRecord{"08:11", "15:53", "12:02", "07:28", "16:36"},
                    bench_font(), Palette{}};
}

void BM_TerminatorMap(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer buffer(size, size, true);
  const auto rows = face_layout(size, false).map_rows;
  for (auto _ : state) {
    // The subsolar point is worked out again on each pass, so its cost is part of this figure; the
    // face and popup take it ready-made from the scene.
    draw_terminator_map(buffer, texture(), sun(), 2, rows);
    benchmark::DoNotOptimize(buffer.pixels.data());
  }
  // Four columns are left out of the width: at 96 px the count is 92 times the map's rows.
  state.counters["pixels"] = static_cast<double>((size - 4) * rows);
}
BENCHMARK(BM_TerminatorMap)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_Face(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer face(size, size, true);
  const auto s = scene();
  const std::optional<std::string> label = "Berlin";
  for (auto _ : state) {
    // 15 * 60 + 4 = 904 minutes, the same 15:04 that sun() uses.
    draw_earth_face(face, s, label, 15 * 60 + 4);
    benchmark::DoNotOptimize(face.pixels.data());
  }
}
BENCHMARK(BM_Face)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_Popup(benchmark::State& state) {
  const auto size = earth_popup_size(bench_font());
  PixelBuffer popup(size.width, size.height, true);
  const auto s = scene();
  for (auto _ : state) {
    draw_earth_popup(popup, s);
    benchmark::DoNotOptimize(popup.pixels.data());
  }
}
BENCHMARK(BM_Popup)->Unit(benchmark::kMicrosecond);

// A look at an unchanged data.json: one stat, nothing read.
void BM_IdleLook(benchmark::State& state) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/quor-earth-bench-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  const std::filesystem::path dir = pattern;
  const auto path = dir / "data.json";
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // first refresh.
  std::ofstream(path) << R"({"sun": {"rise": "08:11", "set": "15:53"}})";
  auto now = std::chrono::steady_clock::now();
  auto reader = DataFileWatch<SunContents>(take_sun, now);
  // Takes in the new file before timing starts, leaving the loop only unchanged looks.
  reader.refresh(path, now);
  for (auto _ : state) {
    // Moving the time on by one look interval makes the next look due without sleeping.
    now += DataFileReader::kLookEvery;
    reader.refresh(path, now);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IdleLook)->Unit(benchmark::kMicrosecond);

}  // namespace
