// The keys and options every dockapp shares (common_keys, common_options,
// data_file_key), loaded and overridden as a program's table holds them. A
// program's own settings test covers its own keys and where it differs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/settings.hpp"
#include "runtime/tests/scoped_env.hpp"

namespace quor::settings {
namespace {

using Args = std::vector<std::string>;

// Adds what the shared keys do not bring along: label plays the part of a program's own text key,
// and data_file is the field that data_file_key fills. Both are optional, so a test can tell a
// value that was not set from one set to an empty text.
struct CommonConfig : DockConfig {
  std::optional<std::string> label;
  std::optional<std::string> data_file;
};
using C = CommonConfig;

const Table<C>& table() {
  // Built once on first use and then shared by the tests below through a const reference. A test
  // that needs another table has to build its own instead of changing this one.
  static const Table<C> t = [] {
    Table<C> t;
    t.program = "quorDemo";
    // The own keys are not appended but slotted in at named places: label follows the theme and
    // data_file follows the colours.
    t.keys = common_keys<C>({
        .after_theme = {text_key<C>("label", &C::label, "# label =", {})},
        .after_colors = {data_file_key<C>(&C::data_file)},
    });
    t.options = common_options<C>();
    // common_options knows nothing of label, so its option is added by hand; without this line the
    // "--label" rows below would keep the file's "Attic".
    t.options.push_back(text_option<C>("--label", &C::label));
    return t;
  }();
  return t;
}

const Rgb g = kDefaultColor;
const Rgb d = kDefaultDimColor;

// A refused line leaves the size as the lines before it made it, not at the default. In "size =
// 50, size = +128, size = 2000" the 50 is refused and 96 stays, +128 is taken, 2000 is refused,
// and the result is 128. The rows that end in 96 show the default surviving.
TEST(CommonKeys, SizeTakesSixtyFourTo1024AndALaterGoodLine) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"size = 64", 64},
      {"size = 1024", 1024},
      {"size = +128", 128},
      {"size = 63", 96},
      {"size = 1025", 96},
      {"size = 2000", 96},
      {"size = -80", 96},
      {"size = -100", 96},
      {"size = 1e2", 96},
      {"size = 70px", 96},
      {"size = 9x", 96},
      {"size = +\nsize = -96", 96},
      {"size = 50\nsize = +128\nsize = 2000", 128},
      {"size = big", 96},
      {"size = -96", 96},
      {"size = 12.0", 96},
      {"size = 99999999999999999999", 96},
      {"size =", 96},
      {"size = 63\nsize = 1025\nsize = -80\nsize = 1e2", 96},
      {"size = +128\nsize = 64", 64},
      {"size = 63\nsize = 64", 64},
      {"size = 64\nsize = 2000", 64},
      {"size = 128\nsize = 50", 128},
      {"size = +128\nsize = 2000", 128},
      {"size = 128\nsize = 20", 128},
      {"size = 64\r\nsize = 200\r\n", 200},
  };
  for (const auto& [text, size] : cases) EXPECT_EQ(parse(table(), text).size, size) << text;
}

