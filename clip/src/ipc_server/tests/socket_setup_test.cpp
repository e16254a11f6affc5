// Claiming the socket path: one daemon per path, stale sockets replaced,
// nothing else removed, the socket and its fallback directory private.
#include "clip/src/ipc_server/socket_setup.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clip/src/ipc_server/tests/server_fixture.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::clip::test {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode. The mask drops the file type but keeps the sticky
// bit; 0 stands for a path that cannot be examined and matches none of the modes expected below.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A socket file nobody listens on, as a killed daemon leaves it.
void leave_stale_socket(const std::string& path) {
  // Closing a bound socket does not remove its file, so the name outlives this function while
  // connections to it are refused.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than `sun_path`; the zeroed address supplies the terminator.
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

// The kernel completes a connection as soon as the socket is listening, so this works on a claimed
// socket that nobody accepts from.
bool answers(const std::string& path) {
  return Client(path).connected();
}

TEST(ClaimSocket, ReplacesOnlyAStaleSocket) {
  quor::test::TempDir dir("clip-claim");
  const std::string path = (dir.path() / "quorClip.sock").string();

  // Nothing there: bound, listening, 0600.
  auto first = claim_socket(path);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(answers(path));
  EXPECT_EQ(mode_of(path), 0600u);

  // A daemon answers: the second claim stops and leaves the socket alone.
  auto second = claim_socket(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message,
            "another quorClip appears to be running (" + path + " is live)");
  EXPECT_TRUE(answers(path));

  // Killed without cleaning up: the stale file is replaced.
  first->fd.reset();
  // Checks that closing the descriptor left the file behind; otherwise the third claim would not
  // be replacing anything.
  ASSERT_TRUE(fs::exists(fs::symlink_status(path)));
  auto third = claim_socket(path);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_TRUE(answers(path));

  // The file is removed at the end, but not when something else took its
  // place meanwhile.
  third->remove_file();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  leave_stale_socket(path);
  // `third` now finds a different socket under its old name, so the path and the file type alone
  // cannot decide whether the file is its own.
  third->remove_file();
  EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
}

TEST(ClaimSocket, RefusesToRemoveWhatIsNotASocket) {
  quor::test::TempDir dir("clip-claim");
  const std::string path = (dir.path() / "quorClip.sock").string();
  // Has to stay listening for the link case: a claim that followed the link would reach it and
  // report a running daemon instead of the error expected here.
  auto live = claim_socket((dir.path() / "live.sock").string());
  ASSERT_TRUE(live);

  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"regular file", [&] { dir.write("quorClip.sock", "precious"); }},
      {"directory", [&] { fs::create_directory(path); }},
      {"link to a live socket", [&] { fs::create_symlink(live->path, path); }},
      {"dangling link", [&] { fs::create_symlink(dir.path() / "nothing", path); }},
  };
  for (const Case& c : cases) {
    c.make();
    auto claimed = claim_socket(path);
    ASSERT_FALSE(claimed) << c.what;
    EXPECT_EQ(claimed.error().message, "IPC server: " + path +
                                           " exists and is not a socket; quorClip will not "
                                           "remove it")
        << c.what;
    // `symlink_status` looks at the link itself; a plain `exists(path)` would follow the dangling
    // link and report it missing.
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << c.what;
    // Clears the name for the next case. For a link only the link goes, so the live socket stays.
    fs::remove_all(path);
  }
}

TEST(ClaimSocket, MakesAMissingDirectoryPrivateAndLeavesAnExistingOneAlone) {
  quor::test::TempDir dir("clip-claim");
  const fs::path made = dir.path() / "a" / "b";
  auto claimed = claim_socket((made / "quorClip.sock").string());
  ASSERT_TRUE(claimed) << claimed.error().message;
  EXPECT_EQ(mode_of(made), 0700u);

  const fs::path shared_dir = dir.path() / "shared";
  // The mode given at creation depends on the umask, so it is set explicitly afterwards.
  fs::create_directory(shared_dir);
  ::chmod(shared_dir.c_str(), 0755);
  // With an empty umask nothing but `claim_socket` itself can bring the socket down to 0600.
  const mode_t mask = ::umask(0);
  auto other = claim_socket((shared_dir / "quorClip.sock").string());
  // Restores the test's mask and, through the return value, reads the one the claim left behind.
  // It comes before the assertion, so a failed claim does not leave the process with an empty
  // mask.
  EXPECT_EQ(::umask(mask), 0u) << "the umask must be put back";
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(mode_of(shared_dir), 0755u);
  EXPECT_EQ(mode_of(shared_dir / "quorClip.sock"), 0600u);
}

