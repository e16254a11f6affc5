#include "runtime/paths.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "runtime/cli.hpp"

namespace quor {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

namespace {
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
                                                 const PathEnv& env, NoHomeFallback fallback) {
  namespace fs = std::filesystem;
  if (auto given = arg_value(args, "--config")) return fs::path(*given);
  const fs::path tail = fs::path(std::string(program)) / "config";
  if (env.xdg_config_home && !env.xdg_config_home->empty())
    return fs::path(*env.xdg_config_home) / tail;
  if (env.home) return fs::path(*env.home) / ".config" / tail;
  if (fallback == NoHomeFallback::kTmp) return fs::path("/tmp") / ".config" / tail;
  return std::nullopt;
}

std::string expand_tilde(std::string_view path, const std::optional<std::string>& home) {
  if (!path.starts_with("~/") || !home || !is_valid_utf8(*home)) return std::string(path);
  return fmt::format("{}/{}", *home, path.substr(2));
}

std::string expand_tilde(std::string_view path) {
  return expand_tilde(path, text_variable("HOME"));
}

}  // namespace quor
