/*
 * Builds the one table that describes the dockapp's settings: the keys of the config file, the
 * command-line options, the usage text and the wizard. The shared helpers supply the common part,
 * and make_table adds the label and data_file entries at their places. Config keys write into
 * SunConfig through member pointers, so a new setting needs its field there as well as its entries
 * here. Callers reach the table through sun_settings.
 */
#include "sun/settings.hpp"

namespace quor::sun {

namespace {

using settings::Table;
using C = SunConfig;

// Option descriptions start after 25 characters; the --label line has one
// space less.
constexpr std::string_view kUsage[] = {
    "quorSun - Sun info dockapp for the Fluxbox slit",
    "",
    "Usage: quorSun [OPTIONS]",
    "",
    "Reads sun data from quorData's data.json and displays",
    "sunrise/sunset times with a procedural sun icon.",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --label TEXT          Custom label drawn dim at the bottom (e.g. a city",
    "                         name to tell instances apart)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --background           Run in background",
    "  --verbose              Show extra information at startup",
    "  --quiet                Suppress informational messages",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorSun/config)",
    "  --data-file PATH       Read quorData's data.json from PATH (default:",
    "                         $XDG_DATA_HOME/quorData/data.json)",
    "  --help                 Show this help message",
    "",
    "The font is a single file with no fallback; characters it lacks are",
    "drawn as boxes. Japanese/CJK text in the label needs a CJK-capable font,",
    "e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf",
    "  or /usr/share/fonts/droid/DroidSansFallback.ttf",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorSun/config",
    "Requires: quorData running to provide sun data",
    "",
    "Config options:",
    "  size = 96                          Window size (64-1024)",
    "  font = /path/to/font.ttf           Font file path",
    "  color = 0, 255, 0                  Main color (R, G, B)",
    "  dim_color = 0, 200, 0              Dim color (R, G, B)",
    "  data_file = ~/.local/share/quorData/data.json  data.json path",
    "  theme = zenburn                    Color theme",
    "  label = Varla                      Dim bottom label (instance tag)",
    "  left_click = command               Left click command",
    "  middle_click = command             Middle click command",
    "  right_click = command              Right click command",
    "  background = true                  Run in background",
    "  verbose = true                     Show extra information",
    "  quiet = true                       Suppress messages",
};

// The parts are independent of each other: a key makes a setting loadable and gives it its lines
// in the annotated file, while an option makes it known on the command line. Adding one does not
// add the other, and kUsage has to be extended by hand.
Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorSun";
  // Designated initializers must follow the declaration order of the fields. The slots also fix
  // the place in the annotated file: label comes between theme and color, data_file between
  // dim_color and left_click.
  t.keys = common_keys<C>({
      .font = cjk_font_comments("the label"),
      .after_theme = {text_key<C>(
          "label", &C::label, "# label =",
          {"# Custom label drawn dim at the bottom (e.g. a city name to tell",
           "# multiple instances apart). Shown paren-wrapped."})},
      .after_colors = {data_file_key<C>(&C::data_file)},
      .left_click = {"# Left click command (default: toggle popup)"},
      .background_line = "# background = true",
      .verbose = {"# Show extra information at startup"},
      .quiet = {"# Suppress informational messages"},
  });

  t.options = common_options<C>();
  t.options.push_back(text_option<C>("--label", &C::label));
  // Unlike --label, this option has no member to write to: it is recognised together with its
  // value, but config.data_file keeps what the file gave.
  t.options.push_back(plain_option<C>("--data-file", true));
  // With this set, the word after an option that takes a value is not checked as an option, so
  // "--label --x" is accepted and gives the label "--x".
  t.skip_option_values = true;

  // Each entry is one line without its newline. The same text stands in tests/cli_test.cpp and
  // must change with it.
  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // The wizard does not ask for label or data_file, so both keep the values they had before it
  // ran.
  t.wizard = dockapp_wizard<C>();
  return t;
}

}  // namespace

const settings::Table<SunConfig>& sun_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::sun
