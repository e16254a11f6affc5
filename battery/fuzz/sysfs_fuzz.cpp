// Any bytes as a battery's attribute files (the input split at NUL bytes,
// one part per file in a fixed order) read by the sysfs reader: it never
// fails, a charge it reports lies within 0..100, the reading is the
// battery's with its Status row first and its Device row last, its state
// follows the status text, and a time row comes only while charging or
// discharging, after the Power or Current row it is worked out from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "battery/sysfs.hpp"
#include "fuzz/scratch_dir.hpp"

namespace {

using quor::battery::ChargeState;

constexpr const char* kFiles[] = {
    "capacity",           "status",      "energy_now",   "energy_full",
    "energy_full_design", "power_now",   "charge_now",   "charge_full",
    "charge_full_design", "current_now", "voltage_now",  "cycle_count",
    "technology",         "model_name",  "manufacturer", "type"};

// A power-supply folder holding BAT0 and nothing else, made once.
std::filesystem::path class_dir() {
  std::filesystem::path folder = quor::fuzz::fresh_folder("power_supply");
  std::filesystem::create_directories(folder / "BAT0");
  return folder;
}

void write(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path files = class_dir();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : kFiles) {
    const auto cut = rest.find('\0');
    std::string content(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // The directory is always a battery, so that the reader gets past the scan.
    if (std::string_view(file) == "type") content = "Battery";
    write(files / "BAT0" / file, content);
  }

  const auto s = quor::battery::read_sysfs_status(std::nullopt, files);
  check(!s.error && s.source == quor::battery::StatusSource::battery && s.device == "BAT0");
  if (s.percent) check(*s.percent >= 0 && *s.percent <= 100);
  check(s.details.size() >= 2 && s.details.front().first == "Status" &&
        s.details.back() == quor::battery::DetailLine{"Device", "BAT0"});
  const std::string& status = s.details.front().second;
  if (status == "Charging") check(s.state == ChargeState::charging);
  if (status == "Discharging") check(s.state == ChargeState::discharging);
  if (status == "Full") check(s.state == ChargeState::full);
  for (std::size_t i = 0; i < s.details.size(); ++i) {
    const auto& label = s.details[i].first;
    if (label != "Time left" && label != "Time to full") continue;
    check(s.state == (label == "Time left" ? ChargeState::discharging : ChargeState::charging));
    check(i > 0 && (s.details[i - 1].first == "Power" || s.details[i - 1].first == "Current"));
  }
  return 0;
}
