// quorSystemInfo's costs: one refresh with its two walks of /proc over a
// fixture tree of 500 processes (by memory and by CPU; the target is under
// 10 ms) and over the real /proc, the tile at 96 and 1024 px and with a
// 64 KB mount path, and the popup of a full top-process list.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <fstream>
#include <string>

#include "bench/bench_font.hpp"
#include "sysinfo/face.hpp"
#include "sysinfo/facts.hpp"
#include "sysinfo/info_popup.hpp"
#include "sysinfo/processes.hpp"

namespace {

using namespace quor;
using namespace quor::sysinfo;

using bench::bench_font;

// A temporary directory, removed when the benchmark ends.
struct BenchDir {
  std::filesystem::path path;
  BenchDir() {
    std::string name = (std::filesystem::temp_directory_path() / "quor-sysinfo-bench.XXXXXX");
    if (::mkdtemp(name.data())) path = name;
  }
  ~BenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories((path / relative).parent_path());
    std::ofstream(path / relative) << text;
  }
};

// A /proc of 500 processes with the files a refresh reads.
const std::filesystem::path& fixture_root() {
  static BenchDir dir;
  static const bool made = [] {
    dir.write("proc/uptime", "123456.78 98765.43\n");
    dir.write("proc/meminfo",
              "MemTotal: 16318480 kB\nMemFree: 1234567 kB\nMemAvailable: 9876543 kB\n"
              "SwapTotal: 2097148 kB\nSwapFree: 2000000 kB\n");
    dir.write("proc/stat", "cpu  4705 356 584 3699176 23060 0 277 0 0 0\n");
    for (int pid = 1; pid <= 500; ++pid) {
      const std::string base = "proc/" + std::to_string(pid) + "/";
      dir.write(base + "comm", "process-" + std::to_string(pid) + "\n");
      dir.write(base + "statm", "25000 " + std::to_string(pid * 37 % 4000) + " 300 10 0 400 0\n");
      dir.write(base + "stat", std::to_string(pid) + " (process-" + std::to_string(pid) +
                                   ") S 1 1 1 0 -1 4194560 100 0 0 0 " + std::to_string(pid * 13) +
                                   " 7 0 0 20 0 1 0 100 1000 50\n");
    }
    return true;
  }();
  (void)made;
  return dir.path;
}

void BM_Refresh500(benchmark::State& state) {
  SysInfoConfig config;
  config.process_sort = state.range(0) ? ProcessSort::cpu : ProcessSort::memory;
  SystemFacts facts;
  for (auto _ : state) {
    refresh_facts(facts, config, fixture_root());
    benchmark::DoNotOptimize(facts.top.data());
  }
  state.SetLabel(state.range(0) ? "by cpu" : "by memory");
}
BENCHMARK(BM_Refresh500)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RefreshRealProc(benchmark::State& state) {
  SysInfoConfig config;
  config.process_sort = state.range(0) ? ProcessSort::cpu : ProcessSort::memory;
  SystemFacts facts;
  for (auto _ : state) {
    refresh_facts(facts, config, "/");
    benchmark::DoNotOptimize(facts.top.data());
  }
  state.counters["processes"] = static_cast<double>(facts.process_total);
}
BENCHMARK(BM_RefreshRealProc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

SystemFacts full_facts() {
  SystemFacts facts;
  refresh_facts(facts, SysInfoConfig{}, fixture_root());
  facts.hostname = "workstation";
  facts.kernel = "6.1.0-18-amd64";
  facts.wm_name = "Fluxbox";
  return facts;
}

void BM_SysInfoFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  SysInfoConfig config;
  config.tile_disk = {"/", "/home/someone/projects/a-long-mount-name"};
  const SystemFacts facts = full_facts();
  const std::optional<std::string> home = "/home/someone";
  for (auto _ : state) {
    draw_sysinfo_face(tile, bench_font(), config, facts, home);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SysInfoFace)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

// A tile mount path as long as a settings line may make it (64 KB): the
// label is fitted to its row in one pass over the text (the target is under
// 10 ms a frame).
void BM_SysInfoFaceHugeMount(benchmark::State& state) {
  PixelBuffer tile(96, 96, true);
  SysInfoConfig config;
  std::string path = "/mnt";
  while (path.size() < 65536) path += "/deep";
  config.tile_disk = {path};
  const SystemFacts facts = full_facts();
  for (auto _ : state) {
    draw_sysinfo_face(tile, bench_font(), config, facts, std::nullopt);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SysInfoFaceHugeMount)->Unit(benchmark::kMicrosecond);

void BM_SysInfoPopup(benchmark::State& state) {
  const SystemFacts facts = full_facts();
  const auto lines = build_popup_lines(facts, ProcessSort::memory);
  const InfoPopupSize size = info_popup_size(bench_font(), lines);
  PixelBuffer popup(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                    true);
  const SysInfoConfig config;
  for (auto _ : state) {
    draw_info_popup(popup, bench_font(), build_popup_lines(facts, ProcessSort::memory), config);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SysInfoPopup)->Unit(benchmark::kMicrosecond);

}  // namespace
