#pragma once
// One reading of quorBattery's source, whichever it is, and the rules that
// compare and format readings. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor::battery {

enum class StatusSource : std::uint8_t { none = 0, battery = 1, ups = 2 };
enum class ChargeState : std::uint8_t { charging = 0, discharging = 1, full = 2, unknown = 3 };

using DetailLine = std::pair<std::string, std::string>;  // label, value

// Whether a reading makes the popup's rows, which only the popup shows
// (formatting them is most of a battery reading's work). A reading without
// them has the same source, state, charge and device as one with them, and
// no detail lines.
enum class DetailLines : bool { left_out = false, made = true };

struct PowerStatus {
  // Charge in percent, 0 to 100, finite; absent when not known.
  std::optional<double> percent;
  // The battery directory's name, or the UPS name; empty in most error readings.
  std::string device;
  // The popup's rows, in order; none when they were left out.
  std::vector<DetailLine> details;
  // Why there is no reading. An error reading has source none, state
  // unknown, no percent and no details.
  std::optional<std::string> error;
  StatusSource source = StatusSource::none;
  ChargeState state = ChargeState::unknown;
};

// An error reading (with the UPS name as `device` where there is one).
PowerStatus error_status(std::string error, std::string device = {});

// A charge as shown: rounded to the nearest whole number (halves away from
// zero), saturated at the 64-bit limits, not-a-number 0.
std::int64_t shown_percent(double percent);

// Whether `next` shows the same as `previous`: source, state, percent as
// shown and every detail line alike. The device and the error text are not
// compared.
bool same_power_status(const PowerStatus& previous, const PowerStatus& next);

// Hours as "45m" or "2h 15m" (minutes rounded); "—" for a negative or
// non-finite number.
std::string format_hours(double hours);

}  // namespace quor::battery
