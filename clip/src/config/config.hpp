#pragma once
// quorClip's configuration: global keys, then one [section] per clipboard
// context. Loading never fails: anything unreadable falls back to defaults
// without a word, because the daemon must start in any session.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clip/src/protocol/socket_path.hpp"
#include "runtime/paths.hpp"

namespace quor::clip {

enum class AutoWipe { None, SwitchAway };

struct ContextSettings {
  std::string name;
  std::optional<std::uint64_t> ttl;  // seconds; absent or 0: items never expire
  std::uint64_t max_items = 100;     // at least 1
  bool persist = false;
  bool dedup = true;
  AutoWipe auto_wipe = AutoWipe::None;

  bool operator==(const ContextSettings&) const = default;
};

inline constexpr std::uint64_t kDefaultMaxItemBytes = 1048576;
inline constexpr std::uint64_t kMinMaxItemBytes = 1024;

struct DaemonConfig {
  std::vector<ContextSettings> contexts;  // never empty
  std::optional<std::string> socket_path;
  std::optional<std::string> state_dir;
  std::uint64_t max_item_bytes = kDefaultMaxItemBytes;
  bool verbose = false;
  bool quiet = false;
};

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, each present only when set and
// valid UTF-8.
using Environment = PathEnv;

// scratch, regular and secret: what a file without sections gives.
std::vector<ContextSettings> default_contexts();

// "1", "on", "yes", "true" in any ASCII case after trimming; anything else is false.
bool parse_bool(std::string_view text);

// "90", "90s", "5m", "2h", "1d" -> seconds (saturating); "0", "none", "never"
// and anything malformed -> absent. "00" and "0s" are a zero duration.
std::optional<std::uint64_t> parse_ttl(std::string_view text);

// HOME when set (an empty value included), else "/tmp".
std::string home_dir(const Environment& env);

// join_path (a "/" between the parts, except after an empty path or one that
// already ends in "/") is the protocol library's, shared with the socket path
// rule.

// config_path of "quorClipboard", with /tmp standing in for a missing HOME.
std::string clip_config_path(std::span<const std::string> args, const Environment& env);

// Parses the text of a configuration file (already known to be UTF-8).
DaemonConfig parse_config(std::string_view text, const Environment& env);

// Finds the file by clip_config_path and parses it; defaults when it cannot
// be read or is not UTF-8.
DaemonConfig load_config(std::span<const std::string> args, const Environment& env);

// Where state.json and the history files live: `state_dir` of the file, else
// $XDG_DATA_HOME/quorClipboard, else HOME/.local/share/quorClipboard.
std::string clip_state_dir(const DaemonConfig& config, const Environment& env);

}  // namespace quor::clip
