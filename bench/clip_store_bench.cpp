// The clipboard store's hot paths: adding with deduplication, loading a
// history file, the once-a-second TTL pass, and what 1000 items cost in memory.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "clip/src/store/history.hpp"
#include "clip/src/store/housekeeping.hpp"
#include "clip/src/store/store.hpp"

namespace quor::clip {
namespace {

constexpr int kItems = 1000;

std::string kib_text(int n) {
  std::string s = "item " + std::to_string(n) + " ";
  s.resize(1024, 'x');
  return s;
}

Targets text_targets(const std::string& text) {
  return {{"UTF8_STRING", TargetPayload::text(text)},
          {"text/plain;charset=utf-8", TargetPayload::text(text)}};
}

IdSource counting_ids() {
  auto next = std::make_shared<std::uint32_t>(0);
  return [next] { return ++*next; };
}

Context full_context(std::uint64_t ttl = 0) {
  ContextSettings s{"bench", ttl ? std::optional<std::uint64_t>(ttl) : std::nullopt,
                    kItems,  false,
                    true,    AutoWipe::None};
  Context c(s);
  const IdSource ids = counting_ids();
  for (int i = 0; i < kItems; ++i)
    add_item(c, text_targets(kib_text(i)), "text/plain;charset=utf-8", 1 << 20,
             static_cast<std::uint64_t>(1000 + i), ids);
  return c;
}

struct TempDir {
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "clipbench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Worst case for dedup: the copied text equals the oldest item, so the scan
// walks the whole context before moving it to the head.
void BM_AddItemDedupFullContext(benchmark::State& state) {
  Context c = full_context();
  const IdSource ids = counting_ids();
  for (auto _ : state) {
    const std::string oldest(*item_text(c.history.back()));
    benchmark::DoNotOptimize(
        add_item(c, text_targets(oldest), "text/plain;charset=utf-8", 1 << 20, 5000, ids));
  }
}
BENCHMARK(BM_AddItemDedupFullContext)->Unit(benchmark::kMicrosecond);

// A new text: the dedup scan finds nothing, the id comes from the random
// device, the oldest item is dropped.
void BM_AddItemNewFullContext(benchmark::State& state) {
  Context c = full_context();
  const IdSource ids = system_id_source();
  int n = kItems;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        add_item(c, text_targets(kib_text(n++)), "text/plain;charset=utf-8", 1 << 20, 5000, ids));
}
BENCHMARK(BM_AddItemNewFullContext)->Unit(benchmark::kMicrosecond);

void BM_LoadHistory1000(benchmark::State& state) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "contexts");
  {
    std::ofstream out(dir.path / "contexts" / "bench.jsonl", std::ios::binary);
    const Context c = full_context();
    for (auto it = c.history.rbegin(); it != c.history.rend(); ++it)
      out << serialize_item(*it) << '\n';
  }
  for (auto _ : state) {
    Context c(ContextSettings{"bench", std::nullopt, kItems, true, true, AutoWipe::None});
    (void)load_history(c, dir.path.string());
    if (c.history.size() != kItems) state.SkipWithError("short load");
  }
}
BENCHMARK(BM_LoadHistory1000)->Unit(benchmark::kMillisecond);

// Ten full contexts with a TTL; nothing has expired yet, as in almost every
// real pass.
void BM_TtlPassTenContexts(benchmark::State& state) {
  Store store;
  for (int i = 0; i < 10; ++i) store.contexts.push_back(full_context(3600));
  for (auto _ : state) benchmark::DoNotOptimize(expire_items(store, 2000));
}
BENCHMARK(BM_TtlPassTenContexts)->Unit(benchmark::kMicrosecond);

// Heap bytes held by 1000 items of 1 KiB text (two targets each, as a text
// copy usually offers), against the bytes of their payloads.
void BM_StoreMemory1000(benchmark::State& state) {
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    {
      Context c = full_context();
      const std::size_t held = mallinfo2().uordblks - before;
      std::size_t payload = 0;
      for (const Item& item : c.history)
        for (const auto& [name, p] : item.targets) payload += p.data.size();
      state.counters["held_bytes"] = static_cast<double>(held);
      state.counters["payload_bytes"] = static_cast<double>(payload);
      state.counters["ratio"] = static_cast<double>(held) / static_cast<double>(payload);
    }
  }
}
BENCHMARK(BM_StoreMemory1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quor::clip
