#pragma once
// Where quorData fetches for: settled once at start-up from the settings, the
// last data.json, or an IP geolocation service, and offered for saving into
// the settings file so that later starts find it there.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "data/document.hpp"
#include "data/fetch.hpp"
#include "runtime/error.hpp"
#include "runtime/log.hpp"

namespace quor::data {

struct LocationContext {
  const Logger& log;
  Fetcher fetch = run_curl;
  ServiceBases bases = {};
  std::optional<std::filesystem::path> data_file = {};
  std::optional<std::filesystem::path> config_file = {};
  bool stdin_is_terminal = false;
  // One line from standard input without its line end; absent on a read
  // error. End of input gives an empty line.
  std::function<std::optional<std::string>()> read_answer = {};
};

// Settings coordinates when both are present, else the cached ones, else
// geolocation; the failure text when none yields a pair.
Result<Location> resolve_location(const LocationContext& context,
                                  const std::optional<double>& latitude,
                                  const std::optional<double>& longitude, bool verbose);

std::optional<Location> cached_location(const std::optional<std::filesystem::path>& data_file);

Result<Location> geolocate(const LocationContext& context);

// Asks (on a terminal) whether to save, then rewrites the settings file.
void offer_save_location(const LocationContext& context, const Location& location);

// The settings text with every latitude and longitude line replaced, and the
// missing ones inserted after the last "#latitude"/"#longitude" line (or at
// the top); lines joined with line feeds and one final line feed.
std::string rewrite_location_lines(std::string_view text, const Location& location);

// Reads one line from standard input byte by byte (nothing is buffered past
// it); absent on a read error.
std::optional<std::string> read_stdin_line();

}  // namespace quor::data
