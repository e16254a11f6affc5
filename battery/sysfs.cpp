#include "battery/sysfs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/utf8.hpp"

namespace quor::battery {

namespace {

// Attribute files hold a word or a number; anything longer is not one.
constexpr std::uint64_t kMaxAttributeBytes = 64 * 1024;

// A directory entry of the longest name as getdents64 lays it out.
constexpr std::size_t kLongestEntry = (offsetof(dirent64, d_name) + NAME_MAX + 1 + 7) / 8 * 8;

// A supply's attribute file read as the kernel hands it out: whole, in one
// read (the text of a sysfs attribute is made in one piece, and a regular
// file gives all that fits). The text is `buffer`'s start; nothing when the
// file cannot be opened or read, or when it fills the buffer (too long to
// be an attribute).
std::optional<std::string_view> read_attribute_at(int dir, const char* path,
                                                  std::span<char> buffer) {
  UniqueFd fd(::openat(dir, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::nullopt;
  ssize_t n;
  do {
    n = ::read(fd.get(), buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 || static_cast<std::size_t>(n) == buffer.size()) return std::nullopt;
  return std::string_view(buffer.data(), static_cast<std::size_t>(n));
}

// A supply's file relative to the class directory: "BAT0/uevent". The
// class directory joined with an empty name is the directory itself.
std::string entry_path(std::string_view entry, std::string_view file) {
  std::string path(entry);
  if (!path.empty()) path += '/';
  path += file;
  return path;
}

// An attribute file's text trimmed; nothing when it cannot be read or is
// not UTF-8.
std::optional<std::string> read_trimmed_file(int dir, const std::string& path) {
  std::array<char, kMaxAttributeBytes> buffer;
  const auto text = read_attribute_at(dir, path.c_str(), buffer);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::string(trim(*text));
}

// ASCII letters only: attribute names and the type word are ASCII.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
  return std::ranges::equal(a, b,
                            [&](unsigned char x, unsigned char y) { return lower(x) == lower(y); });
}

double micro(std::uint64_t value) {
  return static_cast<double>(value) / 1000000.0;
}

ChargeState state_of(std::string_view status, const std::optional<double>& percent) {
  if (status == "Charging") return ChargeState::charging;
  if (status == "Discharging") return ChargeState::discharging;
  if (status == "Full") return ChargeState::full;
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
    const std::uint64_t missing = full > now ? full - now : 0;
    s.details.emplace_back("Time to full", format_hours(static_cast<double>(missing) / r));
  }
}

// The attributes a reading uses, by the names of their files.
enum class Attribute {
  capacity,
  status,
  energy_now,
  energy_full,
  energy_full_design,
  power_now,
  charge_now,
  charge_full,
  charge_full_design,
  current_now,
  voltage_now,
  cycle_count,
  technology,
  model_name,
  manufacturer,
};
constexpr std::array<std::string_view, 15> kAttributeNames = {
    "capacity",    "status",      "energy_now",  "energy_full",        "energy_full_design",
    "power_now",   "charge_now",  "charge_full", "charge_full_design", "current_now",
    "voltage_now", "cycle_count", "technology",  "model_name",         "manufacturer"};

// The attributes of one supply. The kernel's uevent file holds them all as
// POWER_SUPPLY_<NAME>=value lines, so a reading opens that one file; a
// directory without a readable uevent holding such lines is read file by
// file.
class SupplyAttributes {
 public:
  SupplyAttributes(int class_dir, std::string_view name) : class_dir_(class_dir), name_(name) {
    const auto read = read_attribute_at(class_dir_, entry_path(name_, "uevent").c_str(), text_);
    if (!read) return;
    constexpr std::string_view kPrefix = "POWER_SUPPLY_";
    std::string_view rest = *read;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const std::size_t equals = line.find('=');
      if (!line.starts_with(kPrefix) || equals == std::string_view::npos) continue;
      from_uevent_ = true;
      // The line's name is the attribute's in capitals; the first line of a
      // name counts.
      const std::string_view key = line.substr(kPrefix.size(), equals - kPrefix.size());
      for (std::size_t i = 0; i < kAttributeNames.size(); ++i) {
        if (!values_[i] && equals_ignoring_case(key, kAttributeNames[i])) {
          values_[i] = line.substr(equals + 1);
          break;
        }
      }
    }
  }

  // The value trimmed; nothing when absent or not UTF-8.
  std::optional<std::string> text(Attribute attribute) const {
    if (!from_uevent_) return read_trimmed_file(class_dir_, file_of(attribute));
    auto value = uevent_value(attribute);
    if (!value) return std::nullopt;
    return std::string(*value);
  }
  std::optional<std::uint64_t> read_u64_attr(Attribute attribute) const {
    if (!from_uevent_) {
      auto value = read_trimmed_file(class_dir_, file_of(attribute));
      if (!value) return std::nullopt;
      return parse_unsigned(*value);
    }
    auto value = uevent_value(attribute);
    if (!value) return std::nullopt;
    return parse_unsigned(*value);
  }

 private:
  std::string file_of(Attribute attribute) const {
    return entry_path(name_, kAttributeNames[static_cast<std::size_t>(attribute)]);
  }
  std::optional<std::string_view> uevent_value(Attribute attribute) const {
    const auto& value = values_[static_cast<std::size_t>(attribute)];
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return trim(*value);
  }

  int class_dir_;
  std::string_view name_;
  // The uevent file's text: the kernel's is a page, the rest stays untouched.
  std::array<char, kMaxAttributeBytes> text_;
  bool from_uevent_ = false;
  // Each attribute's value as its uevent line has it, within text_.
  std::array<std::optional<std::string_view>, kAttributeNames.size()> values_{};
};

// Whether an entry of the class directory is a battery: its `type` file
// reads "Battery" in any case. Opening "entry/type" fails for an entry that
// is not a directory, so no stat is needed first.
bool is_battery_dir(int class_dir, std::string_view entry) {
  char buffer[64];
  const auto type = read_attribute_at(class_dir, entry_path(entry, "type").c_str(), buffer);
  if (!type) return false;
  const std::string_view word = trim(*type);
  return is_valid_utf8(word) && equals_ignoring_case(word, "Battery");
}

}  // namespace

int PowerSupplyDir::rewind() {
  if (!fd_) fd_.reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd_ && ::lseek(fd_.get(), 0, SEEK_SET) != 0) fd_.reset();
  return fd_.get();
}

