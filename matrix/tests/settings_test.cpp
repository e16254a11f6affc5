// quorMatrix's table: the value rules of the file, the theme rule, the
// command-line overrides, the option check and the annotated file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "matrix/settings.hpp"

namespace quor::matrix {
namespace {

using Args = std::vector<std::string>;

// Checks the quorMatrix settings table by feeding it text, argument vectors and whole configs,
// then reading back the resulting MatrixConfig. The helper parsed() stands for loading a file;
// tests of the command line lay apply_overrides over its result or over a bare MatrixConfig. The
// two sources follow different rules for themes and empty values, so they are tested apart. The
// last test closes the loop by rendering configs to text and parsing that text again.
MatrixConfig parsed(std::string_view text) {
  return settings::parse(matrix_settings(), text);
}

TEST(MatrixSettings, Defaults) {
  const MatrixConfig c = parsed("");
  EXPECT_EQ(c.size, 96u);
  EXPECT_EQ(c.speed, 80u);
  EXPECT_EQ(c.density, 75u);
  EXPECT_EQ(c.color, (Rgb{180, 255, 180}));
  EXPECT_EQ(c.dim_color, (Rgb{0, 200, 0}));
  EXPECT_EQ(c.palette.color, (Rgb{180, 255, 180}.packed()));
  EXPECT_EQ(c.palette.bevel, kDefaultBevel);
  EXPECT_FALSE(c.font || c.theme || c.background || c.quiet || c.verbose);
  // A config that never went through parse must already carry a filled palette, because later
  // tests start from a bare MatrixConfig.
  EXPECT_EQ(MatrixConfig{}.palette.color, c.palette.color);
}

TEST(MatrixSettings, FileValueRules) {
  struct Case {
    const char* text;
    std::uint64_t size, speed, density;
  };
  // Each row lists all three numbers, so a bad value for one key is also seen to leave the others
  // alone. A rejected number keeps the last accepted one: size 128 followed by 1025 stays 128,
  // while a lone 64 leaves the default 96. The value 4294967346 is 2^32 + 50; cut to 32 bits it
  // would pass as 50, so the range check must come before any narrowing.
  const Case cases[] = {
      {"size = 64\n", 96, 80, 75},
      {"size = 128\nsize = 1025\n", 128, 80, 75},
      {"size = 1024\n", 1024, 80, 75},
      {"speed = +50\n", 96, 50, 75},
      {"speed = 60\nspeed = -50\nspeed = 5\nspeed = 5000\nspeed = +\n", 96, 60, 75},
      {"speed = 10\ndensity = 100\n", 96, 10, 100},
      {"density = 0\n", 96, 80, 75},
      {"density = 101\n", 96, 80, 75},
      {"density = 4294967346\n", 96, 80, 75},  // 50 past 32 bits
      {"density = 30\ndensity = 99999999999999999999999\n", 96, 80, 30},
      {"Speed = 20\n speed=20 \r\n", 96, 20, 75},
  };
  for (const auto& c : cases) {
    const MatrixConfig got = parsed(c.text);
    EXPECT_EQ(got.size, c.size) << c.text;
    EXPECT_EQ(got.speed, c.speed) << c.text;
    EXPECT_EQ(got.density, c.density) << c.text;
  }
  // Booleans differ from numbers: a value other than the exact word true turns the flag off
  // instead of keeping the earlier true.
  for (const char* value : {"TRUE", "yes", ""})
    EXPECT_FALSE(parsed(std::string("quiet = true\nquiet = ") + value + "\n").quiet) << value;
  EXPECT_TRUE(parsed("background = true\n").background);
  EXPECT_FALSE(parsed("font =\ntheme =\n").font);
  // An empty value does not clear a path set earlier.
  EXPECT_EQ(parsed("font = /a.ttf\nfont =\n").font, "/a.ttf");
  // The key trail_color fills the dim_color field, and a later dim_color line does not displace
  // it.
  EXPECT_EQ(parsed("trail_color = 1, 2, 3\ndim_color = 9, 9, 9\n").dim_color, (Rgb{1, 2, 3}));
  // One channel above 255 rejects the whole colour, so the default stays and no mix of old and new
  // channels appears.
  EXPECT_EQ(parsed("color = 300, 0, 0\n").color, (Rgb{180, 255, 180}));
}

TEST(MatrixSettings, ThemeRuleOfTheFile) {
  struct Case {
    const char* text;
    Rgb head, trail;
    BevelColors bevel;
  };
  // Within the file an explicit colour beats the theme whether it stands before or after it, and
  // the theme fills only what was left unset. The bevel comes from the theme alone. Theme names
  // ignore case but must match in full, so zenburn2 changes nothing.
  const Case cases[] = {
      {"theme = Zenburn\n", kZenburnColor, kZenburnDimColor, kZenburnBevel},
      {"color = 1, 2, 3\ntheme = ZenBurn\n", {1, 2, 3}, kZenburnDimColor, kZenburnBevel},
      {"theme = zenburn\ntrail_color = 4, 5, 6\n", kZenburnColor, {4, 5, 6}, kZenburnBevel},
      {"theme = zenburn2\n", {180, 255, 180}, {0, 200, 0}, kDefaultBevel},
      {"theme = dark\n", {180, 255, 180}, {0, 200, 0}, kDefaultBevel},
  };
  for (const auto& c : cases) {
    const MatrixConfig got = parsed(c.text);
    EXPECT_EQ(got.color, c.head) << c.text;
    EXPECT_EQ(got.dim_color, c.trail) << c.text;
    // The packed palette is derived from the colours, so it must follow the final trail colour and
    // not the one before the theme was applied.
    EXPECT_EQ(got.palette.dim, c.trail.packed()) << c.text;
    EXPECT_EQ(got.palette.bevel, c.bevel) << c.text;
  }
}

TEST(MatrixSettings, CommandLineOverrides) {
  const auto& table = matrix_settings();
  MatrixConfig c = parsed("color = 1, 2, 3\ntrail_color = 4, 5, 6\nspeed = 40\n");
  // The numbers lie just outside their ranges or well below them, so the file's speed 40 and the
  // defaults for size and density survive.
  settings::apply_overrides(table, c,
                            Args{"quorMatrix", "--size", "64", "--speed", "5", "--density", "0",
                                 "--theme", "zenburn", "--font"});
  EXPECT_EQ(c.size, 96u);
  EXPECT_EQ(c.speed, 40u);
  EXPECT_EQ(c.density, 75u);
  // Here the theme replaces even explicit file colours, the reverse of the rule inside the file.
  EXPECT_EQ(c.color, kZenburnColor);  // over the file's colours
  EXPECT_EQ(c.dim_color, kZenburnDimColor);
  EXPECT_EQ(c.palette.bevel, kZenburnBevel);
  EXPECT_FALSE(c.font);  // a value option in the last place has no value

  MatrixConfig d;
  settings::apply_overrides(table, d,
                            Args{"quorMatrix", "--size", "+128", "--speed", "1000", "--density",
                                 "100", "--density", "1", "--font", "--quiet"});
  EXPECT_EQ(d.size, 128u);
  EXPECT_EQ(d.speed, 1000u);
  EXPECT_EQ(d.density, 1u);
  // A value option takes the next argument even if it looks like an option, yet --quiet is still
  // found as a flag of its own. One argument therefore serves twice.
  EXPECT_EQ(d.font, "--quiet");
  EXPECT_TRUE(d.quiet);

  MatrixConfig e;
  settings::apply_overrides(table, e, Args{"quorMatrix", "--font", "", "--theme", ""});
  // An empty argument still counts as a value: the optional must be engaged to equal "", unlike an
  // empty value in the file.
  EXPECT_EQ(e.font, "");
  EXPECT_EQ(e.theme, "");
}

TEST(MatrixSettings, OptionCheck) {
  const auto options = settings::option_spec(matrix_settings());
  struct Case {
    Args args;
    std::optional<std::string> unknown;
  };
  // Only arguments starting with two dashes can be reported, and a bare -- is one of them. Value
  // options shield the argument after them, so --size --bogus passes; --write-config shields
  // nothing, so the --frob after it is reported.
  const Case cases[] = {
      {{"p", "-h", "foo", "-", "-x"}, std::nullopt},
      {{"p", "--"}, "--"},
      {{"p", "--verbos"}, "--verbos"},
      {{"p", "--size", "--bogus", "--speed", "--x", "--density", "--y", "--font", "--z"},
       std::nullopt},
      {{"p", "--theme", "--a", "--dock", "--b", "--config", "--c", "--frob"}, "--frob"},
      {{"p", "--write-config", "--frob"}, "--frob"},
      {{"p", "--write-config", "out", "--configure", "--quiet", "--verbose", "--background"},
       std::nullopt},
      {{"p", "--interval", "5"}, "--interval"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_unknown_option(c.args, options), c.unknown) << ::testing::PrintToString(c.args);
}

// Compared byte for byte with the rendered defaults, so the text starts right after the opening
// parenthesis and ends with a newline. The background line shows true although the default is
// false.
const std::string kDefaultTemplate = R"(# quorMatrix configuration
# See: quorMatrix --help

# Window size in pixels, 96 to 1024 (96 and 128 are the classic sizes)
# size = 96

# Frame interval in milliseconds (10-1000)
# speed = 80

# Percentage of columns active at once (1-100)
# density = 75

# Font file path (leave commented for auto-detect via fontconfig)
# A CJK-capable font is preferred for Japanese characters
# font = /path/to/font.ttf

# Color theme: zenburn
# theme =

# Head color (R, G, B) — bright leading character
# color = 180, 255, 180

# Trail color (R, G, B) — fading trail characters
# trail_color = 0, 200, 0

# Left click command
# left_click =

# Middle click command (default: reload config)
# middle_click =

# Right click command
# right_click =

# Enable verbose output
# verbose = false

# Suppress informational output
# quiet = false

# Run in the background
# background = true
)";

TEST(MatrixSettings, AnnotatedFile) {
  const auto& table = matrix_settings();
  const std::string defaults = settings::render(table, MatrixConfig{});
  EXPECT_EQ(defaults, kDefaultTemplate);
  EXPECT_EQ(std::ranges::count(defaults, '\n'), 42);

  MatrixConfig c = parsed(
      "size = 128\nspeed = 30\ndensity = 100\nfont = /f.ttc\ntheme = zenburn\n"
      "left_click = a\nmiddle_click = b c\nright_click = d\nverbose = true\nquiet = true\n"
      "background = true\n");
  const std::string text = settings::render(table, c);
  // The newline on both sides of each needle demands a whole active line; a commented "# size =
  // 128" would not match. The colour lines hold the theme's resolved values, though the input
  // named only the theme.
  for (const char* line :
       {"\nsize = 128\n", "\nspeed = 30\n", "\ndensity = 100\n", "\nfont = /f.ttc\n",
        "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n", "\ntrail_color = 180, 158, 125\n",
        "\nleft_click = a\n", "\nmiddle_click = b c\n", "\nright_click = d\n", "\nverbose = true\n",
        "\nquiet = true\n", "\nbackground = true\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const MatrixConfig again = parsed(text);
  EXPECT_EQ(again.size, 128u);
  EXPECT_EQ(again.color, kZenburnColor);
  EXPECT_EQ(again.clicks.middle_click, "b c");
  // Setting a value replaces its commented line in place, so the line count equals that of the
  // default file.
  EXPECT_EQ(std::ranges::count(text, '\n'), 42);
  // Read back, the default file gives the defaults: background stays false.
  EXPECT_FALSE(parsed(defaults).background);
}

}  // namespace
}  // namespace quor::matrix
