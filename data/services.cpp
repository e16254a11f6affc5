/*
 * Turns the text of web answers and of a cached data.json into plain records. The readers that
 * take raw answers go through parse_json, which checks nesting before the parser runs, and then
 * pick members through small typed lookups that give nothing for an absent member or a wrong type.
 * A single unreadable field therefore leaves a gap in a USNO or Open-Meteo record, while a missing
 * outer object or an "error" member fails the whole answer. The moon phase and cached location
 * readers report no reason and simply give less.
 */
#include "data/services.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "runtime/calendar_names.hpp"

namespace quor::data {

using nlohmann::json;

namespace {

// Depth of the deepest array or object, counted outside strings, stopping
// as soon as the limit is passed.
bool nested_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    // Brackets inside a string are text and must not count. In "a\"[" the backslash sets escaped,
    // the quote after it is passed over, and the bracket is still string content.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The limit itself is accepted: 64 open brackets pass and the 65th ends the scan.
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Without the depth > 0 test above, a stray closer would wrap the unsigned counter. The
      // parser turns such text down afterwards.
      --depth;
    }
  }
  return false;
}

// The pointer aims into value and is good only as long as that json lives. A value that is not an
// object gives nullptr just like an absent name, so lookups can be chained without testing types
// first. A member holding JSON null is still found.
const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

// Nothing is converted: a member holding the number 45 counts as absent, not as "45".
std::optional<std::string> string_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

std::optional<double> number_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (m && m->is_number()) return m->get<double>();
  return std::nullopt;
}

std::optional<std::int64_t> int64_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (!m) return std::nullopt;
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for both
  // kinds, so unsigned values are kept out here and range-checked below.
  if (m->is_number_integer() && !m->is_number_unsigned()) return m->get<std::int64_t>();
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    // Anything above the int64 maximum gives nothing instead of wrapping to a negative number.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> unsigned_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  if (!m) return std::nullopt;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  // A non-negative integer can also be stored as signed, for instance in a json built from an int.
  // A negative one gives nothing, and so does a float such as 3.0.
  if (m->is_number_integer() && m->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(m->get<std::int64_t>());
  return std::nullopt;
}

// Puts the value on one line for error texts. Invalid UTF-8 is replaced, because the default
// handler would throw while an error is being reported.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The shared static array lets both outcomes return a reference. Otherwise the reference points
// into value and shares its lifetime.
const json& array_or_empty(const json& value, std::string_view name) {
  static const json empty = json::array();
  const json* m = member(value, name);
  return m && m->is_array() ? *m : empty;
}

}  // namespace

Result<json> parse_json(std::string_view text) {
  if (nested_too_deep(text)) return fail("nesting deeper than {} levels", kMaxJsonDepth);
  try {
    // The parser reports bad text by throwing; catching it here means callers only have a Result
    // to check.
    return json::parse(text);
  } catch (const json::exception& e) {
    return fail("{}", e.what());
  }
}

std::optional<std::string> find_event_time(const json& list, std::string_view name) {
  if (!list.is_array()) return std::nullopt;
  for (const json& entry : list) {
    auto phen = string_member(entry, "phen");
    if (phen && *phen == name) return string_member(entry, "time");
  }
  return std::nullopt;
}

// Each bound belongs to the name after it: 2 is Crescent, 35 is Quarter and 98 is Full Moon.
// Illumination alone cannot tell waxing from waning, so the names do not either.
std::string phase_name_from_illumination(double p) {
  if (p < 2) return "New Moon";
  if (p < 35) return "Crescent";
  if (p < 65) return "Quarter";
  if (p < 98) return "Gibbous";
  return "Full Moon";
}

