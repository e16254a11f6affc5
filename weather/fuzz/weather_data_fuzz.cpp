// Any bytes as data.json: the reader gives a record or nothing, never a
// crash, and every text the face and the popup make from a record can be
// formatted whatever numbers it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "weather/face.hpp"
#include "weather/popup.hpp"
#include "weather/weather_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::weather;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = quor::take_document(quor::weather_member, text);
  (void)weather_change_key(record);
  if (record) {
    (void)weather_popup_lines(*record);
    for (const auto mode : {TempDisplay::actual, TempDisplay::feels_like, TempDisplay::both})
      (void)face_temperature_texts(*record, mode);
  }
  return 0;
}
