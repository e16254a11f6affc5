/*
 * Pins how configuration text turns into a DaemonConfig, from single values up to files on disk.
 * The first tests give strings to parse_bool and parse_ttl, the middle ones give whole texts to
 * parse_config, and the path tests check which config file and state directory are chosen. The
 * LoadConfigFile tests then run load_config on real files in a temporary directory made anew for
 * each test. Home and base directories are passed in as an Environment, so the expected paths do
 * not depend on who runs the tests.
 */
#include "clip/src/config/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace quor::clip {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Leaves the other two directories unset, so path rules that would prefer them fall back to home.
// The second field is the base for the config path and the third the base for the state directory.
Environment env_with_home(std::string home) {
  return Environment{std::move(home), {}, {}};
}

// Case and surrounding spaces do not matter, but anything outside the four words is false, not an
// error. A typo such as "truee" therefore reads the same as "off".
TEST(ParseBool, AcceptsOnlyTheFourTrueWords) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},     {"on", true},     {"yes", true}, {"true", true}, {"TRUE", true},
      {" Yes ", true}, {"oN", true},     {"y", false},  {"0", false},   {"no", false},
      {"off", false},  {"false", false}, {"", false},   {"2", false},   {"truee", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_bool(text), expected) << text;
}

// nullopt means "no expiry" and is also the answer to malformed text, so a caller cannot tell
// "never" from "10x". Only the exact text "0" counts as no expiry; "00", "0s" and "+0" are a real
// lifetime of zero seconds.
TEST(ParseTtl, UnitsZeroFormsAndSaturation) {
  // Two kinds of overflow differ. A number that fits 64 bits but overflows once multiplied by its
  // unit saturates to kMax, while 18446744073709551616 does not fit even before the unit and is
  // refused. 213503982334601 days is 18446744073709526400 seconds, 25215 below kMax, so it is the
  // largest day count that stays exact.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"90", 90},
      {"90s", 90},
      {"5m", 300},
      {"5M", 300},
      {"2h", 7200},
      {"1d", 86400},
      {" 7h ", 25200},
      {"+3m", 180},
      {"00", 0},
      {"0s", 0},
      {"+0", 0},
      {"0", std::nullopt},
      {"none", std::nullopt},
      {"NEVER", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"s", std::nullopt},
      {"1.5h", std::nullopt},
      {"5 m", std::nullopt},
      {"-5", std::nullopt},
      {"10x", std::nullopt},
      {"1w", std::nullopt},
      {"forever", std::nullopt},
      {"18446744073709551615s", kMax},
      {"18446744073709551615d", kMax},
      {"213503982334602d", kMax},  // 213503982334602 * 86400 just overflows
      {"213503982334601d", 213503982334601ull * 86400},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_ttl(text), expected) << text;
}

TEST(ParseConfig, EmptyTextGivesTheDefaults) {
  const DaemonConfig config = parse_config("", env_with_home("/h"));
  EXPECT_EQ(config.contexts, default_contexts());
  // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
  // vector.
  ASSERT_EQ(config.contexts.size(), 3u);
  EXPECT_EQ(config.contexts[0].name, "scratch");
  EXPECT_EQ(config.contexts[1].name, "regular");
  EXPECT_TRUE(config.contexts[1].persist);
  EXPECT_EQ(config.contexts[2].name, "secret");
  EXPECT_EQ(config.contexts[2].ttl, 60u);
  EXPECT_EQ(config.contexts[2].auto_wipe, AutoWipe::SwitchAway);
  EXPECT_FALSE(config.contexts[2].dedup);
  EXPECT_EQ(config.max_item_bytes, 1048576u);
  EXPECT_FALSE(config.quiet);
  EXPECT_FALSE(config.verbose);
  EXPECT_FALSE(config.socket_path);
  EXPECT_FALSE(config.state_dir);
}

// Only a section header replaces the built-in contexts; setting global keys alone leaves all three
// in place.
TEST(ParseConfig, GlobalKeysWithoutSectionsKeepTheDefaultContexts) {
  const DaemonConfig config =
      parse_config("quiet = yes\nverbose=On\nmax_item_bytes = 4096\n", env_with_home("/h"));
  EXPECT_TRUE(config.quiet);
  EXPECT_TRUE(config.verbose);
  EXPECT_EQ(config.max_item_bytes, 4096u);
  EXPECT_EQ(config.contexts, default_contexts());
}

