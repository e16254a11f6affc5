// Writing all of a text, whole-file reads, atomic replacement and the
// modification-time watch, on real files, FIFOs, sockets, devices and links
// in a private directory.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "runtime/files.hpp"

namespace quor {
namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quor-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  std::size_t entries() { return entries_in(dir_); }
  static std::size_t entries_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
  }
  std::filesystem::path dir_;
};

// The things at a path that are not files, each made in `dir` under `name`,
// or the path of one that is there already. A device is a node of our own
// (1, 3 is the null device) where we may make one, as root; else the
// system's null device, which a user cannot replace.
struct NotAFile {
  const char* what;
  std::function<std::filesystem::path(const std::filesystem::path& dir, const char* name)> make;
};

std::filesystem::path make_fifo(const std::filesystem::path& dir, const char* name) {
  const auto p = dir / name;
  EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << std::strerror(errno);
  return p;
}

std::filesystem::path make_device(const std::filesystem::path& dir, const char* name) {
  const auto p = dir / name;
  if (::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) return p;
  EXPECT_EQ(errno, EPERM);
  EXPECT_NE(::geteuid(), 0u);
  return "/dev/null";
}

// A listening socket's file; the descriptor is left open for the test's life.
std::filesystem::path make_socket(const std::filesystem::path& dir, const char* name) {
  const auto p = dir / name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  EXPECT_LT(p.string().size(), sizeof addr.sun_path);
  std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, 1), 0);
  return p;
}

std::filesystem::path make_dir(const std::filesystem::path& dir, const char* name) {
  const auto p = dir / name;
  std::filesystem::create_directories(p / "inside");
  return p;
}

std::filesystem::path make_dangling_link(const std::filesystem::path& dir, const char* name) {
  const auto p = dir / name;
  std::filesystem::create_symlink(dir / "nothing-here", p);
  return p;
}

std::filesystem::path make_link_to_fifo(const std::filesystem::path& dir, const char* name) {
  const auto p = dir / name;
  std::filesystem::create_symlink(make_fifo(dir, "fifo-behind-link"), p);
  return p;
}

const NotAFile kNotFiles[] = {
    {"FIFO", make_fifo},
    {"device", make_device},
    {"socket", make_socket},
    {"directory", make_dir},
    {"dangling link", make_dangling_link},
    {"link to a FIFO", make_link_to_fifo},
};

// What a path names, links not followed: its type, inode and, for a link,
// where it points.
struct Identity {
  mode_t type = 0;
  ino_t inode = 0;
  std::string link;
  friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identity(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  Identity id{st.st_mode & S_IFMT, st.st_ino, {}};
  std::error_code ec;
  if (S_ISLNK(st.st_mode)) id.link = std::filesystem::read_symlink(p, ec).string();
  return id;
}

TEST_F(Files, ReadFileWholeOrAnError) {
  const auto p = dir_ / "f";
  std::ofstream(p, std::ios::binary) << std::string("a\0b\n", 4);
  EXPECT_EQ(read_file(p), std::string("a\0b\n", 4));
  EXPECT_EQ(read_file(p, 4), std::string("a\0b\n", 4));  // exactly the limit
  auto large = read_file(p, 3);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, p.string() + ": file too large (4 bytes, max 3 bytes)");
  auto missing = read_file(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, (dir_ / "missing").string() + ": No such file or directory");

  // The bytes form: bare reasons, and the caller's words for the size.
  EXPECT_EQ(read_file_bytes(p), (std::vector<std::uint8_t>{'a', 0, 'b', '\n'}));
  auto font = read_file_bytes(p, 3, {.too_large = "Font file too large ({} bytes, max {} bytes)"});
  ASSERT_FALSE(font);
  EXPECT_EQ(font.error().message, "Font file too large (4 bytes, max 3 bytes)");
  EXPECT_EQ(read_file_bytes(dir_ / "missing").error().message, "No such file or directory");
}

