#pragma once
// Where a program's settings file lives, and the "~/" rule for paths in
// settings files.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quor {

// The environment variables the path rules read. Tests build one by hand;
// programs use from_process(). A variable that is unset or not valid UTF-8 is
// absent here.
struct PathEnv {
  std::optional<std::string> home;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_data_home;

  static PathEnv from_process();
};

// What config_path gives when neither XDG_CONFIG_HOME nor HOME is usable.
enum class NoHomeFallback {
  kNone,  // no path (most programs)
  kTmp,   // /tmp/.config/<program>/config (quorClipDock)
};

// The settings file of `program`:
//   1. the non-empty value after "--config" (arg_value), unchanged;
//   2. $XDG_CONFIG_HOME/<program>/<file_name> when set and non-empty;
//   3. $HOME/.config/<program>/<file_name> when HOME is set (an empty HOME
//      gives the relative .config/<program>/<file_name>);
//   4. otherwise the fallback (none for most programs).
// `args` is the whole command line, program name included. The file name is
// "config" except where a program keeps several (quorWebCam's NAME.config).
std::optional<std::filesystem::path> config_path(std::string_view program,
                                                 std::span<const std::string> args,
                                                 const PathEnv& env = PathEnv::from_process(),
                                                 NoHomeFallback fallback = NoHomeFallback::kNone,
                                                 std::string_view file_name = "config");

// The base of the programs' data files: $XDG_DATA_HOME when set and
// non-empty, else $HOME/.local/share when HOME is set; absent otherwise.
std::optional<std::filesystem::path> data_home(const PathEnv& env);

// A leading "~/" becomes HOME, "/" and the rest, when HOME is set and valid
// UTF-8 (an empty HOME gives "/rest"). Anything else ("~" alone, "~user/x",
// no HOME) comes back unchanged.
std::string expand_tilde(std::string_view path);
std::string expand_tilde(std::string_view path, const std::optional<std::string>& home);

// Like expand_tilde, but a lone "~" becomes HOME too: "~" gives HOME, "~/x"
// gives HOME + "/x". "~user", "" and any text when HOME is unset or not
// valid UTF-8 come back unchanged. For directory settings.
std::string expand_home(std::string_view path);
std::string expand_home(std::string_view path, const std::optional<std::string>& home);

}  // namespace quor
