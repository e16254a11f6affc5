#include "earth/sun_data.hpp"

#include <nlohmann/json.hpp>

namespace quor::earth {

namespace {

SunContents contents_of(const nlohmann::json& document) {
  if (auto sun = sun_member(document)) return std::move(*sun);
  return NoSunData{};
}

}  // namespace

SunDataState init_sun_reader(std::chrono::steady_clock::time_point now) {
  SunDataState state;
  state.start(now);
  return state;
}

std::optional<SunContents> parse_sun_document(std::string_view text) {
  const auto document = parse_data_document(text);
  if (!document) {
    return std::nullopt;
  }
  return contents_of(*document);
}

void refresh_sun_data(SunDataState& state, const std::optional<std::filesystem::path>& path,
                      std::chrono::steady_clock::time_point now) {
  state.look(path, now, [&state](const nlohmann::json& document) {
    state.contents = contents_of(document);
    return true;
  });
}

std::optional<SunRecord> shown_sun_data(const SunDataState& state) {
  if (const auto* data = std::get_if<SunRecord>(&state.contents)) {
    return *data;
  }
  return std::nullopt;
}

}  // namespace quor::earth