double parse_fracillum(std::string_view text) {
  while (!text.empty() && text.back() == '%') text.remove_suffix(1);
  // from_chars accepts no leading plus, so one is dropped. "+-5" and "++5" keep theirs and end up
  // as 0 below.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
    text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be used up: "45 %" loses its percent sign, parsing stops at the space,
  // and the result is 0.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

Result<OneDay> parse_usno_oneday(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail("USNO JSON parse error: {}", parsed.error().message);
  const json& answer = *parsed;
  // Tested before properties, so that the service's own message is reported and not a missing
  // member. The member's presence is enough, whatever its value.
  if (const json* error = member(answer, "error"))
    return fail("USNO API error: {}", compact(*error));
  const json* properties = member(answer, "properties");
  const json* data = properties ? member(*properties, "data") : nullptr;
  if (!data) return fail("USNO: missing properties.data");

  OneDay day;
  // An absent list or one of the wrong type acts as empty: its times stay unset and the answer
  // still succeeds.
  const json& sundata = array_or_empty(*data, "sundata");
  day.sun.rise = find_event_time(sundata, "Rise");
  day.sun.set = find_event_time(sundata, "Set");
  day.sun.transit = find_event_time(sundata, "Upper Transit");
  day.sun.civil_twilight_begin = find_event_time(sundata, "Begin Civil Twilight");
  day.sun.civil_twilight_end = find_event_time(sundata, "End Civil Twilight");
  const json& moondata = array_or_empty(*data, "moondata");
  day.moon_rise = find_event_time(moondata, "Rise");
  day.moon_set = find_event_time(moondata, "Set");
  day.moon_transit = find_event_time(moondata, "Upper Transit");
  day.current_phase = string_member(*data, "curphase").value_or("");
  if (auto frac = string_member(*data, "fracillum")) day.illumination = parse_fracillum(*frac);
  return day;
}

PhaseDates parse_moon_phases(std::string_view text) {
  PhaseDates dates;
  auto parsed = parse_json(text);
  if (!parsed) return dates;
  const json* list = member(*parsed, "phasedata");
  if (!list || !list->is_array()) return dates;
  for (const json& entry : *list) {
    const std::string phase = string_member(entry, "phase").value_or("");
    // Only the first entry of each kind is taken, so the order of the list decides which date
    // counts as next. Later ones of the same kind fall through to the continue.
    const bool full = phase == "Full Moon" && !dates.next_full;
    const bool fresh = !full && phase == "New Moon" && !dates.next_new;
    if (!full && !fresh) continue;
    // Missing parts get fillers instead of dropping the entry: year, month and day become 0 and
    // the time "00:00". Day 4 is written as "04".
    std::string when = fmt::format("{} {} {:02} {}", int64_member(entry, "year").value_or(0),
                                   month_abbreviation(unsigned_member(entry, "month").value_or(0)),
                                   unsigned_member(entry, "day").value_or(0),
                                   string_member(entry, "time").value_or("00:00"));
    (full ? dates.next_full : dates.next_new) = std::move(when);
    if (dates.next_full && dates.next_new) break;
  }
  return dates;
}

Result<WeatherRecord> parse_open_meteo(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail("Open-Meteo JSON parse error: {}", parsed.error().message);
  const json& answer = *parsed;
  if (const json* error = member(answer, "error"))
    return fail("Open-Meteo API error: {}", compact(*error));
  const json* current = member(answer, "current");
  if (!current) return fail("Open-Meteo: missing 'current'");
  // Each reading is optional by itself, so an answer lacking one still gives a record.
  WeatherRecord w;
  w.temperature_c = number_member(*current, "temperature_2m");
  w.apparent_temperature_c = number_member(*current, "apparent_temperature");
  w.humidity = number_member(*current, "relative_humidity_2m");
  w.wind_speed_kmh = number_member(*current, "wind_speed_10m");
  w.wind_direction = number_member(*current, "wind_direction_10m");
  w.pressure_hpa = number_member(*current, "surface_pressure");
  w.cloud_cover = number_member(*current, "cloud_cover");
  w.weather_code = int64_member(*current, "weather_code");
  return w;
}

Result<Location> parse_geolocation(std::string_view text, std::string_view label) {
  auto parsed = parse_json(text);
  if (!parsed) return fail("geolocate JSON parse error: {}", parsed.error().message);
  const json& answer = *parsed;
  if (!answer.is_object() || answer.empty()) return fail("{} error: unknown error", label);
  const json* success = member(answer, "success");
  // Only a boolean true counts as success. The number 1 or the string "true" goes on to the
  // failure at the end.
  if (success && success->is_boolean() && success->get<bool>()) {
    auto latitude = number_member(answer, "latitude");
    if (!latitude) return fail("{}: missing latitude", label);
    auto longitude = number_member(answer, "longitude");
    if (!longitude) return fail("{}: missing longitude", label);
    if (!valid_latitude(*latitude)) return fail("{}: latitude out of range", label);
    if (!valid_longitude(*longitude)) return fail("{}: longitude out of range", label);
    return Location{*latitude, *longitude};
  }
  return fail("{} error: {}", label, string_member(answer, "message").value_or("unknown error"));
}

std::optional<Location> parse_cached_location(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  const json* location = member(*parsed, "location");
  if (!location) return std::nullopt;
  auto latitude = number_member(*location, "latitude");
  auto longitude = number_member(*location, "longitude");
  // Both halves must be usable; a good latitude with a bad longitude gives nothing.
  if (!latitude || !longitude || !valid_latitude(*latitude) || !valid_longitude(*longitude))
    return std::nullopt;
  return Location{*latitude, *longitude};
}

// The poles themselves, -90 and 90, are accepted.
bool valid_latitude(double value) {
  return std::isfinite(value) && std::fabs(value) <= 90;
}
bool valid_longitude(double value) {
  return std::isfinite(value) && std::fabs(value) <= 180;
}

}  // namespace quor::data
