#include "examples/settings.hpp"

namespace quor::example {

const settings::Table<ExampleConfig>& example_table() {
  using namespace quor::settings;
  using C = ExampleConfig;
  static const Table<C> table = [] {
    Table<C> t;
    t.program = "quorExample";
    t.keys = {
        size_key<C>({"# Window size in pixels, 64 to 1024"}),
        font_key<C>({"# TrueType/OpenType font (default: auto-detect)"}),
        theme_key<C>({"# Colour theme (zenburn)"}),
        main_color_key<C>({"# Text colour (R, G, B)"}),
        dim_color_key<C>({"# Dim colour (R, G, B)"}),
        click_key<C>(1, {"# Command for a left click (default: toggle the popup)"}),
        click_key<C>(2, {"# Command for a middle click (default: reload the settings)"}),
        click_key<C>(3, {"# Command for a right click (default: count it)"}),
        bool_key<C>("background", field<C>(&DockConfig::background), "# background = false",
                    {"# Run in the background"}),
        bool_key<C>("verbose", field<C>(&DockConfig::verbose), "# verbose = false",
                    {"# Extra informational messages"}),
        bool_key<C>("quiet", field<C>(&DockConfig::quiet), "# quiet = false",
                    {"# Suppress informational messages"}),
    };
    t.options = common_options<C>();
    t.skip_option_values = true;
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
    t.wizard = {ask_size<C>(), ask_font<C>(), ask_background<C>()};
    return t;
  }();
  return table;
}

}  // namespace quor::example
