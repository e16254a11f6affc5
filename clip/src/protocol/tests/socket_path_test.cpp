/*
 * Checks how the clipboard socket's path is chosen from an explicit path, the runtime directory
 * and a numeric id. Tables of inputs and expected paths run through the resolving functions, first
 * with the explicit path given directly, then with it picked out of a command line. An explicit
 * path wins and is returned unchanged, even with a leading tilde.
 */
#include "clip/src/protocol/socket_path.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quor::clip {
namespace {

TEST(SocketPath, DefaultAndExplicitPaths) {
  struct Case {
    std::optional<std::string_view> explicit_path;
    std::optional<std::string_view> xdg_runtime_dir;
    std::string_view path;
  };
  const Case cases[] = {
      {std::nullopt, "/run/user/1000", "/run/user/1000/quorClip.sock"},
      {std::nullopt, "/run/user/1000/", "/run/user/1000/quorClip.sock"},
      {std::nullopt, "relative", "relative/quorClip.sock"},
      {std::nullopt, std::nullopt, "/tmp/quorClip-1000/quorClip.sock"},
      {std::nullopt, "", "/tmp/quorClip-1000/quorClip.sock"},           // empty counts as unset
      {std::nullopt, "/run/\xff", "/tmp/quorClip-1000/quorClip.sock"},  // so does non-UTF-8
      {"/tmp/s", "/run/user/1000", "/tmp/s"},
      {"~/not/expanded.sock", std::nullopt, "~/not/expanded.sock"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clip_socket_path(c.explicit_path, c.xdg_runtime_dir, 1000), c.path);
    // Rows with an explicit path are left out because default_socket_path never sees it: for
    // "/tmp/s" it would give "/run/user/1000/quorClip.sock".
    if (!c.explicit_path) {
      EXPECT_EQ(default_socket_path(c.xdg_runtime_dir, 1000), c.path);
    }
  }
  EXPECT_EQ(default_socket_path(std::nullopt, 0), "/tmp/quorClip-0/quorClip.sock");
  // An empty base must add no slash, or the relative name would become a path in the root
  // directory.
  EXPECT_EQ(join_path("", "quorClip.sock"), "quorClip.sock");
  EXPECT_EQ(join_path("/", "quorClip.sock"), "/quorClip.sock");
}

TEST(SocketPath, ControlClientTakesTheFirstSocketOptionWithAValue) {
  struct Case {
    std::vector<std::string> args;
    std::string_view path;
  };
  // In the second row --socket comes last with nothing after it, so the default path is used.
  const Case cases[] = {
      {{"quorClipCtrl", "--socket", "/tmp/s", "list"}, "/tmp/s"},
      {{"quorClipCtrl", "list", "--socket"}, "/run/user/1000/quorClip.sock"},
      {{"quorClipCtrl", "--socket", "/a", "--socket", "/b"}, "/a"},
      {{"quorClipCtrl", "--socket", "", "list"}, ""},
      {{"quorClipCtrl", "current"}, "/run/user/1000/quorClip.sock"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_socket_path(c.args, "/run/user/1000", 1000), c.path);
}

}  // namespace
}  // namespace quor::clip
