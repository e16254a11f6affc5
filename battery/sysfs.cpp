/*
 * A reading first picks a battery directory, then opens it once and reads its attribute files
 * through that descriptor. Charge and state come first, since every caller needs them; the popup's
 * rows follow only when asked for. An attribute that is missing or malformed drops the rows that
 * depend on it and leaves the rest of the reading standing. Energy figures are preferred, and
 * charge figures are used only when the energy pair is incomplete.
 */
#include "battery/sysfs.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/utf8.hpp"

namespace quor::battery {

namespace {

// Attribute files hold a word or a number; anything longer is not one.
constexpr std::uint64_t kMaxAttributeBytes = 64 * 1024;

// An attribute file's text trimmed; nothing when it cannot be read or is
// not UTF-8. A relative path is taken from the directory `dir` names.
std::optional<std::string> read_trimmed_file(const std::filesystem::path& path,
                                             int dir = AT_FDCWD) {
  auto text = read_file_at(dir, path, kMaxAttributeBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::string(trim(*text));
}

// The attribute files of one battery, opened relative to its directory.
struct BatteryDir {
  // Held open for the whole reading, so that each attribute name is looked up in the same
  // directory.
  UniqueFd fd;
  std::optional<std::string> text(std::string_view name) const {
    return read_trimmed_file(name, fd.get());
  }
};

std::optional<std::uint64_t> read_u64_attr(const BatteryDir& dir, std::string_view name) {
  auto text = dir.text(name);
  if (!text) return std::nullopt;
  return parse_unsigned(*text);
}

// The size of a signed attribute: the kernel reports `current_now` below
// zero while some batteries discharge.
std::optional<std::uint64_t> read_magnitude_attr(const BatteryDir& dir, std::string_view name) {
  auto text = dir.text(name);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('-')) {
    digits.remove_prefix(1);
    // A digit must follow the sign, so "-" and "--5" give nothing, while "-1500000" gives 1500000.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  }
  return parse_unsigned(digits);
}

// A directory (links followed) whose `type` reads "Battery": the file opens
// only below a directory, so no status query is made first.
bool is_battery_dir(const std::filesystem::path& path) {
  const auto type = read_trimmed_file(path / "type");
  return type && equals_ascii_nocase(*type, "Battery");
}

double micro(std::uint64_t value) {
  return static_cast<double>(value) / 1000000.0;
}

ChargeState state_of(std::string_view status, const std::optional<double>& percent) {
  if (status == "Charging") return ChargeState::charging;
  if (status == "Discharging") return ChargeState::discharging;
  if (status == "Full") return ChargeState::full;
  // A battery held at full charge may report "Not charging". The percent passed in comes from a
  // whole number capped at 100, so a capacity of 100 counts as full here and 99 stays unknown.
  if (status == "Not charging" && percent && *percent >= 99.5) return ChargeState::full;
  return ChargeState::unknown;
}

// Power or current, what is left and what is full: the time line while
// charging or discharging.
void add_time_line(PowerStatus& s, std::uint64_t now, std::uint64_t full, std::uint64_t rate) {
  const double r = static_cast<double>(rate);
  if (s.state == ChargeState::discharging) {
    s.details.emplace_back("Time left", format_hours(static_cast<double>(now) / r));
  } else if (s.state == ChargeState::charging) {
    // The values are unsigned, so a battery holding more than its stated full amount would wrap
    // round to a huge number; it shows "0m" instead.
    const std::uint64_t missing = full > now ? full - now : 0;
    s.details.emplace_back("Time to full", format_hours(static_cast<double>(missing) / r));
  }
}

}  // namespace

std::optional<std::string> battery_entry_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  // Dropping the slashes matters beyond the lookup: a path that ends in one has an empty filename,
  // and read_battery takes the device name from the filename.
  std::string entry = *name;
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  if (entry.empty()) return std::nullopt;
  return entry;
}

std::optional<std::filesystem::path> find_battery(const std::optional<std::string>& name,
                                                  const std::filesystem::path& power_supply) {
  // A name that matches no battery is not an error: the search goes on to the whole directory.
  if (const auto entry = battery_entry_name(name)) {
    if (is_battery_dir(power_supply / *entry)) return power_supply / *entry;
  }
  std::vector<std::filesystem::path> batteries;
  std::error_code ec;
  // The error_code overloads keep a missing class directory from throwing; the loop is then
  // skipped and no battery is found.
  std::filesystem::directory_iterator it(power_supply, ec);
  // An entry that cannot be read ends the listing with what it has found.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (is_battery_dir(it->path())) batteries.push_back(it->path());
  }
  if (batteries.empty()) return std::nullopt;
  // Directory iteration has no fixed order, so taking the smallest name keeps the choice the same
  // from one reading to the next.
  return *std::ranges::min_element(
      batteries, {}, [](const std::filesystem::path& p) { return p.filename().native(); });
}