TEST(ClaimSocket, ThePrivateFallbackDirectoryMustBeOursAndClosed) {
  quor::test::TempDir dir("clip-claim");
  const fs::path fallback = dir.path() / "quorClip-fallback";
  const std::string path = (fallback / "quorClip.sock").string();
  const SocketClaim rules{.private_parent = true};

  // Missing: made 0700 and used.
  {
    auto claimed = claim_socket(path, rules);
    ASSERT_TRUE(claimed) << claimed.error().message;
    EXPECT_EQ(mode_of(fallback), 0700u);
    claimed->remove_file();
  }

  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;
  };
  const fs::path elsewhere = dir.path() / "elsewhere";
  const Case cases[] = {
      {"open to the group",
       [&] {
         fs::create_directory(fallback);
         ::chmod(fallback.c_str(), 0750);
       },
       "IPC server: socket directory " + fallback.string() +
           " has mode 0750; it must be private (0700)"},
      {"open to everybody",
       [&] {
         fs::create_directory(fallback);
         ::chmod(fallback.c_str(), 01777);
       },
       "IPC server: socket directory " + fallback.string() +
           " has mode 1777; it must be private (0700)"},
      {"a link to a private directory",
       [&] {
         // The target would pass the mode and owner checks by itself, so only the link can be the
         // reason for the refusal.
         fs::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, fallback);
       },
       "IPC server: socket directory " + fallback.string() +
           " is not a directory (a link or a file is in its place)"},
  };
  for (const Case& c : cases) {
    // Cleaning comes first because the block above leaves its directory behind. If `fallback` is a
    // link, this removes only the link, hence the separate removal of `elsewhere`.
    fs::remove_all(fallback);
    fs::remove_all(elsewhere);
    c.make();
    auto claimed = claim_socket(path, rules);
    ASSERT_FALSE(claimed) << c.what;
    EXPECT_EQ(claimed.error().message, c.error) << c.what;
    // In the link case this path leads into `elsewhere`, so it also shows that no socket was made
    // behind the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << c.what;
  }

  // Giving a directory to another user needs root, so this part is skipped for ordinary users. The
  // mode is 0700, which leaves the owner as the only thing to object to.
  if (::geteuid() == 0) {
    fs::remove_all(fallback);
    fs::create_directory(fallback);
    ::chmod(fallback.c_str(), 0700);
    ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
    auto claimed = claim_socket(path, rules);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().message, "IPC server: socket directory " + fallback.string() +
                                           " belongs to uid 65534, not to uid 0");
  }
}

TEST(ClaimSocket, ErrorsNameThePathAndTheSystemError) {
  quor::test::TempDir dir("clip-claim");
  // A name of 120 bytes is acceptable to the usual Linux file systems but does not fit the 108
  // bytes of a socket address, so the error comes from the address and not from the file name.
  const std::string long_path = (dir.path() / std::string(120, 'x')).string();
  auto claimed = claim_socket(long_path);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().message,
            "IPC server: bind " + long_path + ": File name too long (os error 36)");
}

TEST(ClaimSocket, TwoDaemonsStartingTogetherOverAStaleSocketLeaveOneLiveSocket) {
  quor::test::TempDir dir("clip-claim");
  const std::string path = (dir.path() / "quorClip.sock").string();
  // The outcome depends on how the two threads interleave, so the race is repeated.
  for (int round = 0; round < 20; ++round) {
    // Binding fails on a name that exists, so whatever the previous round left must go before a
    // new stale socket is made.
    fs::remove(path);
    leave_stale_socket(path);
    std::vector<Result<ListeningSocket>> results;
    // Both entries exist before any thread starts, so the vector never moves while the threads
    // hold references into it, and each thread writes only its own entry. Starting as errors, they
    // do not count as wins.
    results.emplace_back(std::unexpected(Error{"not run"}));
    results.emplace_back(std::unexpected(Error{"not run"}));
    // Holds the threads back until both have been created, so that their claims overlap as closely
    // as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        result = claim_socket(path);
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    const int won = (results[0] ? 1 : 0) + (results[1] ? 1 : 0);
    // A sum of 2 would mean that one claim replaced the other's live socket, and 0 that each gave
    // way to the other.
    ASSERT_EQ(won, 1) << "round " << round;
    const auto& loser = results[0] ? results[1] : results[0];
    EXPECT_EQ(loser.error().message,
              "another quorClip appears to be running (" + path + " is live)");
    // The winner's descriptor is still held in `results`. This fails if the loser removed the new
    // file after judging the old one stale: the winner would be listening on a socket without a
    // name.
    EXPECT_TRUE(answers(path)) << "the winner's socket must still be reachable";
  }
}

}  // namespace
}  // namespace quor::clip::test
