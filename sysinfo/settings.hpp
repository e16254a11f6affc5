#pragma once
// quorSystemInfo's settings: the shared dockapp keys plus the refresh
// interval, the mounts on the tile and in the popup, and the top-process
// ranking, in one table that drives the loader, the overrides, the option
// check, the annotated file, the usage text and the wizard.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::sysinfo {

enum class ProcessSort { memory, cpu };

struct SysInfoConfig : DockConfig {
  // Seconds between refreshes, at least 1; a reload changes it.
  std::uint64_t interval = 5;
  // One or two mounts on the tile.
  std::vector<std::string> tile_disk{"/"};
  std::vector<std::string> popup_disks{"/"};
  ProcessSort process_sort = ProcessSort::memory;
  // 1 to 30 processes in the popup.
  std::uint64_t process_count = 10;
};

inline constexpr std::uint64_t kMaxProcessCount = 30;

// "/, /home , ,x" -> {"/", "/home", "x"}: split at ',', pieces trimmed,
// empty pieces dropped; nothing left gives {"/"}.
std::vector<std::string> parse_disk_list(std::string_view text);

// The table with the real fc-match.
const settings::Table<SysInfoConfig>& sysinfo_settings();

}  // namespace quor::sysinfo
