// The start-up resizes that the dockapps pay once: quorMoon's 512x512 moon to
// its 1024-px disc (632) and to the disc of a small tile (57); and the
// decode and fit that a picture dockapp pays per shown picture.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "runtime/image.hpp"

namespace {

quor::Image test_picture() {
  quor::Image image{512, 512, 3, {}};
  image.pixels.resize(512 * 512 * 3);
  std::uint32_t state = 1;
  for (auto& p : image.pixels) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

void BM_Lanczos3(benchmark::State& state) {
  const quor::Image source = test_picture();
  const int side = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quor::resize_lanczos3(source, side, side));
}
BENCHMARK(BM_Lanczos3)->Arg(632)->Arg(57)->Unit(benchmark::kMillisecond);

// A 12-megapixel camera picture decoded and fitted into the 88-px box of a
// 96-px webcam tile: what quorPics and quorWebCam pay per shown picture.
std::vector<std::uint8_t> camera_jpeg() {
  const int width = 4000, height = 3000;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // Smooth gradients with a little noise, as a photograph compresses.
    rgb[i] = static_cast<std::uint8_t>((i / 3 % width) * 255 / width / 2 + (state >> 28));
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

void BM_DecodeAndFitCameraJpeg(benchmark::State& state) {
  const auto jpeg = camera_jpeg();
  for (auto _ : state) {
    auto decoded = quor::decode_jpeg(jpeg);
    benchmark::DoNotOptimize(quor::fit_image(std::move(*decoded), 88));
  }
}
BENCHMARK(BM_DecodeAndFitCameraJpeg)->Unit(benchmark::kMillisecond);

// The same on the road load_image() takes: decoded straight into RGBA.
void BM_DecodeRgbaAndFitCameraJpeg(benchmark::State& state) {
  const auto jpeg = camera_jpeg();
  for (auto _ : state) {
    auto decoded = quor::decode_jpeg_rgba(jpeg);
    benchmark::DoNotOptimize(quor::fit_image(std::move(*decoded), 88));
  }
}
BENCHMARK(BM_DecodeRgbaAndFitCameraJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
