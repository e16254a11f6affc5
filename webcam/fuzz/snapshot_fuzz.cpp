// Any bytes as the watched snapshot (the first byte chooses .jpg or .png
// and the state shown, the second the tile size): written to a file,
// refreshed, and drawn fresh or stale with its badge, without a fault.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_dir.hpp"
#include "webcam/snapshot.hpp"
#include "webcam/tile.hpp"

namespace {

const quor::Font& fuzz_font() {
  static quor::Font font = [] {
    auto found = quor::find_font(std::nullopt);
    if (!found) std::abort();
    auto parsed = quor::Font::load(std::move(*found));
    if (!parsed) std::abort();
    return std::move(*parsed);
  }();
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using namespace quor;
  const std::string path =
      quor::fuzz::scratch_dir() / (data[0] % 2 == 0 ? "cam-latest.jpg" : "cam-latest.png");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 2, 1, size - 2, f);
  std::fclose(f);
  const std::uint32_t tile = 64 + data[1] % 64;
  Logger log{"quorWebCam"};
  log.set_quiet(true);
  webcam::SnapshotFrame frame;
  frame.path = path;
  webcam::refresh_snapshot(frame, tile, true, log);
  const std::uint64_t stale_after = data[0] & 2 ? 0 : 86400;
  PixelBuffer buffer(tile, tile, data[1] & 1);
  webcam::draw_webcam_tile(buffer, fuzz_font(), frame,
                           webcam::tile_look(frame, stale_after, std::chrono::system_clock::now()),
                           "cam", pack_rgb(0, 200, 0));
  std::remove(path.c_str());
  return 0;
}
