/*
 * Keeps "nothing read yet" (empty contents) apart from "read, but without a sun" (NoSunData) in
 * the watch, and folds both into nullopt for display.
 */
#include "earth/sun_data.hpp"

#include <nlohmann/json.hpp>

namespace quor::earth {

std::optional<SunContents> take_sun(const nlohmann::json& document) {
  if (auto sun = sun_member(document)) return SunContents{std::move(*sun)};
  return SunContents{NoSunData{}};
}

std::optional<SunRecord> shown_sun_data(const DataFileWatch<SunContents>& watch) {
  if (!watch.contents) return std::nullopt;
  if (const auto* data = std::get_if<SunRecord>(&*watch.contents)) return *data;
  return std::nullopt;
}

}  // namespace quor::earth
