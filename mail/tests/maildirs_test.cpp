// Counting over real Maildir trees built in a temporary directory, detection
// through its environment seam, and the label rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mail/maildirs.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::mail {
namespace {

namespace fs = std::filesystem;

// `n` message files in dir (created with its parents).
void messages(const fs::path& dir, int n, const std::string& prefix = "m") {
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) std::ofstream(dir / (prefix + std::to_string(i))) << "Subject: x\n";
}

TEST(CountUnread, OnlyTheFilesOfEveryNewFolder) {
  struct Case {
    const char* what;
    void (*build)(const fs::path& root);
    std::uint64_t want;
  };
  const Case cases[] = {
      {"cur and tmp never count",
       [](const fs::path& r) {
         messages(r / "new", 2);
         messages(r / "cur", 5);
         messages(r / "tmp", 1);
       },
       2},
      {"Maildir++ folders add their own new",
       [](const fs::path& r) {
         messages(r / "new", 1);
         messages(r / ".Sent" / "new", 2);
         messages(r / ".Trash" / "new", 3);
         messages(r / ".Trash" / "cur", 9);
       },
       6},
      {"nested a/b/new counts; below cur is never visited",
       [](const fs::path& r) {
         messages(r / "a" / "b" / "new", 4);
         messages(r / "cur" / "x" / "new", 7);
         messages(r / "tmp" / "y" / "new", 7);
         messages(r / "new" / "z" / "new", 7);
       },
       4},
      {"dotfiles count, links to messages do not",
       [](const fs::path& r) {
         messages(r / "new", 1, ".hidden");
         messages(r / "outside", 1);
         fs::create_symlink(r / "outside" / "m0", r / "new" / "link");
         fs::create_directories(r / "new" / "subdir");
       },
       1},
      {"a link to a folder is not entered",
       [](const fs::path& r) {
         messages(r / "elsewhere" / "real" / "new", 3);
         fs::create_symlink(r / "elsewhere" / "real", r / "linked");
       },
       3},
      {"new itself a link is read",
       [](const fs::path& r) {
         messages(r / "store", 2);
         fs::create_symlink(r / "store", r / "new");
       },
       2},
      {"a flat folder of messages counts 0", [](const fs::path& r) { messages(r, 5); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path root = dir.path() / "Maildir";
    fs::create_directories(root);
    c.build(root);
    EXPECT_EQ(count_unread(root), c.want);
  }
}

TEST(CountUnread, DeepTreesAndUnreadableParts) {
  test::TempDir dir;
  // A deep tree (the walk keeps its own stack).
  fs::path deep = dir.path() / "deep";
  std::string rel;
  for (int i = 0; i < 300; ++i) rel += "d/";
  fs::create_directories(deep / rel / "new");
  messages(deep / rel / "new", 1);
  EXPECT_EQ(count_unread(deep), 1u);

  EXPECT_EQ(count_unread(dir.path() / "missing"), 0u);
  const auto mbox = dir.write("mbox", "From x\n");
  EXPECT_EQ(count_unread(mbox), 0u);
}

TEST(CountAllUnread, OneCountPerDirectoryAndTheTotal) {
  test::TempDir dir;
  messages(dir.path() / "a" / "new", 2);
  messages(dir.path() / "b" / "new", 3);
  UnreadCounts counts{{9, 9, 9, 9}, 36};
  count_all_unread(
      {mail_dir((dir.path() / "a").string()), mail_dir((dir.path() / "missing").string()),
       mail_dir((dir.path() / "b").string())},
      counts);
  EXPECT_EQ(counts, (UnreadCounts{{2, 0, 3}, 5}));
  count_all_unread({}, counts);
  EXPECT_EQ(counts, (UnreadCounts{{}, 0}));
}

TEST(DetectMailDir, CandidatesInOrder) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path spool = dir.path() / "spool";
  fs::create_directories(home);
  fs::create_directories(spool);
  DetectEnv env{.home = home.string(), .maildir = {}, .user = "alice", .spool_dir = spool};

  EXPECT_EQ(detect_mail_dir(env), std::vector<MailDir>{});
  dir.write("spool/alice", "From x\n");  // an mbox file
  EXPECT_EQ(detect_mail_dir(env), (std::vector<MailDir>{{(spool / "alice").string(), "Spool"}}));

  fs::create_directories(home / ".mail");
  EXPECT_EQ(detect_mail_dir(env).at(0).label, ".mail");
  fs::create_directories(home / "Mail");
  fs::create_directories(home / "Maildir");
  EXPECT_EQ(detect_mail_dir(env).at(0), (MailDir{(home / "Maildir").string(), "Maildir"}));

  // MAILDIR first when it is a directory; a file or a missing path moves on.
  fs::create_directories(home / "box");
  env.maildir = "~/box";
  EXPECT_EQ(detect_mail_dir(env).at(0), (MailDir{(home / "box").string(), "box"}));
  dir.write("home/file", "");
  for (const char* not_dir : {"~/file", "~/nothing"}) {
    env.maildir = not_dir;
    EXPECT_EQ(detect_mail_dir(env).at(0).label, "Maildir") << not_dir;
  }
  // A directory link counts as a directory.
  fs::create_directory_symlink(home / "box", home / "boxlink");
  env.maildir = (home / "boxlink").string();
  EXPECT_EQ(detect_mail_dir(env).at(0).label, "boxlink");

  // No HOME: nothing at all, not even MAILDIR or the spool.
  env.home.reset();
  EXPECT_EQ(detect_mail_dir(env), std::vector<MailDir>{});
}

TEST(MailLabels, DefaultAndShown) {
  struct Case {
    const char* path;
    const char* label;
  };
  const Case cases[] = {
      {"/home/u/Maildir", "Maildir"},
      {"/home/u/Mail/", "Mail"},
      {"/home/u/Mail///", "Mail"},
      {"/", "Mail"},
      {"//", "Mail"},
      {"", "Mail"},
      {"..", "Mail"},
      {"/home/u/.", "Mail"},
      {"Inbox", "Inbox"},
      {"/x/\xff", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_mail_label(c.path), c.label) << c.path;

  const Case shown[] = {
      {"Inbox-Work", "Inbox-"},
      {"Inbox6", "Inbox6"},
      {"Mail", "Mail"},
      {"Post\xc3\xa4mter", "Post\xc3\xa4"},  // ä ends at byte 6
      {"Poste\xc3\xa4", "Poste"},            // ä would end at byte 7
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"ab\xff\xff", "ab\xef\xbf\xbd"},
  };
  for (const auto& c : shown) EXPECT_EQ(shown_label(c.path), c.label) << c.path;
}

}  // namespace
}  // namespace quor::mail
