/*
 * Builds the one table that serves quorEarth's config file, command line and wizard. make_table()
 * starts from the shared dockapp keys and options and adds this program's own, bound by member
 * pointer where the value is stored in EarthConfig; earth_settings() hands out the result. A new
 * setting touches several places by hand: the member, its key, its option, the usage text and, if
 * it should be asked for, the wizard.
 */
#include "earth/settings.hpp"

namespace quor::earth {

namespace {

using settings::Key;
using settings::Table;
using C = EarthConfig;

// Usage text; option descriptions start after 25 characters (the --label
// line after 24).
constexpr std::string_view kUsage[] = {
    "quorEarth - Day/night world map dockapp for the Fluxbox slit",
    "",
    "Usage: quorEarth [OPTIONS]",
    "",
    "Displays a flat world map with day/night terminator and",
    "sunrise/sunset times from quorData.",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --latitude LAT         Latitude for sun data (override quorData)",
    "  --longitude LON        Longitude for sun data (override quorData)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --label TEXT          Custom label drawn dim below the sun-event line",
    "                         (e.g. a city name to tell instances apart)",
    "  --background           Run in background",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorEarth/config)",
    "  --data-file PATH       Read quorData's data.json from PATH (default:",
    "                         $XDG_DATA_HOME/quorData/data.json)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --help                 Show this help message",
    "",
    "The font is a single file with no fallback; characters it lacks are",
    "drawn as boxes. Japanese/CJK text in the label needs a CJK-capable font,",
    "e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf",
    "  or /usr/share/fonts/droid/DroidSansFallback.ttf",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorEarth/config",
    "Requires: quorData running for sun data",
};

// Coordinates outside these ranges (and NaN or infinity) are rejected like
// unparsable text.
constexpr double kMaxLatitude = 90.0;
constexpr double kMaxLongitude = 180.0;

// The same latitude and longitude limits go to the key, the option and the wizard's question, so
// that a value accepted in one place is not refused in another.
Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorEarth";
  // The order of the entries is fixed: C++ wants designated initializers in the order the members
  // are declared. The data_file key fills a member that main.cpp passes on once at start-up, so a
  // reload does not move the data file.
  t.keys = common_keys<C>({
      .font = cjk_font_comments("the label"),
      .after_theme = {text_key<C>(
          "label", &C::label, "# label =",
          {"# Custom label drawn dim below the sun-event line (e.g. a city name",
           "# to tell multiple instances apart). Shown paren-wrapped."})},
      .color = {"# Main color (R, G, B) \u2014 used in popup"},
      .dim_color = {"# Dim color (R, G, B) \u2014 used in popup"},
      .after_colors = {float_key<C>("latitude", &C::latitude, -kMaxLatitude, kMaxLatitude,
                                    "# latitude = 40.0",
                                    {"# Latitude for sun data (override quorData location)"}),
                       float_key<C>("longitude", &C::longitude, -kMaxLongitude, kMaxLongitude,
                                    "# longitude = -74.0",
                                    {"# Longitude for sun data (override quorData location)"}),
                       data_file_key<C>(&C::data_file)},
      .left_click = {"# Left click command (default: toggle popup)"},
  });

  t.options = common_options<C>();
  t.options.push_back(float_option<C>("--latitude", &C::latitude, -kMaxLatitude, kMaxLatitude));
  t.options.push_back(float_option<C>("--longitude", &C::longitude, -kMaxLongitude, kMaxLongitude));
  t.options.push_back(text_option<C>("--label", &C::label));
  // No member is given, so this entry does not store the path in EarthConfig: main.cpp hands the
  // raw arguments to data_file_path() together with the data_file override.
  t.options.push_back(plain_option<C>("--data-file", true));
  // quorEarth tests a value that begins with "--" as an option too.
  t.skip_option_values = false;

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // There is no question of its own here for label or data_file; they come from the config file or
  // the command line.
  t.wizard = {
      ask_size<C>(),
      ask_font<C>(),
      ask_colors<C>(""),  // an unusable colour answer is dropped silently
      ask_float<C>("Latitude{}: ", &C::latitude, -kMaxLatitude, kMaxLatitude, " [from quorData]"),
      ask_float<C>("Longitude{}: ", &C::longitude, -kMaxLongitude, kMaxLongitude,
                   " [from quorData]"),
      ask_clicks<C>(),
      ask_background<C>(),
  };
  return t;
}

}  // namespace

// main.cpp gives this reference to settings::start and again to reload_hook, whose hook serves the
// event loop, so the table has to stay alive that long.
const settings::Table<EarthConfig>& earth_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::earth
