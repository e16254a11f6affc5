// Any bytes as a web service answer or as data.json: a value or an error,
// never a crash, and whatever is read comes out of the writer as valid JSON.
// QUOR_FUZZ_PARSER selects the reader at compile time, one target each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "data/document.hpp"
#include "data/services.hpp"

namespace {

using namespace quor::data;

[[maybe_unused]] void check_document(const DataFile& doc) {
  // The writer's output must always read back as JSON.
  const auto parsed = nlohmann::json::parse(serialize_data_file(doc), nullptr, false);
  if (parsed.is_discarded()) std::abort();
}

void run(std::string_view text) {
#if QUOR_FUZZ_PARSER == 1
  if (auto day = parse_usno_oneday(text)) {
    DataFile doc;
    doc.sun = day->sun;
    doc.moon.rise = day->moon_rise;
    doc.moon.phase_name = day->current_phase;
    doc.moon.illumination = day->illumination;
    check_document(doc);
  }
#elif QUOR_FUZZ_PARSER == 2
  const PhaseDates dates = parse_moon_phases(text);
  DataFile doc;
  doc.moon.next_new = dates.next_new;
  doc.moon.next_full = dates.next_full;
  check_document(doc);
#elif QUOR_FUZZ_PARSER == 3
  if (auto weather = parse_open_meteo(text)) {
    DataFile doc;
    doc.weather = *weather;
    check_document(doc);
  }
#elif QUOR_FUZZ_PARSER == 4
  if (auto here = parse_geolocation(text, "fuzz")) {
    if (!valid_latitude(here->latitude) || !valid_longitude(here->longitude)) std::abort();
  }
#elif QUOR_FUZZ_PARSER == 5
  if (auto here = parse_cached_location(text)) {
    if (!valid_latitude(here->latitude) || !valid_longitude(here->longitude)) std::abort();
  }
#else
#error "QUOR_FUZZ_PARSER selects the reader"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
