/*
 * Decides which JSON file to read, when to read it again and which of its values count.
 * DataFileReader::look checks the file's time, reads and parses the text and offers the document
 * to the caller's taker. sun_member, moon_member and weather_member each pick one member of a
 * document and build a record from it through the checked string, number, integer and time
 * readers. Bad input does not throw here: it ends as an absent value or a default at the step that
 * notices it, and the other members are still read.
 */
#include "runtime/data_file.hpp"

#include <cmath>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "runtime/cli.hpp"
#include "runtime/files.hpp"

namespace quor {

std::optional<FileTime> modification_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The nanoseconds are kept so that two writes within one second can still be told apart, as far
  // as the file system records them.
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<std::filesystem::path> data_file_path(std::span<const std::string> args,
                                                    const std::optional<std::string>& data_file,
                                                    const PathEnv& env) {
  // An empty --data-file value counts as no option, because arg_value gives nothing for it, and
  // the setting is tried next.
  if (auto option = arg_value(args, "--data-file")) return std::filesystem::path(*option);
  if (data_file) return std::filesystem::path(*data_file);
  if (auto base = data_home(env)) return *base / "quorData/data.json";
  return std::nullopt;
}

std::optional<nlohmann::json> parse_data_document(std::string_view text) {
  // The false turns exceptions off, so a syntax error comes back as a discarded value. That state
  // is turned into an absent result here, before any caller can use it as a document. The text
  // "null" is valid JSON and does give a document.
  auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

void with_data_document(std::string_view text,
                        const std::function<void(const nlohmann::json&)>& use) {
  // The document lives only for this call, so `use` must copy what it wants to keep. For a text
  // that does not parse, `use` is not called.
  if (const auto document = parse_data_document(text)) use(*document);
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_member(const nlohmann::json& object, std::string_view name, double min,
                                    double max) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  // The finite test is needed besides the range: NaN compares false with both bounds and would
  // pass them. The bounds themselves are accepted, so 100 is a valid percentage.
  if (!std::isfinite(value) || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<std::int32_t> strict_hhmm(std::string_view t) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The size is tested first, which makes the fixed indexes valid. "7:45" fails here for having
  // four characters.
  if (t.size() != 5 || t[2] != ':' || !digit(t[0]) || !digit(t[1]) || !digit(t[3]) || !digit(t[4]))
    return std::nullopt;
  const int hours = (t[0] - '0') * 10 + (t[1] - '0');
  const int minutes = (t[3] - '0') * 10 + (t[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  // "07:45" gives 7 * 60 + 45 = 465; the largest result is 1439, for "23:59".
  return hours * 60 + minutes;
}

std::optional<std::string> time_member(const nlohmann::json& object, std::string_view name) {
  auto text = string_member(object, name);
  if (!text || !strict_hhmm(*text)) return std::nullopt;
  return text;
}

namespace {

std::optional<std::int64_t> integer_member(const nlohmann::json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  // Unsigned is tested first because the library's is_number_integer is true for unsigned values
  // too, and a value above the signed maximum would wrap when converted. 9223372036854775808 is
  // therefore absent, not negative.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// Tells a missing member from an unusable one: without "sun" the result is absent, while "sun":
// null still gives a record, with nothing set in it. A taker built on this therefore counts the
// second as a read.
template <typename Record>
std::optional<Record> member_record(const nlohmann::json& document, std::string_view name,
                                    Record (*from)(const nlohmann::json&)) {
  if (!document.is_object()) return std::nullopt;
  const auto member = document.find(name);
  if (member == document.end()) return std::nullopt;
  return from(*member);
}

}  // namespace

SunRecord sun_record_from(const nlohmann::json& sun) {
  SunRecord record;
  if (!sun.is_object()) return record;
  record.rise = time_member(sun, "rise");
  record.set = time_member(sun, "set");
  record.transit = time_member(sun, "transit");
  record.civil_twilight_begin = time_member(sun, "civil_twilight_begin");
  record.civil_twilight_end = time_member(sun, "civil_twilight_end");
  return record;
}

MoonRecord moon_record_from(const nlohmann::json& moon) {
  MoonRecord record;
  if (!moon.is_object()) return record;
  record.phase_name = string_member(moon, "phase_name").value_or("");
  // A missing or out-of-range illumination becomes 0.0, so the record does not tell it from a real
  // 0; 101 gives 0.0 as well.
  record.illumination =
      number_member(moon, "illumination", kPercentRange.min, kPercentRange.max).value_or(0.0);
  record.rise = time_member(moon, "rise");
  record.set = time_member(moon, "set");
  record.transit = time_member(moon, "transit");
  record.next_full = string_member(moon, "next_full");
  record.next_new = string_member(moon, "next_new");
  return record;
}

WeatherRecord weather_record_from(const nlohmann::json& weather) {
  WeatherRecord record;
  if (!weather.is_object()) return record;
  // Each value is checked alone, so a humidity of 140 leaves only the humidity absent and the rest
  // of the record stands.
  const auto in = [&](std::string_view name, ValueRange range) {
    return number_member(weather, name, range.min, range.max);
  };
  record.temperature_c = in("temperature_c", kTemperatureRange);
  record.apparent_temperature_c = in("apparent_temperature_c", kTemperatureRange);
  record.weather_code = integer_member(weather, "weather_code");
  record.humidity = in("humidity", kPercentRange);
  record.wind_speed_kmh = in("wind_speed_kmh", kWindSpeedRange);
  record.wind_direction = in("wind_direction", kDirectionRange);
  record.pressure_hpa = in("pressure_hpa", kPressureRange);
  record.cloud_cover = in("cloud_cover", kPercentRange);
  return record;
}

std::optional<SunRecord> sun_member(const nlohmann::json& document) {
  return member_record(document, "sun", sun_record_from);
}
std::optional<MoonRecord> moon_member(const nlohmann::json& document) {
  return member_record(document, "moon", moon_record_from);
}
std::optional<WeatherRecord> weather_member(const nlohmann::json& document) {
  return member_record(document, "weather", weather_record_from);
}

void DataFileReader::start(std::chrono::steady_clock::time_point now) {
  // 120 seconds is well over kLookEvery, so next_look() is already past and the first look is not
  // held back.
  last_check = now - std::chrono::seconds(120);
}

void DataFileReader::look(const std::optional<std::filesystem::path>& path,
                          std::chrono::steady_clock::time_point now, const Taker& take) {
  if (now - last_check < kLookEvery) return;
  // Set before anything can fail, so a missing path, an unreadable file or a refused document also
  // waits the full interval before the next try.
  last_check = now;
  if (!path) return;

  // The time is taken before the text is read. If the file is replaced in between, the older time
  // is remembered and the next look sees a difference and reads again; taken afterwards, the new
  // time could hide the change.
  const auto mtime = modification_time(*path);
  // While last_mtime is absent it equals no real time, so the file is read until a document has
  // been taken.
  if (!mtime || mtime == last_mtime) return;

  const auto text = read_file(*path);
  if (!text) return;
  const auto document = parse_data_document(*text);
  if (!document || !take(*document)) return;
  last_mtime = mtime;
}

}  // namespace quor
