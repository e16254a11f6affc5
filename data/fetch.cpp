/*
 * Turns one position into one data.json: a cycle builds its request URLs from the local date and
 * the coordinates, passes them to the context's fetcher, parses the answers and writes the
 * assembled document. The USNO day answer is required and ends the cycle when it fails; moon
 * phases and weather are optional, and their fields keep default values when they are missing. The
 * URL builders append paths that start with a slash, so they depend on base addresses without a
 * trailing one. Fetcher and clock come from the context, so a cycle can run without curl or the
 * real time.
 */
#include "data/fetch.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "data/document.hpp"
#include "data/services.hpp"
#include "data/text.hpp"
#include "runtime/dock_config.hpp"
#include "runtime/paths.hpp"
#include "runtime/process.hpp"
#include "runtime/utf8.hpp"

namespace quor::data {

std::optional<std::string> checked_base_address(std::string_view text) {
  if (!text.starts_with("http://") && !text.starts_with("https://")) return std::nullopt;
  // The byte must be unsigned: as a signed char, anything from 0x80 up would be negative and fail
  // the 0x20 test. Non-ASCII text therefore passes here.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text.ends_with(':')) return std::nullopt;  // "https://" alone
  return std::string(text);
}

std::string ServiceBases::geolocation_label() const {
  std::string_view host = geolocation;
  // Needs a base that contains "://". Without it, npos + 3 would wrap round to 2 and cut two
  // characters off the text.
  host.remove_prefix(host.find("://") + 3);
  return std::string(host.substr(0, host.find('/')));
}

ServiceBases ServiceBases::from_environment(const Logger& log) {
  ServiceBases bases;
  // Writes the slot only after the check, so an unset or refused variable leaves the default
  // address in place.
  auto take = [&](const char* variable, std::string& slot) {
    const char* value = std::getenv(variable);
    if (!value) return;
    if (auto checked = checked_base_address(value))
      slot = *checked;
    else
      log.error("ignoring {}: not an http:// or https:// address", variable);
  };
  take(kUsnoUrlVariable, bases.usno);
  take(kOpenMeteoUrlVariable, bases.open_meteo);
  take(kGeolocationUrlVariable, bases.geolocation);
  return bases;
}

Result<std::string> run_curl(const std::string& url) {
  RunOptions options;
  // curl's own --max-time ends the request; this only guards against a curl
  // that hangs on its own.
  options.timeout = std::chrono::seconds(30);
  // One byte above the limit, so that an answer of exactly kMaxAnswerBytes can be told from a
  // longer one.
  options.max_output = kMaxAnswerBytes + 1;
  // With --fail-with-body curl exits non-zero on an HTTP error status but still prints the body,
  // which the failure text below quotes after stderr.
  auto run = run_capture({"curl", "-sS", "--max-time", "15", "--fail-with-body", url}, options);
  if (!run) {
    // The runtime reports "cannot run curl: <system text>".
    std::string_view why = run.error().message;
    if (auto colon = why.find(": "); colon != std::string_view::npos) why.remove_prefix(colon + 2);
    return fail("Failed to run curl: {}", why);
  }
  // Tested before the exit status, so an oversized answer is reported as such even when the run
  // also ended badly.
  if (run->output_overflow || run->out.size() > kMaxAnswerBytes)
    return fail("answer too large (more than {} bytes)", kMaxAnswerBytes);
  if (!run->succeeded()) {
    const int status = run->exit_status ? *run->exit_status : -1;
    return fail("curl failed (exit {}): {} {}", status, printable_line(trim(utf8_lossy(run->err))),
                printable_line(trim(utf8_lossy(run->out))));
  }
  if (!is_valid_utf8(run->out)) return fail("curl output not UTF-8: invalid UTF-8 sequence");
  return std::move(run->out);
}

LocalDate local_date_at(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  LocalDate date;
  // struct tm counts years from 1900 and months from 0.
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  // tm_gmtoff is in seconds east of UTC: 19800 gives 5.5, and -18000 gives -5.
  date.tz = static_cast<double>(local.tm_gmtoff) / 3600.0;
  return date;
}

std::string usno_oneday_url(const std::string& base, const LocalDate& date, double latitude,
                            double longitude) {
  return fmt::format("{}/api/rstt/oneday?date={:04}-{:02}-{:02}&coords={},{}&tz={}", base,
                     date.year, date.month, date.day, plain_number(latitude),
                     plain_number(longitude), plain_number(date.tz));
}

std::string usno_phases_url(const std::string& base, const LocalDate& date) {
  return fmt::format("{}/api/moon/phases/date?date={:04}-{:02}-{:02}&nump=8", base, date.year,
                     date.month, date.day);
}

std::string open_meteo_url(const std::string& base, double latitude, double longitude) {
  return fmt::format(
      "{}/v1/forecast?latitude={}&longitude={}&current=temperature_2m,apparent_temperature,"
      "relative_humidity_2m,wind_speed_10m,wind_direction_10m,surface_pressure,cloud_cover,"
      "weather_code",
      base, plain_number(latitude), plain_number(longitude));
}

namespace {

// Takes the parser's own return type, so a fetch error and a parse error reach the caller in the
// same form. The parser does not run on a failed fetch.
template <typename Parse>
auto then_parse(const Result<std::string>& answer, Parse parse) -> decltype(parse(*answer)) {
  if (!answer) return std::unexpected(answer.error());
  return parse(*answer);
}

}  // namespace

bool run_fetch_cycle(const CycleContext& context, bool verbose, double latitude, double longitude) {
  const Logger& log = context.log;
  if (!context.data_file) {
    log.error("cannot determine data file path");
    return false;
  }
  const std::filesystem::path& path = *context.data_file;
  // Done before the first request, so a directory that cannot be created ends the cycle without
  // network traffic.
  if (auto dir = prepare_data_directory(path); !dir) {
    log.error("{}", dir.error().message);
    return false;
  }

  // Read once, so both USNO requests ask for the same day even if midnight passes between them.
  const LocalDate date = local_date_at(context.now());

  // Texts from the services reach the terminal only through printable_line.
  auto oneday =
      then_parse(context.fetch(usno_oneday_url(context.bases.usno, date, latitude, longitude)),
                 parse_usno_oneday);
  if (!oneday) {
    log.error("USNO fetch failed: {}", printable_line(oneday.error().message, kMaxShownLine));
    return false;
  }

  PhaseDates phases;
  // Only a failed fetch is logged, since the parser returns plain dates with no error; the cycle
  // goes on either way.
  if (auto answer = context.fetch(usno_phases_url(context.bases.usno, date)); answer)
    phases = parse_moon_phases(*answer);
  else
    log.error("moon phases fetch failed: {}",
              printable_line(answer.error().message, kMaxShownLine));

  DataFile doc;
  doc.moon.phase_name = oneday->current_phase.empty()
                            ? phase_name_from_illumination(oneday->illumination)
                            : oneday->current_phase;
  doc.moon.illumination = oneday->illumination;
  doc.moon.rise = oneday->moon_rise;
  doc.moon.set = oneday->moon_set;
  doc.moon.transit = oneday->moon_transit;
  doc.moon.next_new = phases.next_new;
  doc.moon.next_full = phases.next_full;
  doc.sun = oneday->sun;

  auto weather =
      then_parse(context.fetch(open_meteo_url(context.bases.open_meteo, latitude, longitude)),
                 parse_open_meteo);
  if (weather)
    doc.weather = *weather;
  else
    log.error("Open-Meteo fetch failed (continuing): {}",
              printable_line(weather.error().message, kMaxShownLine));

  // The clock is read again after the requests, so the stamp follows the answers rather than the
  // start of the cycle.
  doc.fetched_at = format_utc_timestamp(static_cast<std::int64_t>(context.now()));
  doc.location = {latitude, longitude};

  // The data file is replaced only here, so the failure returns above leave the previous one as it
  // was.
  if (auto written = write_data_file(path, serialize_data_file(doc)); !written) {
    log.error("{}", written.error().message);
    return false;
  }
  if (verbose) log.always("wrote {}", path.string());
  return true;
}

}  // namespace quor::data
