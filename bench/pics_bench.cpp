// quorPics' costs: an advance to a 12-megapixel JPEG (read, decode, fit to a
// 96 px tile; the photo written by convert), reading a folder of 2000
// names, and the tile redrawn from the fitted picture at 96 and 1024 px.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pics/picture.hpp"
#include "pics/picture_list.hpp"
#include "runtime/process.hpp"

namespace {

using namespace quor;
using namespace quor::pics;
namespace fs = std::filesystem;

// A scratch folder removed at the end of the benchmark.
struct Folder {
  fs::path path;
  Folder() {
    char pattern[] = "/tmp/quor-pics-bench-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path); }
};

void BM_AdvanceTo12MpJpeg(benchmark::State& state) {
  Folder folder;
  const fs::path photo = folder.path / "a.jpg";
  auto made = run_capture({"convert", "-size", "4000x3000", "plasma:fractal", "-seed", "7",
                           "-quality", "90", photo.string()});
  if (!made || !made->succeeded()) {
    state.SkipWithError("convert could not write the photo");
    return;
  }
  fs::copy_file(photo, folder.path / "b.jpg");
  Logger log{"quorPics"};
  log.set_quiet(true);
  PictureList list = build_picture_list(folder.path, false, log, 1, due::Moment{});
  for (auto _ : state) {
    advance_picture(list, 96, false, log, due::Moment{});
    benchmark::DoNotOptimize(list.current);
  }
}
BENCHMARK(BM_AdvanceTo12MpJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanFolder(benchmark::State& state) {
  Folder folder;
  for (int i = 0; i < 2000; ++i) {
    const char* ext = i % 4 == 0 ? ".txt" : i % 4 == 1 ? ".JPG" : i % 4 == 2 ? ".png" : ".webp";
    std::FILE* f = std::fopen((folder.path / ("p" + std::to_string(i) + ext)).c_str(), "w");
    if (f) std::fclose(f);
  }
  Logger log{"quorPics"};
  for (auto _ : state) benchmark::DoNotOptimize(scan_picture_dir(folder.path, log));
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMicrosecond);

void BM_PicsTile(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  Image picture{static_cast<int>(size - 4), static_cast<int>((size - 4) * 3 / 4), 4, {}};
  picture.pixels.assign(picture.stride() * static_cast<std::size_t>(picture.height), 200);
  PixelBuffer tile(size, size, true);
  const std::optional<Image> current = std::move(picture);
  for (auto _ : state) {
    draw_pics_tile(tile, current);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PicsTile)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
