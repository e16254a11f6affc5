// Any bytes as a battery's attribute files (the input split at NUL bytes,
// one part per file in a fixed order) read by the sysfs reader: it never
// fails, and a charge it reports lies within 0..100. The same values as the
// lines of a uevent file (the kernel's POWER_SUPPLY_<NAME>=value form, any
// bytes left in the input appended as further lines) must give the same
// reading as the files.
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

constexpr const char* kFiles[] = {
    "capacity",           "status",      "energy_now",   "energy_full",
    "energy_full_design", "power_now",   "charge_now",   "charge_full",
    "charge_full_design", "current_now", "voltage_now",  "cycle_count",
    "technology",         "model_name",  "manufacturer", "type"};

// A power-supply folder holding BAT0 and nothing else, made once.
std::filesystem::path class_dir(const char* name) {
  std::filesystem::path folder = quor::fuzz::fresh_folder(name);
  std::filesystem::create_directories(folder / "BAT0");
  return folder;
}

void write(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string upper(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path files = class_dir("power_supply");
  static const std::filesystem::path uevent = class_dir("power_supply_uevent");
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string lines = "POWER_SUPPLY_NAME=BAT0\n";
  bool one_line_each = true;
  for (const char* file : kFiles) {
    const auto cut = rest.find('\0');
    std::string content(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // The directory is always a battery, so that the reader gets past the scan.
    if (std::string_view(file) == "type") content = "Battery";
    write(files / "BAT0" / file, content);
    // A file's own last newline is not part of its value; any other cannot
    // be on a uevent line.
    std::string_view value = content;
    if (value.ends_with('\n')) value.remove_suffix(1);
    one_line_each = one_line_each && value.find('\n') == std::string_view::npos;
    lines += "POWER_SUPPLY_" + upper(file) + "=" + std::string(value) + "\n";
  }
  // What the input has left comes after the values: a later line of a name
  // does not count, and lines of other kinds are not attributes.
  lines += rest;
  write(uevent / "BAT0" / "type", "Battery");
  write(uevent / "BAT0" / "uevent", lines);

  const auto s = quor::battery::read_sysfs_status(std::nullopt, files);
  if (s.percent && !(*s.percent >= 0 && *s.percent <= 100)) std::abort();
  if (!one_line_each) return 0;
  const auto u = quor::battery::read_sysfs_status(std::nullopt, uevent);
  if (u.percent != s.percent || u.state != s.state || u.details != s.details ||
      u.device != s.device || u.error != s.error)
    std::abort();
  return 0;
}
