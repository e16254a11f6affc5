// quorMoon's costs: the texture made once at start-up (decode of the
// embedded picture, Lanczos3 to the disc size, RGBA), and the face drawn
// when the percentage moves: the shaded disc alone and the whole tile, at
// the default 96 px (D = 57) and the largest 1024 px (D = 632).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "bench/bench_font.hpp"
#include "embedded/moon_png.hpp"
#include "moon/face.hpp"
#include "runtime/font.hpp"

namespace {

using namespace quor;
using namespace quor::moon;

const Image& moon_picture() {
  static const Image picture = [] {
    auto decoded = decode_png(embedded::moon_png());
    if (!decoded) std::abort();
    return *decoded;
  }();
  return picture;
}

using bench::bench_font;

// Decode, resize and RGBA: what start-up pays, by tile size.
void BM_MoonTextureAtStartUp(benchmark::State& state) {
  const MoonFaceGeometry g = moon_face_geometry(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(load_moon_texture(embedded::moon_png(), g.disc_size));
  state.SetLabel("D = " + std::to_string(g.disc_size));
}
BENCHMARK(BM_MoonTextureAtStartUp)->Arg(96)->Arg(1024)->Unit(benchmark::kMillisecond);

// The Lanczos3 resize alone, 512 to D.
void BM_MoonResize(benchmark::State& state) {
  const MoonFaceGeometry g = moon_face_geometry(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(make_moon_texture(moon_picture(), g.disc_size));
  state.SetLabel("512 -> " + std::to_string(g.disc_size));
}
BENCHMARK(BM_MoonResize)->Arg(96)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_MoonDisc(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const MoonFaceGeometry g = moon_face_geometry(size);
  const MoonTexture texture = make_moon_texture(moon_picture(), g.disc_size);
  PixelBuffer tile(size, size, true);
  for (auto _ : state) {
    draw_moon_disc(tile, g, texture.texels, 0.3, false);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(g.disc_size * g.disc_size) + " texels");
}
BENCHMARK(BM_MoonDisc)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_MoonFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const MoonFaceGeometry g = moon_face_geometry(size);
  const MoonTexture texture = make_moon_texture(moon_picture(), g.disc_size);
  PixelBuffer tile(size, size, true);
  const MoonConfig config;
  const std::string_view name = size > 127 ? "Waning Crescent" : "Wan Cres";
  for (auto _ : state) {
    draw_moon_face(tile, bench_font(), g, texture.texels, 0.8, 40.0, name, config);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MoonFace)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
