/*
 * Defines quorCPU's usage text and builds its settings table once, on first use. The table comes
 * from interval_dockapp_table, which is given the program name, the usage lines, the interval
 * member, and the key and comment lines particular to this program.
 */
#include "cpu/settings.hpp"

#include <limits>

namespace quor::cpu {

namespace {

using settings::Table;
using C = CpuConfig;

// The limits and defaults are typed out here, so they must be kept in step with the table below
// and with CpuConfig. The command-line test holds its own copy of the whole text and compares
// --help with it.
constexpr std::string_view kUsage[] = {
    "quorCPU - CPU monitor dockapp for the Fluxbox slit",
    "",
    "Usage: quorCPU [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --interval SECONDS     Update interval (minimum 1, default 2)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background           Run in background",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorCPU/config)",
    "  --help                 Show this help message",
    "",
    "Behavior:",
    "  Displays CPU usage percentage, bar graph, and 1-minute load average.",
    "  CPU data is read from /proc/stat and /proc/loadavg.",
    "  Left-click shows a popup with per-core usage details.",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorCPU/config",
};

// The largest 64-bit value, so in practice only the minimum of 1 restricts the interval.
constexpr std::uint64_t kMaxInterval = std::numeric_limits<std::uint64_t>::max();

}  // namespace

const settings::Table<CpuConfig>& cpu_settings() {
  using namespace settings;
  // A function-local static is initialised once, even with several threads, and lives until the
  // program ends, so callers may keep the reference.
  static const Table<C> table = interval_dockapp_table<C>(
      "quorCPU", kUsage, &C::interval,
      {
          .first = {unsigned_key<C>("interval", &C::interval, 1, kMaxInterval, 2,
                                    {"# Update interval in seconds (minimum 1)"})},
          .left_click = {"# Click commands",
                         "# Suggestions: htop, btop, top, gnome-system-monitor"},
      });
  return table;
}

}  // namespace quor::cpu
