// Any bytes as a desktop entry: the Icon= scan, and the command word that
// names the entry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/icons.hpp"
#include "runtime/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = quor::launcher::desktop_icon_value(text)) {
    // A value is never empty and never begins or ends with white space.
    if (value->empty() || quor::trim_space(*value).size() != value->size()) __builtin_trap();
  }
  (void)quor::launcher::icon_name_for_command(text);
  return 0;
}
