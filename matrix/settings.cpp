/*
 * Fills one settings::Table for MatrixConfig with config keys, command-line options, font queries,
 * usage text and wizard questions, and hands it out through matrix_settings(). make_table starts
 * from the shared key and option sets and then replaces or appends entries. The limits of speed
 * and density go separately to the key, the option and the wizard question, and stand again as
 * plain text in the usage and the prompts, so a new range has to be entered in each of these
 * places.
 */
#include "matrix/settings.hpp"

#include <limits>

namespace quor::matrix {

namespace {

using C = MatrixConfig;

// One element per printed line, with "" for a blank one. The numbers are typed text, not built
// from kMinSpeed and the like, and the command-line test compares the --help output with its own
// full copy, so a changed line must change there too.
constexpr std::string_view kUsage[] = {
    "quorMatrix - Matrix rain dockapp for the Fluxbox slit",
    "",
    "Usage: quorMatrix [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 96-1024 (default 96)",
    "  --speed MS             Frame interval in milliseconds (default: 80, range: 10-1000)",
    "  --density PCT          Percentage of columns active at once (default: 75, range: 1-100)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --verbose              Enable verbose output",
    "  --quiet                Suppress informational output",
    "  --background           Run in background",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorMatrix/config)",
    "  --help                 Show this help message",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorMatrix/config",
    "",
    "Config options:",
    "  size = 96                              Window size (96-1024)",
    "  speed = 80                             Frame interval in ms (10-1000)",
    "  density = 75                           Column density % (1-100)",
    "  font = /path/to/font.ttf               Font file path",
    "  color = 180, 255, 180                  Head color (R, G, B)",
    "  trail_color = 0, 200, 0                Trail color (R, G, B)",
    "  theme = zenburn                        Color theme",
    "  left_click =                           Left click command",
    "  middle_click =                         Middle click command",
    "  right_click =                          Right click command",
    "  verbose = false                        Enable verbose output",
    "  quiet = false                          Suppress informational output",
    "  background = true                      Run in background",
};

// The density is a 32-bit number: an answer past that counts as no number.
constexpr std::uint64_t kDensityDigits = std::numeric_limits<std::uint32_t>::max();

settings::Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorMatrix";
  // The defaults 80 and 75 repeat the initialisers in MatrixConfig and must stay equal to them.
  // Members inherited from DockConfig go through field<C>, while speed and density are
  // MatrixConfig's own and are passed directly.
  t.keys = common_keys<C>({
      .size = {"# Window size in pixels, 96 to 1024 (96 and 128 are the classic sizes)"},
      .min_size = kMinMatrixSize,
      .after_size = {unsigned_key<C>("speed", &C::speed, kMinSpeed, kMaxSpeed, 80,
                                     {"# Frame interval in milliseconds (10-1000)"}),
                     unsigned_key<C>("density", &C::density, 1, 100, 75,
                                     {"# Percentage of columns active at once (1-100)"})},
      .font = {"# Font file path (leave commented for auto-detect via fontconfig)",
               "# A CJK-capable font is preferred for Japanese characters"},
      .after_theme = {color_key<C>("color", field<C>(&DockConfig::color),
                                   field<C>(&DockConfig::color_from_file), kHeadColor,
                                   {"# Head color (R, G, B) \u2014 bright leading character"}),
                      color_key<C>("trail_color", field<C>(&DockConfig::dim_color),
                                   field<C>(&DockConfig::dim_color_from_file), kDefaultDimColor,
                                   {"# Trail color (R, G, B) \u2014 fading trail characters"})},
      .colors = false,
      // The commented line reads "true" although the default is false.
      .background_line = "# background = true",
      .verbose = {"# Enable verbose output"},
      .quiet = {"# Suppress informational output"},
      .background_last = true,
  });

  t.options = common_options<C>();
  // Overwrites the whole shared entry, so it must come after common_options and before any change
  // to single members of that entry.
  option_named(t.options, "--size") =
      unsigned_option<C>("--size", field<C>(&DockConfig::size), kMinMatrixSize, kMaxSize);
  option_named(t.options, "--write-config").value_checked = true;  // its PATH is optional
  t.options.push_back(unsigned_option<C>("--speed", &C::speed, kMinSpeed, kMaxSpeed));
  t.options.push_back(unsigned_option<C>("--density", &C::density, 1, 100));
  // With this set, `--size --x --density --y --speed-x` reports only --speed-x: the words after
  // --size and --density pass as their values. The word after --write-config is still checked,
  // because of value_checked above.
  t.skip_option_values = true;
  // The exit status when neither HOME nor XDG_CONFIG_HOME gives a config path.
  t.no_path_status = 1;
  // Asked in this order, the second only when the first gives no font, so the Japanese query has
  // to stay ahead of the general one.
  t.font_queries = {"monospace:lang=ja", "monospace"};

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // The questions appear in this order, and scripted answers on stdin are matched to them by
  // position, so a new question shifts those after it. ask_clicks asks three. For the density,
  // 4294967346 is above kDensityDigits and is dropped silently, where cut to 32 bits it would have
  // become a valid 50.
  t.wizard = {
      ask_unsigned<C>("Window size (96-1024) [{}]: ", field<C>(&DockConfig::size), kMinMatrixSize,
                      kMaxSize),
      ask_unsigned<C>("Frame interval in ms (10-1000) [{}]: ", &C::speed, kMinSpeed, kMaxSpeed,
                      "  Out of range, keeping {}"),
      ask_unsigned<C>("Column density % (1-100) [{}]: ", &C::density, 1, 100,
                      "  Out of range, keeping {}", kDensityDigits),
      ask_font<C>(),
      ask_color<C>("Head color R,G,B [{}, {}, {}]: ", field<C>(&DockConfig::color),
                   "  Invalid color, keeping current"),
      ask_color<C>("Trail color R,G,B [{}, {}, {}]: ", field<C>(&DockConfig::dim_color),
                   "  Invalid color, keeping current"),
      ask_clicks<C>(),
      ask_background<C>(),
  };
  return t;
}

}  // namespace

const settings::Table<MatrixConfig>& matrix_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::matrix
