#pragma once
// quorMoon's settings: the shared dockapp keys plus southern and data_file,
// in one table that drives the loader, the overrides, the annotated file and
// the wizard. The file and the wizard also offer the astronomy programs
// installed here for the middle and right clicks.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dock_config.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"

namespace quor::moon {

struct MoonConfig : DockConfig {
  // Mirrors the lit side of the disc.
  bool southern = false;
  // quorData's data.json when --data-file is not given ("~/" expanded).
  std::optional<std::string> data_file;

  // Not a setting: the astronomy programs found when the file is written at
  // the user's request, listed in the click blocks. Empty otherwise (a
  // reload writes a missing file without looking).
  std::vector<std::string> astronomy_programs;
};

const settings::Table<MoonConfig>& moon_settings();

// The programs the file and the wizard offer, in this order.
inline constexpr ProbedCommand kAstronomyPrograms[] = {
    {"stellarium", "stellarium"}, {"kstars", "kstars"},     {"celestia", "celestia"},
    {"xephem", "xephem"},         {"gpredict", "gpredict"}, {"xplns", "xplns"}};

// Those of kAstronomyPrograms that `which` finds on PATH (run once each;
// a `which` that cannot be started finds nothing).
std::vector<std::string> detect_astronomy_programs();

// The wizard's question for the middle or right click: a plain prompt when
// no program was found, else a numbered menu (0 clears, 1..n picks a
// program, anything that is not a number is taken as a command).
void choose_click_command(const settings::Terminal& terminal, std::string_view label,
                          std::optional<std::string>& command,
                          std::span<const std::string> programs);

// The hint of the start-up check for quorData.
inline constexpr const char* kDataDaemonHint =
    "quorData not running -- start quorData for rise/set times";

}  // namespace quor::moon
