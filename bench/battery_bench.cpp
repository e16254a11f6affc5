// quorBattery's costs: the tile drawn after a changed reading at the default
// 96 px and the largest 1024 px, with the ring's angle test (a partial
// charge) and without it (full), the popup of a battery with every detail
// line, and one reading of a fixture battery: the listing of the class
// directory, then a dozen small attribute files.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "battery/face.hpp"
#include "battery/popup.hpp"
#include "battery/sysfs.hpp"
#include "bench/bench_font.hpp"

namespace {

using namespace quor;
using namespace quor::battery;

using bench::bench_font;

PowerStatus discharging(double percent) {
  PowerStatus s;
  s.source = StatusSource::battery;
  s.state = ChargeState::discharging;
  s.percent = percent;
  s.device = "BAT0";
  return s;
}

void BM_BatteryFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  const PowerStatus status = discharging(static_cast<double>(state.range(1)));
  const BatteryConfig config;
  for (auto _ : state) {
    draw_battery_face(tile, bench_font(), config, status);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BatteryFace)
    ->Args({96, 87})
    ->Args({96, 100})
    ->Args({1024, 87})
    ->Args({1024, 100})
    ->Unit(benchmark::kMicrosecond);

// A class directory with a mains supply and a battery with every attribute
// the reader looks at, each in its file.
std::filesystem::path make_fixture() {
  char name[] = "/tmp/quor-bench-battery-XXXXXX";
  if (!::mkdtemp(name)) std::abort();
  const std::filesystem::path dir = name;
  std::filesystem::create_directories(dir / "AC");
  std::ofstream(dir / "AC" / "type") << "Mains\n";
  const std::filesystem::path bat = dir / "BAT0";
  std::filesystem::create_directories(bat);
  const std::pair<const char*, const char*> files[] = {
      {"type", "Battery"},        {"capacity", "87"},           {"status", "Discharging"},
      {"energy_now", "43500000"}, {"energy_full", "50000000"},  {"energy_full_design", "57000000"},
      {"power_now", "9100000"},   {"voltage_now", "12100000"},  {"cycle_count", "211"},
      {"technology", "Li-ion"},   {"model_name", "5B10W13975"}, {"manufacturer", "SMP"}};
  for (const auto& [file, text] : files) std::ofstream(bat / file) << text << '\n';
  return dir;
}

const std::filesystem::path& fixture() {
  static const std::filesystem::path dir = [] {
    auto made = make_fixture();
    std::atexit([] { std::filesystem::remove_all(fixture()); });
    return made;
  }();
  return dir;
}

void BM_BatteryPopup(benchmark::State& state) {
  const PowerStatus status = read_sysfs_status(std::nullopt, fixture());
  const BatteryPopupSize size = battery_popup_size(bench_font(), status);
  PixelBuffer popup(size.width, size.height, true);
  for (auto _ : state) {
    draw_battery_popup(popup, bench_font(), status, 0x00ff00, 0x00c800);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BatteryPopup)->Unit(benchmark::kMicrosecond);

void BM_ReadSysfsBattery(benchmark::State& state) {
  for (auto _ : state) {
    PowerStatus s = read_sysfs_status(std::nullopt, fixture());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ReadSysfsBattery)->Unit(benchmark::kMicrosecond);

}  // namespace
