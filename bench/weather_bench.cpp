// quorWeather's costs: the face at 96 and 1024 pixels, the popup, and the
// idle look at data.json that the loop makes every tick (most of them
// throttled, one in ten a stat of an unchanged file).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_font.hpp"
#include "runtime/font.hpp"
#include "weather/face.hpp"
#include "weather/popup.hpp"
#include "weather/weather_data.hpp"

namespace {

using namespace quor;
using namespace quor::weather;

using bench::bench_font;

WeatherRecord record() {
  WeatherRecord r;
  r.temperature_c = 21.5;
  r.apparent_temperature_c = 19.2;
  r.weather_code = 61;
  r.humidity = 55;
  r.wind_speed_kmh = 12.4;
  r.wind_direction = 200;
  r.pressure_hpa = 1013.25;
  r.cloud_cover = 75;
  return r;
}

void BM_Face(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  WeatherConfig config;
  config.label = "Attic";
  const std::optional<WeatherRecord> r = record();
  for (auto _ : state) {
    draw_weather_face(tile, bench_font(), r, config);
    benchmark::DoNotOptimize(tile.pixels.data());
  }
}
BENCHMARK(BM_Face)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_Popup(benchmark::State& state) {
  PixelBuffer popup(weather_popup_width(bench_font()), kPopupHeight, true);
  const WeatherConfig config;
  const std::optional<WeatherRecord> r = record();
  for (auto _ : state) {
    draw_weather_popup(popup, bench_font(), config, r);
    benchmark::DoNotOptimize(popup.pixels.data());
  }
}
BENCHMARK(BM_Popup)->Unit(benchmark::kMicrosecond);

// One 500 ms tick of an idle tile: the throttle lets one look in ten
// through, and that look finds the same modification time.
void BM_IdleTicks(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("weather-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "data.json";
  std::ofstream(path) << R"({"weather": {"temperature_c": 4, "weather_code": 3}})";
  auto now = std::chrono::steady_clock::now();
  DataFileWatch<WeatherRecord> data = DataFileWatch<WeatherRecord>(weather_member, now);
  data.refresh(path, now);
  for (auto _ : state) {
    now += std::chrono::milliseconds(500);
    data.refresh(path, now);
    benchmark::DoNotOptimize(weather_change_key(data.contents));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IdleTicks);

}  // namespace
