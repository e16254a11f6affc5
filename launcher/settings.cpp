/*
 * Describes the launcher's settings as one table, which launcher_settings hands out. The table
 * brings together the keys, the layout of the written config file, the command-line options, the
 * usage text and the wizard's questions. Plain keys have an entry of their own, while the numbered
 * button keys are read by button_key and written by button_lines. Those two must agree, or a
 * setting would be lost when the file is written and read again.
 */
#include "launcher/settings.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

namespace quor::launcher {
namespace {

using C = LauncherConfig;
using settings::Lines;

// This text is written by hand and not derived from the table in make_table, so a change to a key,
// an option, a range or a default has to be repeated here.
constexpr std::string_view kUsage[] = {
    "quorLauncher - App launcher dockapp for the Fluxbox slit",
    "",
    "Usage: quorLauncher [OPTIONS]",
    "",
    "Displays up to four application launcher buttons (1 fills the tile,",
    "2 = halves, 3 = two over one, 4 = 2x2 grid) with",
    "auto-discovered XDG icons. Left-click launches the app.",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background           Run in background",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorLauncher/config)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --help                 Show this help message",
    "",
    "Button layout:",
    "  [1] [2]",
    "  [3] [4]",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorLauncher/config",
    "",
    "Config options:",
    "  size = 96                   Window size (64-1024)",
    "  color = 0, 255, 0           Main color (R, G, B)",
    "  dim_color = 0, 200, 0       Dim color (R, G, B)",
    "  theme = zenburn                        Color theme",
    "  command1 = firefox          Button 1 command",
    "  icon1 = /path/to/icon.png   Button 1 icon override",
    "  middle1 = command           Button 1 middle click",
    "  right1 = command            Button 1 right click",
    "  middle_click = command      Global middle click fallback",
    "  verbose = false             Extra informational messages",
    "  quiet = false               Suppress non-error output",
    "  background = true           Run in background",
};

// Each line carries its own "#", because make_table hands it on unchanged as a comment of the
// config file.
constexpr std::string_view kAbout[] = {
    "# Button layout adapts to how many are set: 1 fills the tile,",
    "# 2 = left | right halves, 3 = [1][2] over [3], 4 = [1][2] / [3][4]",
    "# Commands are run via \"sh -c\" and inherit the desktop session",
    "# environment. Program names, full paths, and arguments all work.",
    "# You can also use gtk-launch to run .desktop files, xdg-open to",
    "# open files/URLs with the default handler, or xdg-email to compose.",
    "# Icons are auto-discovered from XDG icon dirs.",
    "# Override with icon1 = /path/to/icon.png",
};

// Each example names a command for all the buttons. A shorter list would leave empty strings at
// its end, and example_lines would still write a line for them.
struct Example {
  std::string_view heading;
  std::string_view commands[kButtonCount];
};
constexpr Example kExamples[] = {
    {"# Web + Terminal + Files + Editor:", {"firefox", "kitty", "thunar", "gvim"}},
    {"# Development:", {"code", "alacritty", "gitg", "firefox"}},
    {"# Media:", {"vlc", "gimp", "audacious", "obs"}},
    {"# System:", {"xterm", "thunar", "pavucontrol", "lxappearance"}},
};

// The per-button fields by the key's stem.
using ButtonField = std::optional<std::string> LauncherButton::*;
// Pairs the part of a key before its digit with the member it sets, so button_key handles a new
// per-button key once it has a row here. Writing it back needs a line in button_lines as well.
constexpr struct {
  std::string_view stem;
  ButtonField field;
} kButtonKeys[] = {
    {"command", &LauncherButton::command},
    {"icon", &LauncherButton::icon},
    {"middle", &LauncherButton::middle},
    {"right", &LauncherButton::right},
};

// commandN, iconN, middleN, rightN for N written "1" to "4" exactly.
bool button_key(C& c, std::string_view key, std::string_view value) {
  if (key.empty()) return false;
  // Only the last character is taken as the number: "command3" splits into "command" and 3.
  // "command12" leaves the stem "command1", which matches no row, so the key is refused.
  const char digit = key.back();
  if (digit < '1' || digit > '4') return false;
  const std::string_view stem = key.substr(0, key.size() - 1);
  for (const auto& k : kButtonKeys) {
    if (stem != k.stem) continue;
    // An empty value changes nothing, so a field that was set before keeps its value and cannot be
    // cleared this way. The key still counts as recognised.
    if (!value.empty())
      c.buttons[static_cast<std::size_t>(digit - '1')].*k.field = std::string(value);
    return true;
  }
  return false;
}

void button_lines(const C& c, Lines& out) {
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    const auto& b = c.buttons[i];
    const std::size_t n = i + 1;
    // An unset command or icon still gets a commented line, which shows the key to someone editing
    // the file. The middle and right keys are written only when they are set.
    out.push_back(b.command ? fmt::format("command{} = {}", n, *b.command)
                            : fmt::format("# command{} =", n));
    out.push_back(b.icon ? fmt::format("icon{} = {}", n, *b.icon) : fmt::format("# icon{} =", n));
    if (b.middle) out.push_back(fmt::format("middle{} = {}", n, *b.middle));
    if (b.right) out.push_back(fmt::format("right{} = {}", n, *b.right));
    // The empty line follows the last button too, which is why the layout has no blank between
    // button_lines and the middle_click block.
    out.emplace_back();
  }
}

// The config parameter is there only to match button_lines, so both can stand in the layout; the
// text is the same for all settings.
void example_lines(const C&, Lines& out) {
  out.emplace_back("# --- Example configurations ---");
  for (const Example& e : kExamples) {
    out.emplace_back("#");
    out.emplace_back(e.heading);
    for (std::size_t i = 0; i < kButtonCount; ++i)
      out.push_back(fmt::format("#   command{} = {}", i + 1, e.commands[i]));
  }
}

// The index is captured by value because the returned function outlives this call. The return type
// is spelled out to keep it a reference: a deduced one would give a copy, and writing to that
// would not reach the config.
settings::Field<C, std::optional<std::string>> command_field(std::size_t index) {
  return [index](C& c) -> std::optional<std::string>& { return c.buttons[index].command; };
}

settings::Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorLauncher";
  t.keys = {
      size_key<C>({"# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)"}),
      theme_key<C>({"# Color theme: zenburn"}),
      main_color_key<C>({"# Main color (R, G, B)"}),
      dim_color_key<C>({"# Dim color (R, G, B)"}),
      text_key<C>("middle_click", &C::middle_click,
                  "# middle_click =", {"# Middle click (global fallback: reload config)"}),
      bool_key<C>("verbose", &C::verbose, "# verbose = false",
                  {"# Show extra informational messages"}),
      bool_key<C>("quiet", &C::quiet, "# quiet = false", {"# Suppress all non-error output"}),
      bool_key<C>("background", &C::background, "# background = true", {"# Run in the background"}),
  };
  // Keys such as "icon2" have no entry in t.keys; this function recognises them.
  t.other_key = button_key;

