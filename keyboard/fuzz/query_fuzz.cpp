// Any bytes as `setxkbmap -query` output and as a layout spec: the parsers
// give a layout or nothing, never a crash; matching never fails, and an entry
// it appends is the one it returns; a parsed variant is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keyboard/flags.hpp"
#include "keyboard/layouts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::keyboard;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const quor::Logger log{"fuzz"};
  if (const auto active = parse_query_output(text)) {
    auto layouts = built_in_layouts();
    const std::size_t index = match_layout(layouts, *active, log, /*quiet=*/true);
    if (index >= layouts.size()) std::abort();
    if (layouts[index].layout != active->layout || layouts[index].variant != active->variant)
      std::abort();
  }
  const auto spec = parse_layout_spec(text);
  if (spec.variant && spec.variant->empty()) std::abort();
  (void)default_layout_label(spec.layout, spec.variant);
  (void)is_flag_file_code(spec.layout);
  return 0;
}