// Nothing but a regular file is read, and nothing waits: a FIFO without a
// writer would block a plain open for ever, a device would give bytes for
// ever. Every reader goes through this one open.
TEST_F(Files, OnlyARegularFileIsReadAndNothingWaits) {
  for (const auto& [what, make] : kNotFiles) {
    const auto p = make(dir_, what);
    const std::string reason = std::string_view(what) == "dangling link"
                                   ? "No such file or directory"
                                   : "not a regular file";
    auto opened = open_regular_file(p);
    ASSERT_FALSE(opened) << what;
    EXPECT_EQ(opened.error().message, reason) << what;
    auto bytes = read_file_bytes(p);
    ASSERT_FALSE(bytes) << what;
    EXPECT_EQ(bytes.error().message, reason) << what;
    auto text = read_file(p);
    ASSERT_FALSE(text) << what;
    EXPECT_EQ(text.error().message, p.string() + ": " + reason) << what;
    const UniqueFd parent(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto relative = read_file_at(parent.get(), p.filename());
    ASSERT_FALSE(relative) << what;
    EXPECT_EQ(relative.error().message, p.filename().string() + ": " + reason) << what;
  }

  // A link to a regular file is followed, unless the caller refuses links.
  const auto target = dir_ / "target";
  std::ofstream(target) << "behind the link";
  const auto link = dir_ / "link";
  std::filesystem::create_symlink(target, link);
  auto followed = open_regular_file(link);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->size, 15u);
  EXPECT_EQ(read_file(link), "behind the link");
  auto refused = open_regular_file(link, Links::kRefuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "not a regular file");
  EXPECT_TRUE(open_regular_file(target, Links::kRefuse));

  // Relative to a directory: taken from it, not from the working directory;
  // an absolute path is itself.
  const UniqueFd parent(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(read_file_at(parent.get(), "link"), "behind the link");
  EXPECT_EQ(read_file_at(parent.get(), target), "behind the link");
  EXPECT_FALSE(read_file_at(-1, "link"));
}

// Files whose size is not what fstat says: procfs says 0, and such a file
// is read on past it, within the limit.
TEST(ReadFile, ReadsOnPastTheStatedSize) {
  std::ifstream in("/proc/self/limits");
  const std::string limits{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(limits.size(), 100u);
  EXPECT_EQ(read_file("/proc/self/limits"), limits);
  auto capped = read_file("/proc/self/limits", 100);
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().message.find("file too large (more than 100 bytes)"), std::string::npos);
  // Longer than one small read: every core's block, whole.
  auto cpuinfo = read_file("/proc/cpuinfo");
  ASSERT_TRUE(cpuinfo);
  if (cpuinfo->size() > 4096) {
    EXPECT_TRUE(cpuinfo->starts_with("processor"));
    EXPECT_TRUE(cpuinfo->ends_with("\n\n"));
  }
}

TEST_F(Files, ReplaceKeepsModeOrSetsTheGivenOne) {
  const auto p = dir_ / "a" / "b" / "config";
  ::umask(022);
  ASSERT_TRUE(replace_file_atomically(p, "one"));
  EXPECT_EQ(*read_file(p), "one");
  EXPECT_EQ(mode_of(p), 0644u);
  ::chmod(p.c_str(), 0600);
  ASSERT_TRUE(replace_file_atomically(p, "two"));
  EXPECT_EQ(*read_file(p), "two");
  EXPECT_EQ(mode_of(p), 0600u);

  const auto priv = dir_ / "private" / "history";
  ASSERT_TRUE(replace_file_atomically(priv, "x", {.mode = 0600}));
  EXPECT_EQ(mode_of(priv), 0600u);
  EXPECT_EQ(mode_of(priv.parent_path()), 0700u);
  ::chmod(priv.c_str(), 0644);
  ASSERT_TRUE(replace_file_atomically(priv, "y", {.mode = 0600}));
  EXPECT_EQ(mode_of(priv), 0600u);
}

// A link to a file is written through: the file it names is replaced in its
// own directory, its mode kept, and the link stays; no temporary file is
// left in either directory.
TEST_F(Files, ReplaceWritesThroughALinkToAFile) {
  const auto elsewhere = dir_ / "dotfiles";
  std::filesystem::create_directories(elsewhere);
  const auto target = elsewhere / "config";
  std::ofstream(target) << "keep";
  ::chmod(target.c_str(), 0640);
  const auto inner = dir_ / "inner";
  std::filesystem::create_symlink("dotfiles/config", inner);  // relative, as ln -s makes it
  const auto link = dir_ / "link";
  std::filesystem::create_symlink(inner, link);  // and a link to that link
  ASSERT_TRUE(replace_file_atomically(link, "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), inner);
  EXPECT_EQ(std::filesystem::read_symlink(inner), "dotfiles/config");
  EXPECT_EQ(*read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(entries(), 3u);
  EXPECT_EQ(entries_in(elsewhere), 1u);
}

// A link another user made, as one planted in /tmp would be, is not
// followed: it would hand them whatever file we may write.
TEST_F(Files, ReplaceFollowsNoLinkOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const auto victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  const auto link = dir_ / "planted";
  std::filesystem::create_symlink(victim, link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0) << std::strerror(errno);
  const Identity before = identity(link);
  auto written = replace_file_atomically(link, "payload");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "cannot write " + link.string() + ": a link of another user");
  EXPECT_EQ(identity(link), before);
  EXPECT_EQ(*read_file(victim), "precious");
  EXPECT_EQ(entries(), 2u);
}

// What is not a file stays as it was, whoever asks: only a missing path, a
// file or a link to a file is replaced.
TEST_F(Files, ReplaceRefusesWhatIsNotAFile) {
  ReplaceOptions data_options;
  data_options.messages.write = "write error: {1}";
  for (const auto& [what, make] : kNotFiles) {
    const auto sub = dir_ / what;
    std::filesystem::create_directories(sub);
    const auto p = make(sub, "target");
    const Identity before = identity(p);
    const std::size_t there = entries_in(p.parent_path());
    auto written = replace_file_atomically(p, "text");
    ASSERT_FALSE(written) << what;
    EXPECT_EQ(written.error().message, "cannot write " + p.string() + ": not a regular file")
        << what;
    EXPECT_EQ(identity(p), before) << what;
    EXPECT_EQ(entries_in(p.parent_path()), there) << what;  // no temporary left behind

    auto in_its_words = replace_file_atomically(p, "text", data_options);
    ASSERT_FALSE(in_its_words) << what;
    EXPECT_EQ(in_its_words.error().message, "write error: not a regular file") << what;
    EXPECT_EQ(identity(p), before) << what;
  }
}

TEST_F(Files, FailedReplaceLeavesEverythingAsItWas) {
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(replace_file_atomically(dir_ / "file" / "below", "data"));
  EXPECT_FALSE(replace_file_atomically("", "data"));
  EXPECT_EQ(entries(), 1u);  // no temporary left behind
  EXPECT_EQ(*read_file(dir_ / "file"), "x");
}

TEST_F(Files, FailedStepIsToldInTheCallersWords) {
  ReplaceOptions options;
  options.create_parents = false;
  options.messages = {.create = "no temp: {1}",
                      .mode = "mode: {1}",
                      .write = "write: {0}: {1}",
                      .rename = "rename: {1}"};
  auto create = replace_file_atomically(dir_ / "missing" / "f", "x", options);
  ASSERT_FALSE(create);
  EXPECT_EQ(create.error().message, "no temp: No such file or directory");

  std::filesystem::create_directories(dir_ / "d" / "inside");
  auto refused = replace_file_atomically(dir_ / "d", "x", options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "write: " + (dir_ / "d").string() + ": not a regular file");
  EXPECT_EQ(entries(), 1u);
}

TEST(WriteAll, EveryByteThroughShortWritesAndTheReasonOfAFailure) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // More than a pipe holds, so the writes come back short while the reader drains.
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(read_end.get(), buf, sizeof buf)) > 0)
      received.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(write_all(write_end.get(), sent));
  write_end.reset();
  reader.join();
  EXPECT_EQ(received, sent);

  errno = 0;
  EXPECT_FALSE(write_all(-1, "x"));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(write_all(-1, ""));  // nothing to write asks nothing of the descriptor
}

