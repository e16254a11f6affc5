/*
 * Turns environment variables and command-line arguments into file locations, and expands a
 * leading tilde. PathEnv takes the variables once, and config_path and data_home work from that
 * copy; the one-argument expand functions read HOME anew at each call. Nothing here looks at the
 * file system, so a returned path need not exist.
 */
#include "runtime/paths.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "runtime/cli.hpp"
#include "runtime/utf8.hpp"

namespace quor {

namespace {
// Copies the value at once, since a later change to the environment can invalidate getenv's
// pointer.
std::optional<std::string> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}
}  // namespace

PathEnv PathEnv::from_process() {
  return PathEnv{text_variable("HOME"), text_variable("XDG_CONFIG_HOME"),
                 text_variable("XDG_DATA_HOME")};
}

std::optional<std::filesystem::path> config_path(std::string_view program,
                                                 std::span<const std::string> args,
                                                 const PathEnv& env, NoHomeFallback fallback,
                                                 std::string_view file_name) {
  namespace fs = std::filesystem;
  if (auto given = arg_value(args, "--config")) return fs::path(*given);
  // Both names must be relative: the path operator / drops everything on its left when the right
  // side is absolute.
  const fs::path tail = fs::path(std::string(program)) / std::string(file_name);
  if (env.xdg_config_home && !env.xdg_config_home->empty())
    return fs::path(*env.xdg_config_home) / tail;
  if (env.home) return fs::path(*env.home) / ".config" / tail;
  if (fallback == NoHomeFallback::kTmp) return fs::path("/tmp") / ".config" / tail;
  return std::nullopt;
}

std::optional<std::filesystem::path> data_home(const PathEnv& env) {
  // An empty value counts as unset here, while an empty HOME below is still used.
  if (env.xdg_data_home && !env.xdg_data_home->empty())
    return std::filesystem::path(*env.xdg_data_home);
  if (env.home) return std::filesystem::path(*env.home) / ".local/share";
  return std::nullopt;
}

std::string expand_tilde(std::string_view path, const std::optional<std::string>& home) {
  // The prefix test also guarantees the two characters that substr(2) skips.
  if (!path.starts_with("~/") || !home || !is_valid_utf8(*home)) return std::string(path);
  return fmt::format("{}/{}", *home, path.substr(2));
}

std::string expand_tilde(std::string_view path) {
  return expand_tilde(path, text_variable("HOME"));
}

std::string expand_home(std::string_view path, const std::optional<std::string>& home) {
  if (!(path == "~" || path.starts_with("~/")) || !home || !is_valid_utf8(*home))
    return std::string(path);
  // Only the tilde is cut, so the slash comes from the path itself: with HOME "/h", "~/x" gives
  // "/h" + "/x", and "~" adds an empty rest.
  return *home + std::string(path.substr(1));
}

std::string expand_home(std::string_view path) {
  return expand_home(path, text_variable("HOME"));
}

}  // namespace quor
