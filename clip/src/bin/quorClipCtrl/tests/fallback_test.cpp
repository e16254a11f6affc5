// The shared /tmp fallback socket, reached the way a session without
// XDG_RUNTIME_DIR reaches it. The test binary gets a /tmp of its own (a
// private mount namespace), so the real /tmp/quorClip-<uid> is never touched.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "clip/src/client/tests/stand_in_daemon.hpp"
#include "tests/harness/harness.hpp"

namespace quor::clip::ctrl {
namespace {

namespace fs = std::filesystem;
using clip::test::StandInDaemon;
using quor::test::ExitStatus;
using quor::test::ProgramOptions;
using quor::test::RunResult;

bool private_tmp() {
  // The build tree may itself live under /tmp: keep a handle on the program
  // directory so the binaries stay reachable once /tmp is covered.
  const char* bin_dir = std::getenv("QUOR_BIN_DIR");
  if (bin_dir == nullptr) return false;
  const int bin_fd = ::open(bin_dir, O_PATH | O_DIRECTORY);
  if (bin_fd < 0) return false;
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
    return false;
  ::setenv("QUOR_BIN_DIR", fmt::format("/proc/{}/fd/{}", ::getpid(), bin_fd).c_str(), 1);
  return true;
}

TEST(CtrlFallbackSocket, OnlyAPrivateDirectoryOfOursIsUsed) {
  if (!private_tmp()) GTEST_SKIP() << "no private mount namespace here";
  const uid_t me = ::getuid();
  const std::string dir = fmt::format("/tmp/quorClip-{}", me);
  const std::string path = dir + "/quorClip.sock";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  StandInDaemon daemon(path, StandInDaemon::answer("{\"ok\":true,\"active\":\"regular\"}\n"));

  auto current = [] {
    return quor::test::run("quorClipCtrl",
                           ProgramOptions{.args = {"current"}, .unset_env = {"XDG_RUNTIME_DIR"}});
  };
  RunResult r = current();
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0})) << r.err;
  EXPECT_EQ(r.out, "regular\n");
  EXPECT_EQ(daemon.connections(), 1);

  struct Case {
    std::function<void()> spoil;
    std::function<void()> mend;
    std::string reason;
  };
  std::vector<Case> cases = {
      {[&] { ::chmod(dir.c_str(), 0755); }, [&] { ::chmod(dir.c_str(), 0700); },
       "socket directory " + dir + " has mode 755; it must give no access to group or others"},
      {[&] {
         fs::rename(dir, "/tmp/elsewhere");
         fs::create_directory_symlink("/tmp/elsewhere", dir);
       },
       [&] {
         fs::remove(dir);
         fs::rename("/tmp/elsewhere", dir);
       },
       "socket directory " + dir + " is a symbolic link"},
  };
  if (me == 0)
    cases.push_back({[&] { ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0); },
                     [&] { ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0); },
                     "socket directory " + dir + " belongs to uid 65534, not 0"});
  for (const auto& c : cases) {
    c.spoil();
    r = current();
    // Refused before connecting, with the reason and without the hint that
    // the daemon may be down.
    EXPECT_EQ(r.status, (ExitStatus{.code = 2, .signal = 0}));
    EXPECT_EQ(r.err, "quorClipCtrl: connect " + path + ": " + c.reason + "\n");
    EXPECT_EQ(r.out, "");
    c.mend();
  }
  EXPECT_EQ(daemon.connections(), 1);
  EXPECT_EQ(current().out, "regular\n");
}

}  // namespace
}  // namespace quor::clip::ctrl
