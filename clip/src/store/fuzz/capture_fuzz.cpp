// Any run of captures a clipboard owner can hand over (target names and
// bytes of any kind) is stored without loss: after each one the active
// context's newest item gives back exactly the bytes captured (within the
// item size limit, each target kept whole, cut short as text, or dropped,
// never changed), and for a persisted context a store loaded again from its
// files holds the same items in the same order, however often the history
// file was appended to and rewritten.
//
// Input: one byte of flags (bit 0: persist, bit 1: a 1024-byte item limit),
// then captures, each a byte whose value modulo 4 is its number of targets,
// then the targets, each a byte giving the name's length, the name, two
// bytes giving the value's length (little-endian) and the value; whatever
// the end of the input cuts off takes what is left. Names are made UTF-8 as
// the X side makes atom names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "clip/src/store/store.hpp"
#include "fuzz/scratch_dir.hpp"
#include "runtime/utf8.hpp"

namespace {

using namespace quor::clip;

// The next capture of `rest`, taken from it.
TargetData read_capture(std::string_view& rest) {
  const auto take = [&](std::size_t n) {
    const std::string_view part = rest.substr(0, std::min(n, rest.size()));
    rest.remove_prefix(part.size());
    return part;
  };
  TargetData targets;
  const std::size_t count = static_cast<unsigned char>(take(1)[0]) % 4;
  for (std::size_t i = 0; i < count && !rest.empty(); ++i) {
    const std::string_view name = take(static_cast<unsigned char>(take(1)[0]));
    const std::string_view length = take(2);
    std::size_t n = rest.size();
    if (length.size() == 2)
      n = static_cast<unsigned char>(length[0]) | static_cast<unsigned char>(length[1]) << 8;
    targets.insert_or_assign(quor::utf8_lossy(name), std::string(take(n)));
  }
  return targets;
}

// Whether the stored bytes are what was received, as the item limit allows.
// The limit counts a base64 target as its text's length / 4 * 3, padding
// included, so binary bytes a little under the limit may count as over it.
bool kept(const TargetData& received, const std::optional<TargetData>& stored,
          std::uint64_t limit) {
  std::uint64_t total = 0;
  for (const auto& [name, payload] : encode_targets(received)) total += payload_size(payload);
  if (total <= limit) return stored == received;
  if (!stored) return true;
  for (const auto& [name, bytes] : *stored) {
    const auto it = received.find(name);
    if (it == received.end() || !it->second.starts_with(bytes)) return false;
  }
  return true;
}

// A store of one context kept in `state_dir`, its history loaded.
Store load_fuzz_store(const std::filesystem::path& state_dir, bool persist,
                      std::uint64_t max_item_bytes) {
  ContextSettings settings;
  settings.name = "fuzz";
  settings.persist = persist;
  settings.max_items = 3;
  DaemonConfig config;
  config.contexts = {settings};
  config.max_item_bytes = max_item_bytes;
  std::uint32_t next = 0;
  Store store = build_store(config, state_dir.string(), [next]() mutable { return ++next; });
  (void)load_store(store);
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool persist = data[0] & 1;
  const std::uint64_t limit = data[0] & 2 ? kMinMaxItemBytes : kDefaultMaxItemBytes;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::filesystem::path state_dir = quor::fuzz::fresh_folder("state");
  Store store = load_fuzz_store(state_dir, persist, limit);
  const Context& context = store.active_context();
  for (std::uint64_t now = 1700000000; !rest.empty(); ++now) {
    const TargetData received = read_capture(rest);
    auto prepared = prepare_capture(received);
    if (!prepared) {
      if (!received.empty()) std::abort();
      continue;
    }
    commit_capture(store, std::move(*prepared), now);
    if (context.history.empty() || context.history.size() > context.settings.max_items)
      std::abort();
    if (!kept(received, head_data(context), limit)) std::abort();
    if (context.save_error) std::abort();
  }
  if (persist) {
    const Store loaded = load_fuzz_store(state_dir, true, limit);
    if (loaded.active_context().history != context.history) std::abort();
  }
  return 0;
}