std::optional<std::string> find_battery_entry(const std::optional<std::string>& name,
                                              PowerSupplyDir& power_supply) {
  // Read at every reading, so that a battery plugged in or taken out is
  // seen at the next one: the named entry's `type`, else one listing of
  // the class directory and each entry's `type`.
  const int dir = power_supply.rewind();
  if (dir < 0) return std::nullopt;
  if (name && is_battery_dir(dir, *name)) return *name;
  std::optional<std::string> first;
  alignas(dirent64) char entries[4096];
  while (true) {
    const ssize_t got = ::getdents64(dir, entries, sizeof entries);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const std::string_view entry_name = entry->d_name;
      if (entry_name == "." || entry_name == "..") continue;
      if (first && entry_name >= *first) continue;
      if (is_battery_dir(dir, entry_name)) first = std::string(entry_name);
    }
    // Sysfs, like tmpfs and the disk file systems, lists entries until the
    // buffer is full or none is left: a listing that left room for one more
    // entry of any name was the last, and asking again would only be told so.
    if (sizeof entries - static_cast<std::size_t>(got) >= kLongestEntry) break;
  }
  return first;
}

std::optional<std::filesystem::path> find_battery(const std::optional<std::string>& name,
                                                  const std::filesystem::path& power_supply) {
  PowerSupplyDir dir(power_supply);
  auto entry = find_battery_entry(name, dir);
  if (!entry) return std::nullopt;
  return power_supply / *entry;
}

