/*
 * Supplies the two ordered command lists and the settings table built from shared building blocks
 * plus a few parts of its own. make_table sets the keys before it asks for the layout, because the
 * layout is worked out from the table; options, usage text, wizard steps and the write hook
 * follow. The start-up lookup, the wizard's menus and the lists in the written file read the same
 * two arrays, so a new row reaches all three. One word check serves the icon in the file, on the
 * command line and in the wizard, and a refused word leaves the current icon as it was.
 */
#include "power/settings.hpp"

#include <fmt/format.h>

namespace quor::power {

// The first field is the program looked for, the second the command that is run. Order is
// priority: with slock and xdg-screensaver installed, i3lock misses, slock hits and the search
// ends there. The size 8 is repeated in the header, and a row left out without lowering it would
// leave an empty row at the end.
const std::array<ProbedCommand, 8> kLockCommands = {{
    {"i3lock", "i3lock"},
    {"slock", "slock"},
    {"swaylock", "swaylock"},
    {"xscreensaver-command", "xscreensaver-command -lock"},
    {"light-locker-command", "light-locker-command -l"},
    {"dm-tool", "dm-tool lock"},
    {"loginctl", "loginctl lock-session"},
    {"xdg-screensaver", "xdg-screensaver lock"},
}};

// The suspend rows come last, so a suspend is chosen only when none of the six settings programs
// is found. loginctl stands in both lists with different commands: alone on a system, it locks on
// the left click and suspends on the right.
const std::array<ProbedCommand, 10> kRightClickCommands = {{
    {"xscreensaver-demo", "xscreensaver-demo"},
    {"gnome-control-center", "gnome-control-center screen"},
    {"cinnamon-screensaver-preferences", "cinnamon-screensaver-preferences"},
    {"mate-screensaver-preferences", "mate-screensaver-preferences"},
    {"xfce4-screensaver-preferences", "xfce4-screensaver-preferences"},
    {"lxqt-config-screensaver", "lxqt-config-screensaver"},
    {"systemctl", "systemctl suspend"},
    {"loginctl", "loginctl suspend"},
    {"pm-suspend", "pm-suspend"},
    {"zzz", "zzz"},
}};

namespace {

using settings::Lines;
using settings::Table;
using C = PowerConfig;

// One element is one printed line, without its newline. The limits and defaults here are plain
// text, not taken from the table, so a changed key or default has to be edited here and in the
// command-line test's copy.
constexpr std::string_view kUsage[] = {
    "quorPowerControl - Power control dockapp for the Fluxbox slit",
    "",
    "Usage: quorPowerControl [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --icon power|lock      Icon style (default: power)",
    "  --lock-command CMD     Command to lock screen (left click)",
    "  --right-click CMD      Right click command",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background           Run in background",
    "  --verbose              Enable verbose output",
    "  --quiet                Suppress informational messages",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorPowerControl/config)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --help                 Show this help message",
    "",
    "Behavior:",
    "  Left click             Lock screen",
    "  Middle click           Run middle_click command (if configured)",
    "  Right click            Run right_click command (if configured)",
    "",
    "Commands are resolved in order: CLI flag > config file > auto-detect.",
    "Auto-detect probes for: i3lock, slock, swaylock, xscreensaver-command,",
    "  xscreensaver-demo, systemctl, loginctl, pm-suspend, etc.",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorPowerControl/config",
    "",
    "Config options:",
    "  size = 96                          Window size (64-1024)",
    "  font = /path/to/font.ttf           Font file path",
    "  color = 0, 255, 0                  Main color (R, G, B)",
    "  dim_color = 0, 200, 0              Dim color (R, G, B)",
    "  theme = zenburn                    Color theme",
    "  icon = power                       Icon style (power, lock)",
    "  lock_command = i3lock               Screen lock command",
    "  right_click = command               Right click command",
    "  middle_click = command              Middle click command",
    "  background = true                   Run in background",
    "  verbose = true                      Enable verbose output",
    "  quiet = true                        Suppress informational messages",
};

// The match is exact and case-sensitive: "lock" passes, "Lock" gives nullopt. Each caller decides
// what a refusal means.
std::optional<std::string> icon_word(std::string_view text) {
  if (text == "power" || text == "lock") return std::string(text);
  return std::nullopt;
}

// A refused word is dropped without a message: with icon = lock in the file, --icon Lock leaves
// lock and start-up goes on.
settings::Option<C> icon_option() {
  return {"--icon", true, [](C& c, std::string_view v) {
            if (auto icon = icon_word(v)) c.icon = *icon;
          }};
}

// "Icon style (power, lock) [{}]: ": only the two words are taken.
settings::WizardStep<C> ask_icon() {
  return [](C& c, const settings::Terminal& t) {
    const auto answer = t.prompt_line(fmt::format("Icon style (power, lock) [{}]: ", c.icon));
    // Enter alone or the end of input keeps the icon and prints no complaint.
    if (answer.empty()) return;
    if (auto icon = icon_word(answer))
      c.icon = *icon;
    else
      t.say(fmt::format("  Invalid icon, keeping {}", c.icon));
  };
}

Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorPowerControl";
  t.keys = common_keys<C>({
      .after_colors = {choice_key<C, std::string>(
                           "icon", &C::icon, icon_word, [](const std::string& s) { return s; },
                           "power", "# icon = power", {"# Icon style: power or lock"}),
                       text_key<C>("lock_command", &C::lock_command,
                                   "# lock_command =", {"# Screen lock command (left click)"})},
      .left_click_key = false,
      .right_click_first = true,
      .background_line = "# background = true",
      .verbose = {"# Enable verbose output"},
      .quiet = {"# Suppress informational messages"},
  });
  // The programs found here stand under the comments of the two click keys.
  t.layout =
      layout_with_lines_after_comments<C>(t, [](const C& c, std::string_view key, Lines& out) {
        // The match is by key name, so a renamed key must be renamed here too. An empty list adds
        // no lines.
        if (key == "lock_command") detected_command_lines(c.found_lock, out);
        if (key == "right_click") detected_command_lines(c.found_right_click, out);
      });

