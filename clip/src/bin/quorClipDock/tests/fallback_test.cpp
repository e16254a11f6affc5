// The dock's requests on the shared /tmp fallback socket. The test binary
// gets a /tmp of its own (a private mount namespace), so the real
// /tmp/quorClip-<uid> is never touched.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "clip/src/bin/quorClipDock/requests.hpp"
#include "clip/src/bin/quorClipDock/tests/scripted_daemon.hpp"
#include "clip/src/protocol/socket_path.hpp"

namespace quor::clipdock {
namespace {

bool private_tmp() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
}

TEST(ClipDockFallbackSocket, AnOpenDirectoryIsRefusedBeforeAnythingIsSent) {
  if (!private_tmp()) GTEST_SKIP() << "no private mount namespace here";
  const uid_t me = ::getuid();
  const std::string dir = fmt::format("/tmp/quorClip-{}", me);
  const std::string path = clip::default_socket_path(std::nullopt, me);
  ASSERT_EQ(path, dir + "/quorClip.sock");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  test::ScriptedDaemon daemon(path, test::three_contexts("a"));

  SharedState state;
  refresh_state(path, state);
  EXPECT_EQ(state.snapshot().active_context, "a");
  const std::size_t asked = daemon.connections().size();

  // Anyone may now have put the socket there: nothing goes to it.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  refresh_state(path, state);
  cycle_context(path, state);
  clear_context(path, "a");
  paste_item(path, "a", "00000000");
  EXPECT_EQ(daemon.connections().size(), asked);
  EXPECT_EQ(state.snapshot().connect_error,
            fmt::format("connect: connect {}: socket directory {} has mode 755; it must give no "
                        "access to group or others",
                        path, dir));
}

}  // namespace
}  // namespace quor::clipdock
