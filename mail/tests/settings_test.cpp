// quorMail's table: the directory keys and their labels, the value rules,
// the command-line overrides and the annotated file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mail/settings.hpp"
#include "runtime/tests/scoped_env.hpp"

namespace quor::mail {
namespace {

using Args = std::vector<std::string>;

MailConfig parsed(std::string_view text) {
  return settings::parse(mail_settings(), text);
}

// HOME is fixed for the expansion and shortening of "~".
class MailSettings : public ::testing::Test {
 protected:
  test::ScopedEnv home_{"HOME", "/home/u"};
};

TEST_F(MailSettings, DirectoryKeysBuildTheList) {
  struct Case {
    const char* text;
    std::vector<MailDir> want;
  };
  const Case cases[] = {
      {"", {}},
      {"maildir1 = ~/Mail\n", {{"/home/u/Mail", "Mail"}}},
      {"maildir1 = ~\nlabel1 = Home\n", {{"/home/u", "Home"}}},
      {"maildir3 = /srv/w\nlabel3 = Work\nlabel1 = orphan\n", {{"/srv/w", "Work"}}},
      {"maildir2 = b\nmaildir1 = a/\nlabel2 = B\n", {{"a/", "a"}, {"b", "B"}}},
      {"maildir1 = x\nmaildir1 =\nlabel1 =\n", {{"x", "x"}}},  // empty never clears
      {"Maildir1 = x\nmaildir4 = y\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).dirs, c.want) << c.text;
}

TEST_F(MailSettings, ValueRules) {
  EXPECT_EQ(parsed("interval = 4\n").interval, 30u);
  EXPECT_EQ(parsed("interval = +10\n").interval, 10u);
}

TEST_F(MailSettings, CommandLineOverrides) {
  const auto& table = mail_settings();
  MailConfig c = parsed(
      "maildir1 = ~/Mail\nlabel1 = Inbox\nmaildir2 = /b\ntheme = ZENBURN\n"
      "color = 1, 2, 3\n");
  settings::apply_overrides(
      table, c,
      Args{"quorMail", "--maildir", "~/Other/", "--interval", "4", "--theme", "zenburn", "--size"});
  EXPECT_EQ(c.dirs, (std::vector<MailDir>{{"/home/u/Other/", "Other"}, {"/b", "b"}}));
  EXPECT_EQ(c.interval, 30u);
  EXPECT_EQ(c.color, kZenburnColor);
  EXPECT_EQ(c.size, 96u);

  MailConfig empty;
  settings::apply_overrides(
      table, empty,
      Args{"quorMail", "--maildir", "/m", "--interval", "+5", "--font", "", "--quiet"});
  EXPECT_EQ(empty.dirs, (std::vector<MailDir>{{"/m", "m"}}));
  EXPECT_EQ(empty.interval, 5u);
  EXPECT_EQ(empty.font, "");
  EXPECT_TRUE(empty.quiet);
}

TEST_F(MailSettings, OptionCheckExaminesTheWriteConfigArgument) {
  const auto options = settings::option_spec(mail_settings());
  EXPECT_EQ(find_unknown_option(Args{"p", "--write-config", "--frob"}, options), "--frob");
  EXPECT_EQ(find_unknown_option(Args{"p", "--write-config", "out", "--size", "--x"}, options),
            std::nullopt);
  EXPECT_EQ(find_unknown_option(Args{"p", "--maildir", "--odd", "--interval", "9"}, options),
            std::nullopt);
}

const std::string kDefaultTemplate = R"(# quorMail configuration
# See: quorMail --help

# Mail directories to monitor (up to 3, ~ expands to $HOME)
# maildir1 =
# label1 =
# maildir2 =
# label2 =
# maildir3 =
# label3 =

# Check interval in seconds (minimum 5)
# interval = 30

# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)
# size = 96

# Font file path (leave commented for auto-detect via fontconfig)
# No fallback font: Japanese/CJK text in mailbox labels needs a CJK-capable
# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf
# font = /path/to/font.ttf

# Color theme: zenburn
# theme =

# Main color (R, G, B)
# color = 0, 255, 0

# Dim color (R, G, B)
# dim_color = 0, 200, 0

# Left click: open mail client
# left_click = xdg-open https://mail.google.com/
# left_click = xdg-open https://outlook.live.com/mail/
# left_click = xterm -e mutt
# left_click =

# Middle click command (default: reload config)
# middle_click =

# Right click: compose new email
# right_click =

# Show extra diagnostic output
# verbose = false

# Suppress informational messages
# quiet = false

# Run in the background
# background = true
)";

TEST_F(MailSettings, TemplateDefaultAndSet) {
  const auto& table = mail_settings();
  EXPECT_EQ(settings::render(table, MailConfig{}), kDefaultTemplate);

  MailConfig c = parsed(
      "maildir1 = ~/Mail\nmaildir2 = /home/uu/Mail\nlabel2 = Theirs\nmaildir3 = ~\n"
      "interval = 60\nsize = 64\nfont = ~/f.ttf\ntheme = zenburn\nleft_click = mutt\n"
      "middle_click = true\nright_click = x\nverbose = true\nquiet = true\nbackground = true\n");
  c.found_clients = {"thunderbird", "xterm -e mutt"};
  c.found_compose = {"thunderbird -compose"};
  const std::string text = settings::render(table, c);
  for (const char* line :
       {"\nmaildir1 = ~/Mail\nlabel1 = Mail\nmaildir2 = /home/uu/Mail\nlabel2 = Theirs\n"
        "maildir3 = ~\nlabel3 = u\n",
        "\ninterval = 60\n", "\nsize = 64\n", "\nfont = ~/f.ttf\n", "\ntheme = zenburn\n",
        "\ncolor = 220, 193, 153\n", "\ndim_color = 180, 158, 125\n",
        "# Left click: open mail client\n# Auto-detected options on this system:\n"
        "#   thunderbird\n#   xterm -e mutt\n# left_click = xdg-open",
        "\nleft_click = mutt\n", "\nmiddle_click = true\n",
        "# Right click: compose new email\n# Auto-detected options on this system:\n"
        "#   thunderbird -compose\nright_click = x\n",
        "\nverbose = true\n", "\nquiet = true\n", "\nbackground = true\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(parsed(text).dirs, c.dirs);
}

// A directory is written so that the next load finds it again, label and
// all, whichever of the three it is; one whose name the file cannot hold is refused by its key
// and nothing is written, rather than a file whose next load drops every
// setting.
TEST_F(MailSettings, EveryDirectoryKeyReadsBackOrIsRefused) {
  const auto& table = mail_settings();
  struct Case {
    std::string path;
    bool kept;
  };
  const Case cases[] = {
      {"/home/u/M\xc3\xbcll", true},
      {"/home/u/Mail = old", true},
      // Labels taken from names with blanks at their ends keep them.
      {"/srv/mail/ spaced", true},
      {"/home/u/Mail/  /", true},
      {"/srv/M\xfcll", false},
      {"/srv/a\nsize = 64", false},
  };
  for (std::size_t n = 0; n < kMaxDirs; ++n) {
    for (const auto& c : cases) {
      MailConfig config;
      for (std::size_t i = 0; i <= n; ++i)
        config.dirs.push_back(mail_dir(i == n ? c.path : "/d" + std::to_string(i)));
      const auto text = settings::render_for_file(table, config);
      if (!c.kept) {
        ASSERT_FALSE(text) << c.path;
        EXPECT_TRUE(text.error().message.starts_with(
            fmt::format("cannot keep maildir{} in the settings file: ", n + 1)))
            << text.error().message;
        continue;
      }
      ASSERT_TRUE(text) << text.error().message;
      EXPECT_EQ(parsed(*text).dirs, config.dirs) << c.path;
    }
  }
}

}  // namespace
}  // namespace quor::mail