TEST_F(Files, WatchLooksAtMostEveryPeriodAndReportsChanges) {
  using namespace std::chrono;
  const auto p = dir_ / "data.json";
  FileWatch watch(p, seconds(5));
  steady_clock::time_point t{};
  auto set_mtime = [&](long sec) {
    const timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  EXPECT_EQ(watch.check(t), FileWatch::Status::kMissing);
  std::ofstream(p) << "{}";
  set_mtime(1000);
  EXPECT_EQ(watch.check(t + seconds(1)), FileWatch::Status::kNotDue);
  EXPECT_EQ(watch.check(t + seconds(5)), FileWatch::Status::kChanged);
  EXPECT_EQ(watch.check(t + seconds(10)), FileWatch::Status::kUnchanged);
  set_mtime(2000);
  EXPECT_EQ(watch.check(t + seconds(14)), FileWatch::Status::kNotDue);
  EXPECT_EQ(watch.check(t + seconds(15)), FileWatch::Status::kChanged);
  // A replacement with the same mtime is still another file.
  ASSERT_TRUE(replace_file_atomically(p, "{}"));
  set_mtime(2000);
  EXPECT_EQ(watch.check(t + seconds(20)), FileWatch::Status::kChanged);
  std::filesystem::remove(p);
  EXPECT_EQ(watch.check(t + seconds(25)), FileWatch::Status::kMissing);
  std::ofstream(p) << "{}";
  set_mtime(2000);
  EXPECT_EQ(watch.check(t + seconds(30)), FileWatch::Status::kChanged);

  watch.set_path(dir_ / "other.json");
  EXPECT_EQ(watch.check(t + seconds(31)), FileWatch::Status::kMissing);
  watch.set_path(p);
  EXPECT_EQ(watch.check(t + seconds(32)), FileWatch::Status::kChanged);
}

}  // namespace
}  // namespace quor
