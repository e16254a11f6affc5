// Any bytes as data.json: the reader must neither crash nor hand the face
// anything but what the document holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "earth/face.hpp"
#include "earth/sun_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor;
  using namespace quor::earth;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto contents = take_document(take_sun, text);
  if (!contents) {
    return 0;
  }
  if (const auto* sun = std::get_if<SunRecord>(&*contents)) {
    // Whatever texts came in, choosing the event and the day length must hold.
    for (std::int32_t minutes : {0, 719, 1439}) {
      const auto event = choose_sun_event(*sun, minutes);
      if (event.letter != "R" && event.letter != "S") std::abort();
    }
    (void)day_length_text(*sun);
  }
  return 0;
}
