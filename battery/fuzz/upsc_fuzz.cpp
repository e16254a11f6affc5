// Any bytes as upsc's listing: the reader never fails, and the reading
// keeps its rules (a finite charge within 0..100, the Status line first and
// the Device line last).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "battery/popup.hpp"
#include "battery/ups.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto s = quor::battery::parse_upsc_output("ups", text);
  if (s.percent && !(std::isfinite(*s.percent) && *s.percent >= 0 && *s.percent <= 100))
    std::abort();
  if (s.details.size() < 2 || s.details.front().first != "Status" ||
      s.details.back().first != "Device")
    std::abort();
  (void)quor::battery::popup_lines(s);
  (void)quor::battery::popup_title(s);
  return 0;
}
