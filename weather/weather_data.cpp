#include "weather/weather_data.hpp"

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "runtime/cli.hpp"
#include "runtime/files.hpp"

namespace quor::weather {

namespace {

std::optional<double> number_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

WeatherRecord record_from(const nlohmann::json& weather) {
  WeatherRecord record;
  if (!weather.is_object()) return record;
  record.temperature_c = number_member(weather, "temperature_c");
  record.apparent_temperature_c = number_member(weather, "apparent_temperature_c");
  record.weather_code = integer_member(weather, "weather_code");
  record.humidity = number_member(weather, "humidity");
  record.wind_speed_kmh = number_member(weather, "wind_speed_kmh");
  record.wind_direction = number_member(weather, "wind_direction");
  record.pressure_hpa = number_member(weather, "pressure_hpa");
  record.cloud_cover = number_member(weather, "cloud_cover");
  return record;
}

std::optional<FileTime> modification_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

}  // namespace

WeatherDataState WeatherDataState::initial(std::chrono::steady_clock::time_point now) {
  WeatherDataState state;
  state.last_check = now - std::chrono::seconds(120);
  return state;
}

std::optional<std::filesystem::path> weather_data_path(std::span<const std::string> args,
                                                       const std::optional<std::string>& data_file,
                                                       const PathEnv& env) {
  if (auto option = arg_value(args, "--data-file")) return std::filesystem::path(*option);
  if (data_file) return std::filesystem::path(*data_file);
  if (env.xdg_data_home && !env.xdg_data_home->empty())
    return std::filesystem::path(*env.xdg_data_home) / "quorData/data.json";
  if (env.home) return std::filesystem::path(*env.home) / ".local/share" / "quorData/data.json";
  return std::nullopt;
}

std::optional<WeatherRecord> parse_weather_document(std::string_view text) {
  // Without exceptions: a damaged file is an ordinary event, not an error.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto weather = document.find("weather");
  if (weather == document.end()) return std::nullopt;
  return record_from(*weather);
}

void refresh_weather_data(WeatherDataState& state, const std::optional<std::filesystem::path>& path,
                          std::chrono::steady_clock::time_point now) {
  if (std::chrono::duration_cast<std::chrono::seconds>(now - state.last_check) < kLookEvery) return;
  state.last_check = now;
  if (!path) return;

  const auto mtime = modification_time(*path);
  if (!mtime) return;
  if (state.contents && mtime == state.last_mtime) return;

  const auto text = read_file(*path);
  if (!text) return;
  auto record = parse_weather_document(*text);
  // The modification time is kept only with a record, so a file that did
  // not parse, or had no `weather`, is tried again at the next look.
  if (!record) return;
  state.contents = std::move(*record);
  state.last_mtime = mtime;
}

std::int64_t round_to_key(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (rounded < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

WeatherKey weather_change_key(const std::optional<WeatherRecord>& record) {
  WeatherKey key;
  if (!record) return key;
  if (record->temperature_c) key.temperature_c = round_to_key(*record->temperature_c);
  if (record->apparent_temperature_c)
    key.apparent_temperature_c = round_to_key(*record->apparent_temperature_c);
  key.weather_code = record->weather_code;
  return key;
}

}  // namespace quor::weather
