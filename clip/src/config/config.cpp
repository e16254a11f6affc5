/*
 * Turns the text of a configuration file into a DaemonConfig, and works out where that file and
 * the daemon's state live. load_config finds and reads the file and hands its text to
 * parse_config, which walks it line by line and sends each key to the global settings or to the
 * open section. Bad lines and unknown keys are skipped without an error. Text that declares no
 * section gets the built-in contexts.
 */
#include "clip/src/config/config.hpp"

#include <limits>

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip {

namespace {

std::optional<std::string> non_empty(const std::optional<std::string>& value) {
  if (value && !value->empty()) return value;
  return std::nullopt;
}

// Only the name is set, and the rest keeps the struct's defaults rather than those of a built-in
// context: a bare [regular] holds 100 items, not 200.
ContextSettings declared_section(std::string name) {
  ContextSettings s;
  s.name = std::move(name);
  return s;
}

void apply_global_key(DaemonConfig& config, std::string_view key, std::string_view value,
                      const Environment& env) {
  if (key == "quiet") {
    // A malformed boolean sets false instead of keeping the earlier value, unlike the paths and
    // sizes below.
    config.quiet = parse_bool(value);
  } else if (key == "verbose") {
    config.verbose = parse_bool(value);
  } else if (key == "state_dir") {
    if (!value.empty()) config.state_dir = expand_tilde(value, env.home);
  } else if (key == "socket_path") {
    if (!value.empty()) config.socket_path = expand_tilde(value, env.home);
  } else if (key == "max_item_bytes") {
    // A value that is too small or malformed leaves the current one: 1023 is ignored, 1024 is
    // taken.
    if (auto n = parse_unsigned(value); n && *n >= kMinMaxItemBytes) config.max_item_bytes = *n;
  }
  // capture_primary is accepted for old files and means nothing.
}

void apply_context_key(ContextSettings& section, std::string_view key, std::string_view value) {
  if (key == "ttl") {
    // A malformed ttl clears an earlier one in the same section, since parse_ttl gives absent for
    // it.
    section.ttl = parse_ttl(value);
  } else if (key == "max_items") {
    if (auto n = parse_unsigned(value); n && *n >= 1) section.max_items = *n;
  } else if (key == "persist") {
    section.persist = parse_bool(value);
  } else if (key == "dedup") {
    section.dedup = parse_bool(value);
  } else if (key == "auto_wipe") {
    const std::string word = ascii_lower(trim_space(value));
    section.auto_wipe =
        (word == "switch_away" || word == "on_switch_away") ? AutoWipe::SwitchAway : AutoWipe::None;
  }
  // hotkey_index is accepted for old files and means nothing.
}

}  // namespace

// The values stand in field order: name, ttl in seconds, max_items, persist, dedup, auto_wipe.
// Reordering the struct would change their meaning.
std::vector<ContextSettings> default_contexts() {
  return {
      ContextSettings{"scratch", std::nullopt, 50, false, true, AutoWipe::None},
      ContextSettings{"regular", std::nullopt, 200, true, true, AutoWipe::None},
      ContextSettings{"secret", 60, 5, false, false, AutoWipe::SwitchAway},
  };
}

bool parse_bool(std::string_view text) {
  const std::string word = ascii_lower(trim_space(text));
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

std::optional<std::uint64_t> parse_ttl(std::string_view text) {
  const std::string word = ascii_lower(trim_space(text));
  if (word.empty() || word == "0" || word == "none" || word == "never") return std::nullopt;
  std::string_view number = word;
  std::uint64_t unit = 1;
  const char last = word.back();
  // A trailing letter is the unit and is cut off before the number is parsed: "5m" leaves "5" with
  // unit 60 and gives 300. A letter alone, such as "d", has no number and counts as malformed.
  if (last >= 'a' && last <= 'z') {
    number.remove_suffix(1);
    if (number.empty()) return std::nullopt;
    switch (last) {
      case 'd':
        unit = 86400;
        break;
      case 'h':
        unit = 3600;
        break;
      case 'm':
        unit = 60;
        break;
      case 's':
        unit = 1;
        break;
      default:
        return std::nullopt;
    }
  }
  const auto n = parse_unsigned(number);
  if (!n) return std::nullopt;
  // Dividing first finds an overflow before the multiplication could wrap. With days the largest
  // exact count is 213503982334601, and one more gives the maximum.
  if (*n > std::numeric_limits<std::uint64_t>::max() / unit)
    return std::numeric_limits<std::uint64_t>::max();
  return *n * unit;
}

std::string home_dir(const Environment& env) {
  return env.home ? *env.home : std::string("/tmp");
}

std::string clip_config_path(std::span<const std::string> args, const Environment& env) {
  // The result is used without a check, which relies on kTmp providing a path even when HOME is
  // missing.
  return config_path("quorClipboard", args, env, NoHomeFallback::kTmp)->string();
}

DaemonConfig parse_config(std::string_view text, const Environment& env) {
  DaemonConfig config;
  std::optional<ContextSettings> section;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    line = trim_space(line);
    // A # starts a comment only at the beginning of a line; after a value it is part of that
    // value.
    if (line.empty() || line.starts_with('#')) continue;
    if (line.size() >= 2 && line.starts_with('[') && line.ends_with(']')) {
      const std::string_view name = trim_space(line.substr(1, line.size() - 2));
      // An empty name such as "[ ]" opens nothing, so the keys after it still go to the section
      // before it, or to the globals.
      if (name.empty()) continue;
      // A new header closes the open section. Names are not compared, so a repeated name gives two
      // entries in file order.
      if (section) config.contexts.push_back(std::move(*section));
      section = declared_section(std::string(name));
      continue;
    }
    // Only the first = separates, so "a=b=c" has the value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_space(line.substr(0, eq));
    const std::string_view value = trim_space(line.substr(eq + 1));
    // Global keys count only before the first section; after it, a line such as "quiet=1" matches
    // no context key and is ignored.
    if (section)
      apply_context_key(*section, key, value);
    else
      apply_global_key(config, key, value, env);
  }
  // No header follows the last section, so it is stored here.
  if (section) config.contexts.push_back(std::move(*section));
  // One declared section is enough to replace all three built-in contexts.
  if (config.contexts.empty()) config.contexts = default_contexts();
  return config;
}

DaemonConfig load_config(std::span<const std::string> args, const Environment& env) {
  const auto text = read_file(clip_config_path(args, env));
  if (!text || !is_valid_utf8(*text)) return parse_config({}, env);
  return parse_config(*text, env);
}

std::string clip_state_dir(const DaemonConfig& config, const Environment& env) {
  if (config.state_dir) return *config.state_dir;
  // An empty XDG_DATA_HOME counts as unset; otherwise the state would land in a relative path.
  if (auto xdg = non_empty(env.xdg_data_home)) return join_path(*xdg, "quorClipboard");
  return join_path(join_path(join_path(home_dir(env), ".local"), "share"), "quorClipboard");
}

}  // namespace quor::clip
