/*
 * Runs connect_daemon, fallback_owner and check_peer_uid against real Unix sockets and checks the
 * exact error texts. Most cases create their socket under a temporary directory, either bound
 * without listening or served by a StandInDaemon thread. Plain failures to connect must leave
 * error().unsafe false, while a shared directory or a listener with the wrong owner, mode or type
 * must set it. Passing private_owner in ConnectOptions is what turns those ownership checks on.
 * Cases that need a second user run only as root, since they change a directory's owner or a
 * process's uid.
 */
#include "clip/src/client/connection.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "clip/src/client/tests/stand_in_daemon.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::clip {
namespace {

namespace fs = std::filesystem;
using test::StandInDaemon;

// A socket file that nobody listens on: bound, never listening.
UniqueFd bound_socket(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, as nothing here checks its length. The zeroed addr
  // supplies the terminating zero.
  std::memcpy(addr.sun_path, path.data(), path.size());
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

TEST(ClipConnect, FailuresNameThePathAndTheReason) {
  quor::test::TempDir dir("clip-connect");
  const std::string refusing = (dir.path() / "refusing.sock").string();
  // Bound without listen(), so the file exists and connecting gives ECONNREFUSED (111) where a
  // missing file gives ENOENT (2).
  auto keep = bound_socket(refusing);
  // 108 bytes do not fit sun_path with its terminating zero; 107 do.
  const std::string base = dir.path().string() + "/";
  // The padding depends on the length of the temporary directory: a base of 30 bytes gets 78 more
  // for 108 here, and 77 for 107 below. The base itself must not exceed 107 bytes, or the unsigned
  // subtraction wraps.
  const std::string too_long = base + std::string(108 - base.size(), 'x');
  const std::string longest = base + std::string(107 - base.size(), 'y');

  struct Case {
    std::string path;
    std::string reason;
  };
  // The longest path that fits must get as far as the system call and fail there with ENOENT,
  // while one byte more is refused for its length. The last path is built with an explicit length
  // of 3 because a plain literal would end at its zero byte.
  const Case cases[] = {
      {(dir.path() / "missing.sock").string(), "No such file or directory (os error 2)"},
      {refusing, "Connection refused (os error 111)"},
      {too_long, "path must be shorter than SUN_LEN"},
      {longest, "No such file or directory (os error 2)"},
      {std::string("a\0b", 3), "path must not contain a zero byte"},
  };
  for (const auto& c : cases) {
    auto connection = connect_daemon(c.path, ConnectOptions{});
    ASSERT_FALSE(connection) << c.path;
    EXPECT_EQ(connection.error().text, "connect " + c.path + ": " + c.reason);
    // None of these failures says anything about who owns the socket, so they count as an absent
    // daemon and not as a dangerous one.
    EXPECT_FALSE(connection.error().unsafe);
  }
}

TEST(ClipConnect, TwoCloseOnExecDescriptorsOnOneSocket) {
  quor::test::TempDir dir("clip-connect");
  StandInDaemon daemon((dir.path() / "d.sock").string(), StandInDaemon::answer("{\"ok\":true}\n"));
  auto connection = connect_daemon(daemon.path());
  ASSERT_TRUE(connection) << connection.error().text;
  const int reader = connection->reader.fd();
  const int writer = connection->writer.get();
  EXPECT_NE(reader, writer);
  // Numbers 0 to 2 belong to the standard streams, so a socket there could be mistaken for one of
  // them.
  EXPECT_GE(reader, 3);
  EXPECT_TRUE(::fcntl(reader, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(writer, F_GETFD) & FD_CLOEXEC);
  struct stat a {
  }, b{};
  ASSERT_EQ(::fstat(reader, &a), 0);
  ASSERT_EQ(::fstat(writer, &b), 0);
  // Two descriptor numbers with one inode mean the same socket was duplicated, not that two
  // connections were made.
  EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST(ClipConnect, OnlyTheTmpFallbackOfOurUidIsShared) {
  struct Case {
    std::string_view path;
    uid_t uid;
    std::optional<uid_t> owner;
  };
  // An owner comes back only when the uid in the directory name equals the given uid and the file
  // name matches too. The third case has the right shape but the uid of someone else, so it gives
  // no owner.
  const Case cases[] = {
      {"/tmp/quorClip-1000/quorClip.sock", 1000, 1000},
      {"/tmp/quorClip-0/quorClip.sock", 0, 0},
      {"/tmp/quorClip-1000/quorClip.sock", 1001, std::nullopt},
      {"/run/user/1000/quorClip.sock", 1000, std::nullopt},
      {"/tmp/quorClip-1000/other.sock", 1000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fallback_owner(c.path, c.uid), c.owner) << c.path;
}

// The shared directory is checked before anything is sent through it.
TEST(ClipConnect, SharedDirectoryMustBeOursAndPrivate) {
  quor::test::TempDir root("clip-private");
  const uid_t me = ::getuid();
  const fs::path good = root.path() / "good";
  fs::create_directory(good);
  // The mode is set explicitly because create_directory leaves it to the umask, which could open
  // the directory to others or not.
  fs::permissions(good, fs::perms::owner_all, fs::perm_options::replace);
  StandInDaemon daemon((good / "quorClip.sock").string(), StandInDaemon::answer(""));

  const fs::path open_dir = root.path() / "open";
  fs::create_directory(open_dir);
  // Group read and search permission is enough for a refusal, even with no write permission and
  // nothing for others.
  fs::permissions(open_dir, fs::perms(0750), fs::perm_options::replace);
  StandInDaemon open_daemon((open_dir / "quorClip.sock").string(), StandInDaemon::answer(""));

  const fs::path link = root.path() / "link";
  // The link leads to the directory that passes, so its refusal can come only from being a link
  // and not from the target's owner or mode.
  fs::create_directory_symlink(good, link);

  struct Case {
    fs::path dir;
    std::string reason;  // empty: connects
  };
  std::vector<Case> cases = {
      {good, ""},
      {open_dir, "socket directory " + open_dir.string() +
                     " has mode 750; it must give no access to group or others"},
      {link, "socket directory " + link.string() + " is a symbolic link"},
  };
  // Giving a directory away with chown needs root, so this case is added only then. Its mode stays
  // 0700, which leaves the owner as the sole reason to refuse it.
  if (me == 0) {
    const fs::path theirs = root.path() / "theirs";
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    cases.push_back(
        {theirs, "socket directory " + theirs.string() + " belongs to uid 65534, not 0"});
  }
  for (const auto& c : cases) {
    const std::string path = (c.dir / "quorClip.sock").string();
    auto connection = connect_daemon(path, ConnectOptions{.private_owner = me});
    if (c.reason.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful connection.
      EXPECT_TRUE(connection) << connection.error().text;
      continue;
    }
    ASSERT_FALSE(connection) << path;
    EXPECT_EQ(connection.error().text, "connect " + path + ": " + c.reason);
    EXPECT_TRUE(connection.error().unsafe);
  }
  // Nothing reached the daemon behind the open directory.
  EXPECT_EQ(open_daemon.connections(), 0);

  // No directory at all is simply no daemon.
  const std::string missing = (root.path() / "none" / "quorClip.sock").string();
  // The ownership check is requested here as well, yet a missing directory must read as ENOENT
  // with unsafe false, so that a caller can tell absence from refusal.
  auto connection = connect_daemon(missing, ConnectOptions{.private_owner = me});
  ASSERT_FALSE(connection);
  EXPECT_FALSE(connection.error().unsafe);
  EXPECT_EQ(connection.error().text,
            "connect " + missing + ": No such file or directory (os error 2)");
}

TEST(ClipConnect, PeerMustRunAsTheOwner) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // This process created both ends, so the peer uid of either one is its own. Asking for me + 1
  // then gives a certain mismatch without a second user.
  UniqueFd a(pair[0]), b(pair[1]);
  const uid_t me = ::getuid();
  EXPECT_TRUE(check_peer_uid(a.get(), me));
  auto other = check_peer_uid(a.get(), me + 1);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message,
            fmt::format("the process listening there runs as uid {}, not {}", me, me + 1));
}

// Someone else listening in our private directory (only root can set that
// up here): refused after connecting, before any request.
TEST(ClipConnect, ForeignListenerIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  quor::test::TempDir root("clip-foreign");
  const fs::path dir = root.path() / "d";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  const std::string path = (dir / "quorClip.sock").string();
  // Bound while still root, because after setuid the child could not create a file in this 0700
  // directory. The child inherits the descriptor through fork and only has to listen on it.
  auto fd = bound_socket(path);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so the destructors and exit handlers of the test
  // process do not run a second time in it.
  if (child == 0) {
    // The peer credentials of a listening socket are those of listen().
    if (::setuid(65534) != 0 || ::listen(fd.get(), 4) != 0) ::_exit(1);
    const char c = 'r';
    // This byte is sent only after listen() has succeeded. Without it the parent could connect too
    // early and see a refused connection instead of a foreign peer.
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  // The parent has closed its own write end, so a child that exits early makes this read return 0
  // and fail the test rather than block it.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);

  auto connection = connect_daemon(path, ConnectOptions{.private_owner = 0});
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Asserted only after the child is killed and reaped, because a failing ASSERT returns at once
  // and would leave the child paused.
  ASSERT_FALSE(connection);
  EXPECT_TRUE(connection.error().unsafe);
  EXPECT_EQ(connection.error().text,
            "connect " + path + ": the process listening there runs as uid 65534, not 0");
}

}  // namespace
}  // namespace quor::clip
