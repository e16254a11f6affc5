// Any capture a clipboard owner can hand over (target names and bytes of any
// kind) is stored without loss: the active context's newest item gives back
// exactly the bytes captured (within the item size limit, each target kept
// whole, cut short as text, or dropped, never changed), and for a persisted
// context a store loaded again from its files holds the same item.
//
// Input: one byte of flags (bit 0: persist, bit 1: a 1024-byte item limit),
// then targets, each a byte giving the name's length, the name, two bytes
// giving the value's length (little-endian) and the value; a target cut off
// by the end of the input takes what is left. Names are made UTF-8 as the X
// side makes atom names.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "clip/src/store/store.hpp"
#include "runtime/utf8.hpp"

namespace {

using namespace quor::clip;

// Never destroyed, so the exit handler that removes it can still read it.
const std::filesystem::path& state_dir() {
  static const auto* dir = [] {
    auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("quor-fuzz-capture-" + std::to_string(::getpid())));
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(state_dir(), ec);
    });
    return d;
  }();
  return *dir;
}

TargetData read_targets(std::string_view rest) {
  TargetData targets;
  const auto take = [&](std::size_t n) {
    const std::string_view part = rest.substr(0, std::min(n, rest.size()));
    rest.remove_prefix(part.size());
    return part;
  };
  while (!rest.empty()) {
    const std::string_view name = take(static_cast<unsigned char>(take(1)[0]));
    const std::string_view length = take(2);
    std::size_t n = rest.size();
    if (length.size() == 2)
      n = static_cast<unsigned char>(length[0]) | static_cast<unsigned char>(length[1]) << 8;
    targets.insert_or_assign(quor::utf8_lossy(name), std::string(take(n)));
  }
  return targets;
}

Store fresh_store(bool persist, std::uint64_t max_item_bytes) {
  ContextSettings settings;
  settings.name = "fuzz";
  settings.persist = persist;
  settings.max_items = 3;
  DaemonConfig config;
  config.contexts = {settings};
  config.max_item_bytes = max_item_bytes;
  std::uint32_t next = 0;
  Store store = build_store(config, state_dir().string(), [next]() mutable { return ++next; });
  (void)load_store(store);
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool persist = data[0] & 1;
  const std::uint64_t limit = data[0] & 2 ? kMinMaxItemBytes : kDefaultMaxItemBytes;
  const TargetData received =
      read_targets(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::error_code ec;
  std::filesystem::remove_all(state_dir(), ec);
  std::filesystem::create_directories(state_dir(), ec);

  Store store = fresh_store(persist, limit);
  auto prepared = prepare_capture(received);
  if (!prepared) {
    if (!received.empty()) std::abort();
    return 0;
  }
  commit_capture(store, std::move(*prepared), 1700000000);
  const Context& context = store.active_context();
  if (context.history.size() != 1) std::abort();
  const auto stored = head_data(context);
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : received) total += bytes.size();
  if (total <= limit) {
    if (stored != received) std::abort();
  } else if (stored) {
    for (const auto& [name, bytes] : *stored) {
      const auto it = received.find(name);
      if (it == received.end() || !it->second.starts_with(bytes)) std::abort();
    }
  }
  if (persist) {
    if (context.save_error) std::abort();
    const Store loaded = fresh_store(true, limit);
    const Context& again = loaded.active_context();
    if (again.history.size() != 1 || !(again.history.front() == context.history.front()))
      std::abort();
  }
  return 0;
}