// The same key is placed on both sides of the header. The leading max_items has no context to go
// to and the later socket_path and quiet are not context keys, so each is dropped without
// disturbing the value set in its proper part.
TEST(ParseConfig, GlobalAndContextKeysOnlyCountInTheirOwnPart) {
  const DaemonConfig config = parse_config(
      "max_items = 7\n"
      "socket_path = ~/run/clip.sock\n"
      "state_dir = /var/state\n"
      "[work]\n"
      "socket_path = /elsewhere\n"
      "quiet = true\n"
      "max_items = 9\n",
      env_with_home("/home/u"));
  EXPECT_EQ(config.socket_path, "/home/u/run/clip.sock");
  EXPECT_EQ(config.state_dir, "/var/state");
  EXPECT_FALSE(config.quiet);
  ASSERT_EQ(config.contexts.size(), 1u);
  EXPECT_EQ(config.contexts[0].max_items, 9u);
}

// Declaring any section drops the built-in list, and a declared name inherits nothing from the
// built-in context of that name: "regular" persists by default but not once it is written as a
// bare header.
TEST(ParseConfig, DeclaredSectionDefaultsDifferFromTheBuiltInContexts) {
  const DaemonConfig config = parse_config("[regular]\n[work]\n", env_with_home("/h"));
  ASSERT_EQ(config.contexts.size(), 2u);
  for (const ContextSettings& c : config.contexts) {
    EXPECT_EQ(c.max_items, 100u);
    EXPECT_FALSE(c.persist) << c.name;  // a declared "regular" does not persist by itself
    EXPECT_TRUE(c.dedup);
    EXPECT_FALSE(c.ttl);
    EXPECT_EQ(c.auto_wipe, AutoWipe::None);
  }
  EXPECT_EQ(config.contexts[0].name, "regular");
  EXPECT_EQ(config.contexts[1].name, "work");
}

// Repeated keys show which bad values are ignored and which overwrite. In [a], max_items goes 20,
// then "0" and "ten" are both refused and 20 stays; ttl goes 30m, then "forever" clears it.
TEST(ParseConfig, ValueRulesPerKey) {
  const DaemonConfig config = parse_config(
      "max_item_bytes = 1000\n"
      "socket_path =\n"
      "[a]\n"
      "max_items = 20\n"
      "max_items = 0\n"
      "max_items = ten\n"
      "ttl = 30m\n"
      "ttl = forever\n"
      "persist = TRUE\n"
      "dedup = y\n"
      "auto_wipe = On_Switch_Away\n"
      "hotkey_index = 3\n"
      "[b]\n"
      "max_items = 50 # note\n"
      "ttl = 30m\n"
      "persist = y\n"
      "auto_wipe = switch_away\n"
      "auto_wipe = never\n"
      "[c]\n"
      "auto_wipe =  SWITCH_AWAY \n",
      env_with_home("/h"));
  EXPECT_EQ(config.max_item_bytes, kDefaultMaxItemBytes);
  EXPECT_FALSE(config.socket_path);
  ASSERT_EQ(config.contexts.size(), 3u);
  const ContextSettings& a = config.contexts[0];
  EXPECT_EQ(a.max_items, 20u);
  EXPECT_FALSE(a.ttl);
  EXPECT_TRUE(a.persist);
  // dedup starts out true, and "y" is not one of the true words, so it switches dedup off instead
  // of being skipped.
  EXPECT_FALSE(a.dedup);
  EXPECT_EQ(a.auto_wipe, AutoWipe::SwitchAway);
  const ContextSettings& b = config.contexts[1];
  // A "#" after a value does not start a comment. The value is the whole of "50 # note", which is
  // no number, so the default of 100 remains.
  EXPECT_EQ(b.max_items, 100u);
  EXPECT_EQ(b.ttl, 1800u);
  EXPECT_FALSE(b.persist);
  // An unknown auto_wipe word resets the setting to None, unlike an unusable max_items, which
  // leaves the earlier value standing.
  EXPECT_EQ(b.auto_wipe, AutoWipe::None);
  EXPECT_EQ(config.contexts[2].auto_wipe, AutoWipe::SwitchAway);
}

