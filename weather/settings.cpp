/*
 * Puts the program's settings into one table: keys of the config file, command-line options, help
 * text and wizard. The table starts from the shared keys and options and adds the three settings
 * of this program. Two conversion functions translate between a display mode and its spelling; the
 * file key and the option share one parser, so both accept the same words.
 */
#include "weather/settings.hpp"

namespace quor::weather {

namespace {

using settings::Table;
using C = WeatherConfig;

// Option descriptions start after 25 characters; the --label line has one
// blank fewer, as it always had.
constexpr std::string_view kUsage[] = {
    "quorWeather - Weather dockapp for the Fluxbox slit",
    "",
    "Usage: quorWeather [OPTIONS]",
    "",
    "Reads weather data from quorData's data.json and displays",
    "temperature (°F and °C) and current weather condition.",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --temp-display MODE    Temperature display: actual, feels_like, or both (default)",
    "  --label TEXT          Custom label drawn dim at the bottom (e.g. a city",
    "                         name to tell instances apart)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background           Run in background",
    "  --verbose              Enable verbose output",
    "  --quiet                Suppress informational messages",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorWeather/config)",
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
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorWeather/config",
    "Requires: quorData running to provide weather data",
    "",
    "Config options:",
    "  size = 96                          Window size (64-1024)",
    "  font = /path/to/font.ttf           Font file path",
    "  color = 0, 255, 0                  Main color (R, G, B)",
    "  dim_color = 0, 200, 0              Dim color (R, G, B)",
    "  data_file = ~/.local/share/quorData/data.json  data.json path",
    "  theme = zenburn                    Color theme",
    "  temp_display = both                Temperature display mode",
    "  label = Varla                      Dim bottom label (instance tag)",
    "  verbose = false                    Enable verbose output",
    "  quiet = false                      Suppress informational messages",
    "  left_click = command               Left click command",
    "  middle_click = command             Middle click command",
    "  right_click = command              Right click command",
    "  background = true                  Run in background",
};

// A setting meant for the file, the command line and the help needs an entry in keys, one in
// options and a line in kUsage; the help is plain text and follows neither list.
Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorWeather";
  // temp_display is parsed by one function and written by another, so each name written has to be
  // a word the parser accepts. The default of both also stands in the sample line here and in the
  // help text, and all three have to change together.
  t.keys = common_keys<C>({
      .font = cjk_font_comments("the label"),
      .after_colors =
          {choice_key<C, TempDisplay>(
               "temp_display", &C::temp_display, parse_temp_display,
               [](const TempDisplay& mode) { return std::string(temp_display_name(mode)); },
               TempDisplay::both, "# temp_display = both",
               {"# Temperature display mode: actual, feels_like, or both"}),
           text_key<C>("label", &C::label, "# label =",
                       {"# Custom label drawn dim at the bottom (e.g. a city name to tell",
                        "# multiple instances apart). Shown paren-wrapped."}),
           data_file_key<C>(&C::data_file)},
      .background_line = "# background = true",
      .verbose = {"# Enable verbose output"},
      .quiet = {"# Suppress informational messages"},
      .background_last = true,
  });

  // Comes before the push_back calls, as a later assignment would replace the options already
  // added.
  t.options = common_options<C>();
  t.options.push_back(Option<C>{"--temp-display", true, [](C& c, std::string_view value) {
                                  // A word the parser refuses leaves the mode as it was, and
                                  // nothing is reported here: with the value warm the earlier mode
                                  // stays.
                                  if (auto mode = parse_temp_display(value)) c.temp_display = *mode;
                                }});
  t.options.push_back(text_option<C>("--label", &C::label));
  // Given no config field, unlike --label. The start-up code passes the raw arguments to
  // data_file_path along with the override path.
  t.options.push_back(plain_option<C>("--data-file", true));
  t.skip_option_values = true;

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  t.wizard = dockapp_wizard<C>();
  return t;
}

}  // namespace

// Matches exactly, with no trimming or case folding: feels_like is taken, Feels_Like and
// feels-like give nothing. The caller decides what a refusal means.
std::optional<TempDisplay> parse_temp_display(std::string_view text) {
  if (text == "actual") return TempDisplay::actual;
  if (text == "feels_like") return TempDisplay::feels_like;
  if (text == "both") return TempDisplay::both;
  return std::nullopt;
}

std::string_view temp_display_name(TempDisplay mode) {
  switch (mode) {
    case TempDisplay::actual:
      return "actual";
    case TempDisplay::feels_like:
      return "feels_like";
    case TempDisplay::both:
      // Leaves the switch for the final return, which also answers for a value outside the
      // enumerators, so the result is in every case a word the parser accepts.
      break;
  }
  return "both";
}

// Callers get a const reference and do not own the table. The program asks for it at start-up and
// again for the reload hook.
const settings::Table<WeatherConfig>& weather_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::weather
