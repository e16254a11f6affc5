/*
 * Settles the coordinates by falling through three sources: configured values, the pair in the
 * last data file, then an IP lookup. A pair that did not come from the configuration goes to the
 * save step, which may ask on a terminal and then rewrites the config text. That step returns
 * nothing to its caller, so a refusal or a failed write does not stop the pair from being used.
 */
#include "data/location.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "data/services.hpp"
#include "data/text.hpp"
#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/paths.hpp"
#include "runtime/settings.hpp"
#include "runtime/utf8.hpp"

namespace quor::data {

namespace fs = std::filesystem;

// A missing path and an unreadable file both give an empty result without a message, and the
// caller then goes on to the lookup.
std::optional<Location> cached_location(const std::optional<fs::path>& data_file) {
  if (!data_file) return std::nullopt;
  auto text = read_file(*data_file);
  if (!text) return std::nullopt;
  return parse_cached_location(*text);
}

Result<Location> geolocate(const LocationContext& context) {
  auto answer =
      context.fetch(context.bases.geolocation + "/?fields=success,message,latitude,longitude");
  if (!answer) return std::unexpected(answer.error());
  return parse_geolocation(*answer, context.bases.geolocation_label());
}

Result<Location> resolve_location(const LocationContext& context,
                                  const std::optional<double>& latitude,
                                  const std::optional<double>& longitude, bool verbose) {
  // Both or neither: a lone configured latitude is not combined with a cached or looked-up
  // longitude.
  if (latitude && longitude) return Location{*latitude, *longitude};
  const Logger& log = context.log;
  if (verbose) log.always("no coordinates in config");
  if (auto cached = cached_location(context.data_file)) {
    if (verbose)
      log.always("using cached location from data.json ({}, {})", plain_number(cached->latitude),
                 plain_number(cached->longitude));
    offer_save_location(context, *cached);
    return *cached;
  }
  if (verbose) log.always("trying IP geolocation...");
  auto found = geolocate(context);
  if (found) offer_save_location(context, *found);
  return found;
}

namespace {

// Commented lines start with '#' once trimmed, so they do not match; they only mark the insertion
// point later.
bool begins_with_key(std::string_view line, std::string_view key) {
  const std::string_view t = trim(line);
  return t.starts_with(key) && t.find('=') != std::string_view::npos;
}

}  // namespace

std::string rewrite_location_lines(std::string_view text, const Location& location) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // Reached by a last line without a line feed. Text that ends in one runs empty instead, so no
    // extra blank line is added.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }

  const std::string latitude_line = "latitude = " + plain_number(location.latitude);
  const std::string longitude_line = "longitude = " + plain_number(location.longitude);
  bool latitude_done = false;
  bool longitude_done = false;
  for (std::string& line : lines) {
    // Duplicate lines all get the new value, so it does not matter which of them a reader takes.
    if (begins_with_key(line, "latitude")) {
      line = latitude_line;
      latitude_done = true;
    } else if (begins_with_key(line, "longitude")) {
      line = longitude_line;
      longitude_done = true;
    }
  }
  if (!latitude_done || !longitude_done) {
    // Index just past the last commented example: with "#latitude" at 4 and "#longitude" at 5 it
    // becomes 6. It stays 0 when there is none.
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view t = trim(lines[i]);
      if (t.starts_with("#latitude") || t.starts_with("#longitude")) at = i + 1;
    }
    const auto pos = lines.begin() + static_cast<std::ptrdiff_t>(at);
    // Longitude goes in first; latitude then takes the same index and pushes it down, so latitude
    // ends up above. The second insert computes its iterator anew because the first one
    // invalidates pos.
    if (!longitude_done) lines.insert(pos, longitude_line);
    if (!latitude_done)
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), latitude_line);
  }

  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::optional<std::string> read_stdin_line() {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // End of input returns whatever was read so far, so a last line without a line feed is not
    // lost.
    if (n == 0 || c == '\n') return line;
    line += c;
  }
}

void offer_save_location(const LocationContext& context, const Location& location) {
  const Logger& log = context.log;
  // Without a terminal there is no question and the save goes ahead.
  if (context.stdin_is_terminal) {
    Logger::raw(log.name() + ": save location to config? [Y/n] ");
    auto answer = context.read_answer ? context.read_answer() : read_stdin_line();
    if (!answer) return;
    const std::string_view word = trim(*answer);
    // An empty answer counts as yes, matching the capital Y in the prompt, and so does end of
    // input. A read error has already returned above without saving.
    if (!word.empty() && !equals_ascii_nocase(word, "y") && !equals_ascii_nocase(word, "yes")) {
      log.always("location not saved (using detected location this session)");
      return;
    }
  }
  if (!context.config_file) return;
  const fs::path& path = *context.config_file;
  // Only a missing file counts as empty: one that exists but cannot be read
  // may hold cameras and intervals that must not be lost.
  std::string text;
  struct stat st {};
  // ENOENT and ENOTDIR leave the text empty, so the new file holds just the two coordinate lines.
  // Other stat errors, such as EACCES, still lead to read_file, whose failure stops the save.
  if (::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
    auto current = read_file(path);
    if (!current) {
      log.always("location not saved: cannot read {}", printable_line(current.error().message));
      return;
    }
    if (!is_valid_utf8(*current)) {
      log.always("location not saved: {} is not UTF-8 text", path.string());
      return;
    }
    text = std::move(*current);
  }

  // Replaced whole, never truncated in place: a crash or a full disk must
  // not leave the user's settings half written.
  if (auto written = settings::write_settings_text(path, rewrite_location_lines(text, location));
      !written)
    log.always("failed to write config: {}", printable_line(written.error().message));
}

}  // namespace quor::data