  t.options = common_options<C>();
  t.options.push_back(icon_option());
  t.options.push_back(text_option<C>("--lock-command", &C::lock_command));
  // Button 3 is the right one. An empty value is stored as given, which turns the right click off
  // instead of starting a search.
  t.options.push_back(text_option<C>("--right-click", click_field<C>(3)));
  // Every argument beginning with "--" is examined, option values too.
  t.skip_option_values = false;
  // This is the exit status when --write-config has no path to write to, as when HOME and
  // XDG_CONFIG_HOME are both unset.
  t.no_path_status = 1;

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // The order here is the order of the questions, and piped answers are matched to it line by
  // line. The searches sit in lambdas so that building the table on an ordinary start looks for no
  // program.
  t.wizard = {
      ask_size<C>(),
      ask_font<C>(),
      ask_colors<C>(),
      ask_command_menu<C>(
          &C::lock_command, [] { return find_commands(kLockCommands); },
          {"Lock command options:", "Enter lock command: ", "Lock command (none detected): "}),
      ask_click_menu<C>(3, [] { return find_commands(kRightClickCommands); },
                        {"Right click command options:", "Enter right click command: ",
                         "Right click command (none detected): "}),
      ask_click<C>("Middle click command{}: ", 2),
      ask_icon(),
      ask_background<C>(),
  };
  // The file written at the user's request lists what is installed now.
  t.before_write = [](C& c) {
    // Both lists are replaced, not added to, so stale entries cannot remain. With i3lock and
    // systemctl installed they become "i3lock" and "systemctl suspend".
    c.found_lock = find_commands(kLockCommands);
    c.found_right_click = find_commands(kRightClickCommands);
  };
  return t;
}

}  // namespace

const settings::Table<PowerConfig>& power_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::power
