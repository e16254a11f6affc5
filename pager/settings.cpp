/*
 * Builds the pager's settings table and hands it out by reference. The shared dockapp keys and
 * options form the base; the highlight key is slotted in after the colours, and the shared --theme
 * option is wrapped in one that also knows the highlight. The zenburn highlight can be filled in
 * after the file loads or when --theme is applied, both times while none is set, so a colour from
 * the file wins over either.
 */
#include "pager/settings.hpp"

namespace quor::pager {

namespace {

using settings::Table;
using C = PagerConfig;

// One entry per line, without newlines. The command-line test holds the same text and compares it
// whole, so a change here needs the same change there.
constexpr std::string_view kUsage[] = {
    "quorPager - Desktop/workspace pager dockapp for the Fluxbox slit",
    "",
    "Usage: quorPager [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --background           Run in background",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorPager/config)",
    "  --help                 Show this help message",
    "",
    "Behavior:",
    "  Left click on button   Switch to that desktop",
    "  Middle click on button Reload config (or run middle_click command)",
    "  Right click on button  Run right_click command (no default action)",
    "  Click on blank area    Passes through to the Fluxbox slit",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorPager/config",
};

// Written live whenever set, also to the zenburn value: a rewrite keeps
// what the user chose.
settings::Key<C> highlight_key() {
  // The parser must accept what the formatter writes, since a written file has to load back to the
  // same colour.
  return settings::optional_key<C, Rgb>(
      "highlight_color", &C::highlight_color, parse_color,
      [](const Rgb& rgb) { return format_color(rgb); }, "# highlight_color = 240, 221, 158",
      {"# Highlight color for the current-desktop button (R, G, B)",
       "# Defaults to color, or 240,221,158 (zenburn yellow) when theme = zenburn"});
}

// --theme: the common rule (zenburn sets both colours over the file's), and
// the zenburn highlight only while none is set.
settings::Option<C> pager_theme_option() {
  auto common = settings::theme_option<C>();
  // The lambda takes its own copy of the shared apply function, because this local is gone once
  // the option is returned.
  return settings::Option<C>{"--theme", true, [apply = common.apply](C& c, std::string_view v) {
                               apply(c, v);
                               // With highlight_color = 1, 2, 3 in the file, --theme zenburn
                               // leaves that highlight alone.
                               if (is_zenburn(v) && !c.highlight_color)
                                 c.highlight_color = kZenburnHighlight;
                             }};
}

Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorPager";
  t.keys = common_keys<C>({
      .after_colors = {highlight_key()},
      .left_click = {"# Left click command (default: switch to clicked desktop; blank area "
                     "passes to slit)"},
      .middle_click = {"# Middle click command (default: reload config; blank area passes to "
                       "slit)"},
      .right_click = {"# Right click command (no default; blank area passes to slit context "
                      "menu)"},
  });
  // The file's zenburn theme gives the highlight unless the file set one
  // (the colours follow by the kit's own rule).
  t.after_load = [](C& c) {
    // The theme is optional, so its presence is tested before it is read.
    if (c.theme && is_zenburn(*c.theme) && !c.highlight_color)
      c.highlight_color = kZenburnHighlight;
  };

  t.options = common_options<C>();
  // The shared options already hold a --theme entry. It is replaced in place, after they are
  // assigned, so the name does not appear twice.
  option_named(t.options, "--theme") = pager_theme_option();
  t.usage.assign(std::begin(kUsage), std::end(kUsage));
  // The exit status when neither HOME nor XDG_CONFIG_HOME gives a path to write to.
  t.no_path_status = 1;

  // The order here is the order of the questions, and piped answers depend on it. The highlight
  // and the right click command are not asked about; they keep the values they had.
  t.wizard = {
      ask_size<C>(),       ask_font<C>(),
      ask_colors<C>(),     ask_click<C>("Middle click command{}: ", 2),
      ask_background<C>(),
  };
  return t;
}

}  // namespace

const settings::Table<PagerConfig>& pager_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::pager
