#include "sun/sun_data.hpp"

#include <nlohmann/json.hpp>

namespace quor::sun {

namespace {

const std::optional<std::string> kAbsent;

}  // namespace

const std::optional<std::string>& SunDataState::rise() const {
  return contents ? contents->rise : kAbsent;
}
const std::optional<std::string>& SunDataState::set() const {
  return contents ? contents->set : kAbsent;
}

bool ShownTimes::take_change(const SunDataState& state) {
  const bool now_has_data = state.contents.has_value();
  if (now_has_data == has_data && state.rise() == rise && state.set() == set) return false;
  has_data = now_has_data;
  rise = state.rise();
  set = state.set();
  return true;
}

SunDataState init_sun_reader(std::chrono::steady_clock::time_point now) {
  SunDataState state;
  state.start(now);
  return state;
}

std::optional<SunRecord> parse_sun_document(std::string_view text) {
  const auto document = parse_data_document(text);
  if (!document) return std::nullopt;
  return sun_member(*document);
}

void refresh_sun_data(SunDataState& state, const std::optional<std::filesystem::path>& path,
                      std::chrono::steady_clock::time_point now) {
  // A document without `sun` is no read, so the file is tried again at the
  // next look and the last good times stay.
  state.look(path, now, [&state](const nlohmann::json& document) {
    auto data = sun_member(document);
    if (!data) return false;
    state.contents = std::move(*data);
    return true;
  });
}

}  // namespace quor::sun
