/*
 * Turns what the upsc program prints into a PowerStatus. Reading a UPS runs upsc under the
 * client's timeout; a successful listing goes to the parser, which touches no process, and every
 * failure becomes an error status with a short reason for display. Two further helpers serve the
 * choice of a source: one asks upsc which UPSes it knows, the other looks for upsc along a given
 * PATH without running it.
 */
#include "battery/ups.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "runtime/dock_config.hpp"
#include "runtime/process.hpp"
#include "runtime/utf8.hpp"

namespace quor::battery {

namespace {

// upsc prints a few kilobytes; more is read and dropped.
constexpr std::size_t kMaxOutput = 1024 * 1024;

struct StatusToken {
  std::string_view token;
  std::string_view text;
};
// Matched as whole words, and a token that is not here is shown as upsc printed it.
constexpr StatusToken kStatusTokens[] = {
    {"OL", "Online"},           {"OB", "On Battery"},
    {"LB", "Low Battery"},      {"HB", "High Battery"},
    {"RB", "Replace Battery"},  {"CHRG", "Charging"},
    {"DISCHRG", "Discharging"}, {"BYPASS", "Bypass"},
    {"CAL", "Calibration"},     {"OFF", "Off"},
    {"OVER", "Overloaded"},     {"TRIM", "Trimming"},
    {"BOOST", "Boosting"},      {"FSD", "Forced Shutdown"},
    {"TEST", "Self-test"},      {"ALARM", "Alarm"},
};

// Holds its own copies of the trimmed keys and values. The pointers find() returns point into
// pairs_, which does not change after construction, so they are good for as long as the Listing
// lives.
class Listing {
 public:
  explicit Listing(std::string_view text) {
    std::size_t start = 0;
    // The last line needs no newline: its end becomes text.size(), and start then passes the size
    // and ends the loop. After a final newline one empty line is examined, which has no colon and
    // adds nothing.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Only the first colon splits, so "ups.model: A:B" keeps the value "A:B". Lines without a
      // colon are skipped.
      if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        pairs_.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      }
      start = end + 1;
    }
  }
  // The first pair with exactly this key.
  const std::string* find(std::string_view key) const {
    for (const auto& [k, v] : pairs_)
      if (k == key) return &v;
    return nullptr;
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// Takes find()'s result directly: a missing key (null), unparsable text, infinity and NaN all give
// nullopt, so callers have one case to test.
std::optional<double> finite_number(const std::string* value) {
  if (!value) return std::nullopt;
  auto d = parse_double(*value);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

// upsc says what went wrong last: the lines before it are notices such as
// "Init SSL without certificate database".
std::string last_nonblank_line(std::string_view text) {
  // Stays empty when every line is blank; read_nut_status then falls back to its own message.
  std::string_view last;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(start, end - start));
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return std::string(last);
}

// "V" or "V / nominal V".
std::string volts(const std::string& value, const std::string* nominal) {
  // The values stay text, so their digits appear as upsc printed them: "230.0" with nominal "230"
  // gives "230.0 / 230 V".
  if (nominal) return fmt::format("{} / {} V", value, *nominal);
  return fmt::format("{} V", value);
}

}  // namespace

PowerStatus parse_upsc_output(std::string_view name, std::string_view output) {
  const std::string text = utf8_lossy(output);
  const Listing listing(text);
  PowerStatus s;
  s.device = std::string(name);
  s.source = StatusSource::ups;
  // Only finite charges count: "nan" would draw a full ring over 0%.
  if (auto charge = finite_number(listing.find("battery.charge"))) {
    // A charge outside the range is pulled to its nearest end: 104 becomes 100. Without a usable
    // charge percent stays unset, and the Charge row below is left out.
    s.percent = std::clamp(*charge, 0.0, 100.0);
  }

  std::string status_text;
  if (const std::string* status = listing.find("ups.status")) {
    const auto tokens = split_white_space(*status);
    // Compares whole tokens: a search in the raw text would find "CHRG" inside "DISCHRG".
    const auto has = [&](std::string_view t) {
      return std::ranges::find(tokens, t) != tokens.end();
    };
    for (const auto token : tokens) {
      std::string_view shown = token;
      for (const auto& known : kStatusTokens)
        if (known.token == token) shown = known.text;
      if (!status_text.empty()) status_text += ", ";
      status_text += shown;
    }
    // The order decides when several tokens are present. "OL CHRG" must be charging, so CHRG is
    // tested before OL, and a discharge token outranks both. With none of them the state keeps its
    // default.
    if (has("OB") || has("DISCHRG")) {
      s.state = ChargeState::discharging;
    } else if (has("CHRG")) {
      s.state = ChargeState::charging;
    } else if (has("OL")) {
      s.state = ChargeState::full;
    }
  }

  // The details keep the order in which they are added. Status is added even when its text is
  // empty; the optional rows appear only when their key was found.
  s.details.emplace_back("Status", status_text);
  if (s.percent) s.details.emplace_back("Charge", fmt::format("{}%", shown_percent(*s.percent)));
  if (auto runtime = finite_number(listing.find("battery.runtime"))) {
    // The runtime is in seconds and format_hours takes hours: 5400 becomes 1.5.
    s.details.emplace_back("Runtime", format_hours(*runtime / 3600.0));
  }
  if (const auto* v = listing.find("battery.voltage")) {
    s.details.emplace_back("Battery V", volts(*v, listing.find("battery.voltage.nominal")));
  }
  if (const auto* v = listing.find("input.voltage")) {
    s.details.emplace_back("Input V", volts(*v, listing.find("input.voltage.nominal")));
  }
  if (const auto* v = listing.find("output.voltage")) {
    s.details.emplace_back("Output V", fmt::format("{} V", *v));
  }
  if (const auto* v = listing.find("ups.load")) s.details.emplace_back("Load", *v + "%");
  if (const auto* v = listing.find("ups.realpower")) s.details.emplace_back("Power", *v + " W");
  if (const auto* v = listing.find("input.frequency")) s.details.emplace_back("Input Hz", *v);
  if (const auto* v = listing.find("battery.type")) s.details.emplace_back("Bat Type", *v);
  // The device.* keys win over their ups.* counterparts, here and for the manufacturer; a listing
  // with only ups.model still gets its Model row.
  const auto* model = listing.find("device.model");
  if (!model) model = listing.find("ups.model");
  if (model) s.details.emplace_back("Model", *model);
  const auto* maker = listing.find("device.mfr");
  if (!maker) maker = listing.find("ups.mfr");
  if (maker) s.details.emplace_back("Manufacturer", *maker);
  s.details.emplace_back("Device", std::string(name));
  return s;
}

// Blocks until upsc ends or the timeout passes. It reports failure through the returned status,
// from the most basic cause to the least: not started, timed out, then failed by itself.
PowerStatus read_nut_status(const std::string& name, const UpsClient& client) {
  auto run =
      run_capture({client.program, name},
                  {.timeout = client.timeout, .input = std::nullopt, .max_output = kMaxOutput});
  if (!run) {
    // "cannot run upsc: No such file or directory" -> "upsc: No such file ..."
    std::string reason = run.error().message;
    const std::string prefix = "cannot run " + client.program + ": ";
    // The prefix is built from client.program, so it also matches a full path. A message without
    // it is kept whole.
    if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
    return error_status("upsc: " + reason, name);
  }
  // Tested before succeeded(), so that a run cut short is reported as a timeout and not by
  // whatever it had written to standard error.
  if (run->timed_out) return error_status("upsc: timed out", name);
  if (!run->succeeded()) {
    std::string line = last_nonblank_line(utf8_lossy(run->err));
    return error_status(line.empty() ? std::string("upsc failed") : std::move(line), name);
  }
  return parse_upsc_output(name, run->out);
}

// Gives the UPS on the first line of the "-l" output: "rack\ngarage\n" yields "rack". A failed run
// or a blank first line yields nullopt, and later lines are not tried.
std::optional<std::string> first_listed_ups(const UpsClient& client) {
  auto run =
      run_capture({client.program, "-l"},
                  {.timeout = client.timeout, .input = std::nullopt, .max_output = kMaxOutput});
  if (!run || !run->succeeded()) return std::nullopt;
  const std::string_view out = run->out;
  const std::string_view first = trim(out.substr(0, out.find('\n')));
  // Invalid UTF-8 is refused here, not replaced as in the listing: a name with replaced bytes
  // would no longer be the one upsc gave.
  if (first.empty() || !is_valid_utf8(first)) return std::nullopt;
  return std::string(first);
}

// Tests only that the name exists in some directory, not that it can be executed. An unset PATH
// counts as no upsc.
bool upsc_available(const std::optional<std::string>& path) {
  if (!path || !is_valid_utf8(*path)) return false;
  std::string_view rest = *path;
  while (true) {
    const auto colon = rest.find(':');
    // Without a further colon, colon is npos and substr takes all that remains, so the last
    // directory is tested too before the loop gives up.
    const std::string_view dir = rest.substr(0, colon);
    std::error_code ec;  // links followed: a dangling one is no upsc
    // With the error code argument a directory that cannot be examined counts as having no upsc,
    // where the other overload would throw.
    if (std::filesystem::exists(fmt::format("{}/upsc", dir), ec)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Keeps an unset PATH (nullopt) apart from an empty one, and copies the value because a later
// change of the environment may invalidate getenv's pointer.
std::optional<std::string> path_variable() {
  if (const char* value = std::getenv("PATH")) return std::string(value);
  return std::nullopt;
}

}  // namespace quor::battery
