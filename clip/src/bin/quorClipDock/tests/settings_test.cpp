// quorClipDock's settings file, command line and path rule.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "clip/src/bin/quorClipDock/settings.hpp"
#include "runtime/settings.hpp"

namespace quor::clipdock {
namespace {

// Goes through the dock's own settings table but takes the text directly, so no test here needs a
// file on disk.
ClipDockConfig from_text(std::string_view text) {
  return settings::parse(clipdock_settings(), text);
}

TEST(ClipDockSettings, Defaults) {
  const ClipDockConfig c = from_text("");
  EXPECT_EQ(c.size, 96u);
  EXPECT_EQ(c.popup_items, 0u);
  EXPECT_TRUE(c.auto_start_daemon);
  EXPECT_FALSE(c.background);
  EXPECT_FALSE(c.quiet);
  EXPECT_FALSE(c.socket_path);
  EXPECT_FALSE(c.font);
  EXPECT_EQ(c.color, (Rgb{0, 255, 0}));
  EXPECT_EQ(c.dim_color, (Rgb{0, 200, 0}));
}

// A refused value leaves the default in place and does not stop the lines after it from being
// read.
TEST(ClipDockSettings, FileValues) {
  struct Case {
    std::string text;
    std::uint64_t size;
    std::uint64_t popup_items;
  };
  // For size, 1024 is accepted while 63 and 2000 fall back to 96; for popup_items, 50 is accepted
  // while 51 and -1 give 0. In the last case the comment and the line without "=" are skipped,
  // then 120 replaces 100.
  const Case cases[] = {
      {"size = 1024\n", 1024, 0},
      {"size = +200\n", 200, 0},
      {"size = 63\n", 96, 0},
      {"size = 2000\npopup_items = 50\n", 96, 50},
      {"popup_items = 51\n", 96, 0},
      {"popup_items = -1\n", 96, 0},
      {"popup_items = 7\r\nsize = 128\r\n", 128, 7},
      {"  # size = 200\nsize 200\nsize = 100\nsize = 120\n", 120, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ClipDockConfig config = from_text(c.text);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.popup_items, c.popup_items);
  }

  // "yes" and "True" do not switch a flag on. auto_start_daemon defaults to true, so its false can
  // only come from the text.
  ClipDockConfig c = from_text("quiet = yes\nbackground = True\nauto_start_daemon = false\n");
  EXPECT_FALSE(c.quiet);
  EXPECT_FALSE(c.background);
  EXPECT_FALSE(c.auto_start_daemon);
  // An empty socket_path counts as not set, so the optional stays empty.
  c = from_text("quiet = true\nauto_start_daemon = true\nsocket_path = \nfont = /f.ttf\n");
  EXPECT_TRUE(c.quiet);
  EXPECT_TRUE(c.auto_start_daemon);
  EXPECT_FALSE(c.socket_path);
  EXPECT_EQ(c.font, "/f.ttf");
}

TEST(ClipDockSettings, SocketPathIsExpandedLikeTheDaemonDoes) {
  // The expected path is built from the same variable, so the test cannot go on without it.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(from_text("socket_path = ~/clip.sock\n").socket_path,
            fmt::format("{}/clip.sock", home));
  EXPECT_EQ(from_text("socket_path = /run/x.sock\n").socket_path, "/run/x.sock");
}

TEST(ClipDockSettings, ThemeFromFileAndCommandLine) {
  // The theme name matches whatever its case. The color line overrides the theme's main colour
  // only, and dim_color still comes from the theme.
  ClipDockConfig c = from_text("theme = ZenBurn\ncolor = 1, 2, 3\n");
  EXPECT_EQ(c.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(c.dim_color, (Rgb{180, 158, 125}));

  // A theme on the command line replaces both colours, even the one the file set explicitly: 1, 2,
  // 3 becomes 220, 193, 153.
  const std::vector<std::string> args = {"quorClipDock", "--theme", "zenburn"};
  apply_clipdock_cli_settings(c, args);
  EXPECT_EQ(c.color, (Rgb{220, 193, 153}));
  EXPECT_EQ(c.dim_color, (Rgb{180, 158, 125}));

  // An unknown theme name leaves the default colours.
  c = from_text("theme = solarized\n");
  EXPECT_EQ(c.color, (Rgb{0, 255, 0}));
}

TEST(ClipDockSettings, CommandLine) {
  ClipDockConfig c;
  // The refused 63 does not keep the later 128 from being taken, and the second --socket replaces
  // the first.
  std::vector<std::string> args = {
      "quorClipDock", "--size",  "63",     "--font", "--quiet",        "--socket", "/a.sock",
      "--socket",     "/b.sock", "--size", "128",    "--write-config", "--theme"};
  apply_clipdock_cli_settings(c, args);
  EXPECT_EQ(c.size, 128u);
  // The value after --font is examined as an option in its own turn.
  EXPECT_EQ(c.font, "--quiet");
  EXPECT_TRUE(c.quiet);
  EXPECT_EQ(c.socket_path, "/b.sock");
  EXPECT_FALSE(c.theme);  // --theme as the last argument is ignored
  EXPECT_FALSE(c.background);

  c = ClipDockConfig{};
  // An empty --font is stored as an empty string, not treated as absent, whereas an empty
  // socket_path in the file is.
  args = {"quorClipDock", "--size", "2000", "--font", "", "--background"};
  apply_clipdock_cli_settings(c, args);
  EXPECT_EQ(c.size, 96u);
  EXPECT_EQ(c.font, "");
  EXPECT_TRUE(c.background);
}

TEST(ClipDockSettings, PathRule) {
  const std::vector<std::string> plain = {"quorClipDock"};
  struct Case {
    std::vector<std::string> args;
    PathEnv env;
    std::string path;
  };
  // Takes optionals so that a case can tell an unset variable, {}, from one set to the empty
  // string.
  const auto env = [](std::optional<std::string> home, std::optional<std::string> xdg) {
    PathEnv e;
    e.home = std::move(home);
    e.xdg_config_home = std::move(xdg);
    return e;
  };
  // The first --config wins, unlike --socket, where the last does. An empty or missing value falls
  // through to the environment: a non-empty xdg_config_home first, then .config under home, then
  // /tmp/.config when neither is set.
  const Case cases[] = {
      {plain, env("/h", "/x"), "/x/quorClipDock/config"},
      {plain, env("/h", ""), "/h/.config/quorClipDock/config"},
      {plain, env({}, {}), "/tmp/.config/quorClipDock/config"},
      {{"quorClipDock", "--config", "/c", "--config", "/d"}, env("/h", {}), "/c"},
      {{"quorClipDock", "--config", ""}, env("/h", {}), "/h/.config/quorClipDock/config"},
      {{"quorClipDock", "--config"}, env("/h", {}), "/h/.config/quorClipDock/config"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clipdock_config_path(c.args, c.env), c.path);
  }
}

}  // namespace
}  // namespace quor::clipdock
