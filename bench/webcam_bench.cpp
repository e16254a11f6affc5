// quorWebCam's costs: a look at an unchanged snapshot (its stamp only), a
// new 640x480 JPEG snapshot (read, decode, fit to a 96 px tile; written by
// convert), and the tile drawn fresh and stale with its badge at 96 and
// 1024 px.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_font.hpp"
#include "runtime/process.hpp"
#include "webcam/snapshot.hpp"
#include "webcam/tile.hpp"

namespace {

using namespace quor;
using namespace quor::webcam;
namespace fs = std::filesystem;

// A scratch folder with one 640x480 snapshot, removed at the end.
struct Camera {
  fs::path dir;
  fs::path snapshot;
  bool ok = false;
  Camera() {
    char pattern[] = "/tmp/quor-webcam-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    snapshot = dir / "porch-latest.jpg";
    auto made = run_capture({"convert", "-size", "640x480", "plasma:fractal", "-seed", "5",
                             "-quality", "85", snapshot.string()});
    ok = made && made->succeeded();
  }
  ~Camera() { fs::remove_all(dir); }
};

Logger quiet_log() {
  Logger log{"quorWebCam"};
  log.set_quiet(true);
  return log;
}

void BM_LookAtAnUnchangedSnapshot(benchmark::State& state) {
  Camera camera;
  if (!camera.ok) return state.SkipWithError("convert could not write the snapshot");
  const Logger log = quiet_log();
  SnapshotFrame frame = open_snapshot(camera.snapshot, 96, log);
  for (auto _ : state) benchmark::DoNotOptimize(refresh_snapshot(frame, 96, false, log));
}
BENCHMARK(BM_LookAtAnUnchangedSnapshot);

void BM_NewSnapshot640x480(benchmark::State& state) {
  Camera camera;
  if (!camera.ok) return state.SkipWithError("convert could not write the snapshot");
  const Logger log = quiet_log();
  SnapshotFrame frame = open_snapshot(camera.snapshot, 96, log);
  for (auto _ : state) {
    refresh_snapshot(frame, 96, true, log);
    benchmark::DoNotOptimize(frame.image);
  }
}
BENCHMARK(BM_NewSnapshot640x480)->Unit(benchmark::kMillisecond);

void BM_DrawTile(benchmark::State& state) {
  Camera camera;
  if (!camera.ok) return state.SkipWithError("convert could not write the snapshot");
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const bool stale = state.range(1) != 0;
  const Logger log = quiet_log();
  SnapshotFrame frame = open_snapshot(camera.snapshot, size, log);
  const auto now = std::chrono::system_clock::now();
  const TileLook look = tile_look(frame, stale ? 0 : 86400, now);
  PixelBuffer tile(size, size, true);
  for (auto _ : state) {
    draw_webcam_tile(tile, bench::bench_font(), frame, look, "porch", pack_rgb(0, 200, 0));
    benchmark::DoNotOptimize(tile.pixels.data());
  }
}
BENCHMARK(BM_DrawTile)
    ->Args({96, 0})
    ->Args({96, 1})
    ->Args({1024, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
