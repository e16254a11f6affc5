// quorMail started as a user starts it, under Fluxbox, with a real Maildir
// in its home and stand-in mail programs on PATH that log their arguments:
// the tile as drawn for its counts, the clicks, the recount after new mail,
// the middle-click file and a SIGHUP that changes the rows.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/face.hpp"
#include "mail/settings.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mail::MailConfig;
using mail::MailDir;
using mail::UnreadCounts;

constexpr std::uint32_t kFrameCorner = 0x1e1e1e;

// Stand-ins for the mail programs: each appends its name and arguments to
// the log. PATH also holds the real sh and which.
struct Tools {
  TempDir dir;
  fs::path bin = dir.path() / "bin";
  fs::path log = dir.path() / "log";

  Tools() {
    fs::create_directories(bin);
    for (const char* real : {"sh", "which"})
      fs::create_symlink(fs::path("/usr/bin") / real, bin / real);
    for (const char* name : {"thunderbird", "xterm", "mutt"})
      dir.write(fs::path("bin") / name,
                "#!/bin/sh\necho \"${0##*/} $*\" >> '" + log.string() + "'\n",
                fs::perms::owner_all);
  }
  std::string logged() const { return dir.read("log"); }
  // The lines in order of their text: two clicks start two detached
  // programs, which may write in either order.
  std::vector<std::string> logged_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(logged());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
  }
};

void messages(const fs::path& dir, int n, const std::string& prefix = "m") {
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) std::ofstream(dir / (prefix + std::to_string(i))) << "x\n";
}

// Our own drawing of the tile, as the server shows it.
Image expected_tile(std::uint32_t size, std::vector<MailDir> dirs, UnreadCounts counts) {
  MailConfig config;
  config.dirs = std::move(dirs);
  PixelBuffer buffer(size, size, true);
  mail::draw_mail_tile(buffer, test_font(), config, counts);
  return image_of(buffer);
}

bool same(const Image& a, const Image& b) {
  return a.pixels == b.pixels;
}

ProgramOptions mail_options(Home& home, const Tools& tools, std::vector<std::string> args) {
  args.insert(args.begin(), {"--font", kTestFontPath});
  return {.args = std::move(args),
          .env = {{"PATH", tools.bin.string()}},
          .unset_env = {"MAILDIR"},
          .home = &home};
}

TEST(MailDock, DetectedMaildirClicksAndRecount) {
  x_server({.fluxbox = true});
  Home home;
  Tools tools;
  const fs::path maildir = home.path() / "Maildir";
  messages(maildir / "new", 2);
  messages(maildir / "cur", 3);
  Program mail("quorMail", mail_options(home, tools, {"--interval", "5", "--dock", "1"}));
  XClient x;
  auto tile = x.find_window("quormail", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << mail.stderr_text();
  EXPECT_EQ(x.wm_class(*tile)->class_name, "quorMail");
  EXPECT_TRUE(x.wait_in_slit(*tile));
  const std::vector<MailDir> dirs{{maildir.string(), "Maildir"}};
  const Image two = expected_tile(96, dirs, {{2}, 2});
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return same(i, two); }))
      << mail.stderr_text();
  EXPECT_TRUE(mail.wait_for_stderr(
      "quorMail: running (96x96, 2 unread, left: thunderbird, right: thunderbird -compose)\n"));
  EXPECT_NE(mail.stderr_text().find("quorMail: monitoring Maildir (" + maildir.string() +
                                    ")\nquorMail: auto-detected mail client: thunderbird\n"
                                    "quorMail: auto-detected compose command: "
                                    "thunderbird -compose\n"),
            std::string::npos)
      << mail.stderr_text();

  // Each click's command runs detached: the next click waits for its line,
  // so that the two shells cannot write in either order.
  x.click(*tile, 1);
  EXPECT_TRUE(wait_until([&] { return tools.logged() == "thunderbird \n"; })) << tools.logged();
  x.click(*tile, 3);
  x.click(*tile, 4);  // the wheel does nothing
  const std::vector<std::string> both{"thunderbird ", "thunderbird -compose"};
  EXPECT_TRUE(wait_until([&] { return tools.logged_lines() == both; })) << tools.logged();

  // New mail and a message read: the recount within the interval shows it.
  messages(maildir / "new", 5, "n");
  messages(maildir / ".Sent" / "new", 1);
  const Image eight = expected_tile(96, dirs, {{8}, 8});
  EXPECT_TRUE(x.wait_capture(
      *tile, [&](const Image& i) { return same(i, eight); }, 20s));
  EXPECT_EQ(tools.logged_lines(), both);
}