PowerStatus read_sysfs_status(const std::optional<std::string>& name,
                              const std::filesystem::path& power_supply, DetailLines lines) {
  const auto dir = find_battery(name, power_supply);
  if (!dir) {
    // The named message also means that there is no battery at all, since any other one would have
    // been picked in its place.
    const auto entry = battery_entry_name(name);
    return error_status(entry ? fmt::format("no sysfs battery named '{}'", *entry)
                              : std::string("no sysfs battery found"));
  }
  return read_battery(*dir, lines);
}

PowerStatus read_battery(const std::filesystem::path& path, DetailLines lines) {
  PowerStatus s;
  s.source = StatusSource::battery;
  s.device = utf8_lossy(path.filename().native());
  // A directory that cannot be opened reads as one whose files are all
  // missing, as each of them would.
  const BatteryDir dir{UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  if (auto capacity = read_u64_attr(dir, "capacity")) {
    // The cap keeps the charge within its range: a reported capacity of 104 becomes 100.
    s.percent = static_cast<double>(std::min<std::uint64_t>(*capacity, 100));
  }
  // A missing status file reads as "Unknown", which gives the unknown state and is also the text
  // of the Status row.
  const std::string status = dir.text("status").value_or("Unknown");
  s.state = state_of(status, s.percent);
  // Source, device, charge and state are settled by now. What follows only adds rows, so leaving
  // them out saves opening all the remaining files.
  if (lines == DetailLines::left_out) return s;

  const auto energy_now = read_u64_attr(dir, "energy_now");
  const auto energy_full = read_u64_attr(dir, "energy_full");
  const auto energy_design = read_u64_attr(dir, "energy_full_design");
  const auto power_now = read_u64_attr(dir, "power_now");
  const auto charge_now = read_u64_attr(dir, "charge_now");
  const auto charge_full = read_u64_attr(dir, "charge_full");
  const auto charge_design = read_u64_attr(dir, "charge_full_design");
  const auto current_now = read_magnitude_attr(dir, "current_now");

  s.details.emplace_back("Status", status);
  if (s.percent) s.details.emplace_back("Charge", fmt::format("{}%", shown_percent(*s.percent)));
  // Energy and charge figures are never mixed: the units differ, and each branch takes its
  // amounts, design value and rate from one family.
  if (energy_now && energy_full) {
    s.details.emplace_back(
        "Energy", fmt::format("{:.1f} / {:.1f} Wh", micro(*energy_now), micro(*energy_full)));
    // The design value is a divisor, so zero counts as missing. A full energy of 45000000 against
    // a design of 50000000 gives "90% (50.0 Wh design)".
    if (energy_design && *energy_design != 0) {
      s.details.emplace_back("Health", fmt::format("{:.0f}% ({:.1f} Wh design)",
                                                   100.0 * static_cast<double>(*energy_full) /
                                                       static_cast<double>(*energy_design),
                                                   micro(*energy_design)));
    }
    // Zero power would make the time infinite, so both the rate and the time row are left out.
    if (power_now && *power_now != 0) {
      s.details.emplace_back("Power", fmt::format("{:.1f} W", micro(*power_now)));
      add_time_line(s, *energy_now, *energy_full, *power_now);
    }
  } else if (charge_now && charge_full) {
    s.details.emplace_back(
        "Charge", fmt::format("{:.2f} / {:.2f} Ah", micro(*charge_now), micro(*charge_full)));
    if (charge_design && *charge_design != 0) {
      s.details.emplace_back("Health", fmt::format("{:.0f}% ({:.2f} Ah design)",
                                                   100.0 * static_cast<double>(*charge_full) /
                                                       static_cast<double>(*charge_design),
                                                   micro(*charge_design)));
    }
    // The sign was dropped on reading, so a negative discharge current still gives a positive
    // time; the direction comes from the state alone.
    if (current_now && *current_now != 0) {
      s.details.emplace_back("Current", fmt::format("{:.2f} A", micro(*current_now)));
      add_time_line(s, *charge_now, *charge_full, *current_now);
    }
  }
  if (auto voltage = read_u64_attr(dir, "voltage_now")) {
    s.details.emplace_back("Voltage", fmt::format("{:.2f} V", micro(*voltage)));
  }
  // A count of zero is treated as not reported and gets no row.
  if (auto cycles = read_u64_attr(dir, "cycle_count"); cycles && *cycles != 0) {
    s.details.emplace_back("Cycles", std::to_string(*cycles));
  }
  if (auto tech = dir.text("technology"); tech && !tech->empty() && *tech != "Unknown") {
    s.details.emplace_back("Technology", *tech);
  }
  if (auto model = dir.text("model_name"); model && !model->empty()) {
    s.details.emplace_back("Model", *model);
  }
  if (auto maker = dir.text("manufacturer"); maker && !maker->empty()) {
    s.details.emplace_back("Manufacturer", *maker);
  }
  if (!s.device.empty()) s.details.emplace_back("Device", s.device);
  return s;
}

}  // namespace quor::battery
