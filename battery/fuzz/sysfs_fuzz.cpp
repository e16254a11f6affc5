// Any bytes as a battery's attribute files (the input split at NUL bytes,
// one part per file in a fixed order) read by the sysfs reader: it never
// fails, and a charge it reports lies within 0..100.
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

// The power-supply folder: BAT0 and nothing else.
const std::filesystem::path& tree() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path folder = quor::fuzz::fresh_folder("power_supply");
    std::filesystem::create_directories(folder / "BAT0");
    return folder;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : kFiles) {
    const auto cut = rest.find('\0');
    std::string_view part = rest.substr(0, cut);
    std::string content(part);
    // The directory is always a battery, so that the reader gets past the scan.
    if (std::string_view(file) == "type") content = "Battery";
    std::ofstream(tree() / "BAT0" / file, std::ios::binary | std::ios::trunc) << content;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  const auto s = quor::battery::read_sysfs_status(std::nullopt, tree());
  if (s.percent && !(*s.percent >= 0 && *s.percent <= 100)) std::abort();
  return 0;
}
