// Command-line lookups, the option check, paths and the fatal-error line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cli.hpp"
#include "runtime/paths.hpp"

namespace quor {
namespace {

using Args = std::vector<std::string>;

// The lookup takes whatever follows the first "--config", even another option. A missing option, a
// missing value and an empty value all give nullopt, so a caller cannot tell them apart.
TEST(ArgValue, FirstMatchOnlyAndEmptyCountsAsAbsent) {
  struct Case {
    Args args;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{"prog", "--config", "a"}, "a"},
      {{"prog", "--config"}, std::nullopt},                       // last
      {{"prog", "--config", ""}, std::nullopt},                   // empty value
      {{"prog", "--config", "", "--config", "b"}, std::nullopt},  // only the first match counts
      {{"prog", "--config", "--size"}, "--size"},                 // values are not checked
      {{"prog", "x"}, std::nullopt},
      {{"--config", "zero"}, "zero"},  // index 0 is looked at too
  };
  for (const auto& c : cases) EXPECT_EQ(arg_value(c.args, "--config"), c.want) << c.args.size();
}

// The whole value must be a decimal number from 0 to 4294967295, with a leading plus allowed. One
// more than that maximum gives nullopt rather than wrapping to 0, and so do a sign without digits
// and trailing text as in "3x".
TEST(ParseDockArg, UnsignedThirtyTwoBitsAfterTheFirstDock) {
  struct Case {
    Args args;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {{"p", "--dock", "7", "--dock", "3"}, 7},
      {{"p", "--dock", "+5"}, 5},
      {{"p", "--dock", "4294967295"}, 4294967295u},
      {{"p", "--dock", "4294967296"}, std::nullopt},
      {{"p", "--dock", "-1"}, std::nullopt},
      {{"p", "--dock", "+"}, std::nullopt},
      {{"p", "--dock", ""}, std::nullopt},
      {{"p", "--dock", "3x"}, std::nullopt},
      {{"p", "--dock"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_dock_arg(c.args), c.want);
}

// The result is the first argument the spec does not accept, or nullopt when there is none. Plain
// words such as "foo" and "extra" pass under the specs they are tried with.
TEST(FindUnknownOption, ReferenceRuleAndValueSkippingRule) {
  OptionSpec earth{{"--size", "--label", "--help", "--write-config"},
                   {"--size", "--label", "--write-config"},
                   false,
                   false};
  // Differs from earth in this flag alone: the argument after an option that takes a value is
  // passed over, so "--x" after "--label" is accepted, while "--x" on its own is still reported.
  OptionSpec sun = earth;
  sun.skip_values = true;
  // With the last flag set, a single dash is enough to make an argument an option, so "-" and "-v"
  // are reported, where earth lets "-x" pass. Values are not skipped here, so the "-5" after
  // "--interval" is reported too.
  OptionSpec data{{"--once", "--interval"}, {"--interval"}, false, true};
  struct Case {
    const OptionSpec* spec;
    Args args;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {&earth, {"p", "--sizes"}, "--sizes"},
      {&earth, {"p", "--"}, "--"},
      {&earth, {"p", "-x", "foo", "--size", "128"}, std::nullopt},
      {&earth, {"p", "--label", "--x"}, "--x"},  // quorEarth tests a "--" value too
      {&sun, {"p", "--label", "--x"}, std::nullopt},
      {&sun, {"p", "--write-config", "--bogus"}, std::nullopt},
      {&sun, {"p", "--x"}, "--x"},
      {&data, {"p", "-"}, "-"},
      {&data, {"p", "-v"}, "-v"},
      {&data, {"p", "--interval", "-5"}, "-5"},
      {&data, {"p", "extra", "--once"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_unknown_option(c.args, *c.spec), c.want);
}

TEST(RenderError, QuotesAndEscapes) {
  EXPECT_EQ(render_error(Error{"Cannot read font 'x': gone"}), "\"Cannot read font 'x': gone\"");
  EXPECT_EQ(render_error(Error{"a\"b\\c\nd\x01"}), "\"a\\\"b\\\\c\\nd\\u{1}\"");
}

// Empty values are not treated alike: an empty option or XDG_CONFIG_HOME falls through to the next
// source, but an empty HOME counts as set and gives a relative path. The fallback matters only
// when HOME is unset: kNone then gives no path, kTmp puts /tmp in its place.
TEST(ConfigPath, ConfigOptionThenXdgThenHome) {
  struct Case {
    Args args;
    PathEnv env;
    NoHomeFallback fallback;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{"p", "--config", "rel/c"}, {"/h", "/x", {}}, NoHomeFallback::kNone, "rel/c"},
      {{"p", "--config", ""}, {"/h", "/x", {}}, NoHomeFallback::kNone, "/x/quorEarth/config"},
      {{"p"}, {"/h", "", {}}, NoHomeFallback::kNone, "/h/.config/quorEarth/config"},
      {{"p"}, {"", {}, {}}, NoHomeFallback::kNone, ".config/quorEarth/config"},
      {{"p"}, {{}, {}, {}}, NoHomeFallback::kNone, std::nullopt},
      {{"p"}, {{}, {}, {}}, NoHomeFallback::kTmp, "/tmp/.config/quorEarth/config"},
  };
  for (const auto& c : cases) {
    auto got = config_path("quorEarth", c.args, c.env, c.fallback);
    if (c.want)
      EXPECT_EQ(got, std::filesystem::path(*c.want));
    else
      EXPECT_FALSE(got);
  }
}

TEST(ConfigPath, InvalidUtf8VariableCountsAsUnset) {
  ::setenv("HOME", "/home/\xff", 1);
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_FALSE(PathEnv::from_process().home);
  // Called without an environment or fallback, so this also covers the defaults: the process's own
  // variables, and no path when neither variable is usable.
  EXPECT_FALSE(config_path("quorEarth", Args{"p"}));
}

TEST(ExpandTilde, OnlyALeadingTildeSlash) {
  struct Case {
    std::string in;
    std::optional<std::string> home;
    std::string want;
  };
  // Only the tilde is replaced and the slash after it stays, which is why an empty home turns
  // "~/x.json" into "/x.json". With no usable home the text comes back unchanged.
  const Case cases[] = {
      {"~/x.json", "/home/u", "/home/u/x.json"},
      {"~/x.json", "", "/x.json"},
      {"~/x.json", std::nullopt, "~/x.json"},
      {"~/x.json", "/home/\xc3", "~/x.json"},  // HOME not UTF-8
      {"~", "/home/u", "~"},
      {"~user/x", "/home/u", "~user/x"},
      {"/abs/~/x", "/home/u", "/abs/~/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_tilde(c.in, c.home), c.want) << c.in;
}

// Unlike expand_tilde, this also expands "~" on its own. Nothing is normalized when joining:
// "/home/u/" and "/Mail" keep both slashes.
TEST(ExpandHome, ALoneTildeOrATildeSlash) {
  struct Case {
    std::string in;
    std::optional<std::string> home;
    std::string want;
  };
  const Case cases[] = {
      {"~", "/home/u", "/home/u"},
      {"~/Mail", "/home/u", "/home/u/Mail"},
      {"~/", "/home/u", "/home/u/"},
      {"~/Mail", "/home/u/", "/home/u//Mail"},  // HOME taken as it is
      {"~mail/x", "/home/u", "~mail/x"},
      {"", "/home/u", ""},
      {"Mail/~", "/home/u", "Mail/~"},
      {"~", std::nullopt, "~"},
      {"~/Mail", std::nullopt, "~/Mail"},
      {"~/Mail", "/home/\xc3", "~/Mail"},  // HOME not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(expand_home(c.in, c.home), c.want) << c.in;
}

}  // namespace
}  // namespace quor
