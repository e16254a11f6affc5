// What one dockapp frame costs: drawing a face (clear, three text lines, the
// bevel) at 96 and 1024 pixels, sending it with PutImage and waiting for the
// server, and what an idle dockapp holds in memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "bench/bench_font.hpp"
#include "runtime/draw.hpp"
#include "runtime/font.hpp"
#include "runtime/text.hpp"
#include "runtime/x11.hpp"
#include "tests/harness/harness.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counting every allocation of the process shows whether the draw path
// allocates once warmed up.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
// GCC cannot see that this operator new allocates with malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace quor {
namespace {

using bench::bench_font;

void draw_frame(PixelBuffer& face, const Font& font) {
  face.clear();
  const float s = static_cast<float>(face.width) / 128.0f;
  blend_text_centered(face, font, "12:34", pack_rgb(0, 255, 0), 28 * s, 10 * s);
  blend_text_centered(face, font, "Sunset 17:02", pack_rgb(0, 200, 0), 14 * s, 56 * s);
  blend_text_centered(face, font, "(home)", pack_rgb(0, 200, 0), 14 * s, 84 * s);
  draw_bevel(face, kDefaultBevel);
}

void BM_DrawFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const Font& font = bench_font();
  PixelBuffer face(size, size, true);
  draw_frame(face, font);  // glyphs rasterised and cached once
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    draw_frame(face, font);
    benchmark::DoNotOptimize(face.pixels.data());
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DrawFace)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

XConnection& bench_connection() {
  static XConnection x = [] {
    setenv("DISPLAY", test::x_server().display().c_str(), 1);
    auto opened = XConnection::open();
    if (!opened) {
      std::abort();
    }
    return std::move(*opened);
  }();
  return x;
}

// Send (and draw first when asked), then wait until the server has taken
// the image: one PutImage round trip.
void send_frames(benchmark::State& state, bool draw) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  XConnection& x = bench_connection();
  const Font& font = bench_font();
  const xcb_window_t window = xcb_generate_id(x.get());
  xcb_create_window(x.get(), x.depth(), window, x.root(), 0, 0, static_cast<std::uint16_t>(size),
                    static_cast<std::uint16_t>(size), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    x.screen()->root_visual, 0, nullptr);
  const xcb_gcontext_t gc = xcb_generate_id(x.get());
  xcb_create_gc(x.get(), gc, window, 0, nullptr);
  xcb_map_window(x.get(), window);
  PixelBuffer face = x.make_buffer(size, size);
  draw_frame(face, font);
  const std::uint64_t images = put_image_count();
  for (auto _ : state) {
    if (draw) {
      draw_frame(face, font);
    }
    if (!put_image(x, window, gc, face)) {
      state.SkipWithError("PutImage failed");
      break;
    }
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
  }
  state.counters["requests_per_frame"] =
      static_cast<double>(put_image_count() - images) / static_cast<double>(state.iterations());
  xcb_destroy_window(x.get(), window);
  (void)x.flush();
}

void BM_Send(benchmark::State& state) {
  send_frames(state, false);
}
BENCHMARK(BM_Send)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_DrawAndSend(benchmark::State& state) {
  send_frames(state, true);
}
BENCHMARK(BM_DrawAndSend)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

std::uint64_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stoull(line.substr(6));
    }
  }
  return 0;
}

// An idle bare dockapp: resident memory once its first frame is up.
void BM_IdleDockappResident(benchmark::State& state) {
  test::x_server();
  std::unique_ptr<test::Program> example;
  try {
    example = std::make_unique<test::Program>("quorExample");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());  // quorExample not configured in this build
    return;
  }
  test::XClient client;
  const auto tile = client.find_window("quorexample", test::kDefaultTimeout, true);
  if (!tile) {
    state.SkipWithError("quorExample did not start");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::uint64_t kib = 0;
  for (auto _ : state) {
    kib = resident_kib(example->pid());
  }
  state.counters["rss_kib"] = static_cast<double>(kib);
}
BENCHMARK(BM_IdleDockappResident)->Iterations(1);

}  // namespace
}  // namespace quor
