// The settings kit over a small table of its own: the line syntax, the value
// kinds, the theme rule, overrides, the template and the writing step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/settings.hpp"
#include "runtime/tests/piped_terminal.hpp"

namespace quor::settings {
namespace {

using Args = std::vector<std::string>;

// The fields cover the ways a table can fill a record: label and latitude through keys of their
// own, interval with its default of 30 in the record, cameras through the handler for unlisted
// keys, and cameras_seen through the hook that runs after loading.
struct DemoConfig : DockConfig {
  std::optional<std::string> label;
  std::optional<double> latitude;
  std::uint64_t interval = 30;
  std::map<std::uint64_t, std::string> cameras;
  std::size_t cameras_seen = 0;
};
using C = DemoConfig;

// Returns a fresh table on each call, so a test can change its options, layout or flags without
// disturbing the shared one behind table().
Table<C> demo_table() {
  Table<C> t;
  t.program = "quorDemo";
  // The order matters twice: the default template writes the keys in this order, and the alias
  // below picks its key by index.
  t.keys = {
      size_key<C>({"# size comment"}),
      font_key<C>({"# font comment"}),
      theme_key<C>({"# theme comment"}),
      main_color_key<C>({"# color comment"}),
      dim_color_key<C>({"# dim comment"}, ","),
      text_key<C>("label", &C::label, "# label =", {"# label comment"}),
      float_key<C>("latitude", &C::latitude, -90, 90, "# latitude = 40.0", {}),
      unsigned_key<C>("interval", &C::interval, 1, std::numeric_limits<std::uint64_t>::max(), 30,
                      {"# interval comment"}),
      click_key<C>(1, {}),
      bool_key<C>("quiet", &C::quiet, "# quiet = false", {"# quiet comment"}),
  };
  // Index 5 is label, counted from size at 0. A key inserted before it would silently move the
  // alias to another key.
  t.keys[5].aliases = {"tag"};
  // Returning true claims the key, even where nothing is stored: "webcamx" is claimed but "x" is
  // no number. The prefix test must come first, because it makes sure that the six characters cut
  // off by substr are there. Leading zeros vanish in the number, so "webcam01" is camera 1.
  t.other_key = [](C& c, std::string_view key, std::string_view value) {
    if (!key.starts_with("webcam")) return false;
    if (auto n = parse_unsigned(key.substr(6)); n && !value.empty()) c.cameras[*n] = value;
    return true;
  };
  // Counts after the lines have been read, so the tests can tell from cameras_seen that the hook
  // saw the finished map.
  t.after_load = [](C& c) { c.cameras_seen = c.cameras.size(); };
  t.options = common_options<C>();
  t.options.push_back(text_option<C>("--label", &C::label));
  t.options.push_back(float_option<C>("--latitude", &C::latitude, -90, 90));
  return t;
}

// The unchanged table, built once for the tests that only read it.
const Table<C>& table() {
  static const Table<C> t = demo_table();
  return t;
}

// One optional plus sign and then digits alone, over the full 64-bit range. 18446744073709551615
// is the largest value taken; one more is refused, where wrapping round would have given 0.
TEST(ParseUnsigned, FollowsTheDecimalGrammar) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-5", std::nullopt},
      {"++5", std::nullopt},
      {"5 ", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"10k", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_unsigned(text), expected) << text;
}

// Blanks around a part are trimmed but not those inside it, so "1 0" is no number. A trailing
// comma opens a fourth, empty part and spoils the colour. "-0" is refused although its value would
// be in range, because a part may carry a plus sign but no minus.
TEST(ParseColor, ThreeTrimmedPartsOfZeroTo255) {
  struct Case {
    std::string text;
    std::optional<Rgb> want;
  };
  const Case cases[] = {
      {"10,20,30", Rgb{10, 20, 30}},
      {" 10 , 20 , 30 ", Rgb{10, 20, 30}},
      {"+1, 0, 255", Rgb{1, 0, 255}},
      {"10, 20", std::nullopt},
      {"10, 20, 30,", std::nullopt},
      {"10, 20, 300", std::nullopt},
      {"10, -0, 30", std::nullopt},
      {"10, +, 30", std::nullopt},
      {"10, , 30", std::nullopt},
      {"1 0, 2, 3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_color(c.text), c.want) << c.text;
  // Red lies in the lowest byte: 1 + (2 << 8) + (3 << 16) is 0x030201, so the hex digits read in
  // the order blue, green, red.
  EXPECT_EQ(Rgb(1, 2, 3).packed(), 0x030201u);
}

// The theme word chooses the bevel and the zenburn flag; the colours are
// taken as they stand (the theme rule of loading has already applied).
TEST(ResolvePalette, ThemeChoosesTheBevel) {
  struct Case {
    std::optional<std::string> theme;
    bool zenburn;
  };
  // The whole word is compared without regard to case. "zenburn " with its blank does not match,
  // since nothing is trimmed at this point; trimming belongs to the reading of lines.
  const Case cases[] = {{"zenburn", true},     {"ZenBurn", true}, {"ZENBURN", true},
                        {std::nullopt, false}, {"", false},       {"zenburn ", false},
                        {"zenbur", false},     {"dark", false},   {"zenburnx", false}};
  for (const Case& c : cases) {
    DockConfig config;
    config.theme = c.theme;
    config.color = {1, 2, 3};
    config.dim_color = {4, 5, 6};
    const Palette got = resolve_palette(config);
    EXPECT_EQ(got, (Palette{Rgb{1, 2, 3}.packed(), Rgb{4, 5, 6}.packed(),
                            c.zenburn ? kZenburnBevel : kDefaultBevel, c.zenburn}))
        << c.theme.value_or("<none>");
  }
}

// The range is lopsided: -2147483648 fits while 2147483648 does not, so the sign has to count
// before the limit is checked. "-0" is a valid 0 here, unlike in a colour part.
TEST(ParseInt32, OneSignThenDigitsWithinThirtyTwoBits) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+5", 5},
      {"-5", -5},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
  };
  // The quotes in the message make a leading or trailing blank visible when a row fails.
  for (const auto& c : cases) EXPECT_EQ(parse_int32(c.text), c.value) << "'" << c.text << "'";
}

// Only A to Z fold: bytes 32 apart that are no letters ('[' and '{') and
// the capitals of UTF-8 stay unequal.
TEST(AsciiCase, OnlyTheAsciiCapitalsFold) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // "[@" and "{`" are the trap for folding by a single bit: 0x5B and 0x7B, like 0x40 and 0x60,
  // differ by just 0x20 and would wrongly come out equal.
  const Case cases[] = {
      {"Local", "local", true},
      {"YES", "yes", true},
      {"", "", true},
      {"loca", "local", false},
      {"local ", "local", false},
      {"[@", "{`", false},
      {"\u00c9t\u00e9", "\u00e9t\u00e9", false},
      {"\u00e9T\u00e9", "\u00e9t\u00e9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equals_ascii_nocase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // The swapped call checks that the answer does not depend on which side holds the capitals.
    EXPECT_EQ(equals_ascii_nocase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_EQ(ascii_lower("JPEG.Tif \u00c9[Z]"), "jpeg.tif \u00c9[z]");
}

// Fields are the runs between ASCII blanks: other bytes, a no-break space
// among them, stay inside a field. The walk ends where the caller says so.
TEST(ForEachField, RunsBetweenBlanksUntilTheCallerStops) {
  using Fields = std::vector<std::string_view>;
  // Collects fields until there are `most` of them. The callback returns true to go on: with a
  // limit of 2, "1 2 3 4" gives true after "1" and false after "2", so "3" is not visited. The
  // collected views point into the text, which must outlive them.
  const auto fields_of = [](std::string_view text, std::size_t most) {
    Fields seen;
    for_each_field(text, [&](std::string_view f) {
      seen.push_back(f);
      return seen.size() < most;
    });
    return seen;
  };
  struct Case {
    std::string_view text;
    std::size_t most;
    Fields want;
  };
  const Case cases[] = {
      {"", 9, {}},
      {" \t\r\n\v\f", 9, {}},
      {"cpu  1 2\t3\n", 9, {"cpu", "1", "2", "3"}},
      {"\n\n a", 9, {"a"}},
      {"a\u00a0b c", 9, {"a\u00a0b", "c"}},
      {"1 2 3 4", 2, {"1", "2"}},
      {"1 2", 2, {"1", "2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(fields_of(c.text, c.most), c.want) << c.text;
}

// A line is cut at its first equals sign and both halves are trimmed, so "  key one  =  a = b #
// kept " gives "key one" and "a = b # kept". A "#" makes a comment only as the first character
// after any blanks. An empty key is still reported, and the last line needs no newline.
TEST(ForEachSetting, LineRules) {
  const std::string text =
      "# comment = no\r\n"
      "   # indented comment = no\n"
      "no equals sign\n"
      "\n"
      "  key one  =  a = b # kept \r\n"
      "=empty key\n"
      "last=line without newline";
  std::vector<std::pair<std::string, std::string>> got;
  // The views are copied into strings here, so the comparison does not depend on how long they
  // stay valid.
  for_each_setting(text, [&](std::string_view k, std::string_view v) { got.emplace_back(k, v); });
  const std::vector<std::pair<std::string, std::string>> want = {
      {"key one", "a = b # kept"}, {"", "empty key"}, {"last", "line without newline"}};
  EXPECT_EQ(got, want);
}

// The value kinds differ in what a bad line does. Sizes, numbers and colours keep the previous
// value, and an empty text does too, but a switch falls back to false. So 40.5 survives the four
// bad latitudes after it, while "quiet = yes" undoes "quiet = true".
TEST(Load, ValueKindsLaterLineWinsRejectedKeepsPrevious) {
  struct Case {
    std::string text;
    std::function<void(const C&)> check;
  };
  const Case cases[] = {
      {"size = 2000", [](const C& c) { EXPECT_EQ(c.size, 96u); }},
      {"size = 64", [](const C& c) { EXPECT_EQ(c.size, 64u); }},
      {"size = +100", [](const C& c) { EXPECT_EQ(c.size, 100u); }},
      {"size = 128\nsize = 50", [](const C& c) { EXPECT_EQ(c.size, 128u); }},
      {"size = 99999999999999999999", [](const C& c) { EXPECT_EQ(c.size, 96u); }},
      {"size = +", [](const C& c) { EXPECT_EQ(c.size, 96u); }},
      {"Size = 128", [](const C& c) { EXPECT_EQ(c.size, 96u); }},  // keys are case-sensitive
      {"quiet = True", [](const C& c) { EXPECT_FALSE(c.quiet); }},
      {"quiet = true\nquiet = yes", [](const C& c) { EXPECT_FALSE(c.quiet); }},
      {"quiet = true", [](const C& c) { EXPECT_TRUE(c.quiet); }},
      {"color = 10, 20\ndim_color = 10, 20, 300",
       [](const C& c) {
         // Each colour fails for its own reason, one with two parts and one with 300 in a part,
         // and both stay at their defaults.
         EXPECT_EQ(c.color, kDefaultColor);
         EXPECT_EQ(c.dim_color, kDefaultDimColor);
       }},
      {"left_click = xdg-open 'a b' # not a comment",
       [](const C& c) { EXPECT_EQ(c.clicks.left_click, "xdg-open 'a b' # not a comment"); }},
      {"left_click = run\nleft_click =", [](const C& c) { EXPECT_EQ(c.clicks.left_click, "run"); }},
      {"tag = alias", [](const C& c) { EXPECT_EQ(c.label, "alias"); }},
      {"interval = 0", [](const C& c) { EXPECT_EQ(c.interval, 30u); }},
      {"latitude = 40.5\nlatitude = nan\nlatitude = inf\nlatitude = 91\nlatitude = -inf",
       [](const C& c) { EXPECT_EQ(c.latitude, 40.5); }},
      {"latitude = 1e400", [](const C& c) { EXPECT_FALSE(c.latitude); }},
      {"latitude = -90", [](const C& c) { EXPECT_EQ(c.latitude, -90.0); }},
      {"webcam3 = porch u3\nwebcam01 = yard u1\nwebcamx = no",
       [](const C& c) {
         // Three lines, but two cameras: "webcamx" was claimed without being stored. The equal
         // cameras_seen shows that the hook ran after the last line.
         EXPECT_EQ(c.cameras.size(), 2u);
         EXPECT_EQ(c.cameras.at(1), "yard u1");
         EXPECT_EQ(c.cameras_seen, 2u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(parse(table(), c.text));
  }
}

// The theme rule also holds for a table put together by hand from single keys, not just for one
// made by common_keys.
TEST(Load, ThemeRuleOfTheFileSparesColoursTheFileSet) {
  struct Case {
    std::string text;
    Rgb color, dim;
  };
  const Case cases[] = {
      {"theme = ZENBURN", kZenburnColor, kZenburnDimColor},
      {"color = 1, 2, 3\ntheme = zenburn", Rgb{1, 2, 3}, kZenburnDimColor},
      {"theme = zenburn\ncolor = 1, 2, 3", Rgb{1, 2, 3}, kZenburnDimColor},
      {"theme = zenburn\ncolor = 1, 2", kZenburnColor, kZenburnDimColor},  // rejected line
      {"theme = zenburnx", kDefaultColor, kDefaultDimColor},
      {"theme = solarized", kDefaultColor, kDefaultDimColor},
  };
  for (const auto& c : cases) {
    const C got = parse(table(), c.text);
    EXPECT_EQ(got.color, c.color) << c.text;
    EXPECT_EQ(got.dim_color, c.dim) << c.text;
  }
}

// Faces draw with the palette alone, so every way of loading leaves it
// matching the last theme word and the colours as they stand.
TEST(Load, PaletteFollowsTheFileAndTheCommandLine) {
  // The last member is left out for the plain palette and so takes its default; the zenburn
  // palette sets that flag to true.
  const Palette plain{kDefaultColor.packed(), kDefaultDimColor.packed(), kDefaultBevel};
  const Palette zenburn{kZenburnColor.packed(), kZenburnDimColor.packed(), kZenburnBevel, true};
  struct Case {
    std::string text;
    Args args;
    Palette want;
  };
  // A theme in the file spares the colours set there, but a theme on the command line overrides
  // them: "color = 1, 2, 3" with "--theme ZENBURN" gives the full zenburn palette.
  const Case cases[] = {
      {"", {"p"}, plain},
      {"theme = ZenBurn", {"p"}, zenburn},
      {"theme = zenburn\ncolor = 1, 2, 3",
       {"p"},
       {Rgb{1, 2, 3}.packed(), kZenburnDimColor.packed(), kZenburnBevel, true}},
      {"theme = solarized\ndim_color = 4,5,6",
       {"p"},
       {kDefaultColor.packed(), Rgb{4, 5, 6}.packed(), kDefaultBevel}},
      {"theme = zenburn\ntheme = dark", {"p"}, plain},  // the later line wins
      {"color = 1, 2, 3", {"p", "--theme", "ZENBURN"}, zenburn},
      // An empty --theme drops the zenburn frame, not the colours.
      {"theme = zenburn", {"p", "--theme", ""}, {zenburn.color, zenburn.dim, kDefaultBevel}},
      {"theme = zenburn", {"p", "--theme"}, zenburn},  // a last argument is no option
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + ::testing::PrintToString(c.args));
    C config = parse(table(), c.text);
    // With the program name alone there is nothing to override, so the palette must already be
    // right after loading. The check after apply_overrides then shows that an empty command line
    // leaves it so.
    if (c.args.size() == 1) {
      EXPECT_EQ(config.palette, c.want);
    }
    apply_overrides(table(), config, c.args);
    EXPECT_EQ(config.palette, c.want);
  }
}

TEST(Load, CrLfReadsLikeLf) {
  const std::string lf = "size = 128\ntheme = zenburn\nlabel = Oslo\n";
  std::string crlf;
  // Puts a carriage return before each newline and copies the other characters, so both texts
  // differ in their line ends alone.
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const C a = parse(table(), lf);
  const C b = parse(table(), crlf);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.theme, b.theme);
  // Compared with the literal, because a carriage return left on the value would show here as an
  // extra character after "Oslo".
  EXPECT_EQ(b.label, "Oslo");
}

// Gives each test a new empty directory and deletes it with its contents afterwards. The suites
// below are aliases of this one fixture and so share that rule.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/quor-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using BadInput = TempDir;

// What cannot be used as a settings file counts as no file at all: each of the paths below must
// load as plain defaults.
TEST_F(BadInput, GivesDefaultsNeverACrash) {
  const auto garbage = dir_ / "garbage";
  {
    std::ofstream out(garbage, std::ios::binary);
    // 131 is odd, so 256 successive values of i give each byte value exactly once, newlines and
    // equals signs included; 4096 bytes are sixteen such rounds.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 131 + 7) & 0xFF));
  }
  const auto not_utf8 = dir_ / "latin1";
  // A lone 0xE9 followed by a newline is not valid UTF-8, and it takes the good size line down
  // with it. The temporary stream closes at the end of the statement, so the text is on disk
  // before it is loaded.
  std::ofstream(not_utf8) << "size = 128\nlabel = caf\xe9\n";
  const auto huge = dir_ / "huge";
  {
    // A sparse 100 MB file of one line: too large to be a settings file.
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing the data, so the file can be large without the test having
    // to fill it.
    ASSERT_EQ(::ftruncate(fd, 100 * 1024 * 1024), 0);
    ::close(fd);
  }
  for (const auto& p : {garbage, not_utf8, huge, dir_ /* a directory */, dir_ / "missing"}) {
    const C c = load_file(table(), p);
    EXPECT_EQ(c.size, 96u) << p;
    EXPECT_FALSE(c.label) << p;
  }
  // No path at all, as when no settings file can be determined, also gives the defaults.
  EXPECT_EQ(load_file(table(), std::nullopt).size, 96u);

  // And the parser itself takes a 100 MB line in memory.
  std::string line(100 * 1024 * 1024, 'x');
  // The limit on size belongs to the loading of files, not to the parser. The long run of x is
  // merely an unknown key here, and the line after it must still be read.
  line += " = 1\nsize = 128";
  EXPECT_EQ(parse(table(), line).size, 128u);
}

// Options are applied in order over what the file gave, and a refused value changes nothing:
// "--size 200 --size abc" stays at 200 and "--size 200 --size 300" ends at 300.
TEST(Overrides, FlagsAnywhereValuesInOrderLastArgumentNeverAnOption) {
  struct Case {
    Args args;
    std::function<void(const C&)> check;
  };
  const Case cases[] = {
      {{"p", "--size", "63"}, [](const C& c) { EXPECT_EQ(c.size, 128u); }},
      {{"p", "--size", "1025"}, [](const C& c) { EXPECT_EQ(c.size, 128u); }},
      {{"p", "--size", "abc"}, [](const C& c) { EXPECT_EQ(c.size, 128u); }},
      {{"p", "--size"}, [](const C& c) { EXPECT_EQ(c.size, 128u); }},
      {{"p", "--size", "+200"}, [](const C& c) { EXPECT_EQ(c.size, 200u); }},
      {{"p", "--size", "200", "--size", "abc"}, [](const C& c) { EXPECT_EQ(c.size, 200u); }},
      {{"p", "--size", "200", "--size", "300"}, [](const C& c) { EXPECT_EQ(c.size, 300u); }},
      {{"p", "--font", "--size", "100"},
       [](const C& c) {
         // "--size" serves twice: as the value of "--font", and then as an option with the value
         // 100, because this table does not step over values.
         EXPECT_EQ(c.font, "--size");
         EXPECT_EQ(c.size, 100u);
       }},
      {{"p", "--font", ""}, [](const C& c) { EXPECT_EQ(c.font, ""); }},
      {{"p", "--label", "--quiet"},
       [](const C& c) {
         EXPECT_EQ(c.label, "--quiet");
         EXPECT_TRUE(c.quiet);
       }},
      {{"p", "--theme", "ZenBurn"},
       [](const C& c) {
         EXPECT_EQ(c.color, kZenburnColor);  // over the file's 1, 2, 3
         EXPECT_EQ(c.dim_color, kZenburnDimColor);
       }},
      {{"p", "--theme", "other"},
       [](const C& c) {
         EXPECT_EQ(c.color, (Rgb{1, 2, 3}));
       }},
      {{"p", "--latitude", "nan"}, [](const C& c) { EXPECT_FALSE(c.latitude); }},
      {{"p", "--latitude", "-95"}, [](const C& c) { EXPECT_FALSE(c.latitude); }},
      {{"p", "--latitude", "40.5"}, [](const C& c) { EXPECT_EQ(c.latitude, 40.5); }},
      {{"p", "--background", "--verbose"},
       [](const C& c) {
         EXPECT_TRUE(c.background);
         EXPECT_TRUE(c.verbose);
         EXPECT_FALSE(c.quiet);
       }},
  };
  for (const auto& c : cases) {
    // 128 differs from the default of 96, so a row that expects 128 proves that the refused option
    // left the file's value alone and did not reset it.
    C config = parse(table(), "size = 128\ncolor = 1, 2, 3");
    apply_overrides(table(), config, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    c.check(config);
  }
}

// An interval of 0 is refused, as are signs other than plus, fractions and numbers above 64 bits;
// the default of 30 then remains.
TEST(Overrides, IntervalOptionTakesWholeNumbersOtherThanZero) {
  Table<C> t = demo_table();
  // Replaces the whole list, so "--label" and "--latitude" of the demo table are gone from this
  // copy and the count below is the common options plus one.
  t.options = common_options_with_interval<C>(&C::interval);
  const std::pair<Args, std::uint64_t> cases[] = {
      {{"p", "--interval", "5"}, 5},
      {{"p", "--interval", "+7"}, 7},
      {{"p", "--interval", "18446744073709551615"}, 18446744073709551615u},
      {{"p", "--interval", "0"}, 30},
      {{"p", "--interval", "-3"}, 30},
      {{"p", "--interval", "2.5"}, 30},
      {{"p", "--interval", "+"}, 30},
      {{"p", "--interval", ""}, 30},
      {{"p", "--interval", "18446744073709551616"}, 30},
      {{"p", "--size", "--interval"}, 30},  // last: never read as an option
  };
  for (const auto& [args, interval] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    C config = parse(t, "");
    apply_overrides(t, config, args);
    EXPECT_EQ(config.interval, interval);
  }
  // The common options are all there.
  EXPECT_EQ(t.options.size(), common_options<C>().size() + 1);
  // Having the right number of options does not show that they work, so one with a value and one
  // flag are also tried.
  C config = parse(t, "");
  apply_overrides(t, config, Args{"p", "--size", "200", "--quiet"});
  EXPECT_EQ(config.size, 200u);
  EXPECT_TRUE(config.quiet);
}

TEST(Overrides, AWalkThatSkipsValuesNeverReadsOneAsAnOption) {
  Table<C> t = demo_table();
  // With this flag the walk goes on after an option's value instead of at it, so an argument is
  // read once: either as an option or as a value.
  t.skip_override_values = true;
  // The label is read at the point the size stands in force there.
  t.options.push_back({"--tag", true, [](C& c, std::string_view v) {
                         c.label = std::string(v) + "@" + std::to_string(c.size);
                       }});
  struct Case {
    Args args;
    std::optional<std::string> label;
    std::uint64_t size;
  };
  // Options take effect in turn: "--tag a --size 64" gives "a@96" because the size is still the
  // default at that point, and the reverse order gives "a@64". In "--label --size 64" the label
  // swallows "--size", 64 is then no option, and the size stays 96. A final "--tag" has no value
  // and does nothing.
  const Case cases[] = {
      {{"p", "--tag", "a", "--size", "64"}, "a@96", 64},
      {{"p", "--size", "64", "--tag", "a"}, "a@64", 64},
      {{"p", "--label", "--size", "64"}, "--size", 96},
      {{"p", "--tag", "--size", "64", "--tag"}, "--size@96", 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    C config = parse(t, "");
    apply_overrides(t, config, c.args);
    EXPECT_EQ(config.label, c.label);
    EXPECT_EQ(config.size, c.size);
  }
}

TEST(OptionCheck, AValueCheckedOptionLeavesItsArgumentToTheCheck) {
  Table<C> t = demo_table();
  // Makes the search for unknown options step over the argument that follows an option taking a
  // value.
  t.skip_option_values = true;
  // Here "--frob" stands where the value of "--write-config" would be. It is passed over at first,
  // and reported once that option is marked value_checked.
  const Args frob{"p", "--write-config", "--frob"};
  // "out" is examined but does not look like an option, and "--frob" is still hidden because it
  // follows "--size", which is not marked.
  const Args path{"p", "--write-config", "out", "--size", "--frob"};
  EXPECT_EQ(find_unknown_option(frob, option_spec(t)), std::nullopt);  // skipped
  for (auto& o : t.options)
    if (o.name == "--write-config") o.value_checked = true;
  EXPECT_EQ(find_unknown_option(frob, option_spec(t)), "--frob");
  // Other value options still step over their value; a path is no option.
  EXPECT_EQ(find_unknown_option(path, option_spec(t)), std::nullopt);
}

// A number picks a detected command, 0 asks for one, an empty answer keeps the present setting,
// and other text is itself the command. Each row starts with a new record and terminal, so no
// answer can leak into the next.
TEST(CommandMenu, NumbersCustomEntryInvalidChoiceAndFreeText) {
  using Opt = std::optional<std::string>;
  // Stands in for the detection of installed programs; the order of the list gives the menu its
  // numbers 1 and 2.
  const auto found = [] { return std::vector<std::string>{"thunderbird", "xterm -e mutt"}; };
  const auto menu =
      ask_click_menu<C>(1, found,
                        {"Mail client options (left click):", "Enter left click command: ",
                         "Left click command (none detected): "});
  struct Case {
    std::string answers;
    Opt before;
    Opt after;
    std::string said_tail;
  };
  // What parse_unsigned refuses is taken as free text: "+1" is choice 1, but "+" and the twenty
  // nines become commands. 9 is a number beyond the two entries, so it is refused and the old
  // command stays. With nothing set, an empty answer leaves the field unset even though the prompt
  // names "thunderbird" as the automatic choice.
  const Case cases[] = {
      {"\n", std::nullopt, std::nullopt, "Choose [auto: thunderbird]: "},
      {"2\n", std::nullopt, "xterm -e mutt", "Choose [auto: thunderbird]: "},
      {"+1\n", "x", "thunderbird", "Choose [x]: "},
      {"9\n", "x", "x", "Choose [x]:   Invalid choice, keeping current\n"},
      {"0\n\n", "x", "x", "Choose [x]: Enter left click command: "},
      {"0\nmy-mail\n", "x", "my-mail", "Choose [x]: Enter left click command: "},
      {"mutt -y\n", "x", "mutt -y", "Choose [x]: "},
      {"+\n", "x", "+", "Choose [x]: "},
      {"99999999999999999999\n", "x", "99999999999999999999", "Choose [x]: "},
      // "none" unsets a click command, chosen or typed.
      {"none\n", "x", std::nullopt, "Choose [x]: "},
      {"0\nnone\n", "x", std::nullopt, "Choose [x]: Enter left click command: "},
  };
  for (const auto& c : cases) {
    test::PipedTerminal term(c.answers);
    C config;
    config.clicks.left_click = c.before;
    menu(config, term.terminal);
    EXPECT_EQ(config.clicks.left_click, c.after) << c.answers;
    const std::string said = term.output();
    EXPECT_TRUE(
        said.starts_with("Mail client options (left click):\n  1) thunderbird\n"
                         "  2) xterm -e mutt\n  0) Enter custom command\n"))
        << said;
    // Answers from the pipe are not echoed, so the next text follows directly on the prompt: after
    // "0" the output reads "Choose [x]: Enter left click command: ".
    EXPECT_TRUE(said.ends_with(c.said_tail)) << said;
  }
  // Nothing detected: one question, whose answer is the command, or unsets
  // a click command with "none"; for a command that is no click
  // (quorPowerControl's lock command) "none" is a command like any other.
  const auto nothing = [] { return std::vector<std::string>{}; };
  // The heading and the second text must not appear when nothing was detected; the exact
  // comparison of the output below fails if either does.
  const CommandMenuTexts texts{"h", "c", "Left click command (none detected): "};
  // Both menus write the same field, so the different outcome for "none" comes from the kind of
  // menu and not from the field.
  const std::pair<WizardStep<C>, Opt> menus[] = {
      {ask_click_menu<C>(1, nothing, texts), std::nullopt},
      {ask_command_menu<C>(click_field<C>(1), nothing, texts), "none"},
  };
  for (const auto& [ask, after_none] : menus) {
    // The second row takes its expected value from the menu under test; the other two hold for
    // both menus. An empty answer keeps the "x" set before the question.
    for (const auto& [answer, after] :
         {std::pair<std::string, Opt>{"mutt\n", "mutt"}, {"none\n", after_none}, {"\n", "x"}}) {
      SCOPED_TRACE(answer);
      test::PipedTerminal term(answer);
      C config;
      config.clicks.left_click = "x";
      ask(config, term.terminal);
      EXPECT_EQ(config.clicks.left_click, after);
      EXPECT_EQ(term.output(), "Left click command (none detected): ");
    }
  }
}

// Writes the fewest digits that still read back as the same number, without an exponent however
// long that gets: 1e21 becomes a 1 with twenty-one zeros. Whole numbers carry no ".0", and
// negative zero keeps its sign.
TEST(FormatDouble, ShortestPlainDecimal) {
  struct Case {
    double value;
    std::string want;
  };
  const Case cases[] = {{40.5, "40.5"},
                        {40.0, "40"},
                        {-74.0, "-74"},
                        {0.1, "0.1"},
                        {1e-5, "0.00001"},
                        {-0.0, "-0"},
                        {1e21, "1000000000000000000000"},
                        {51.4778, "51.4778"}};
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.value), c.want);
    // Checks that nothing is lost on the way back. Negative zero compares equal to zero, so its
    // sign is covered by the text comparison above and not by this one.
    EXPECT_EQ(parse_double(format_double(c.value)), c.value);
  }
}

// The argument after "--write-config" is the target unless it begins with two dashes; a single "-"
// and an empty text are therefore taken as they are.
TEST(WriteTarget, ArgumentAfterFirstWriteConfigUnlessDashDash) {
  const std::filesystem::path settings = "/cfg/quorDemo/config";
  struct Case {
    Args args;
    std::string want;
  };
  // The first "--write-config" alone decides: in the row with two of them it is followed by
  // "--size", so the settings path is used and the later "x" is ignored.
  const Case cases[] = {
      {{"p", "--write-config"}, "/cfg/quorDemo/config"},
      {{"p", "--write-config", "--quiet"}, "/cfg/quorDemo/config"},
      {{"p", "--write-config", "out.conf"}, "out.conf"},
      {{"p", "--write-config", "-"}, "-"},
      {{"p", "--write-config", ""}, ""},
      {{"p", "--write-config", "--size", "128", "--write-config", "x"}, "/cfg/quorDemo/config"},
      {{"p", "--configure"}, "/cfg/quorDemo/config"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_target(c.args, settings), c.want);
  // With neither an argument nor a settings path there is no target, and the result is empty.
  EXPECT_FALSE(write_target(Args{"p", "--write-config"}, std::nullopt));
  // "~/" of the target is expanded only when the table asks for it.
  const Args home{"p", "--write-config", "~/x.conf"};
  EXPECT_EQ(write_target(home, settings), "~/x.conf");
  EXPECT_EQ(write_target(home, settings, true), expand_tilde("~/x.conf"));
}

// A key whose value is unset or at its default is written as a commented line, so a template shows
// the available keys without fixing their values; a changed value is written as a live line.
TEST(Render, DefaultLayoutAndCustomLayout) {
  C c;
  c.dim_color = Rgb{1, 2, 3};
  c.label = "Oslo";
  const std::string got = render(table(), c);
  EXPECT_TRUE(got.starts_with(
      "# quorDemo configuration\n# See: quorDemo --help\n\n# size comment\n# size = 96\n\n"));
  // The dim colour's key was made with "," as its separator, so it reads "1,2,3" where the main
  // colour's line has blanks after the commas.
  EXPECT_NE(got.find("\n# dim comment\ndim_color = 1,2,3\n"), std::string::npos);
  EXPECT_NE(got.find("\n# color comment\n# color = 0, 255, 0\n"), std::string::npos);
  EXPECT_NE(got.find("\nlabel = Oslo\n"), std::string::npos);
  EXPECT_TRUE(got.ends_with("# quiet comment\n# quiet = false\n"));

  Table<C> grouped = demo_table();
  // A layout replaces the default one entirely, header and blank lines included. dim_color and
  // label are set in the record but not listed here, so they do not appear in the exact text
  // expected below.
  grouped.layout = {comment<C>("# head"), blank<C>(), key_line(grouped, "size"),
                    key_line(grouped, "color"), comment<C>("# end")};
  c.size = 128;
  EXPECT_EQ(render(grouped, c), "# head\n\nsize = 128\n# color = 0, 255, 0\n# end\n");
}

// The programs' golden templates pin the texts; here the places of a
// program's own keys, the background order and the switches.
TEST(CommonKeys, OwnKeysStandAtTheirPlaces) {
  // These keys all point at label, which does no harm since their names and places are what gets
  // checked; none of them is loaded.
  const auto own = [](std::string name) {
    return text_key<C>(std::move(name), &C::label, "#", {});
  };
  const auto names = [](const std::vector<Key<C>>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back(k.name);
    return out;
  };
  const auto all = common_keys<C>({.first = {own("a")},
                                   .after_size = {own("b")},
                                   .after_font = {own("c")},
                                   .after_theme = {own("d"), own("e")},
                                   .after_colors = {own("f")}});
  EXPECT_EQ(names(all),
            (Args{"a", "size", "b", "font", "c", "theme", "d", "e", "color", "dim_color", "f",
                  "left_click", "middle_click", "right_click", "background", "verbose", "quiet"}));
  // Index 1 is size, because the own key "a" was put before it.
  EXPECT_EQ(all[1].comments, (Lines{"# Window size in pixels, 64 to 1024 (64, 96 and 128 are "
                                    "the classic sizes)"}));
  // Index 14 is background: the eleven keys from "a" to "f" and the three clicks take 0 to 13.
  EXPECT_EQ(all[14].commented, "# background = false");

  // The opposite settings: no comments, no font, theme or colours, and background moved from
  // before the other two switches to the end.
  const auto bare = common_keys<C>({.with_comments = false,
                                    .min_size = 96,
                                    .font_and_theme = false,
                                    .colors = false,
                                    .background_line = "# background = true",
                                    .background_last = true});
  EXPECT_EQ(names(bare), (Args{"size", "left_click", "middle_click", "right_click", "verbose",
                               "quiet", "background"}));
  for (const auto& k : bare) EXPECT_TRUE(k.comments.empty()) << k.name;
  EXPECT_EQ(bare.back().commented, "# background = true");
  C c;
  // load tells by its result whether the value was taken. 64, which passes with the usual limits,
  // is refused here because min_size was raised to 96.
  EXPECT_FALSE(bare[0].load(c, "64"));
  EXPECT_TRUE(bare[0].load(c, "96"));
}

// Loading what was rendered must give back the same values, which ties the writers of the keys to
// their parsers. A new kind of key should get a field here.
TEST(Render, WrittenFileLoadsBackToTheSameRecord) {
  C c;
  c.size = 200;
  c.font = "/f.ttf";
  c.theme = "zenburn";
  c.color = Rgb{9, 8, 7};
  c.label = "Zürich";
  c.latitude = -33.8688;
  c.interval = 45;
  // Quotes, a dollar sign, a semicolon and an ampersand go into the file raw; the value runs to
  // the end of the line, so no escaping is needed or expected.
  c.clicks.left_click = "sh -c \"echo $HOME\"; true &";
  c.quiet = true;
  const C back = parse(table(), render(table(), c));
  EXPECT_EQ(back.size, c.size);
  EXPECT_EQ(back.font, c.font);
  EXPECT_EQ(back.theme, c.theme);
  EXPECT_EQ(back.color, c.color);
  // The dim colour was at its default, so it was written commented and the
  // theme recolours it: the one known difference.
  EXPECT_EQ(back.dim_color, kZenburnDimColor);
  EXPECT_EQ(back.label, c.label);
  EXPECT_EQ(back.latitude, c.latitude);
  EXPECT_EQ(back.interval, c.interval);
  EXPECT_EQ(back.clicks.left_click, c.clicks.left_click);
  EXPECT_TRUE(back.quiet);

  // A default colour the file itself set under zenburn is kept by the file,
  // so writing it again must keep it too.
  const C from_file = parse(table(), "theme = zenburn\ndim_color = 0, 200, 0\n");
  // The checks that follow mean something only if 0, 200, 0 really is the default dim colour, so
  // the test stops here if that default changes.
  ASSERT_EQ(from_file.dim_color, kDefaultDimColor);
  // Written as a commented default, this colour would be replaced by zenburn's when the file is
  // loaded again.
  EXPECT_EQ(parse(table(), render(table(), from_file)).dim_color, kDefaultDimColor);
  EXPECT_EQ(parse(table(), render(table(), from_file)).color, kZenburnColor);
}

// Every path and text key goes through one writer: what it writes must load
// back as the same value, or nothing is written and the key is named.
struct PathsConfig : DockConfig {
  std::optional<std::string> data_file;
  std::optional<std::string> label;
};

// One key of each writer that takes free text: font, path, plain text and click command. The names
// must match those in the field list of the test below.
const Table<PathsConfig>& paths_table() {
  using P = PathsConfig;
  static const Table<P> t = [] {
    Table<P> t;
    t.program = "quorPaths";
    t.keys = {font_key<P>({}), path_key<P>("data_file", &P::data_file, "# data_file =", {}),
              text_key<P>("label", &P::label, "# label =", {}), click_key<P>(1, {})};
    return t;
  }();
  return t;
}

TEST(Render, APathOrTextIsWrittenOnlyWhenItLoadsBackTheSame) {
  using P = PathsConfig;
  using Set = void (*)(P&, std::string);
  // Pairs a key's name with a setter for its field, so that each value below is tried through each
  // of the four keys.
  const std::pair<const char*, Set> fields[] = {
      {"font", [](P& c, std::string v) { c.font = std::move(v); }},
      {"data_file", [](P& c, std::string v) { c.data_file = std::move(v); }},
      {"label", [](P& c, std::string v) { c.label = std::move(v); }},
      {"left_click", [](P& c, std::string v) { c.clicks.left_click = std::move(v); }},
  };
  // Reads back the field that a key name stands for. Any name not listed falls through to
  // left_click, so a new key needs a branch of its own here.
  const auto field_of = [](const P& c, std::string_view key) {
    if (key == "font") return c.font;
    if (key == "data_file") return c.data_file;
    if (key == "label") return c.label;
    return c.clicks.left_click;
  };
  struct Case {
    std::string value;
    const char* why;  // null: kept
  };
  // The refused values are those the line format cannot carry. A blank at either end would be
  // trimmed on loading, and "/a" with a newline and "size = 2000" would come back as two settings.
  // A final carriage return is reported as white space, not as a line break. "/a = b # c" passes,
  // since the line is cut at its first equals sign.
  const Case cases[] = {
      {"/home/u/M\xfcll/box", "its value is not valid UTF-8"},
      {"/home/u/\xc3", "its value is not valid UTF-8"},
      {"/home/u/M\xc3\xbcll/box", nullptr},
      {"/a = b # c", nullptr},
      {"/a\nsize = 2000", "its value holds a line break"},
      {"/a ", "its value begins or ends with white space"},
      {"\t/a", "its value begins or ends with white space"},
      {"/a\r", "its value begins or ends with white space"},
  };
  for (const auto& [key, set] : fields) {
    for (const auto& c : cases) {
      P config;
      set(config, c.value);
      // Gives either the full text or an error that names the key. The text is fetched once and
      // then used for both outcomes.
      const auto text = render_for_file(paths_table(), config);
      if (c.why) {
        ASSERT_FALSE(text) << key << " " << c.value;
        EXPECT_EQ(text.error().message,
                  fmt::format("cannot keep {} in the settings file: {}", key, c.why));
        continue;
      }
      ASSERT_TRUE(text) << text.error().message;
      // Loads the text again and reads the same key's field, so a value altered on the way would
      // be noticed, not just one that was refused.
      EXPECT_EQ(field_of(parse(paths_table(), *text), key), c.value) << key;
    }
  }
}

using KeptValues = TempDir;

// Writing is all or nothing: label could be stored without trouble, but the bad data_file beside
// it keeps the whole file from being replaced, so "old" must remain.
TEST_F(KeptValues, AValueThatCannotBeKeptLeavesTheFileAsItWas) {
  const auto path = dir_ / "config";
  std::ofstream(path) << "label = old\n";
  PathsConfig c;
  c.label = "new";
  // 0xE9 and 0xE0 are Latin-1 letters that do not form valid UTF-8 here.
  c.data_file = "/srv/d\xe9j\xe0/data.json";
  EXPECT_FALSE(write_template(paths_table(), path, c));
  EXPECT_EQ(*read_file(path), "label = old\n");

  // The same refusal by way of the command-line step. The user is asked first and has agreed
  // before the value is found unfit, so the error follows the question on the same line and the
  // status is 1.
  test::PipedTerminal t("y\n");
  EXPECT_EQ(
      write_config_file(paths_table(), Args{"p", "--write-config", path.string()}, c, t.terminal),
      1);
  EXPECT_EQ(t.output(), "Config already exists at " + path.string() +
                            ". Overwrite? [y/N] Error: \"cannot keep data_file in the settings "
                            "file: its value is not valid UTF-8\"\n");
  EXPECT_EQ(*read_file(path), "label = old\n");
}

// Runs the wizard / overwrite question against piped answers.
using quor::test::PipedTerminal;

using WriteStep = TempDir;

// Walks one file through its life: created along with its missing parent directory, kept after
// three refusals, then replaced. "--write-config" comes last, so the target is the path given to
// "--config".
TEST_F(WriteStep, NewFileExistingFileRefusedAndAccepted) {
  const auto path = dir_ / "sub" / "config";
  const Args args{"p", "--config", path.string(), "--write-config"};
  C c;
  c.size = 128;
  {
    // No answer is supplied, because a new file must be written without a question.
    PipedTerminal t("");
    EXPECT_EQ(write_config_file(table(), args, c, t.terminal), 0);
    EXPECT_EQ(t.output(), "Config written to " + path.string() + "\n");
    EXPECT_EQ(parse(table(), *read_file(path)).size, 128u);
  }
  ::chmod(path.c_str(), 0600);
  // A size unlike the 128 on disk, so that reading the file back tells whether it was replaced.
  c.size = 256;
  // "Yes" in mixed case counts as a refusal, and so does the end of input. Declining is not an
  // error: the status stays 0.
  for (const std::string answer : {"Yes\n", "n\n", ""}) {
    PipedTerminal t(answer);
    EXPECT_EQ(write_config_file(table(), args, c, t.terminal), 0);
    EXPECT_EQ(t.output(),
              "Config already exists at " + path.string() + ". Overwrite? [y/N] Aborted.\n");
    EXPECT_EQ(parse(table(), *read_file(path)).size, 128u) << answer;
  }
  {
    // Blanks around the answer are ignored, and "YES" in capitals is accepted.
    PipedTerminal t("  YES  \n");
    EXPECT_EQ(write_config_file(table(), args, c, t.terminal), 0);
    EXPECT_EQ(t.output(), "Config already exists at " + path.string() +
                              ". Overwrite? [y/N] Config written to " + path.string() + "\n");
    EXPECT_EQ(parse(table(), *read_file(path)).size, 256u);
  }
  // The rewrite kept the user's private mode.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask leaves the permission bits alone and drops the file type, which st_mode holds as
  // well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Without --config, the file goes to the program's directory under HOME,
// also when an option follows --write-config.
TEST_F(WriteStep, TheSettingsPathUnderHome) {
  // The paths are resolved from this record and not from the process environment, so the test
  // cannot touch the real home directory. With the XDG directory empty, ".config" under HOME is
  // used.
  const PathEnv env{.home = dir_.string(), .xdg_config_home = {}, .xdg_data_home = {}};
  C c;
  c.label = "Varla";
  PipedTerminal t("");
  EXPECT_EQ(write_config_file(table(), Args{"p", "--write-config", "--quiet"}, c, t.terminal, env),
            0);
  const auto written = dir_ / ".config" / "quorDemo" / "config";
  EXPECT_EQ(t.output(), "Config written to " + written.string() + "\n");
  // value_or turns a file that could not be read into an empty text, so the label check fails
  // instead of an empty result being dereferenced.
  EXPECT_EQ(parse(table(), read_file(written).value_or("")).label, "Varla");
}

TEST_F(WriteStep, ALinkedSettingsFileStaysALink) {
  const auto real = dir_ / "dotfiles" / "config";
  const auto link = dir_ / "config";
  std::filesystem::create_directories(real.parent_path());
  std::ofstream(real) << "size = 64\n";
  std::filesystem::create_symlink(real, link);
  // The write has to go through to the link's target. Renaming a new file onto the link itself
  // would leave a plain file there and the real one unchanged.
  ASSERT_TRUE(write_settings_text(link, "size = 200\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(*read_file(real), "size = 200\n");
}

// Asked to overwrite what is not a settings file, the step says so, fails
// and leaves it there: a FIFO stays a FIFO, a dangling link stays dangling.
TEST_F(WriteStep, WhatIsNotAFileIsNotOverwritten) {
  // Opening a FIFO for writing normally blocks until someone reads from it, so the kind of file
  // must be checked before it is opened.
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto dangling = dir_ / "dangling";
  std::filesystem::create_symlink(dir_ / "dotfiles" / "config", dangling);
  // A dangling link counts as existing, hence the question, although following it would find
  // nothing.
  for (const auto& path : {fifo, dangling}) {
    PipedTerminal t("y\n");
    EXPECT_EQ(
        write_config_file(table(), Args{"p", "--write-config", path.string()}, C{}, t.terminal), 1);
    EXPECT_EQ(t.output(), "Config already exists at " + path.string() +
                              ". Overwrite? [y/N] Error: \"cannot write " + path.string() +
                              ": not a regular file\"\n");
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  // Writing through the dangling link would have needed this directory, so its absence shows that
  // nothing was created at the target.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dotfiles"));
}

TEST_F(WriteStep, NoPathAndFailedWrite) {
  Table<C> t = demo_table();
  // An environment without HOME, passed in so that the settings path cannot be determined,
  // whatever the machine running the test has set.
  PathEnv no_home;
  {
    PipedTerminal p("");
    EXPECT_EQ(write_config_file(t, Args{"p", "--write-config"}, C{}, p.terminal, no_home), 101);
    EXPECT_EQ(p.output(), "Cannot determine config path (HOME not set)\n");
  }
  // Replaces the status of 101 that the case above got; the table decides which one a program ends
  // with.
  t.no_path_status = 1;
  {
    PipedTerminal p("");
    EXPECT_EQ(write_config_file(t, Args{"p", "--write-config"}, C{}, p.terminal, no_home), 1);
  }
  // A directory where the file's parent should be: the write fails.
  std::ofstream(dir_ / "plain") << "x";
  // "plain" is a regular file, so neither a directory can be made in its place nor a file be put
  // below it.
  const Args args{"p", "--write-config", (dir_ / "plain" / "config").string()};
  {
    PipedTerminal p("");
    EXPECT_EQ(write_config_file(t, args, C{}, p.terminal), 1);
    EXPECT_TRUE(p.output().starts_with("Error: \"")) << p.output();
  }
  // The braces take the reason for the failure. A program's own line replaces the standard one,
  // which begins with "Error:" and a quote.
  t.write_failure_line = "quordemo: failed to write config: {}";
  {
    PipedTerminal p("");
    EXPECT_EQ(write_config_file(t, args, C{}, p.terminal), 1);
    EXPECT_TRUE(p.output().starts_with("quordemo: failed to write config: ")) << p.output();
  }
}

// Captures what the program writes to its standard error meanwhile.
class StderrCapture {
 public:
  // Redirects descriptor 2 itself, so output that does not pass through the C++ streams is caught
  // as well. It stays redirected until finish() is called, and that must happen exactly once for
  // each object.
  explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Puts the old standard error back before reading the file, so later messages, including a
  // failed check's, go where they belong.
  std::string finish() {
    ::dup2(saved_, 2);
    ::close(saved_);
    return read_file(file_).value_or("");
  }

 private:
  std::filesystem::path file_;
  int saved_;
};

using Reload = TempDir;

// At start a missing settings file is created from the values in force, and an existing one is
// left alone. The blocks build on each other: each removes the file or picks another path to bring
// about the state it needs.
TEST_F(Reload, MissingFileIsWrittenFromTheRunningSettingsOnce) {
  const auto path = dir_ / "cfg" / "config";
  const Args args{"p", "--config", path.string()};
  C running;
  running.size = 128;
  running.quiet = true;
  Logger log("quorDemo");
  log.follow(running);
  {
    StderrCapture err(dir_ / "err");
    write_if_missing(table(), args, running, log);
    write_if_missing(table(), args, C{}, log);  // exists now: untouched
    // Exactly one line for two calls. It appears although the running settings are quiet, because
    // the announcement is shown by default.
    EXPECT_EQ(err.finish(), "quorDemo: wrote default config to " + path.string() + "\n");
  }
  // 128 comes from the running record; 96 would mean that defaults had been written instead.
  EXPECT_EQ(load(table(), args).size, 128u);
  {
    std::filesystem::remove(path);
    StderrCapture err(dir_ / "err");
    // With the flag off and quiet set, the message disappears but the file is still written.
    write_if_missing(table(), args, running, log, /*written_shown_when_quiet=*/false);
    EXPECT_EQ(err.finish(), "");
    EXPECT_TRUE(path_exists(path));
  }
  {
    // The hook after a write runs for a written file only.
    Table<C> t = demo_table();
    // The count goes to 1 for the removed file, stays there for the second call as the file now
    // exists, and reaches 2 for the new path under "plain2". The accepted overwrite below makes it
    // 3, so the hook belongs to both ways of writing.
    int writes = 0;
    t.after_write = [&writes] { ++writes; };
    std::filesystem::remove(path);
    StderrCapture err(dir_ / "err");
    write_if_missing(t, args, running, log);
    write_if_missing(t, args, running, log);
    write_if_missing(t, Args{"p", "--config", (dir_ / "plain2" / "config").string()}, running, log);
    EXPECT_EQ(writes, 2);
    test::PipedTerminal p("y\n");
    EXPECT_EQ(write_config_file(t, Args{"p", "--write-config", path.string()}, running, p.terminal),
              0);
    EXPECT_EQ(writes, 3);
    // Called to restore standard error; the captured text does not matter here.
    err.finish();
  }
  {
    // A parent that is a file: the failure is reported, also when quiet.
    std::ofstream(dir_ / "plain") << "x";
    StderrCapture err(dir_ / "err");
    write_if_missing(table(), Args{"p", "--config", (dir_ / "plain" / "config").string()}, running,
                     log);
    // Nothing was passed to hide failures, so the message comes through although the running
    // settings are quiet.
    EXPECT_TRUE(err.finish().starts_with("quorDemo: failed to write config: "));
  }
}

// quorSun hides the failure too when quiet; shown when not.
TEST_F(Reload, AFailureQuietMayHide) {
  std::ofstream(dir_ / "plain") << "x";
  const Args args{"p", "--config", (dir_ / "plain" / "config").string()};
  C running;
  Logger log("quorDemo");
  for (const bool quiet : {true, false}) {
    running.quiet = quiet;
    log.follow(running);
    StderrCapture err(dir_ / "err");
    write_if_missing(table(), args, running, log, false, /*failure_shown_when_quiet=*/false);
    // One comparison covers both rounds: the message must be missing when quiet is true and
    // present when it is false.
    EXPECT_EQ(err.finish().starts_with("quorDemo: failed to write config: "), !quiet);
  }
}

}  // namespace
}  // namespace quor::settings
