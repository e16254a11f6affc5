// quorPowerControl's table: the value rules of the file and the command
// line, the option check, the two command tables, and the annotated file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "power/settings.hpp"

namespace quor::power {
namespace {

using Args = std::vector<std::string>;

// Parsing starts from a default record and a string, so these tests need no file and no home
// directory.
PowerConfig parsed(std::string_view text) {
  return settings::parse(power_settings(), text);
}

// The file text is applied first and the arguments over it, as at start-up. The program name is
// put in front because the override code expects a full argument list with the options after it.
PowerConfig overridden(std::string_view text, Args args) {
  PowerConfig c = parsed(text);
  args.insert(args.begin(), "quorPowerControl");
  settings::apply_overrides(power_settings(), c, args);
  return c;
}

TEST(PowerSettings, FileValueRules) {
  // A leading plus sign is accepted.
  EXPECT_EQ(parsed("size = +128\n").size, 128u);
  // These are above 1024, just below 64, negative, followed by a stray letter, and empty. Each is
  // ignored instead of being clamped, so the default 96 stays.
  for (const char* size : {"2000", "63", "-96", "9x", ""})
    EXPECT_EQ(parsed(std::string("size = ") + size + "\n").size, 96u) << size;
  EXPECT_EQ(parsed("size = 64\nsize = 2000\n").size, 64u) << "a bad later line keeps the value";

  EXPECT_EQ(parsed("icon = lock\n").icon, "lock");
  // Each bad word follows a good line, so the check shows that the earlier value is kept, not that
  // the default comes back.
  for (const char* icon : {"Lock", "LOCK", "padlock", "", "power lock"})
    EXPECT_EQ(parsed(std::string("icon = lock\nicon = ") + icon + "\n").icon, "lock") << icon;

  // The empty font and lock_command lines come after the full ones and must not clear them. The
  // value runs from the first equals sign, so "echo a=b" keeps its own.
  const PowerConfig c = parsed(
      "lock_command = xsecurelock --x\nright_click = zzz\nmiddle_click = echo a=b\n"
      "font = ~/f.ttf\nfont =\nlock_command =\nleft_click = nope\n");
  EXPECT_EQ(c.lock_command, "xsecurelock --x");
  EXPECT_EQ(c.clicks.right_click, "zzz");
  EXPECT_EQ(c.clicks.middle_click, "echo a=b");
  EXPECT_EQ(c.clicks.left_click, std::nullopt) << "there is no left_click key";
  // The tilde is still there: parsing stores the path as written.
  EXPECT_EQ(c.font, "~/f.ttf");

  EXPECT_TRUE(parsed("background = true\n").background);
  // "yes" is not an accepted word for true, yet the line still counts and turns the value off.
  // This differs from size and icon, where a bad later line is ignored.
  EXPECT_FALSE(parsed("background = true\nbackground = yes\n").background);
  // A carriage return before the line break must not spoil the line that follows.
  EXPECT_TRUE(parsed("verbose = true\r\nquiet = true\n").quiet);
}

TEST(PowerSettings, ZenburnFromTheFileKeepsColourLines) {
  struct Case {
    const char* text;
    Rgb color;
    Rgb dim;
  };
  // The theme name is matched as a whole word in any case, so "zenburnx" does nothing. A colour
  // line beats the theme whether it stands before or after it, and for its own colour alone. The
  // value 300 is out of range, so that line does not count and the theme's colour stays.
  const Case cases[] = {
      {"theme = Zenburn\n", kZenburnColor, kZenburnDimColor},
      {"color = 10, 20, 30\ntheme = ZENBURN\n", {10, 20, 30}, kZenburnDimColor},
      {"theme = zenburn\ndim_color = 1, 2, 3\n", kZenburnColor, {1, 2, 3}},
      {"theme = zenburn\ncolor = 300, 0, 0\n", kZenburnColor, kZenburnDimColor},
      {"theme = zenburnx\n", kDefaultColor, kDefaultDimColor},
  };
  for (const auto& c : cases) {
    const PowerConfig p = parsed(c.text);
    EXPECT_EQ(p.color, c.color) << c.text;
    EXPECT_EQ(p.dim_color, c.dim) << c.text;
    // The palette holds a packed copy of the main colour, which must follow the final colour and
    // not the one set before the theme was applied.
    EXPECT_EQ(p.palette.color, c.color.packed()) << c.text;
  }
  EXPECT_EQ(parsed("theme = ZenBurn\n").palette.bevel, kZenburnBevel);
  EXPECT_EQ(parsed("theme = solarized\n").palette.bevel, kDefaultBevel);
}

TEST(PowerSettings, CommandLineOverrides) {
  // Two of these options carry bad values, size 50 and icon "Lock", and must leave the file's 64
  // and lock in place. The theme is treated differently from the file's rule: given as an option,
  // it replaces a colour line.
  const PowerConfig a = overridden(
      "lock_command = slock\nright_click = zzz\ncolor = 1, 2, 3\nsize = 64\nicon = lock\n",
      {"--lock-command", "i3lock -c 000000", "--right-click", "", "--theme", "ZENburn", "--size",
       "50", "--icon", "Lock", "--quiet"});
  EXPECT_EQ(a.lock_command, "i3lock -c 000000");
  EXPECT_EQ(a.clicks.right_click, "") << "an empty value disables the right click";
  // The name is stored as typed; case is ignored just in the comparison.
  EXPECT_EQ(a.theme, "ZENburn");
  EXPECT_EQ(a.color, kZenburnColor) << "--theme zenburn wins over the file's colour";
  EXPECT_EQ(a.dim_color, kZenburnDimColor);
  EXPECT_EQ(a.size, 64u);
  EXPECT_EQ(a.icon, "lock");
  EXPECT_TRUE(a.quiet);

  // The last --size has no argument after it, so the earlier +128 stands and nothing is read past
  // the end of the list.
  const PowerConfig b =
      overridden("", {"--size", "+128", "--icon", "lock", "--font", "", "--background", "--size"});
  EXPECT_EQ(b.size, 128u) << "a value option in last place is ignored";
  EXPECT_EQ(b.icon, "lock");
  // An empty font given as an option is stored, whereas an empty font line in the file is ignored.
  EXPECT_EQ(b.font, "");
  EXPECT_TRUE(b.background);

  // A value beginning with "--" is still the option's value.
  EXPECT_EQ(overridden("", {"--lock-command", "--quiet"}).lock_command, "--quiet");
}

TEST(PowerSettings, OptionCheckExaminesEveryDoubleDashArgument) {
  const auto spec = settings::option_spec(power_settings());
  struct Case {
    Args args;
    std::optional<std::string> unknown;
  };
  // The long first row holds the accepted options, so one dropped from the table shows up here.
  // "p" takes the program's place. "--frob" is reported although it stands where a lock command
  // belongs: this check is stricter than the overrides, which would take it as the value.
  const Case cases[] = {
      {{"p",
        "--size",
        "64",
        "--icon",
        "lock",
        "--lock-command",
        "slock",
        "--right-click",
        "zzz",
        "--theme",
        "zenburn",
        "--font",
        "f",
        "--config",
        "c",
        "--dock",
        "1",
        "--quiet",
        "--verbose",
        "--background",
        "--write-config",
        "--configure",
        "--help"},
       std::nullopt},
      {{"p", "-x", "-", "slock"}, std::nullopt},
      {{"p", "--"}, "--"},
      {{"p", "--lock-command", "--frob"}, "--frob"},
      {{"p", "--middle-click", "x"}, "--middle-click"},
      {{"p", "--left-click", "x"}, "--left-click"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_unknown_option(c.args, spec), c.unknown) << ::testing::PrintToString(c.args);
}

// Which programs are installed, for the probes.
ProbeFn installed(std::set<std::string> names) {
  // The set is captured by value, so the probe stays usable after the argument is gone.
  return [names](std::string_view name) { return names.contains(std::string(name)); };
}

TEST(PowerSettings, DetectionOverTheTables) {
  struct Case {
    std::set<std::string> installed;
    std::optional<std::string> lock;
    std::optional<std::string> right;
    std::vector<std::string> all_lock;
  };
  // The installed names form a sorted set, so the results can get their order from the tables
  // alone: zzz is present, but systemctl comes earlier and wins. The last row installs shutdown,
  // poweroff and reboot as well, and none may appear in a result.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, {}},
      {{"loginctl"}, "loginctl lock-session", "loginctl suspend", {"loginctl lock-session"}},
      {{"xdg-screensaver", "slock", "i3lock", "zzz", "systemctl"},
       "i3lock",
       "systemctl suspend",
       {"i3lock", "slock", "xdg-screensaver lock"}},
      {{"xscreensaver-command", "xscreensaver-demo", "shutdown", "poweroff", "reboot"},
       "xscreensaver-command -lock",
       "xscreensaver-demo",
       {"xscreensaver-command -lock"}},
  };
  for (const auto& c : cases) {
    const auto probe = installed(c.installed);
    EXPECT_EQ(find_first_command(kLockCommands, probe), c.lock);
    EXPECT_EQ(find_first_command(kRightClickCommands, probe), c.right);
    EXPECT_EQ(find_commands(kLockCommands, probe), c.all_lock);
  }
  // Every row of both tables is its own probe's program: nothing runs a
  // program that was not found, and nothing powers off or reboots.
  for (const auto& rows : {std::span<const ProbedCommand>(kLockCommands),
                           std::span<const ProbedCommand>(kRightClickCommands)})
    for (const auto& row : rows) {
      // "loginctl suspend" begins with its probe "loginctl", for example. The two arrays have 8
      // and 10 rows and so are different types; the spans let one loop take both.
      EXPECT_TRUE(row.command.starts_with(row.probe)) << row.command;
      for (const char* word : {"poweroff", "reboot", "shutdown", "halt", "hibernate"})
        EXPECT_EQ(row.command.find(word), std::string_view::npos) << row.command;
    }
}

// The text begins right after the opening bracket, so there is no first line break to cut off.
// Keys without a default have nothing after the equals sign, and the background line shows true as
// its example.
const std::string kDefaultTemplate = R"(# quorPowerControl configuration
# See: quorPowerControl --help

# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)
# size = 96

# Font file path (leave commented for auto-detect via fontconfig)
# font = /path/to/font.ttf

# Color theme: zenburn
# theme =

# Main color (R, G, B)
# color = 0, 255, 0

# Dim color (R, G, B)
# dim_color = 0, 200, 0

# Icon style: power or lock
# icon = power

# Screen lock command (left click)
# lock_command =

# Right click command
# right_click =

# Middle click command (default: reload config)
# middle_click =

# Run in the background
# background = true

# Enable verbose output
# verbose = false

# Suppress informational messages
# quiet = false
)";

TEST(PowerTemplate, DefaultRecord) {
  EXPECT_EQ(settings::render(power_settings(), PowerConfig{}), kDefaultTemplate);
}

TEST(PowerTemplate, DetectedCommandsStandUnderTheirComments) {
  PowerConfig c;
  c.found_lock = {"i3lock", "loginctl lock-session"};
  c.found_right_click = {"systemctl suspend"};
  std::string want = kDefaultTemplate;
  // The anchor must occur in the template and end with its line break, so that the new lines start
  // on a line of their own. If it were missing, the position would wrap round to a place near the
  // start and the comparison below would fail.
  const auto insert_after = [&](const std::string& anchor, const std::string& lines) {
    want.insert(want.find(anchor) + anchor.size(), lines);
  };
  insert_after("# Screen lock command (left click)\n",
               "# Auto-detected options on this system:\n#   i3lock\n"
               "#   loginctl lock-session\n");
  insert_after("# Right click command\n",
               "# Auto-detected options on this system:\n#   systemctl suspend\n");
  // The full comparison also proves that the lists change nothing else: the two keys stay
  // commented out, since a found program is not a chosen one.
  EXPECT_EQ(settings::render(power_settings(), c), want);
}

TEST(PowerTemplate, LiveValuesLoadBack) {
  // Every key that the template knows is set here except color, which is left to the theme.
  const PowerConfig c = parsed(
      "size = 128\nfont = /f.ttf\ntheme = zenburn\ndim_color = 1, 2, 3\nicon = lock\n"
      "lock_command = slock\nright_click = systemctl suspend\nmiddle_click = xterm\n"
      "background = true\nverbose = true\nquiet = true\n");
  const std::string text = settings::render(power_settings(), c);
  // The colour 220, 193, 153 was never in the input: it comes from the theme and is written out as
  // a live line of its own.
  for (const char* line :
       {"\nsize = 128\n", "\nfont = /f.ttf\n", "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n",
        "\ndim_color = 1, 2, 3\n", "\nicon = lock\n", "\nlock_command = slock\n",
        "\nright_click = systemctl suspend\n", "\nmiddle_click = xterm\n", "\nbackground = true\n",
        "\nverbose = true\n", "\nquiet = true\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // The text now names both the theme and the colours. As colour lines beat the theme in a file,
  // loading it must give the same record, with the dim colour still 1, 2, 3 and not the theme's.
  const PowerConfig again = parsed(text);
  EXPECT_EQ(again.size, c.size);
  EXPECT_EQ(again.icon, c.icon);
  EXPECT_EQ(again.color, c.color);
  EXPECT_EQ(again.dim_color, c.dim_color);
  EXPECT_EQ(again.lock_command, c.lock_command);
  EXPECT_EQ(again.clicks.right_click, c.clicks.right_click);
  EXPECT_EQ(again.clicks.middle_click, c.clicks.middle_click);
}

}  // namespace
}  // namespace quor::power
