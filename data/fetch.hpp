#pragma once
// One fetch cycle: today's sun and moon events and the coming moon phases
// from the USNO astronomical API, the current weather from Open-Meteo, all
// through `curl`, turned into a new data.json.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/error.hpp"
#include "runtime/log.hpp"

namespace quor::data {

// Answers larger than this are refused rather than held in memory; the real
// ones are a few kilobytes.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

// Base addresses (scheme and host, no path) of the web services. Tests and
// mirrors change them through the environment variables named below.
struct ServiceBases {
  std::string usno = "https://aa.usno.navy.mil";
  std::string open_meteo = "https://api.open-meteo.com";
  std::string geolocation = "https://ipwho.is";

  // Names the geolocation service in its error texts: the host of its base
  // address.
  std::string geolocation_label() const;

  // The defaults, each replaced by its variable when that holds an http or
  // https address; a variable holding anything else is reported and ignored.
  static ServiceBases from_environment(const Logger& log);
};

inline constexpr const char* kUsnoUrlVariable = "QUORDATA_USNO_URL";
inline constexpr const char* kOpenMeteoUrlVariable = "QUORDATA_OPEN_METEO_URL";
inline constexpr const char* kGeolocationUrlVariable = "QUORDATA_GEOLOCATION_URL";

// A base address usable on curl's command line: http:// or https://, no
// blanks or control characters. The trailing slashes are dropped.
std::optional<std::string> checked_base_address(std::string_view text);

// Runs one request; the real one is run_curl.
using Fetcher = std::function<Result<std::string>(const std::string& url)>;

// `curl -s --max-time 15 --fail-with-body URL`, its answer as text.
Result<std::string> run_curl(const std::string& url);

// Today's local date and the local offset from UTC in hours.
struct LocalDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  double tz = 0;
};

// The local date and offset at `when`, by the C library's zone rules (TZ
// included).
LocalDate local_date_at(std::time_t when);

std::string usno_oneday_url(const std::string& base, const LocalDate& date, double latitude,
                            double longitude);
std::string usno_phases_url(const std::string& base, const LocalDate& date);
std::string open_meteo_url(const std::string& base, double latitude, double longitude);

struct CycleContext {
  const Logger& log;
  Fetcher fetch = run_curl;
  ServiceBases bases = {};
  // Absent when no data file path can be determined.
  std::optional<std::filesystem::path> data_file = {};
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

// Fetches and writes data.json; true when a new document was written. Prints
// its own failure lines; the "wrote" line only when `verbose`.
bool run_fetch_cycle(const CycleContext& context, bool verbose, double latitude, double longitude);

}  // namespace quor::data
