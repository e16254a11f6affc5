// quorLauncher's settings table: the annotated file byte for byte (defaults)
// and with every key set, the loader key by key, the numbered button keys,
// the command-line overrides and the wizard over piped answers.
#include "launcher/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"

namespace quor::launcher {
namespace {

using settings::parse;
using settings::render;

// Here the settings are commented out, so loading this text changes nothing. The middleN and
// rightN keys are absent, as they are written only when set. The background line shows true
// although the flag is off by default.
const std::string kDefaults =
    "# quorLauncher configuration\n"
    "# See: quorLauncher --help\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "# Color theme: zenburn\n"
    "# theme =\n"
    "# Main color (R, G, B)\n"
    "# color = 0, 255, 0\n"
    "# Dim color (R, G, B)\n"
    "# dim_color = 0, 200, 0\n"
    "\n"
    "# Button layout adapts to how many are set: 1 fills the tile,\n"
    "# 2 = left | right halves, 3 = [1][2] over [3], 4 = [1][2] / [3][4]\n"
    "# Commands are run via \"sh -c\" and inherit the desktop session\n"
    "# environment. Program names, full paths, and arguments all work.\n"
    "# You can also use gtk-launch to run .desktop files, xdg-open to\n"
    "# open files/URLs with the default handler, or xdg-email to compose.\n"
    "# Icons are auto-discovered from XDG icon dirs.\n"
    "# Override with icon1 = /path/to/icon.png\n"
    "\n"
    "# command1 =\n"
    "# icon1 =\n"
    "\n"
    "# command2 =\n"
    "# icon2 =\n"
    "\n"
    "# command3 =\n"
    "# icon3 =\n"
    "\n"
    "# command4 =\n"
    "# icon4 =\n"
    "\n"
    "# Middle click (global fallback: reload config)\n"
    "# middle_click =\n"
    "\n"
    "# Show extra informational messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress all non-error output\n"
    "# quiet = false\n"
    "\n"
    "# Run in the background\n"
    "# background = true\n"
    "\n"
    "# --- Example configurations ---\n"
    "#\n"
    "# Web + Terminal + Files + Editor:\n"
    "#   command1 = firefox\n"
    "#   command2 = kitty\n"
    "#   command3 = thunar\n"
    "#   command4 = gvim\n"
    "#\n"
    "# Development:\n"
    "#   command1 = code\n"
    "#   command2 = alacritty\n"
    "#   command3 = gitg\n"
    "#   command4 = firefox\n"
    "#\n"
    "# Media:\n"
    "#   command1 = vlc\n"
    "#   command2 = gimp\n"
    "#   command3 = audacious\n"
    "#   command4 = obs\n"
    "#\n"
    "# System:\n"
    "#   command1 = xterm\n"
    "#   command2 = thunar\n"
    "#   command3 = pavucontrol\n"
    "#   command4 = lxappearance\n";

bool same_buttons(const LauncherConfig& a, const LauncherConfig& b) {
  // The buttons are compared field by field. A field added to LauncherButton must be added here as
  // well, or the round trip below will not notice its loss.
  return std::ranges::equal(a.buttons, b.buttons, [](const auto& x, const auto& y) {
    return x.command == y.command && x.icon == y.icon && x.middle == y.middle && x.right == y.right;
  });
}

TEST(LauncherTemplate, DefaultsByteForByte) {
  EXPECT_EQ(render(launcher_settings(), LauncherConfig{}), kDefaults);
}

TEST(LauncherTemplate, ChangedRecordWritesLiveLinesAndReadsBack) {
  LauncherConfig set;
  set.size = 128;
  set.theme = "dark";
  set.color = {1, 2, 3};
  set.dim_color = {4, 5, 6};
  set.buttons[0] = {"firefox --private", "/icons/ff.png", "firefox --new-window", "kill ff"};
  // Quotes, "$", ";" and "&" must be written as they stand, without escaping, and read back the
  // same.
  set.buttons[2].command = R"(sh -c "echo $HOME; ls" & x)";
  set.buttons[3].right = "xterm";  // no command: kept, but the button is not shown
  set.middle_click = "xmessage hi";
  set.verbose = set.quiet = set.background = true;
  const std::string text = render(launcher_settings(), set);
  // The block is searched for as one piece, so the order of the keys and the blank lines count. It
  // mixes the cases: unset command and icon keys stay as comments, unset middle and right keys are
  // left out, and right4 is live below a commented command4.
  const std::string buttons =
      "\ncommand1 = firefox --private\n"
      "icon1 = /icons/ff.png\n"
      "middle1 = firefox --new-window\n"
      "right1 = kill ff\n"
      "\n"
      "# command2 =\n"
      "# icon2 =\n"
      "\n"
      "command3 = sh -c \"echo $HOME; ls\" & x\n"
      "# icon3 =\n"
      "\n"
      "# command4 =\n"
      "# icon4 =\n"
      "right4 = xterm\n"
      "\n"
      "# Middle click (global fallback: reload config)\n"
      "middle_click = xmessage hi\n";
  EXPECT_NE(text.find(buttons), std::string::npos) << text;
  for (const char* line :
       {"\nsize = 128\n", "\ntheme = dark\n", "\ncolor = 1, 2, 3\n", "\ndim_color = 4, 5, 6\n",
        "\nverbose = true\n", "\nquiet = true\n", "\n# Run in the background\nbackground = true\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  // Reads the rendered text back, which shows that what the writer produces is what the loader
  // accepts. The buttons without a command are compared too, so right4 must survive.
  const LauncherConfig back = parse(launcher_settings(), text);
  EXPECT_TRUE(same_buttons(back, set));
  EXPECT_EQ(back.size, 128u);
  EXPECT_EQ(back.theme, "dark");
  EXPECT_EQ(back.color, set.color);
  EXPECT_EQ(back.dim_color, set.dim_color);
  EXPECT_EQ(back.middle_click, set.middle_click);
  EXPECT_TRUE(back.verbose && back.quiet && back.background);
}

TEST(LauncherTemplate, AWrittenZenburnThemeKeepsItsLiveColours) {
  // A colour given in the file beats the theme's: color is 1, 2, 3 and only dim_color comes from
  // zenburn. After writing and reading back, the theme line must not replace the colour again.
  LauncherConfig set = parse(launcher_settings(), "theme = zenburn\ncolor = 1, 2, 3\n");
  const LauncherConfig back = parse(launcher_settings(), render(launcher_settings(), set));
  EXPECT_EQ(back.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(back.dim_color, kZenburnDimColor);
}

// The shared keys load by the kit's rules, tested beside it; quorLauncher
// has no font key.
TEST(LauncherLoader, NoFontKey) {
  // The shared record has a font field, but this table has no key for it, so the line is ignored
  // and the field stays unset.
  EXPECT_EQ(parse(launcher_settings(), "font = x.ttf\n").font, std::nullopt);
}

TEST(LauncherLoader, NumberedButtonKeys) {
  // Only the exact lower-case names with a digit from 1 to 4 count. "command01" therefore does not
  // overwrite firefox, and "Command2" leaves button 2 without a command. A later non-empty value
  // replaces an earlier one, and a value is split off at the first equals sign, so "a = b" stays
  // whole.
  const LauncherConfig got = parse(launcher_settings(),
                                   "command1 = firefox\n"
                                   "command1 =\n"  // empty: ignored, the earlier value stays
                                   "icon2 = ~/i.png\n"
                                   "middle3 = a = b\n"
                                   "right4 = r\n"
                                   "command4 = one\n"
                                   "command4 = two\n"
                                   "command5 = five\n"
                                   "command01 = zero-one\n"
                                   "Command2 = upper\n"
                                   "command = none\n"
                                   "1 = digit\n"
                                   "middle_click = m\n");
  EXPECT_EQ(got.buttons[0].command, "firefox");
  EXPECT_EQ(got.buttons[1].command, std::nullopt);
  EXPECT_EQ(got.buttons[1].icon, "~/i.png") << "used as written";
  EXPECT_EQ(got.buttons[2].middle, "a = b");
  EXPECT_EQ(got.buttons[3].right, "r");
  EXPECT_EQ(got.buttons[3].command, "two");
  EXPECT_EQ(got.middle_click, "m");
  // An empty value leaves the field unset and does not store an empty string. This matters because
  // having a command is what makes a button exist.
  const LauncherConfig empty = parse(launcher_settings(), "command2 =\nmiddle_click =\n");
  EXPECT_EQ(empty.buttons[1].command, std::nullopt);
  EXPECT_EQ(empty.middle_click, std::nullopt);
}

LauncherConfig with_args(std::vector<std::string> args, const std::string& file = "") {
  // Puts the program name first, as in a real argument list. The file is parsed before the
  // overrides are applied, so the arguments win.
  args.insert(args.begin(), "quorLauncher");
  LauncherConfig config = parse(launcher_settings(), file);
  settings::apply_overrides(launcher_settings(), config, args);
  return config;
}

TEST(LauncherOverrides, CommandLineOverTheFile) {
  // A size out of range is dropped and the earlier one stays, here the default of 96. The next two
  // lines show that a last --size without a value changes nothing and that the later of two good
  // values wins.
  EXPECT_EQ(with_args({"--size", "2000"}).size, 96u);
  EXPECT_EQ(with_args({"--size", "64", "--size"}).size, 64u);
  EXPECT_EQ(with_args({"--size", "64", "--size", "128"}).size, 128u);
  // A theme from the command line replaces both colours set in the file. This is the reverse of a
  // theme in the file itself, where a colour given there wins.
  const LauncherConfig themed =
      with_args({"--theme", "zenburn"}, "color = 1, 2, 3\ndim_color = 4, 5, 6\n");
  EXPECT_EQ(themed.color, kZenburnColor);
  EXPECT_EQ(themed.dim_color, kZenburnDimColor);
  EXPECT_TRUE(themed.palette.zenburn);
  // A theme name with no colours of its own leaves those from the file alone.
  const LauncherConfig other = with_args({"--theme", "dark"}, "color = 1, 2, 3\n");
  EXPECT_EQ(other.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(with_args({"--theme", ""}).theme, "");
  // A word that is no option is passed over, and the flags after it still count.
  const LauncherConfig flags = with_args({"word", "--background", "--verbose", "--quiet"});
  EXPECT_TRUE(flags.background && flags.verbose && flags.quiet);
  EXPECT_TRUE(with_args({}, "background = true\n").background) << "never set false";
}

TEST(LauncherWizard, PipedAnswers) {
  // One line answers one prompt, in the order size, main colour, dim colour, buttons 1 to 4,
  // background. An empty line keeps the current value. Adding a prompt to the table shifts the
  // answers after it.
  test::PipedTerminal t(
      "5000\n"          // out of range: said and kept
      "1, 2\n"          // not a colour
      "10, 20, 30\n"    // dim colour
      "firefox\n"       // button 1
      "\n"              // button 2 keeps kitty
      "\n"              // button 3 stays unset
      "xterm -e top\n"  // button 4
      "y\n");
  LauncherConfig config = parse(launcher_settings(), "command2 = kitty\nicon2 = /k.png\n");
  settings::run_configure_wizard(launcher_settings(), config, t.terminal);
  // A command prompt shows a value in brackets only when one is set, as for kitty. The two refused
  // answers are each followed by a message and are not asked again; the wizard goes on to the next
  // prompt.
  EXPECT_EQ(t.output(),
            "quorLauncher: interactive configuration\n\n"
            "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
            "Main color R,G,B [0, 255, 0]:   Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Button 1 command: "
            "Button 2 command [kitty]: "
            "Button 3 command: "
            "Button 4 command: "
            "Run in the background? [y/N]: ");
  EXPECT_EQ(config.size, 96u);
  EXPECT_EQ(config.color, kDefaultColor);
  EXPECT_EQ(config.dim_color, (Rgb{10, 20, 30}));
  EXPECT_EQ(config.buttons[0].command, "firefox");
  EXPECT_EQ(config.buttons[1].command, "kitty");
  // The wizard asks only for commands, so the icon loaded from the file must come through
  // untouched.
  EXPECT_EQ(config.buttons[1].icon, "/k.png");
  EXPECT_EQ(config.buttons[2].command, std::nullopt);
  EXPECT_EQ(config.buttons[3].command, "xterm -e top");
  EXPECT_TRUE(config.background);

  // Only two lines are given: "abc" answers the size and "+128" the main colour. The input then
  // runs out, and the wizard must still go through to its last prompt.
  test::PipedTerminal quiet_size("abc\n+128\n");
  LauncherConfig second;
  second.background = true;
  settings::run_configure_wizard(launcher_settings(), second, quiet_size.terminal);
  EXPECT_EQ(second.size, 96u) << "abc is dropped silently";
  const std::string said = quiet_size.output();
  // The next prompt follows at once, with no message between. A size that is not a number is
  // treated differently from 5000 above, which is reported.
  EXPECT_NE(said.find("Window size (64-1024) [96]: Main color R,G,B"), std::string::npos);
  // The capital letter marks the current value, so it is Y here, where the record starts with
  // background on.
  EXPECT_NE(said.find("Run in the background? [Y/n]: "), std::string::npos);
}

}  // namespace
}  // namespace quor::launcher
