#pragma once
// Readers of the web services' answers and of data.json's cached location.
// Only the members listed here are read; everything else in an answer is
// ignored, and nothing here touches the network or the terminal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "data/document.hpp"
#include "runtime/error.hpp"

namespace quor::data {

// Answers nested deeper than this are refused before parsing: no real answer
// comes close, and a deep one would only cost stack further down.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Parses a whole text as one JSON value (whitespace may follow it). The error
// is the parser's message.
Result<nlohmann::json> parse_json(std::string_view text);

// The time text of the first entry of `list` whose "phen" is exactly `name`;
// that entry alone decides.
std::optional<std::string> find_event_time(const nlohmann::json& list, std::string_view name);

std::string phase_name_from_illumination(double percent);

// The "fracillum" text ("45%") as a number; 0 when it does not read.
double parse_fracillum(std::string_view text);

// What the USNO one-day answer gives for today.
struct OneDay {
  SunRecord sun;
  std::optional<std::string> moon_rise;
  std::optional<std::string> moon_set;
  std::optional<std::string> moon_transit;
  std::string current_phase;  // empty when the answer names none
  double illumination = 0;
};

Result<OneDay> parse_usno_oneday(std::string_view text);

struct PhaseDates {
  std::optional<std::string> next_new;
  std::optional<std::string> next_full;
};

// Never fails: an answer that does not read gives no dates.
PhaseDates parse_moon_phases(std::string_view text);

Result<WeatherRecord> parse_open_meteo(std::string_view text);

// The IP geolocation answer; `label` names the service in the error texts.
Result<Location> parse_geolocation(std::string_view text, std::string_view label);

// The "location" object of an earlier data.json, when it holds a usable pair.
std::optional<Location> parse_cached_location(std::string_view text);

// Coordinates that could ever be right: finite and within the globe.
bool valid_latitude(double value);
bool valid_longitude(double value);

}  // namespace quor::data
