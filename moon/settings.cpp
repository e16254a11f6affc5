/*
 * Describes the program's settings as one table and asks the wizard's click questions. make_table
 * joins the file keys, the file layout, the command-line options, the usage text and the wizard
 * steps, and moon_settings hands the result to callers. The detected astronomy programs travel in
 * the config itself: a wizard step or before_write fills the list, and the layout and the click
 * menus read it from there.
 */
#include "moon/settings.hpp"

#include <fmt/format.h>

#include "runtime/process.hpp"

namespace quor::moon {

namespace {

using settings::Lines;
using settings::Table;
using C = MoonConfig;

// Plain text with no link to the option list in make_table, so an option added or changed there
// has to be edited here as well.
constexpr std::string_view kUsage[] = {
    "quorMoon - Moon phase dockapp for the Fluxbox slit",
    "",
    "Usage: quorMoon [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --southern             Southern hemisphere (flips illumination side)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background           Fork to background",
    "  --verbose              Show extra status messages",
    "  --quiet                Suppress informational messages",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorMoon/config)",
    "  --data-file PATH       Read quorData's data.json from PATH (default:",
    "                         $XDG_DATA_HOME/quorData/data.json)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --help                 Show this help message",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorMoon/config",
};

// The detected programs as comment lines under a click block.
void program_lines(const C& c, Lines& out) {
  // Stops before the heading, so a config without detected programs gets no heading with nothing
  // under it.
  if (c.astronomy_programs.empty()) return;
  out.push_back("# Astronomy programs detected on this system:");
  for (const auto& program : c.astronomy_programs) out.push_back("#   " + program);
}

Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorMoon";
  // The keys are set before the layout below, which is built from this table.
  t.keys = common_keys<C>({
      .after_colors = {bool_key<C>("southern", &C::southern, "# southern = false",
                                   {"# Southern hemisphere (flips illumination side)"}),
                       data_file_key<C>(&C::data_file)},
      .left_click = {"# Left click command (default: toggle moon info popup)"},
      .background_line = "# background = true",
      .background = {"# Run as background daemon"},
      .verbose = {"# Show extra status messages"},
      .quiet = {"# Suppress informational messages"},
  });

  // The detected programs stand under the middle and right click comments.
  t.layout =
      layout_with_lines_after_comments<C>(t, [](const C& c, std::string_view key, Lines& out) {
        // The list is read from the config being written, not captured here, so one table serves
        // files with and without detected programs.
        if (key == "middle_click" || key == "right_click") program_lines(c, out);
      });

  t.options = common_options<C>();
  t.options.push_back(flag_option<C>("--southern", &C::southern));
  // Unlike --southern, this option is tied to no config member; run() passes the raw arguments to
  // data_file_path next to the override taken from config.data_file.
  t.options.push_back(plain_option<C>("--data-file", true));
  t.skip_option_values = true;

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // The detection step has to stay ahead of the middle and right click steps, which read the list
  // it stores. Placed after them, it would leave both with the list from before, and an empty one
  // means the plain prompt instead of the menu.
  t.wizard = {
      ask_size<C>(),
      ask_font<C>(),
      ask_colors<C>("  Invalid color, keeping current"),
      ask_yes_no<C>("Southern hemisphere? [{}]: ", &C::southern),
      [](C& c, const Terminal&) { c.astronomy_programs = detect_astronomy_programs(); },
      ask_click<C>("Left click command (Enter for default){}: ", 1, " [toggle popup]"),
      [](C& c, const Terminal& term) {
        choose_click_command(term, "Middle click", c.clicks.middle_click, c.astronomy_programs);
      },
      [](C& c, const Terminal& term) {
        choose_click_command(term, "Right click", c.clicks.right_click, c.astronomy_programs);
      },
      ask_background<C>("Run as background daemon? [{}]: "),
  };
  // The file written at the user's request lists what is installed now.
  t.before_write = [](C& c) { c.astronomy_programs = detect_astronomy_programs(); };
  return t;
}

// The leading space belongs to the hint, so an unset command with an empty fallback leaves no
// stray blank: "Middle click command: " against "Middle click command [kstars]: ".
std::string current_hint(const std::optional<std::string>& command, std::string_view unset) {
  return command ? " [" + *command + "]" : std::string(unset);
}

}  // namespace

const settings::Table<MoonConfig>& moon_settings() {
  return settings::made_once<make_table>();
}

std::vector<std::string> detect_astronomy_programs() {
  return find_commands(kAstronomyPrograms);
}

void choose_click_command(const settings::Terminal& terminal, std::string_view label,
                          std::optional<std::string>& command,
                          std::span<const std::string> programs) {
  // Without a menu a number has no special meaning here, so the answer goes on whole, digits
  // included.
  if (programs.empty()) {
    settings::take_click_answer(command, terminal.prompt_line(fmt::format(
                                             "{} command{}: ", label, current_hint(command, ""))));
    return;
  }
  terminal.say(fmt::format("{} command options:", label));
  terminal.say("  0) (do nothing)");
  // Entries are shown from 1 because 0 is taken by the clearing choice; the lookup below subtracts
  // the 1 again.
  for (std::size_t i = 0; i < programs.size(); ++i)
    terminal.say(fmt::format("  {}) {}", i + 1, programs[i]));
  auto answer = terminal.prompt_line(
      fmt::format("Choose or enter custom command{}: ", current_hint(command, " [none]")));
  // Enter alone keeps the current command, whether set or not.
  if (answer.empty()) return;
  // With three programs, 0 clears, 2 picks programs[1], and 4 keeps the current command with a
  // message. Zero is tested first, so the subtraction can't wrap. While the menu is shown, a
  // command that is just a number can't be entered.
  if (const auto choice = parse_unsigned(answer)) {
    if (*choice == 0) {
      command.reset();
    } else if (*choice <= programs.size()) {
      command = programs[*choice - 1];
    } else {
      terminal.say("  Invalid choice, keeping current");
    }
    return;
  }
  settings::take_click_answer(command, std::move(answer));
}

}  // namespace quor::moon
