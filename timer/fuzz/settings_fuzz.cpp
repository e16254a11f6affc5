// Any bytes as quorTimer's settings file give a record within its limits
// (size, repeat count), and the file written from it loads back to the
// same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "timer/settings.hpp"

// Entry point that libFuzzer calls once per input. A broken rule ends the process with a trap,
// which the fuzzer records as a crash together with the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::timer;
  // A view with an explicit size: the bytes need no terminator and may contain zeros.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& table = timer_settings();
  const TimerConfig config = quor::settings::parse(table, text);
  if (config.size < quor::kMinSize || config.size > quor::kMaxSize) __builtin_trap();
  if (config.critical_loop_count < 1 || config.critical_loop_count > kMaxLoopCount)
    __builtin_trap();
  const std::string written = quor::settings::render(table, config);
  const TimerConfig again = quor::settings::parse(table, written);
  // Compares the two records, not the texts, since the input need not be in the form render()
  // writes. Fields are listed by hand, so a new setting is checked only once it is added here.
  if (again.size != config.size || again.importance != config.importance ||
      again.low_audio != config.low_audio || again.default_audio != config.default_audio ||
      again.critical_audio != config.critical_audio ||
      again.critical_loop_count != config.critical_loop_count || again.player != config.player ||
      again.clicks.left_click != config.clicks.left_click ||
      again.clicks.middle_click != config.clicks.middle_click ||
      again.background != config.background || again.quiet != config.quiet ||
      again.color != config.color || again.dim_color != config.dim_color ||
      again.theme != config.theme || again.font != config.font)
    __builtin_trap();
  return 0;
}