PowerStatus read_sysfs_status(const std::optional<std::string>& name, PowerSupplyDir& power_supply,
                              DetailLines lines) {
  const auto entry = find_battery_entry(name, power_supply);
  if (!entry) {
    return error_status(name ? fmt::format("no sysfs battery named '{}'", *name)
                             : std::string("no sysfs battery found"));
  }
  return read_battery(power_supply, *entry, lines);
}

PowerStatus read_sysfs_status(const std::optional<std::string>& name,
                              const std::filesystem::path& power_supply) {
  PowerSupplyDir dir(power_supply);
  return read_sysfs_status(name, dir);
}

PowerStatus read_battery(const PowerSupplyDir& power_supply, std::string_view name,
                         DetailLines lines) {
  const SupplyAttributes attributes(power_supply.fd(), name);
  PowerStatus s;
  s.source = StatusSource::battery;
  // The last path component: a configured name can hold a slash.
  s.device = utf8_lossy(name.substr(name.find_last_of('/') + 1));
  if (auto capacity = attributes.read_u64_attr(Attribute::capacity)) {
    s.percent = static_cast<double>(std::min<std::uint64_t>(*capacity, 100));
  }
  const std::string status = attributes.text(Attribute::status).value_or("Unknown");
  s.state = state_of(status, s.percent);
  if (lines == DetailLines::left_out) return s;

  const auto energy_now = attributes.read_u64_attr(Attribute::energy_now);
  const auto energy_full = attributes.read_u64_attr(Attribute::energy_full);
  const auto energy_design = attributes.read_u64_attr(Attribute::energy_full_design);
  const auto power_now = attributes.read_u64_attr(Attribute::power_now);
  const auto charge_now = attributes.read_u64_attr(Attribute::charge_now);
  const auto charge_full = attributes.read_u64_attr(Attribute::charge_full);
  const auto charge_design = attributes.read_u64_attr(Attribute::charge_full_design);
  const auto current_now = attributes.read_u64_attr(Attribute::current_now);

  s.details.emplace_back("Status", status);
  if (s.percent) s.details.emplace_back("Charge", fmt::format("{}%", shown_percent(*s.percent)));
  if (energy_now && energy_full) {
    s.details.emplace_back(
        "Energy", fmt::format("{:.1f} / {:.1f} Wh", micro(*energy_now), micro(*energy_full)));
    if (energy_design && *energy_design != 0) {
      s.details.emplace_back("Health", fmt::format("{:.0f}% ({:.1f} Wh design)",
                                                   100.0 * static_cast<double>(*energy_full) /
                                                       static_cast<double>(*energy_design),
                                                   micro(*energy_design)));
    }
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
    if (current_now && *current_now != 0) {
      s.details.emplace_back("Current", fmt::format("{:.2f} A", micro(*current_now)));
      add_time_line(s, *charge_now, *charge_full, *current_now);
    }
  }
  if (auto voltage = attributes.read_u64_attr(Attribute::voltage_now)) {
    s.details.emplace_back("Voltage", fmt::format("{:.2f} V", micro(*voltage)));
  }
  if (auto cycles = attributes.read_u64_attr(Attribute::cycle_count); cycles && *cycles != 0) {
    s.details.emplace_back("Cycles", std::to_string(*cycles));
  }
  if (auto tech = attributes.text(Attribute::technology);
      tech && !tech->empty() && *tech != "Unknown") {
    s.details.emplace_back("Technology", *tech);
  }
  if (auto model = attributes.text(Attribute::model_name); model && !model->empty()) {
    s.details.emplace_back("Model", *model);
  }
  if (auto maker = attributes.text(Attribute::manufacturer); maker && !maker->empty()) {
    s.details.emplace_back("Manufacturer", *maker);
  }
  if (!s.device.empty()) s.details.emplace_back("Device", s.device);
  return s;
}

}  // namespace quor::battery
