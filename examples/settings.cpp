/*
 * Builds the one table that describes the program's settings: config keys with their comment text,
 * command-line options, usage text and wizard questions. Start-up and reload both read it through
 * example_table(), so they work from the same definitions.
 */
#include "examples/settings.hpp"

namespace quor::example {

const settings::Table<ExampleConfig>& example_table() {
  using namespace quor::settings;
  using C = ExampleConfig;
  // The lambda runs once, on the first call; later calls return the same const table, and the
  // reference stays valid until static destruction.
  static const Table<C> table = [] {
    Table<C> t;
    t.program = "quorExample";
    // Designated initialisers must keep the order in which the fields are declared. Each text
    // carries its own "# ".
    t.keys = common_keys<C>({
        .size = {"# Window size in pixels, 64 to 1024"},
        .font = {"# TrueType/OpenType font (default: auto-detect)"},
        .theme = {"# Colour theme (zenburn)"},
        .color = {"# Text colour (R, G, B)"},
        .dim_color = {"# Dim colour (R, G, B)"},
        .left_click = {"# Command for a left click (default: toggle the popup)"},
        .middle_click = {"# Command for a middle click (default: reload the settings)"},
        .right_click = {"# Command for a right click (default: count it)"},
        .verbose = {"# Extra informational messages"},
        .quiet = {"# Suppress informational messages"},
    });
    t.options = common_options<C>();
    t.skip_option_values = true;
    // Plain text, not derived from t.options: a changed option or size range must be edited here
    // too.
    t.usage = {
        "quorExample - a bare dockapp for the Fluxbox slit",
        "",
        "Usage: quorExample [OPTIONS]",
        "",
        "Options:",
        "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
        "  --font PATH            TrueType/OpenType font",
        "  --theme THEME          Color theme (e.g. zenburn)",
        "  --background           Run in background",
        "  --verbose              Show extra informational messages",
        "  --quiet                Suppress all non-error output",
        "  --write-config [PATH]  Write annotated config file and exit",
        "  --configure            Interactive configuration wizard",
        "  --config PATH          Load config from PATH",
        "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
        "  --help                 Show this help message",
        "",
        "Left click: popup. Middle click: reload. Right click: count.",
    };
    // Questions come in this order, so the input "64, empty, y" sets size 64, keeps the font and
    // turns background on.
    t.wizard = {ask_size<C>(), ask_font<C>(), ask_background<C>()};
    return t;
  }();
  return table;
}

}  // namespace quor::example
