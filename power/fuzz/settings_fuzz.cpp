// Any bytes as quorPowerControl's settings file give a size in range and one
// of the two icons, and the file written from the record loads back to the
// same settings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "power/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::power;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& table = power_settings();
  const PowerConfig config = quor::settings::parse(table, text);
  if (config.size < quor::kMinSize || config.size > quor::kMaxSize) __builtin_trap();
  if (config.icon != "power" && config.icon != "lock") __builtin_trap();
  const PowerConfig again = quor::settings::parse(table, quor::settings::render(table, config));
  if (again.size != config.size || again.icon != config.icon || again.font != config.font ||
      again.theme != config.theme || again.color != config.color ||
      again.dim_color != config.dim_color || again.lock_command != config.lock_command ||
      again.clicks.right_click != config.clicks.right_click ||
      again.clicks.middle_click != config.clicks.middle_click ||
      again.background != config.background || again.verbose != config.verbose ||
      again.quiet != config.quiet)
    __builtin_trap();
  return 0;
}