TEST(MailDock, MiddleClickWritesTheFileAndSighupChangesRows) {
  x_server({.fluxbox = true});
  Home home;
  Tools tools;
  const fs::path a = home.path() / "Mail";
  const fs::path b = home.path() / "work";
  messages(a / "new", 1);
  messages(b / "new", 3);
  Program mail("quorMail", mail_options(home, tools, {"--size", "128"}));
  XClient x;
  auto tile = x.find_window("quormail", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << mail.stderr_text();
  ASSERT_TRUE(x.wait_capture(*tile, [](const Image& i) { return i.pixel(0, 0) == kFrameCorner; }));

  // No settings file: the middle click writes it with the detected directory.
  x.click(*tile, 2);
  const std::string path = (home.path() / ".config/quorMail/config").string();
  EXPECT_TRUE(mail.wait_for_stderr("quorMail: wrote default config to " + path +
                                   "\nquorMail: config reloaded\n"))
      << mail.stderr_text();
  const std::string text = home.read(".config/quorMail/config");
  EXPECT_NE(text.find("\nmaildir1 = ~/Mail\nlabel1 = Mail\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Auto-detected"), std::string::npos);

  // A second directory by SIGHUP: counted at once, both rows shown.
  home.write(".config/quorMail/config",
             "maildir1 = ~/Mail\nlabel1 = Inbox-Work\nmaildir2 = ~/work\n");
  mail.signal(SIGHUP);
  const Image both =
      expected_tile(128, {{a.string(), "Inbox-Work"}, {b.string(), "work"}}, {{1, 3}, 4});
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return same(i, both); }))
      << mail.stderr_text();
  EXPECT_TRUE(mail.wait_for_stderr("quorMail: config reloaded (SIGHUP)\n"));
  EXPECT_EQ(tools.logged(), "");
}

// A settings file that names no directory keeps the detected one through a
// SIGHUP, and the middle click counts at once instead of at the next
// interval.
TEST(MailDock, ReloadsKeepTheDetectedMaildirAndTheMiddleClickRecounts) {
  x_server({.fluxbox = true});
  Home home;
  Tools tools;
  const fs::path maildir = home.path() / "Maildir";
  messages(maildir / "new", 2);
  home.write(".config/quorMail/config", "verbose = true\n");
  Program mail("quorMail", mail_options(home, tools, {"--interval", "3600"}));
  XClient x;
  auto tile = x.find_window("quormail", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << mail.stderr_text();
  const std::vector<MailDir> dirs{{maildir.string(), "Maildir"}};
  const auto tile_of = [&](Rgb color, std::uint64_t n) {
    MailConfig config;
    config.dirs = dirs;
    config.color = color;
    config.palette = resolve_palette(config);
    PixelBuffer buffer(96, 96, true);
    mail::draw_mail_tile(buffer, test_font(), config, {{n}, n});
    return image_of(buffer);
  };
  const Image two = tile_of(kDefaultColor, 2);
  ASSERT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return same(i, two); }))
      << mail.stderr_text();

  home.write(".config/quorMail/config", "color = 255, 0, 0\n");
  mail.signal(SIGHUP);
  const Image red = tile_of({255, 0, 0}, 2);
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return same(i, red); }))
      << mail.stderr_text();

  messages(maildir / "new", 3, "n");
  x.click(*tile, 2);
  const Image five = tile_of({255, 0, 0}, 5);
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return same(i, five); }))
      << mail.stderr_text();
  EXPECT_TRUE(mail.wait_for_stderr("quorMail: config reloaded\n"));
}

// The first walk of a large tree runs after the tile is up; a SIGHUP then is
// a reload like any other.
TEST(MailDock, ASighupDuringTheFirstWalkIsAReload) {
  x_server({.fluxbox = true});
  Home home;
  Tools tools;
  const fs::path maildir = home.path() / "Maildir";
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < 100; ++b)
      fs::create_directories(maildir / std::to_string(a) / std::to_string(b) / "cur");
  messages(maildir / "7" / "7" / "new", 1);
  Program mail("quorMail", mail_options(home, tools, {"--interval", "3600"}));
  XClient x;
  auto tile = x.find_window("quormail", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << mail.stderr_text();
  mail.signal(SIGHUP);
  EXPECT_TRUE(mail.wait_for_stderr("quorMail: config reloaded (SIGHUP)\n")) << mail.stderr_text();
  EXPECT_TRUE(mail.running());
  const Image one = expected_tile(96, {{maildir.string(), "Maildir"}}, {{1}, 1});
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return same(i, one); }))
      << mail.stderr_text();
}

}  // namespace
}  // namespace quor::test
