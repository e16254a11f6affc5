/*
 * Works out the socket's path as a string and touches no file, so neither the directory nor the
 * socket is created or checked here. The short overloads fetch the environment value and the real
 * uid and pass them to the pure ones, where each rule is decided once.
 */
#include "clip/src/protocol/socket_path.hpp"

#include <cstdlib>

#include <unistd.h>

#include <fmt/format.h>

#include "runtime/utf8.hpp"

namespace quor::clip {

namespace {

// The view points into the process's environment, so it must be used before the variable changes.
std::optional<std::string_view> runtime_dir_from_environment() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::string join_path(std::string_view base, std::string_view part) {
  std::string path(base);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += part;
  return path;
}

std::string default_socket_path(std::optional<std::string_view> xdg_runtime_dir, unsigned uid) {
  // An empty or malformed value falls through: uid 1000 then gives
  // `/tmp/quorClip-1000/quorClip.sock`.
  if (xdg_runtime_dir && !xdg_runtime_dir->empty() && is_valid_utf8(*xdg_runtime_dir))
    return join_path(*xdg_runtime_dir, kSocketFileName);
  return join_path(fmt::format("/tmp/quorClip-{}", uid), kSocketFileName);
}

std::string default_socket_path() {
  return default_socket_path(runtime_dir_from_environment(), static_cast<unsigned>(getuid()));
}

std::string clip_socket_path(std::optional<std::string_view> explicit_path,
                             std::optional<std::string_view> xdg_runtime_dir, unsigned uid) {
  // An empty explicit path still counts as given.
  if (explicit_path) return std::string(*explicit_path);
  return default_socket_path(xdg_runtime_dir, uid);
}

std::string clip_socket_path(std::optional<std::string_view> explicit_path) {
  return clip_socket_path(explicit_path, runtime_dir_from_environment(),
                          static_cast<unsigned>(getuid()));
}

std::string resolve_socket_path(std::span<const std::string> args,
                                std::optional<std::string_view> xdg_runtime_dir, unsigned uid) {
  // `i + 1 < size` skips a final "--socket" and copes with empty `args`.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--socket") return args[i + 1];
  return default_socket_path(xdg_runtime_dir, uid);
}

std::string resolve_socket_path(std::span<const std::string> args) {
  return resolve_socket_path(args, runtime_dir_from_environment(), static_cast<unsigned>(getuid()));
}

}  // namespace quor::clip
