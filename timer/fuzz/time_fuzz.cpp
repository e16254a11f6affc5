// Any bytes typed as the set-timer popup's time: a countdown is positive or
// zero and its end fits the clock, an alarm is at most a day (and an hour
// for a clock change) away, and a label always reads "... countdown".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "timer/setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::timer;
  using namespace std::chrono_literals;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quor::due::Boot now(1000s);
  if (const auto countdown = parse_countdown(text, now)) {
    if (*countdown < Duration::zero()) __builtin_trap();
    if (add_saturated(now, *countdown) == quor::due::Boot::max()) __builtin_trap();
    if (!countdown_label(*countdown).ends_with(" countdown")) __builtin_trap();
  }
  const quor::due::Wall wall(std::chrono::sys_days{std::chrono::March / 29 / 2026} + 30min);
  if (const auto alarm = parse_alarm_time(text, wall)) {
    if (*alarm <= 0 || *alarm > 86400 + 3600) __builtin_trap();
  }
  return 0;
}
