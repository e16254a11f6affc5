#include "moon/moon_data.hpp"

#include <nlohmann/json.hpp>

namespace quor::moon {

namespace {

MoonRecord record_from(const nlohmann::json& moon) {
  MoonRecord record;
  if (!moon.is_object()) return record;
  record.phase_name = string_member(moon, "phase_name").value_or("");
  record.illumination =
      number_member(moon, "illumination", kPercentRange.min, kPercentRange.max).value_or(0.0);
  record.rise = time_member(moon, "rise");
  record.set = time_member(moon, "set");
  record.transit = time_member(moon, "transit");
  record.next_full = string_member(moon, "next_full");
  record.next_new = string_member(moon, "next_new");
  return record;
}

// What a document gives: absent when it is not an object or has no "moon".
std::optional<MoonRecord> moon_from(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto moon = document.find("moon");
  if (moon == document.end()) return std::nullopt;
  return record_from(*moon);
}

}  // namespace

MoonDataState MoonDataState::initial(std::chrono::steady_clock::time_point now) {
  MoonDataState state;
  state.start(now);
  return state;
}

std::optional<MoonRecord> parse_moon_document(std::string_view text) {
  const auto document = parse_data_document(text);
  if (!document) return std::nullopt;
  return moon_from(*document);
}

void refresh_moon_data(MoonDataState& state, const std::optional<std::filesystem::path>& path,
                       std::chrono::steady_clock::time_point now) {
  // A document without `moon` is no read: the last record stays.
  state.look(path, now, [&state](const nlohmann::json& document) {
    auto record = moon_from(document);
    if (!record) return false;
    state.contents = std::move(*record);
    return true;
  });
}

}  // namespace quor::moon