// A value below 1024 is replaced by the default, not raised to the bound, so 1023 yields a far
// larger limit than 1024 does.
TEST(ParseConfig, MaxItemBytesTakesTheLowerBound) {
  EXPECT_EQ(parse_config("max_item_bytes = 1024", env_with_home("/h")).max_item_bytes, 1024u);
  EXPECT_EQ(parse_config("max_item_bytes = 1023", env_with_home("/h")).max_item_bytes,
            kDefaultMaxItemBytes);
}

TEST(ParseConfig, SectionHeadersCommentsAndDuplicates) {
  const DaemonConfig config = parse_config(
      "  # a comment\n"
      "[ first ]\n"
      "max_items = 3\n"
      "[   ]\n"
      "max_items = 4\n"
      "not a key line\n"
      "[second]\n"
      "#max_items = 9\n"
      "[first]\n"
      "max_items = 5",  // last line without a newline counts
      env_with_home("/h"));
  ASSERT_EQ(config.contexts.size(), 3u);
  EXPECT_EQ(config.contexts[0].name, "first");
  EXPECT_EQ(config.contexts[0].max_items, 4u);  // the blank header is ignored
  EXPECT_EQ(config.contexts[1].name, "second");
  EXPECT_EQ(config.contexts[1].max_items, 100u);
  // A repeated header appends another context with the same name and fresh defaults; it neither
  // reopens nor merges with the first. Code that looks contexts up by name has to expect
  // duplicates.
  EXPECT_EQ(config.contexts[2].name, "first");
  EXPECT_EQ(config.contexts[2].max_items, 5u);
}

TEST(ParseConfig, CrlfAndUnicodeSpaceParseLikeLf) {
  const std::string lf = "verbose = true\n[work]\nttl = 2h\npersist = yes\n[b]\ndedup = off\n";
  std::string crlf;
  for (char c : lf) {
    // Puts a carriage return before each newline, so both texts come from one source and can
    // differ only in their line endings.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const DaemonConfig a = parse_config(lf, env_with_home("/h"));
  const DaemonConfig b = parse_config(crlf, env_with_home("/h"));
  EXPECT_EQ(a.contexts, b.contexts);
  EXPECT_EQ(a.verbose, b.verbose);
  EXPECT_TRUE(b.verbose);
  ASSERT_EQ(b.contexts.size(), 2u);
  EXPECT_EQ(b.contexts[0].ttl, 7200u);
  EXPECT_FALSE(b.contexts[1].dedup);

  // U+3000 IDEOGRAPHIC SPACE and U+00A0 around a header and a value.
  const DaemonConfig wide =
      parse_config("\u3000[wide]\u00a0\nmax_items =\u3000 12\u00a0\n", env_with_home("/h"));
  ASSERT_EQ(wide.contexts.size(), 1u);
  EXPECT_EQ(wide.contexts[0].name, "wide");
  EXPECT_EQ(wide.contexts[0].max_items, 12u);
}

// Only a leading "~/" is expanded, by putting home in place of the "~". Slashes are not merged, so
// a home of "/home/u/" gives "/home/u//s". An empty home still expands, to "/s", while an unset
// one leaves the text alone.
TEST(ParseConfig, TildeExpansion) {
  const struct {
    const char* value;
    std::optional<std::string> home;
    const char* expected;
  } cases[] = {
      {"~/s", "/home/u", "/home/u/s"},
      {"~/s", "/home/u/", "/home/u//s"},
      {"~/s", "", "/s"},
      {"~/s", std::nullopt, "~/s"},
      {"~", "/home/u", "~"},
      {"~bob/s", "/home/u", "~bob/s"},
      {"/abs/~/x", "/home/u", "/abs/~/x"},
  };
  for (const auto& c : cases) {
    const DaemonConfig config =
        parse_config(std::string("state_dir = ") + c.value, Environment{c.home, {}, {}});
    EXPECT_EQ(config.state_dir, c.expected) << c.value;
  }
}

// The first "--config" pair decides even when its value is empty: the lookup then goes to the
// default path, not to the later "b". The value is used as typed, without tilde expansion. An
// empty config base counts as unset, whereas an empty home is kept and gives a relative path; only
// an unset home becomes /tmp.
TEST(ConfigPath, RuleOrder) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    Environment env;
    const char* expected;
  } cases[] = {
      {{"quorClip", "--config", "~/my.conf"}, {"/h", "/x", {}}, "~/my.conf"},
      {{"quorClip", "--config", "", "--config", "b"}, {"/h", "/x", {}}, "/x/quorClipboard/config"},
      {{"quorClip", "--config"}, {"/h", {}, {}}, "/h/.config/quorClipboard/config"},
      {{"quorClip", "--config", "a", "--config", "b"}, {"/h", {}, {}}, "a"},
      {{"quorClip"}, {"/h", "/x/", {}}, "/x/quorClipboard/config"},
      {{"quorClip"}, {"/h", "", {}}, "/h/.config/quorClipboard/config"},
      {{"quorClip"}, {std::nullopt, {}, {}}, "/tmp/.config/quorClipboard/config"},
      {{"quorClip"}, {"", {}, {}}, ".config/quorClipboard/config"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clip_config_path(c.args, c.env), c.expected) << c.args.size();
}

