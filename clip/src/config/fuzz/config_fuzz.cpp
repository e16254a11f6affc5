// Any bytes as a configuration file: the loader must give a usable
// configuration (at least one context, sane limits), never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clip/src/config/config.hpp"
#include "runtime/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!quor::is_valid_utf8(text)) return 0;  // the loader refuses such files whole
  const quor::clip::DaemonConfig config =
      quor::clip::parse_config(text, quor::clip::Environment{"/home/f", {}, {}});
  if (config.contexts.empty() || config.max_item_bytes < quor::clip::kMinMaxItemBytes) std::abort();
  for (const auto& c : config.contexts)
    if (c.name.empty() || c.max_items == 0) std::abort();
  return 0;
}
