// quorClip's X11 engine under a private Xvfb with xclip as the other client:
// how long a copy takes to reach the store, and how long a 10 MB copy takes
// to be captured by INCR and read back whole.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "clip/src/store/store.hpp"
#include "clip/src/x11clip/engine.hpp"
#include "clip/src/x11clip/store_sink.hpp"
#include "clip/src/x11clip/tests/pattern.hpp"
#include "tests/harness/harness.hpp"

namespace {

using namespace quor::clip;
using Clock = std::chrono::steady_clock;

// An engine with its loop on a thread, committing into a one-context store.
struct Daemon {
  Daemon() {
    auto connected = connect_engine(quor::test::x_server().display().c_str());
    if (!connected) throw std::runtime_error(connected.error().message);
    engine = *connected;
    DaemonConfig config;
    ContextSettings ctx;
    ctx.name = "bench";
    ctx.dedup = false;
    ctx.max_items = 1000;
    config.contexts = {ctx};
    config.max_item_bytes = 64 * 1024 * 1024;
    store.emplace(build_store(config, "/nonexistent-state-dir"));
    sink.emplace(*store, store_lock, false);
    loop = std::jthread([this] { (void)run_event_loop(*engine, *sink, shutdown, false); });
  }
  ~Daemon() {
    // The loop sleeps until an event or a wake-up: the flag alone is not seen.
    shutdown = true;
    engine->wake_loop();
    loop.join();
  }
  std::size_t items() {
    std::lock_guard lock(store_lock);
    return store->active_context().history.size();
  }
  bool wait_items(std::size_t n, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (items() >= n) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  std::shared_ptr<ClipboardEngine> engine;
  std::mutex store_lock;
  std::optional<Store> store;
  std::optional<StoreSink> sink;
  std::atomic<bool> shutdown{false};
  std::jthread loop;
};

// From starting `xclip -i` with 1 KiB of text to the item at the head of the
// active context.
void BM_CaptureLatencyXclip1KiB(benchmark::State& state) {
  Daemon daemon;
  std::uint32_t seed = 1;
  for (auto _ : state) {
    const std::size_t before = daemon.items();
    const std::string text = quor::clip::test::pattern_text(1024, seed++);
    const auto t0 = Clock::now();
    quor::test::Program xclip(
        "/usr/bin/xclip",
        {.args = {"-quiet", "-selection", "clipboard", "-i"}, .stdin_text = text});
    if (!daemon.wait_items(before + 1, std::chrono::seconds(10))) {
      state.SkipWithError("capture did not arrive");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_CaptureLatencyXclip1KiB)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 10 MB copy by xclip (INCR), captured into the store, then its owner gone,
// the engine takes over, and `xclip -o` reads it back byte-exact.
void BM_Incr10MBCaptureAndServeBack(benchmark::State& state) {
  Daemon daemon;
  const std::string value = quor::clip::test::pattern_text(10'000'000, 42);
  for (auto _ : state) {
    const std::size_t before = daemon.items();
    const auto t0 = Clock::now();
    {
      quor::test::Program xclip(
          "/usr/bin/xclip",
          {.args = {"-quiet", "-selection", "clipboard", "-i"}, .stdin_text = value});
      if (!daemon.wait_items(before + 1, std::chrono::seconds(30))) {
        state.SkipWithError("capture did not arrive");
        break;
      }
    }
    // The owner is gone; wait for the takeover before reading back.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard lock(daemon.engine->state);
        if (daemon.engine->owned) break;
      }
      if (Clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto back = quor::test::run("/usr/bin/xclip", {.args = {"-selection", "clipboard", "-o"}},
                                std::chrono::seconds(30));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (back.out != value) {
      state.SkipWithError("served value differs");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000'000 * 2);
}
BENCHMARK(BM_Incr10MBCaptureAndServeBack)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
