// Any bytes as a monitor's output, in each of the three dialects: whether a
// reading is asked for never depends on how the bytes are cut into reads,
// and nothing crashes. The first byte picks the place of the cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "volume/events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::volume;
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (const auto dialect : {EventDialect::pactl, EventDialect::pipewire, EventDialect::alsa}) {
    for (const bool mic : {false, true}) {
      EventLines whole(dialect, mic);
      EventLines pieces(dialect, mic);
      const bool at_once = whole.feed(bytes);
      const std::size_t at = cut < bytes.size() ? cut : bytes.size();
      const bool first = pieces.feed(bytes.substr(0, at));
      const bool second = pieces.feed(bytes.substr(at));
      if (at_once != (first || second)) std::abort();
    }
  }
  return 0;
}