// The theme colours what the file did not set itself, whichever line comes first, and the last
// theme word decides. With "theme = zenburn" and "color = 1, 2, 3" the main colour is 1, 2, 3 and
// the dim colour is zenburn's; "zenburn" followed by "dark" ends at both defaults.
TEST(CommonKeys, ThemeRecoloursWhatTheFileLeftUnset) {
  struct Case {
    const char* text;
    Rgb color, dim;
    bool zenburn;
  };
  const Rgb z = kZenburnColor;
  const Rgb zd = kZenburnDimColor;
  const Case cases[] = {
      {"theme = zenburn", z, zd, true},
      {"theme = ZENBURN", z, zd, true},
      {"theme = ZenBurn", z, zd, true},
      {"theme = zenBURN", z, zd, true},
      {"theme = zenburn\ncolor = 1, 2, 3", {1, 2, 3}, zd, true},
      {"theme = ZenBurn\ncolor = 1, 2, 3", {1, 2, 3}, zd, true},
      {"color = 1, 2, 3\ntheme = Zenburn", {1, 2, 3}, zd, true},
      {"dim_color = 4, 5, 6\ntheme = zenburn", z, {4, 5, 6}, true},
      // A rejected colour line sets nothing, so the theme colours it.
      {"theme = zenburn\ncolor = 1, 2", z, zd, true},
      {"color = 300, 0, 0\ntheme = zenburn", z, zd, true},
      {"theme = zenburnx", g, d, false},
      {"theme = dark", g, d, false},
      {"theme = zenburn\ntheme = dark", g, d, false},
      {"color = 1, 2", g, d, false},
      {"color = 1, 2\ndim_color = 7,8,+9", g, {7, 8, 9}, false},
      {"theme = dark\ncolor = 1,2,3", {1, 2, 3}, d, false},
      {"theme = solarized", g, d, false},
      {"color = 1, 2, 3\ndim_color = 256, 0, 0", {1, 2, 3}, d, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const C config = parse(table(), c.text);
    EXPECT_EQ(config.color, c.color);
    EXPECT_EQ(config.dim_color, c.dim);
    // The palette holds its own packed copy of the two colours, so it is compared separately: a
    // theme applied to the colours but not carried into the palette would fail here.
    EXPECT_EQ(config.palette.color, c.color.packed());
    EXPECT_EQ(config.palette.dim, c.dim.packed());
    // The bevel hangs on the theme word alone, so a file under zenburn that sets its own colours
    // still gets zenburn's bevel.
    EXPECT_EQ(config.palette.bevel, c.zenburn ? kZenburnBevel : kDefaultBevel);
  }
}

// A switch differs from a size: a value other than the exact text "true" turns it off instead of
// being refused. "quiet = true" followed by "quiet = yes", or by an empty value, therefore ends at
// false.
TEST(CommonKeys, SwitchesAreOnOnlyForTrue) {
  struct Case {
    const char* text;
    bool background, verbose, quiet;
  };
  const Case cases[] = {
      {"quiet = true", false, false, true},
      {"quiet = yes", false, false, false},
      {"quiet = True", false, false, false},
      {"quiet = true\nquiet = yes", false, false, false},
      {"quiet = true\nquiet =", false, false, false},
      {"quiet = true\nquiet = false", false, false, false},
      {"verbose = yes\nquiet = True", false, false, false},
      {"verbose = true\nquiet = true", false, true, true},
      {"background = true", true, false, false},
      {"background = 1", false, false, false},
      {"background = TRUE", false, false, false},
      {"background = true\nbackground =", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const C config = parse(table(), c.text);
    EXPECT_EQ(config.background, c.background);
    EXPECT_EQ(config.verbose, c.verbose);
    EXPECT_EQ(config.quiet, c.quiet);
  }
}

// A value is the rest of the line after the first equals sign, so "right_click = a=b" gives "a=b"
// and a "#" inside a value is kept. An empty value does not clear what an earlier line set: "label
// = Attic" then "label =" stays "Attic".
TEST(CommonKeys, TextsAreTakenWholeAndAnEmptyValueSetsNothing) {
  struct Case {
    const char* text;
    std::function<void(const C&)> check;
  };
  const Case cases[] = {
      {"font =\ntheme =\nleft_click =",
       [](const C& c) {
         EXPECT_FALSE(c.font);
         EXPECT_FALSE(c.theme);
         EXPECT_FALSE(c.clicks.left_click);
       }},
      {"font = /f.ttf\nfont =", [](const C& c) { EXPECT_EQ(c.font, "/f.ttf"); }},
      {"label = Attic\nlabel =", [](const C& c) { EXPECT_EQ(c.label, "Attic"); }},
      {"label = Varla # north", [](const C& c) { EXPECT_EQ(c.label, "Varla # north"); }},
      {"label = (Oslo)", [](const C& c) { EXPECT_EQ(c.label, "(Oslo)"); }},
      {"middle_click = xterm -e 'top'\nright_click = a=b",
       [](const C& c) {
         EXPECT_EQ(c.clicks.middle_click, "xterm -e 'top'");
         EXPECT_EQ(c.clicks.right_click, "a=b");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(parse(table(), c.text));
  }
}

// Lines the table does not know, and files that are not text, leave the
// defaults.
TEST(CommonKeys, UnknownLinesAndBadFilesGiveDefaults) {
  // One byte that is not UTF-8 discards the whole text, not just its own line: "size = 128" and
  // "label = Attic" are good lines, yet the defaults stand. "Size" and "LABEL" count as unknown
  // because key names are matched with their case.
  const char* cases[] = {
      "unknown = 1\nno equals sign\n",    "seconds = yes\nunknown = 1\nno equals sign\n",
      "garbage\n\x01\x02=\n= 5\n[x]",     "size = 128\n\xff\xfe\n",
      "label = Attic\nsize = 64\n\xff\n", "Size = 128\nLABEL = x\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const C config = parse(table(), text);
    EXPECT_EQ(config.size, 96u);
    EXPECT_FALSE(config.label);
    EXPECT_FALSE(config.font);
  }
}

TEST(CommonKeys, DataFileExpandsHome) {
  // A fixed HOME makes the expected paths the same on every machine; the old value returns when
  // the test ends.
  const test::ScopedEnv home("HOME", "/home/u");
  // Only a leading "~/" is expanded. A bare "~" and another user's "~user/" pass through as
  // written, and an empty value leaves the field unset.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"data_file = ~/sky/data.json", "/home/u/sky/data.json"},
      {"data_file = /srv/data.json", "/srv/data.json"},
      {"data_file = ~", "~"},
      {"data_file = ~user/x.json", "~user/x.json"},
      {"data_file =", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse(table(), text).data_file, want) << text;
  // With HOME removed there is nothing to expand to, so the path stays as typed. This set() does
  // not touch the value that is put back at the end.
  home.set(std::nullopt);
  EXPECT_EQ(parse(table(), "data_file = ~/x.json").data_file, "~/x.json");
}

TEST(CommonOptions, OverTheFile) {
  struct Case {
    Args args;
    std::function<void(const C&)> check;
  };
  // Makes a check for one expected size; want is captured by value because the check runs after
  // this call has returned.
  const auto size_is = [](std::uint64_t want) {
    return [want](const C& c) { EXPECT_EQ(c.size, want); };
  };
  const Case cases[] = {
      {{"--size", "200"}, size_is(200)},
      {{"--size", "96"}, size_is(96)},
      {{"--size", "64"}, size_is(64)},
      {{"--size", "1024"}, size_is(1024)},
      {{"--size", "+64"}, size_is(64)},
      {{"--size", "+1024"}, size_is(1024)},
      {{"--size", "63"}, size_is(128)},
      {{"--size", "1025"}, size_is(128)},
      {{"--size", "2000"}, size_is(128)},
      {{"--size", "abc"}, size_is(128)},
      {{"--size"}, size_is(128)},  // the last argument is never an option
      {{"--theme", "zenburn"},
       [](const C& c) {
         EXPECT_EQ(c.color, kZenburnColor);  // over the file's 1, 2, 3
         EXPECT_EQ(c.dim_color, kZenburnDimColor);
         EXPECT_EQ(c.palette.bevel, kZenburnBevel);
       }},
      {{"--theme", "ZENBURN"}, [](const C& c) { EXPECT_EQ(c.color, kZenburnColor); }},
      {{"--theme", "ZenBurn"}, [](const C& c) { EXPECT_EQ(c.color, kZenburnColor); }},
      {{"--theme", "zenburnx"},
       [](const C& c) {
         // An unknown theme word is stored all the same, but it recolours nothing, so the file's
         // colour stays.
         EXPECT_EQ(c.color, (Rgb{1, 2, 3}));
         EXPECT_EQ(c.theme, "zenburnx");
       }},
      {{"--theme", "dark"},
       [](const C& c) {
         EXPECT_EQ(c.color, (Rgb{1, 2, 3}));
       }},
      {{"--theme", ""}, [](const C& c) { EXPECT_EQ(c.theme, ""); }},
      {{"--size", "200", "--size", "64"}, size_is(64)},
      // Values are not stepped over: "--size" is the theme and 200 the size.
      {{"--theme", "--size", "200"},
       [](const C& c) {
         // The first pair makes "--size" the theme; the walk then moves on by one argument, meets
         // "--size" again and takes 200 as its value.
         EXPECT_EQ(c.theme, "--size");
         EXPECT_EQ(c.size, 200u);
       }},
      {{"--font", "--size", "64"},
       [](const C& c) {
         EXPECT_EQ(c.font, "--size");
         EXPECT_EQ(c.size, 64u);
       }},
      {{"--label", "--size", "200"},
       [](const C& c) {
         EXPECT_EQ(c.label, "--size");
         EXPECT_EQ(c.size, 200u);
       }},
      // A flag counts anywhere, also as another option's value.
      {{"--label", "--quiet"},
       [](const C& c) {
         EXPECT_EQ(c.label, "--quiet");
         EXPECT_TRUE(c.quiet);
       }},
      {{"--font", ""}, [](const C& c) { EXPECT_EQ(c.font, ""); }},
      {{"--font"}, [](const C& c) { EXPECT_EQ(c.font, "/f.ttf"); }},
      {{"--label", ""}, [](const C& c) { EXPECT_EQ(c.label, ""); }},
      {{"--label", "--x"}, [](const C& c) { EXPECT_EQ(c.label, "--x"); }},
      {{"--label", "a", "--label", "(b)"}, [](const C& c) { EXPECT_EQ(c.label, "(b)"); }},
      {{"--label", "Home", "--label"}, [](const C& c) { EXPECT_EQ(c.label, "Home"); }},
      {{"--quiet", "--background"},
       [](const C& c) {
         EXPECT_TRUE(c.quiet);
         EXPECT_TRUE(c.background);
         EXPECT_FALSE(c.verbose);
       }},
      {{"--background", "--verbose", "--quiet"},
       [](const C& c) { EXPECT_TRUE(c.background && c.verbose && c.quiet); }},
  };
  for (const Case& c : cases) {
    Args args = {"quorDemo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    // The file sets each field to something other than its default, so a refused option shows up
    // as the file's value: a bad "--size" must give 128, where 96 would mean the file's setting
    // was lost. An empty option value, unlike an empty line in the file, does replace it.
    C config = parse(table(), "size = 128\ncolor = 1, 2, 3\nfont = /f.ttf\nlabel = Attic\n");
    apply_overrides(table(), config, args);
    c.check(config);
  }
}

}  // namespace
}  // namespace quor::settings
