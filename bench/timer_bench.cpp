// quorTimer's costs: the whole tile for each phase at the default 96 px and
// the largest 1024 px (a running timer draws it once a shown second, an
// alert twice a second for the blink), each popup drawn when something in
// it changes, each sent with PutImage to a private Xvfb and awaited, and
// the player's command line built at each start.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "bench/bench_font.hpp"
#include "runtime/palette.hpp"
#include "runtime/x11.hpp"
#include "tests/harness/harness.hpp"
#include "timer/alert.hpp"
#include "timer/face.hpp"
#include "timer/setup.hpp"
#include "timer/sound.hpp"
#include "timer/timer.hpp"

namespace {

using namespace quor;
using namespace quor::timer;
using namespace std::chrono_literals;
using bench::bench_font;

constexpr std::uint32_t kMain = pack_rgb(0, 255, 0), kDim = pack_rgb(0, 200, 0);

const TimerSpec kSpec{"5 minute(s) countdown", "tea is ready",    "5", 300s,
                      TimerMode::Countdown,    Importance::Normal};

TimerState phase(int index, Now now) {
  switch (index) {
    case 0:
      return Idle{};
    case 1:
      return Running{now.boot + 4000s, std::nullopt, kSpec};
    case 2:
      return Paused{299s, kSpec};
    default:
      return Alerting{kSpec};
  }
}

void BM_TimerFace(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  const Palette palette;
  const Now now = Now::read();
  const TimerState shown = phase(static_cast<int>(state.range(1)), now);
  for (auto _ : state) {
    draw_timer_face(tile, bench_font(), palette, shown, now, true);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TimerFace)
    ->ArgsProduct({{96, 1024}, {0, 1, 2, 3}})
    ->ArgNames({"size", "phase"})
    ->Unit(benchmark::kMicrosecond);

// 0: the set-timer popup, 1: the alert popup.
void draw_popup(PixelBuffer& buffer, int which) {
  if (which == 0)
    draw_setup_popup(buffer, bench_font(), SetupPopup::opened(Importance::Normal), kMain, kDim);
  else
    draw_alert_popup(buffer, bench_font(), kSpec, true, kMain, kDim);
}
std::pair<std::uint16_t, std::uint16_t> popup_size(int which) {
  if (which == 0) return {kSetupWidth, kSetupHeight};
  return {kAlertWidth, alert_height(bench_font(), kSpec)};
}

void BM_TimerPopupDraw(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const auto [w, h] = popup_size(which);
  PixelBuffer buffer(w, h, true);
  for (auto _ : state) {
    draw_popup(buffer, which);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TimerPopupDraw)->Arg(0)->Arg(1)->ArgName("alert")->Unit(benchmark::kMicrosecond);

XConnection& bench_connection() {
  static XConnection x = [] {
    setenv("DISPLAY", test::x_server().display().c_str(), 1);
    auto opened = XConnection::open();
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  return x;
}

// Sends the drawn popup and waits for the server: one PutImage round trip.
void BM_TimerPopupSend(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const auto [w, h] = popup_size(which);
  XConnection& x = bench_connection();
  const xcb_window_t window = xcb_generate_id(x.get());
  xcb_create_window(x.get(), x.depth(), window, x.root(), 0, 0, w, h, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual, 0, nullptr);
  const xcb_gcontext_t gc = xcb_generate_id(x.get());
  xcb_create_gc(x.get(), gc, window, 0, nullptr);
  xcb_map_window(x.get(), window);
  PixelBuffer buffer = x.make_buffer(w, h);
  draw_popup(buffer, which);
  for (auto _ : state) {
    if (!put_image(x, window, gc, buffer)) {
      state.SkipWithError("PutImage failed");
      break;
    }
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
  }
  xcb_destroy_window(x.get(), window);
  (void)x.flush();
}
BENCHMARK(BM_TimerPopupSend)->Arg(0)->Arg(1)->ArgName("alert")->Unit(benchmark::kMicrosecond);

void BM_TimerPlayerCommand(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(build_player_command("myplayer -x {}", "/tmp/it's.ogg", 3));
}
BENCHMARK(BM_TimerPlayerCommand);

}  // namespace
