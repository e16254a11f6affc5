#pragma once
// Where the clipboard daemon listens. quorClip, quorClipDock and quorClipCtrl
// share one default, so that without explicit paths they always meet:
//   $XDG_RUNTIME_DIR/quorClip.sock   when the variable is set, valid UTF-8
//                                    and not empty;
//   /tmp/quorClip-<uid>/quorClip.sock otherwise (the real user id).
// The pure forms take the environment value and the uid as parameters; the
// short forms read them from the process.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quor::clip {

inline constexpr std::string_view kSocketFileName = "quorClip.sock";

// "/" between the parts, except after an empty base or one ending in "/".
std::string join_path(std::string_view base, std::string_view part);

std::string default_socket_path(std::optional<std::string_view> xdg_runtime_dir, unsigned uid);
std::string default_socket_path();

// The daemon's rule: an explicit path (--socket, else the configuration's
// socket_path) as written, else the default.
std::string clip_socket_path(std::optional<std::string_view> explicit_path,
                             std::optional<std::string_view> xdg_runtime_dir, unsigned uid);
std::string clip_socket_path(std::optional<std::string_view> explicit_path);

// quorClipCtrl's rule: the argument after the first "--socket" that has one,
// verbatim; else the default. `args` may include the program name.
std::string resolve_socket_path(std::span<const std::string> args,
                                std::optional<std::string_view> xdg_runtime_dir, unsigned uid);
std::string resolve_socket_path(std::span<const std::string> args);

}  // namespace quor::clip
