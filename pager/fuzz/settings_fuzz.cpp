// Any bytes as quorPager's settings file give a record whose size is in
// range, and the file written from it loads back to the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pager/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::pager;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& table = pager_settings();
  const PagerConfig config = quor::settings::parse(table, text);
  if (config.size < quor::kMinSize || config.size > quor::kMaxSize) __builtin_trap();
  const std::string written = quor::settings::render(table, config);
  const PagerConfig again = quor::settings::parse(table, written);
  if (again.size != config.size || again.highlight_color != config.highlight_color ||
      again.color != config.color || again.dim_color != config.dim_color ||
      again.theme != config.theme || again.clicks.right_click != config.clicks.right_click ||
      again.quiet != config.quiet)
    __builtin_trap();
  return 0;
}