// A state_dir from the configuration is used as it is, with no subdirectory added. After it come
// the data directory, if not empty, and then home.
TEST(StateDir, RuleOrder) {
  DaemonConfig with_dir;
  with_dir.state_dir = "/state";
  EXPECT_EQ(clip_state_dir(with_dir, {"/h", {}, "/d"}), "/state");
  const DaemonConfig plain;
  EXPECT_EQ(clip_state_dir(plain, {"/h", {}, "/d"}), "/d/quorClipboard");
  EXPECT_EQ(clip_state_dir(plain, {"/h", {}, ""}), "/h/.local/share/quorClipboard");
  EXPECT_EQ(clip_state_dir(plain, {std::nullopt, {}, {}}), "/tmp/.local/share/quorClipboard");
}

class LoadConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "clipcfg.XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the mutable buffer, and
    // dir_ may be taken from pattern only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Home points into the temporary directory too, so a load that ignored "--config" would still
  // not pick up the real user's configuration.
  DaemonConfig load(const std::string& path) {
    const std::vector<std::string> args{"quorClip", "--config", path};
    return load_config(args, env_with_home(dir_.string()));
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // Binary mode keeps the bytes exact, and the unnamed stream closes at the end of the
    // statement, so the file is complete before load reads it. The parent directory must already
    // exist.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(LoadConfigFile, ReadsTheFileNamedByConfig) {
  const DaemonConfig config = load(write("c", "[only]\nmax_items = 2\n"));
  ASSERT_EQ(config.contexts.size(), 1u);
  EXPECT_EQ(config.contexts[0].max_items, 2u);
}

// A missing file, a directory and invalid UTF-8 all end in the defaults. The bad bytes come last
// in their file, which shows that it is rejected whole: the valid "quiet = yes" before them has no
// effect.
TEST_F(LoadConfigFile, UnreadableFilesGiveTheDefaults) {
  const std::string not_utf8 = write("bad", "quiet = yes\n[x]\n\xff\xfe\n");
  for (const std::string& path : {(dir_ / "missing").string(), dir_.string(), not_utf8}) {
    const DaemonConfig config = load(path);
    EXPECT_EQ(config.contexts, default_contexts()) << path;
    EXPECT_FALSE(config.quiet) << path;
  }
}

// Home names a directory that should not exist, so verbose can only come from the file under the
// config base.
TEST_F(LoadConfigFile, DefaultPathUnderXdgConfigHome) {
  std::filesystem::create_directories(dir_ / "quorClipboard");
  write("quorClipboard/config", "verbose = 1\n");
  const std::vector<std::string> args{"quorClip"};
  EXPECT_TRUE(load_config(args, Environment{"/nonexistent", dir_.string(), {}}).verbose);
}

}  // namespace
}  // namespace quor::clip
