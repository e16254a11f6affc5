/*
 * Declares the program's settings as one table, built by interval_dockapp_table from the usage
 * text, the `interval` key and the hints for the left-click command. solar_settings hands out that
 * one table, and main.cpp uses it both for start-up and for reloads.
 */
#include "solar/settings.hpp"

#include <limits>

namespace quor::solar {

namespace {

using settings::Table;
using C = SolarConfig;

// The command-line test compares this text character for character with a copy of its own, so a
// change here needs the same change there. The defaults it quotes are plain text and do not follow
// the table.
constexpr std::string_view kUsage[] = {
    "quorSolarSystem - solar system viewer dockapp for the Fluxbox slit",
    "",
    "Usage: quorSolarSystem [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file (popup only)",
    "  --interval SECONDS     Position update interval (default 3600)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --background           Run in background",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorSolarSystem/config)",
    "  --help                 Show this help message",
    "",
    "Behavior:",
    "  Displays a top-down view of the solar system with the Sun in",
    "  the centre, faint orbit rings, and the eight major planets as",
    "  coloured dots. Positions are computed from JPL Standish 2006",
    "  Keplerian elements (valid 1800 - 2050 AD).",
    "  Left-click shows a popup with per-planet distances.",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorSolarSystem/config",
};

constexpr std::uint64_t kMaxInterval = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// As by default, an option's value is checked as an option too: "--theme --x" is
// refused.
const settings::Table<SolarConfig>& solar_settings() {
  using namespace settings;
  // Built at the first call and kept until exit, so the returned reference stays valid. `interval`
  // accepts 1 up to the largest 64-bit value, with 3600 as its default, the same as SolarConfig's
  // initialiser. The 0.17 degrees in its hint is Mercury's L_rate: 149472.67 / 36525 / 24 = 0.1705
  // per hour.
  static const Table<C> table = interval_dockapp_table<C>(
      "quorSolarSystem", kUsage, &C::interval,
      {
          .first = {unsigned_key<C>(
              "interval", &C::interval, 1, kMaxInterval, 3600,
              {"# Update interval in seconds (minimum 1; planets move slowly,",
               "# so hourly is plenty \u2014 Mercury only shifts ~0.17 degrees/hour)"})},
          .left_click = {"# Click commands", "# Default left-click toggles the per-planet popup.",
                         "# Suggestions: stellarium, kstars, celestia, xdg-open https://..."},
      });
  return table;
}

}  // namespace quor::solar
