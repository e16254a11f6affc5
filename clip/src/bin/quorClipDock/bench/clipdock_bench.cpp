// quorClipDock's drawing and its refresh: the face at the default and the
// largest tile, the popup of a full history (64 previews of 80 characters,
// every one cut to fit), the popup's layout at opening, and one refresh
// against a daemon on a local socket (three requests on one connection).
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "clip/src/bin/quorClipDock/face.hpp"
#include "clip/src/bin/quorClipDock/history_popup.hpp"
#include "clip/src/bin/quorClipDock/requests.hpp"
#include "clip/src/bin/quorClipDock/tests/scripted_daemon.hpp"
#include "runtime/font.hpp"
#include "tests/harness/temp_home.hpp"

namespace {

using namespace quor;
using namespace quor::clipdock;

const Font& font() {
  static const Font f = [] {
    auto found = find_font(std::nullopt);
    if (!found) std::abort();
    auto parsed = Font::parse(std::move(found->bytes));
    if (!parsed) std::abort();
    return std::move(*parsed);
  }();
  return f;
}

DockState full_history() {
  DockState s;
  s.active_context = "regular";
  for (const char* name : {"scratch", "regular", "secret"}) {
    s.contexts.push_back({.name = name,
                          .item_count = 64,
                          .max_items = 200,
                          .persist = true,
                          .active = std::string_view(name) == "regular"});
  }
  s.active_item_count = 64;
  for (int i = 0; i < 64; ++i) {
    s.items.push_back({.id = fmt::format("{:08x}", i),
                       .preview = fmt::format("{:02} {}", i, std::string(77, 'x')),
                       .size = 4096,
                       .ts = 1700000000});
  }
  return s;
}

constexpr Palette kColours{0x00ff00, 0x00c800};
const MonitorRect kMonitor{0, 0, 1920, 1080};

void BM_Face(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer face(size, size, true);
  const DockState s = full_history();
  for (auto _ : state) {
    draw_face(face, font(), s, kColours);
    benchmark::DoNotOptimize(face.pixels.data());
  }
}
BENCHMARK(BM_Face)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_PopupLayout(benchmark::State& state) {
  const DockState s = full_history();
  for (auto _ : state) {
    auto frame = layout_history_popup(font(), s, 0, kMonitor, {1824, 984, 96, 96});
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_PopupLayout)->Unit(benchmark::kMicrosecond);

void BM_PopupDraw(benchmark::State& state) {
  const DockState s = full_history();
  const auto frame = layout_history_popup(font(), s, 0, kMonitor, {1824, 984, 96, 96});
  PixelBuffer buffer(frame.popup.width, frame.popup.height, true);
  for (auto _ : state) {
    draw_history_popup(buffer, frame.popup, font(), s, kColours);
    benchmark::DoNotOptimize(buffer.pixels.data());
  }
  state.counters["rows"] = static_cast<double>(frame.popup.visible_rows);
}
BENCHMARK(BM_PopupDraw)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& state) {
  quor::test::TempDir dir;
  const std::string path = (dir.path() / "quorClip.sock").string();
  clipdock::test::Model model;
  const DockState s = full_history();
  model.contexts = s.contexts;
  model.items = s.items;
  clipdock::test::ScriptedDaemon daemon(path, model);
  SharedState shared;
  for (auto _ : state) {
    refresh_state(path, shared);
  }
  if (shared.snapshot().items.size() != 64) state.SkipWithError("refresh did not fill the view");
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMicrosecond);

}  // namespace
