/*
 * Gets the popup's moon record either from a document's text or from a look at the file; both
 * paths end in moon_member, so they agree on when the record is present.
 */
#include "moon/moon_data.hpp"

#include <nlohmann/json.hpp>

namespace quor::moon {

MoonDataState MoonDataState::initial(std::chrono::steady_clock::time_point now) {
  MoonDataState state;
  state.start(now);
  return state;
}

std::optional<MoonRecord> parse_moon_document(std::string_view text) {
  const auto document = parse_data_document(text);
  if (!document) return std::nullopt;
  return moon_member(*document);
}

void refresh_moon_data(MoonDataState& state, const std::optional<std::filesystem::path>& path,
                       std::chrono::steady_clock::time_point now) {
  // A document without `moon` is no read: the last record stays.
  state.look(path, now, [&state](const nlohmann::json& document) {
    auto record = moon_member(document);
    // Leaving before the assignment keeps state.contents whole.
    if (!record) return false;
    state.contents = std::move(*record);
    return true;
  });
}

}  // namespace quor::moon
