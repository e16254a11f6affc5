// Any bytes as a mixer query's output: the parser gives a level or none and
// a mute state, never a crash; a level from "Volume:" is at most 999.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/utf8.hpp"
#include "volume/mixer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::volume;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = quor::utf8_lossy(bytes);
  const auto level = parse_level(text);
  if (level && text.find('%') == std::string_view::npos && *level > 999) std::abort();
  (void)has_mute_marker(text);
  (void)fill_template(text, "42");
  (void)shell_word(text);
  return 0;
}
