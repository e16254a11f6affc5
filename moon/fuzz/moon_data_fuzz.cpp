// Any bytes as data.json: the reader gives a record or nothing, never a
// crash, and the popup's date shortening takes whatever text a member holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "moon/popup.hpp"
#include "runtime/data_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto record = quor::take_document(quor::moon_member, text)) {
    for (const auto& date : {record->next_full, record->next_new, record->rise})
      if (date) (void)quor::moon::short_event_date(*date);
  }
  (void)quor::moon::short_event_date(text);
  return 0;
}