  // The keys have to be in t before the first use of this helper, since key_block is given just
  // the table and a name to find the key by.
  const auto block = [&t](std::string_view name) { return key_block(t, name); };
  // The entries stand in the order of the file: general keys first, then the notes on commands,
  // the buttons with their fallback, the switches, and the examples last.
  t.layout = {comment<C>("# quorLauncher configuration"),
              comment<C>("# See: quorLauncher --help"),
              blank<C>(),
              block("size"),
              block("theme"),
              block("color"),
              block("dim_color"),
              blank<C>()};
  for (std::string_view line : kAbout) t.layout.push_back(comment<C>(std::string(line)));
  t.layout.insert(t.layout.end(), {blank<C>(), button_lines, block("middle_click"), blank<C>(),
                                   block("verbose"), blank<C>(), block("quiet"), blank<C>(),
                                   block("background"), blank<C>(), example_lines});

  // The common options less --font; every "--" argument is checked, option
  // values too.
  t.options = common_options<C>();
  std::erase_if(t.options, [](const Option<C>& o) { return o.name == "--font"; });
  t.usage.assign(std::begin(kUsage), std::end(kUsage));
  t.no_path_status = 1;

  // The wizard asks for the commands but not for icons or middle and right clicks, which are set
  // in the config file.
  t.wizard = {ask_size<C>(), ask_colors<C>()};
  // The doubled braces come out as a single pair, so for i = 0 the prompt passed on is "Button 1
  // command{}: ", with a placeholder left for ask_text.
  for (std::size_t i = 0; i < kButtonCount; ++i)
    t.wizard.push_back(
        ask_text<C>(fmt::format("Button {} command{{}}: ", i + 1), command_field(i)));
  t.wizard.push_back(ask_background<C>());
  return t;
}

}  // namespace

const settings::Table<LauncherConfig>& launcher_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::launcher
