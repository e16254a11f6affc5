// Any bytes as quorCalClock's settings file give a record whose offset and
// size are in range, and the file written from it loads back to the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calclock/clock.hpp"
#include "calclock/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::calclock;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& table = calclock_settings();
  const CalClockConfig config = quor::settings::parse(table, text);
  if (config.size < kMinClockSize || config.size > quor::kMaxSize) __builtin_trap();
  if (config.timezone && (*config.timezone < -kMaxOffsetSeconds ||
                          *config.timezone > kMaxOffsetSeconds || *config.timezone % 60 != 0))
    __builtin_trap();
  (void)indicator_text(config);
  const std::string written = quor::settings::render(table, config);
  const CalClockConfig again = quor::settings::parse(table, written);
  if (again.timezone != config.timezone || again.label != config.label ||
      again.size != config.size || again.twelve_hour != config.twelve_hour ||
      again.quiet != config.quiet)
    __builtin_trap();
  // The offset text alone, as the option and the wizard read it.
  if (const auto offset = parse_utc_offset(text)) {
    if (*offset < -kMaxOffsetSeconds || *offset > kMaxOffsetSeconds) __builtin_trap();
    if (parse_utc_offset(offset_text(*offset)) != offset) __builtin_trap();
  }
  return 0;
}
