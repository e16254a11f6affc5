// quorTimer's settings table: the loader's own rules (background words,
// click keys cleared by an empty value, the repeat count, the theme rule),
// the overrides walked in order (--sound goes to the level in force at that
// point), the annotated file byte for byte, and the wizard.
#include "timer/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"

namespace quor::timer {
namespace {

using settings::parse;
using settings::render;
using Args = std::vector<std::string>;

// The tests share this table. The wizard test builds its own instead, because it has to fix what
// player detection reports.
const auto& table() {
  return timer_settings();
}

TEST(TimerSettings, LoaderRules) {
  struct Case {
    std::string_view file;
    std::function<void(const TimerConfig&)> check;
  };
  // Several cases give a key twice to show that an unusable second value leaves the first in
  // force. For example, 4294967295 is the largest 32-bit count and is kept when 4294967296
  // follows, and "maybe" does not undo "on". A count of 0 is refused too, which leaves the default
  // of 3.
  const Case cases[] = {
      {"critical_loop_count = 0\n", [](auto& c) { EXPECT_EQ(c.critical_loop_count, 3u); }},
      {"critical_loop_count = +5\n", [](auto& c) { EXPECT_EQ(c.critical_loop_count, 5u); }},
      {"critical_loop_count = 4294967295\ncritical_loop_count = 4294967296\n",
       [](auto& c) { EXPECT_EQ(c.critical_loop_count, 4294967295u); }},
      {"background = Yes\n", [](auto& c) { EXPECT_TRUE(c.background); }},
      {"background = on\nbackground = maybe\n", [](auto& c) { EXPECT_TRUE(c.background); }},
      {"background = 1\nbackground = OFF\n", [](auto& c) { EXPECT_FALSE(c.background); }},
      {"left_click = xterm\nleft_click =\nright_click = a = b\n",
       [](auto& c) {
         EXPECT_FALSE(c.clicks.left_click);
         // The line is split at its first "=", so a command may hold further ones.
         EXPECT_EQ(c.clicks.right_click, "a = b");
       }},
      {"importance = HIGH\nimportance = loud\n",
       [](auto& c) { EXPECT_EQ(c.importance, Importance::Critical); }},
      {"low_audio = ~/s/low.ogg\nplayer =\nplayer = mpv --x\nfont = ~/f.ttf\ntheme =\n",
       [](auto& c) {
         EXPECT_EQ(c.low_audio, expand_tilde("~/s/low.ogg"));
         // The check above compares against expand_tilde itself and would also hold if neither
         // side expanded anything. This one proves that the "~/" is gone.
         EXPECT_NE(c.low_audio->substr(0, 2), "~/");
         EXPECT_EQ(c.player, "mpv --x");
         EXPECT_EQ(c.font, expand_tilde("~/f.ttf"));
         EXPECT_FALSE(c.theme);
       }},
      {"size = 64\n\xff\n", [](auto& c) { EXPECT_EQ(c.size, 96u); }},  // not UTF-8: defaults
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each text is parsed into a new configuration, so keys it does not set keep their defaults.
    // In the last case the bad byte discards the whole text, including the valid size before it,
    // and the size is 96 rather than 64.
    c.check(parse(table(), c.file));
  }
}

TEST(TimerSettings, OverridesInOrder) {
  struct Case {
    Args args;
    std::function<void(const TimerConfig&)> check;
  };
  // The "q" stands in the program name's place. Unusable input does not stop the walk: "nope"
  // leaves the importance at normal, so the next --sound fills default_audio, and the last
  // --sound, which has no value after it, changes nothing.
  const Case cases[] = {
      {{"q", "--importance", "critical", "--sound", "a.ogg"},
       [](auto& c) {
         EXPECT_EQ(c.critical_audio, "a.ogg");
         EXPECT_FALSE(c.default_audio);
       }},
      {{"q", "--sound", "a.ogg", "--importance", "critical"},
       [](auto& c) {
         // The level is still normal when --sound is reached, and the later --importance does not
         // move the file to the critical level.
         EXPECT_EQ(c.default_audio, "a.ogg");
         EXPECT_FALSE(c.critical_audio);
         EXPECT_EQ(c.importance, Importance::Critical);
       }},
      // A value is never read as an option: the walk goes on after it.
      {{"q", "--sound", "--importance", "critical"},
       [](auto& c) {
         // --sound takes "--importance" as its value, which leaves "critical" as a stray word that
         // changes nothing.
         EXPECT_EQ(c.default_audio, "--importance");
         EXPECT_EQ(c.importance, Importance::Normal);
       }},
      {{"q", "--importance", "nope", "--sound", "~/b.ogg", "--sound"},
       [](auto& c) { EXPECT_EQ(c.default_audio, expand_tilde("~/b.ogg")); }},
      {{"q", "--size", "2000", "--size", "+64", "--player", "", "--font", "~/f.ttf"},
       [](auto& c) {
         // 2000 is above the limit of 1024 and is dropped. The second --size is still read, with
         // its plus sign accepted.
         EXPECT_EQ(c.size, 64u);
         // An empty player is stored as an empty string. An unset optional would not compare equal
         // to it.
         EXPECT_EQ(c.player, "");
         EXPECT_EQ(c.font, expand_tilde("~/f.ttf"));
       }},
      {{"q", "--theme", "ZenBurn"},
       [](auto& c) {
         // The theme name is matched without regard to case, and its colours replace the 1, 2, 3
         // that the file had set.
         EXPECT_EQ(c.color, kZenburnColor);
         EXPECT_EQ(c.dim_color, kZenburnDimColor);
       }},
      {{"q", "--theme", "dark"},
       [](auto& c) {
         // An unknown theme name is stored as given but brings no colours, so those from the file
         // stay.
         EXPECT_EQ(c.theme, "dark");
         EXPECT_EQ(c.color, (Rgb{1, 2, 3}));
       }},
      {{"q", "--write-config", "--size", "128", "--quiet"},
       [](auto& c) {
         // --write-config does not swallow the option after it, so --size still gets its 128.
         EXPECT_EQ(c.size, 128u);
         EXPECT_TRUE(c.quiet);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The starting colour differs from both the default and the zenburn colour, so a case can tell
    // a colour that was kept from one that was reset or replaced.
    TimerConfig config = parse(table(), "color = 1, 2, 3\nimportance = normal\n");
    settings::apply_overrides(table(), config, c.args);
    c.check(config);
  }
}

// The full text written for an untouched configuration. Every key is commented out, so loading it
// sets nothing. A new setting or a reworded description has to be added here and in kChanged at
// the same place.
const std::string kDefaults = R"(# quorTimer configuration
# See: quorTimer --help

# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)
# size = 96
# Color theme: zenburn
# theme =
# Font file path (leave commented for fontconfig auto-detect)
# font = /path/to/font.ttf
# Main color (R, G, B)
# color = 0, 255, 0
# Dim color (R, G, B)
# dim_color = 0, 200, 0
# Default importance: low, normal, critical
# importance = normal
# Audio files for each importance level
# Drop sounds in ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/ and they will be auto-picked:
#   low.{ogg,mp3,wav}, default.{ogg,mp3,wav}, critical.{ogg,mp3,wav}
# Or specify explicit paths here:
# low_audio = ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/low.ogg
# default_audio = ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/default.ogg
# critical_audio = ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/critical.ogg
# Number of loop repetitions for critical sounds
# critical_loop_count = 3
# Audio player (auto-detected: mpv, ffplay, paplay, aplay, play)
# May include args or a {} placeholder for the file path:
#   player = mpv
#   player = ffplay -nodisp -autoexit {}
# player =
# Click command overrides (empty = default dock-app behavior)
# left_click =
# middle_click =
# right_click =
# Run in background (fork)
# background = false
# Show extra informational messages
# verbose = false
# Suppress all non-error output
# quiet = false
)";

// The same text with every key set to something other than its built-in default. The main colour
// stays 1, 2, 3 beside the zenburn theme, so a colour given in the file wins over the theme's. The
// dim colour equals the theme's own and is still written live, because it differs from the
// built-in default.
const std::string kChanged = R"(# quorTimer configuration
# See: quorTimer --help

# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)
size = 128
# Color theme: zenburn
theme = zenburn
# Font file path (leave commented for fontconfig auto-detect)
font = /f.ttf
# Main color (R, G, B)
color = 1, 2, 3
# Dim color (R, G, B)
dim_color = 180, 158, 125
# Default importance: low, normal, critical
importance = low
# Audio files for each importance level
# Drop sounds in ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/ and they will be auto-picked:
#   low.{ogg,mp3,wav}, default.{ogg,mp3,wav}, critical.{ogg,mp3,wav}
# Or specify explicit paths here:
low_audio = /s/low.ogg
default_audio = /s/d.ogg
critical_audio = /s/c.wav
# Number of loop repetitions for critical sounds
critical_loop_count = 7
# Audio player (auto-detected: mpv, ffplay, paplay, aplay, play)
# May include args or a {} placeholder for the file path:
#   player = mpv
#   player = ffplay -nodisp -autoexit {}
player = ffplay -nodisp {}
# Click command overrides (empty = default dock-app behavior)
left_click = xterm
middle_click = a b
right_click = c
# Run in background (fork)
background = true
# Show extra informational messages
verbose = true
# Suppress all non-error output
quiet = true
)";

TEST(TimerSettings, AnnotatedFile) {
  EXPECT_EQ(render(table(), TimerConfig{}), kDefaults);
  // The defaults' file loads back to the defaults.
  EXPECT_EQ(render(table(), parse(table(), kDefaults)), kDefaults);
  // Every key changed is written live and loads back whole.
  const TimerConfig changed = parse(table(), kChanged);
  // These two look at the loaded fields themselves, which a comparison of texts alone would not
  // do.
  EXPECT_EQ(changed.critical_loop_count, 7u);
  EXPECT_EQ(changed.importance, Importance::Low);
  EXPECT_EQ(render(table(), changed), kChanged);
  // The short form "crit" is accepted on loading and written back as the full word.
  const std::string crit = render(table(), parse(table(), "importance = crit\n"));
  EXPECT_NE(crit.find("\nimportance = critical\n"), std::string::npos);
}

TEST(TimerSettings, ConfigDirectory) {
  EXPECT_EQ(timer_config_dir({.home = "/h", .xdg_config_home = "/x", .xdg_data_home = {}}),
            "/x/quorTimer");
  // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to .config under the home
  // directory. With neither value there is no directory at all.
  EXPECT_EQ(timer_config_dir({.home = "/h", .xdg_config_home = "", .xdg_data_home = {}}),
            "/h/.config/quorTimer");
  EXPECT_EQ(timer_config_dir({}), std::nullopt);
}

TEST(TimerSettings, Wizard) {
  struct Case {
    std::string answers;
    std::optional<std::string> detected;
    std::string prompts;
    std::function<void(const TimerConfig&)> check;
  };
  // Each answer line serves one prompt, in the order of the prompts. In the first case every
  // answer is empty: the detected player and font appear in brackets as "auto" but are not stored,
  // so the result still renders as the defaults.
  const Case cases[] = {
      {"\n\n\n\n\n\n\n\n", "mpv",
       "Window size (64-1024) [96]: Font path (Enter for auto) [auto: /f.ttf]: "
       "Color theme (e.g. zenburn) [none]: Main color R,G,B [0, 255, 0]: "
       "Dim color R,G,B [0, 200, 0]: Default importance (low/normal/critical) [normal]: "
       "Audio player [auto: mpv]: Run in background? [y/N]: ",
       [](auto& c) { EXPECT_EQ(render(table(), c), kDefaults); }},
      // Unusable answers are dropped without a word.
      {"2000\n~/my.ttf\nZenburn\nred\n1,2,3\nloud\nmyplayer -q {}\nyes\n", std::nullopt,
       "Window size (64-1024) [96]: Font path (Enter for auto) [auto: /f.ttf]: "
       "Color theme (e.g. zenburn) [none]: Main color R,G,B [220, 193, 153]: "
       "Dim color R,G,B [180, 158, 125]: Default importance (low/normal/critical) [normal]: "
       "Audio player [none found]: Run in background? [y/N]: ",
       [](auto& c) {
         EXPECT_EQ(c.size, 96u);
         // The wizard keeps the "~/" unexpanded, unlike the loader and the command line, which
         // expand it.
         EXPECT_EQ(c.font, "~/my.ttf");  // as typed
         EXPECT_EQ(c.theme, "Zenburn");
         // The theme's colours are applied as soon as it is answered, so the two colour prompts
         // after it already show them in brackets. "red" is no colour and leaves the theme's main
         // colour, while "1,2,3" is accepted without spaces.
         EXPECT_EQ(c.color, kZenburnColor);
         EXPECT_EQ(c.dim_color, (Rgb{1, 2, 3}));
         EXPECT_EQ(c.importance, Importance::Normal);
         EXPECT_EQ(c.player, "myplayer -q {}");
         EXPECT_TRUE(c.background);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    // Detection is passed in as a function, so the result does not depend on the players installed
    // on the machine. It refers to the current case, which outlives this table.
    const auto t = make_timer_settings([&] { return c.detected; });
    test::PipedTerminal piped(c.answers, "/f.ttf");
    TimerConfig config;
    settings::run_configure_wizard(t, config, piped.terminal);
    EXPECT_EQ(piped.output(), "quorTimer: interactive configuration\n\n" + c.prompts);
    c.check(config);
  }
  // Current values in brackets; "none" clears the theme.
  const auto t = make_timer_settings([] { return std::optional<std::string>("mpv"); });
  // The answers are 64 for the size, nothing for the font, none for the theme, nothing for both
  // colours, critical, nothing for the player, and n for the background.
  test::PipedTerminal piped("64\n\nnone\n\n\ncritical\n\nn\n", std::nullopt);
  TimerConfig config = parse(table(), "theme = dark\nplayer = paplay\nbackground = true\n");
  settings::run_configure_wizard(t, config, piped.terminal);
  const std::string out = piped.output();
  EXPECT_NE(out.find("Color theme (e.g. zenburn) [dark]: "), std::string::npos);
  // A configured player is shown without "auto:" and takes precedence over the detected mpv.
  EXPECT_NE(out.find("Audio player [paplay]: "), std::string::npos);
  // The capital letter marks the current value. Background is on here, so the brackets read Y/n
  // and it takes an explicit "n" to turn it off.
  EXPECT_NE(out.find("Run in background? [Y/n]: "), std::string::npos);
  EXPECT_EQ(config.size, 64u);
  EXPECT_FALSE(config.theme);
  EXPECT_EQ(config.importance, Importance::Critical);
  EXPECT_FALSE(config.background);
}

}  // namespace
}  // namespace quor::timer
