// Any bytes as data.json: the reader gives sun times or nothing, never a
// crash, and the day length takes whatever texts the times hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sun/popup.hpp"
#include "sun/sun_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto sun = quor::take_document(quor::sun_member, text)) {
    (void)quor::day_length_text(*sun);
  }
  return 0;
}
