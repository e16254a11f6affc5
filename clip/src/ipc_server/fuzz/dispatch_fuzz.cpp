// Any run of request lines, carried out one after another against a store of
// three contexts: every reply is one line a client can read, the store keeps
// its limits (an active context that exists, at most max_items items with
// ids unique within their context), and a `list` of every context after
// each request shows exactly what the store holds, so that the server's
// cached list records never go stale. A `reload` swaps between two
// configurations (contexts renamed, cut and reordered). A line "tick N" runs
// the time-to-live pass N seconds from now, after which no context holds an
// item older than its ttl. At the end, a store loaded again from the state
// folder gives back every item each persisted context holds in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clip/src/ipc_server/dispatch.hpp"
#include "clip/src/ipc_server/housekeeping_thread.hpp"
#include "clip/src/ipc_server/shared.hpp"
#include "clip/src/protocol/protocol.hpp"
#include "clip/src/store/store.hpp"
#include "fuzz/scratch_dir.hpp"
#include "runtime/dock_config.hpp"

namespace {

using namespace quor::clip;

class NullClipboard : public Clipboard {
 public:
  quor::Result<> serve(TargetData) override { return {}; }
  quor::Result<> release() override { return {}; }
};

// "work" is persisted in both configurations, "notes" in the one it is in.
ContextSettings context(std::string name, std::uint64_t max_items, bool dedup, AutoWipe wipe,
                        std::optional<std::uint64_t> ttl = std::nullopt) {
  ContextSettings c;
  c.persist = name == "work" || name == "notes";
  c.name = std::move(name);
  c.max_items = max_items;
  c.dedup = dedup;
  c.auto_wipe = wipe;
  c.ttl = ttl;
  return c;
}

DaemonConfig first_config() {
  DaemonConfig config;
  config.contexts = {context("work", 4, true, AutoWipe::None),
                     context("scratch", 2, false, AutoWipe::None),
                     context("secret", 3, true, AutoWipe::SwitchAway, 60)};
  config.max_item_bytes = kMinMaxItemBytes;
  return config;
}

DaemonConfig second_config() {
  DaemonConfig config;
  config.contexts = {context("secret", 1, false, AutoWipe::None),
                     context("notes", 5, true, AutoWipe::SwitchAway),
                     context("work", 2, true, AutoWipe::None, 1)};
  config.max_item_bytes = 2 * kMinMaxItemBytes;
  return config;
}

[[noreturn]] void fault() {
  std::abort();
}

// The reply line parsed; aborts when it is not exactly one readable line.
Response read_reply(const std::string& reply) {
  if (reply.empty() || reply.back() != '\n') fault();
  const std::string_view line(reply.data(), reply.size() - 1);
  if (line.find('\n') != std::string_view::npos) fault();
  auto response = parse_response(line);
  if (!response) fault();
  return std::move(*response);
}

void check_store(DaemonShared& shared) {
  std::vector<std::pair<std::string, std::vector<ItemSummary>>> expected;
  {
    const Store& store = shared.store.store;
    if (store.contexts.empty() || store.active >= store.contexts.size()) fault();
    for (const Context& c : store.contexts) {
      if (c.history.size() > c.settings.max_items) fault();
      std::set<std::string_view> ids;
      std::vector<ItemSummary> items;
      for (const Item& item : c.history) {
        if (!ids.insert(item.id).second) fault();
        items.push_back(
            {item.id, item_preview(item.mime, item_text(item)), item_size(item), item.ts});
      }
      expected.emplace_back(c.settings.name, std::move(items));
    }
  }
  std::set<std::string_view> listed;
  std::string reply;
  for (const auto& [name, items] : expected) {
    // Names may repeat; a list names the first context of its name.
    if (!listed.insert(name).second) continue;
    dispatch_request(request::List{name, std::nullopt}, shared, reply);
    const Response response = read_reply(reply);
    if (!response.ok || !response.items || *response.items != items) fault();
  }
}

// The seconds of a "tick N" line (at most six digits), or nothing.
std::optional<std::int64_t> tick_seconds(std::string_view line) {
  constexpr std::string_view kTick = "tick ";
  if (!line.starts_with(kTick)) return std::nullopt;
  line.remove_prefix(kTick.size());
  const auto n = line.size() <= 6 ? quor::parse_unsigned(line) : std::nullopt;
  if (!n) return std::nullopt;
  return static_cast<std::int64_t>(*n);
}

void check_expired(const Store& store, std::int64_t now) {
  for (const Context& c : store.contexts) {
    const auto ttl = c.settings.ttl;
    if (!ttl || *ttl == 0 || c.history.empty()) continue;
    if (static_cast<std::int64_t>(c.history.back().ts + *ttl) < now) fault();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NullClipboard clipboard;
  std::uint32_t next = 0;
  const std::filesystem::path state_dir = quor::fuzz::fresh_folder("state");
  Store store = build_store(first_config(), state_dir.string(), [&next] { return ++next; });
  (void)load_store(store);
  DaemonShared shared(std::move(store), clipboard);
  shared.log = [](std::string_view) {};
  bool swapped = false;
  shared.reload_config = [&swapped]() -> quor::Result<DaemonConfig> {
    swapped = !swapped;
    return swapped ? second_config() : first_config();
  };

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string reply;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (const auto seconds = tick_seconds(line)) {
      const std::int64_t now = static_cast<std::int64_t>(unix_now()) + *seconds;
      housekeeping_pass(shared, now);
      check_expired(shared.store.store, now);
      check_store(shared);
      continue;
    }
    auto request = parse_request(line);
    if (!request) continue;
    dispatch_request(std::move(*request), shared, reply);
    (void)read_reply(reply);
    check_store(shared);
  }

  Store loaded = build_store(swapped ? second_config() : first_config(), state_dir.string());
  (void)load_store(loaded);
  for (const Context& kept : shared.store.store.contexts) {
    if (!kept.settings.persist) continue;
    const Context* again = loaded.find_context(kept.settings.name);
    // The file may still hold items a lower max_items cut from memory (it is
    // rewritten only once it has grown well past the limit), so those can
    // follow; everything memory holds comes first, in its order.
    if (!again || again->history.size() < kept.history.size() ||
        !std::equal(kept.history.begin(), kept.history.end(), again->history.begin()))
      fault();
  }
  return 0;
}
