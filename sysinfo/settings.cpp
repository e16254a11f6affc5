/*
 * Describes the program's settings as one table of config keys, command-line options, usage text
 * and wizard steps, bound to the fields of SysInfoConfig. Mount lists from the file, from --disk
 * and from the wizard pass through the same parsing helpers, so the same non-empty text gives the
 * same list. In the keys built here, `load` turns text into the field and returns false for a
 * value it refuses, while `live` turns the field back into text, or gives nothing when it holds
 * the default.
 */
#include "sysinfo/settings.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace quor::sysinfo {

namespace {

using settings::Lines;
using settings::Table;
using C = SysInfoConfig;

// The largest value the field can hold, so the interval has a lower bound only.
constexpr std::uint64_t kMaxInterval = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kMaxTileDisks = 2;

// The limits and defaults in this text are written by hand. They must be changed together with the
// constants and keys below.
constexpr std::string_view kUsage[] = {
    "quorSystemInfo - System info dockapp for the Fluxbox slit",
    "",
    "Usage: quorSystemInfo [OPTIONS]",
    "",
    "Shows uptime, RAM usage, and one or two disks' usage on the tile.",
    "Left-click opens a popup with hostname, kernel, WM/desktop, RAM +",
    "swap, every configured mount, the process count, and the top",
    "processes by memory or CPU.",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --interval SECONDS     Refresh interval (minimum 1, default 5)",
    "  --disk PATH[,PATH]     Mount(s) whose usage shows on the tile, max 2",
    "                         (default /; the user's $HOME shows as \"Home\")",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background, --bg     Run in background",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorSystemInfo/config)",
    "  --help                 Show this help message",
    "",
    "Config options:",
    "  tile_disk = /, /home           Mount(s) shown on the tile (max 2)",
    "  popup_disks = /, /home         Mounts shown in the popup",
    "  process_sort = memory          Top-process ranking: memory or cpu",
    "  process_count = 10             How many processes the popup lists",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorSystemInfo/config",
};

// The first two mounts are kept and the rest dropped: "/, /home, /srv" gives "/" and "/home". The
// result is never empty, because parse_disk_list gives at least "/".
std::vector<std::string> tile_disks_of(std::string_view text) {
  auto disks = parse_disk_list(text);
  if (disks.size() > kMaxTileDisks) disks.resize(kMaxTileDisks);
  return disks;
}

// Uses the comma that parse_disk_list splits at, and the blank after it is trimmed there, so a
// parsed list written this way reads back the same.
std::string join(const std::vector<std::string>& paths) {
  return fmt::format("{}", fmt::join(paths, ", "));
}

bool is_default_list(const std::vector<std::string>& paths) {
  return paths.size() == 1 && paths[0] == "/";
}

// Nothing is refused: "CPU" selects cpu, while "mem", a misspelling or an empty text selects
// memory.
ProcessSort sort_of(std::string_view text) {
  return equals_ascii_nocase(text, "cpu") ? ProcessSort::cpu : ProcessSort::memory;
}

std::string_view sort_name(ProcessSort sort) {
  return sort == ProcessSort::cpu ? "cpu" : "memory";
}

// A list of mounts: `load` decides what an empty value means.
settings::Key<C> disk_key(std::string name, std::vector<std::string> C::*field,
                          std::function<bool(C&, std::string_view)> load, Lines comments) {
  settings::Key<C> k;
  // Copied, not moved, because the commented line below needs the name again.
  k.name = name;
  k.load = std::move(load);
  // Holds the member pointer by value, so the key stays usable after this function has returned
  // and reads the list from whichever config it is given.
  k.live = [field](const C& c) -> std::optional<std::string> {
    if (is_default_list(c.*field)) return std::nullopt;
    return join(c.*field);
  };
  k.commented = "# " + name + " = /";
  k.comments = std::move(comments);
  return k;
}

settings::Key<C> process_sort_key() {
  settings::Key<C> k;
  k.name = "process_sort";
  // Always true, since sort_of has a result for any text.
  k.load = [](C& c, std::string_view v) {
    c.process_sort = sort_of(v);
    return true;
  };
  k.live = [](const C& c) -> std::optional<std::string> {
    // Memory is the default and gives no text, which leaves cpu as the only value to write.
    if (c.process_sort == ProcessSort::memory) return std::nullopt;
    return std::string("cpu");
  };
  k.commented = "# process_sort = memory";
  k.comments = {"# How the popup's top-process list is ranked: memory or cpu"};
  return k;
}

// A number out of 1..30 is clamped, not refused.
settings::Key<C> process_count_key() {
  settings::Key<C> k;
  k.name = "process_count";
  k.load = [](C& c, std::string_view v) {
    const auto n = parse_unsigned(v);
    // Text that is not a number is refused and leaves the count as it was. Numbers are brought
    // into range: 0 becomes 1 and 99 becomes 30.
    if (!n) return false;
    c.process_count = std::clamp<std::uint64_t>(*n, 1, kMaxProcessCount);
    return true;
  };
  k.live = [](const C& c) -> std::optional<std::string> {
    // This 10 stands for the default and must agree with the one in SysInfoConfig, the commented
    // line below and the usage text. If they differ, a count of 10 that was really set would be
    // taken for the default.
    if (c.process_count == 10) return std::nullopt;
    return std::to_string(c.process_count);
  };
  k.commented = "# process_count = 10";
  k.comments = {"# How many processes the popup lists (1-30)"};
  return k;
}

// "{label} [{current}]: ": the answer, or the current text when empty.
std::string prompt_value(const settings::Terminal& t, std::string_view label,
                         std::string_view current) {
  // An empty answer returns the current value as text, which the callers parse like a typed one.
  // The text offered must therefore be one that their parser reads back to the same value.
  auto answer = t.prompt_line(fmt::format("{} [{}]: ", label, current));
  return answer.empty() ? std::string(current) : answer;
}

settings::WizardStep<C> ask_number(std::string label, std::uint64_t C::*field, std::uint64_t min,
                                   std::uint64_t max) {
  // Captures by value because the step runs after ask_number has returned. The current number is
  // read from `c` only when the question is asked.
  return [=](C& c, const settings::Terminal& t) {
    const auto n = parse_unsigned(prompt_value(t, label, std::to_string(c.*field)));
    // A number out of range or a text that is not a number keeps the old value, without asking
    // again: 9 for a window size of 64 to 1024 changes nothing. This differs from process_count,
    // which clamps.
    if (n && *n >= min && *n <= max) c.*field = *n;
  };
}

settings::WizardStep<C> ask_disks(std::string label, std::vector<std::string> C::*field,
                                  bool tile) {
  return [=](C& c, const settings::Terminal& t) {
    const auto answer = prompt_value(t, label, join(c.*field));
    // Pressing Enter sends the joined current list through the parser and so keeps it. An answer
    // of only commas or blanks is not empty, and becomes "/".
    c.*field = tile ? tile_disks_of(answer) : parse_disk_list(answer);
  };
}

// Exactly "cpu" in any letter case; any other answer is memory.
void ask_sort(C& c, const settings::Terminal& t) {
  // sort_name offers the words sort_of understands, so Enter on "cpu" stays cpu.
  c.process_sort = sort_of(prompt_value(t, "Process sort (memory/cpu)", sort_name(c.process_sort)));
}

// No question: an unset font becomes what fc-match finds, if anything.
void detect_font(C& c, const settings::Terminal& t) {
  // A font already set is kept. The finder is tested before the call because a Terminal may come
  // without one, and an empty path counts as nothing found.
  if (c.font || !t.detect_font) return;
  if (auto found = t.detect_font(); found && !found->empty()) c.font = *found;
}

// Fills the table in an order that matters: the layout is derived from the table itself and so
// follows the keys, and the program's own options are appended after the common ones, whose
// assignment would otherwise replace them.
Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorSystemInfo";
  t.keys = common_keys<C>({
      .first = {unsigned_key<C>("interval", &C::interval, 1, kMaxInterval, 5,
                                {"# Refresh interval in seconds (minimum 1)"})},
      .after_font = {disk_key("tile_disk", &C::tile_disk,
                              [](C& c, std::string_view v) {
                                // An empty value is refused here and leaves the tile's mounts as
                                // they were; without this test the parser would turn it into "/".
                                if (v.empty()) return false;
                                c.tile_disk = tile_disks_of(v);
                                return true;
                              },
                              {"# The mount (or two, comma-separated) whose usage bars show on "
                               "the",
                               "# dockapp tile. The user's $HOME shows as \"Home\".",
                               "# Also settable with --disk PATH[,PATH]."}),
                     disk_key("popup_disks", &C::popup_disks,
                              [](C& c, std::string_view v) {
                                // Here an empty value is accepted and means "/", which is what
                                // parse_disk_list gives for a list without entries.
                                c.popup_disks = parse_disk_list(v);
                                return true;
                              },
                              {"# Comma-separated mounts shown in the left-click popup, "
                               "independent",
                               "# of tile_disk. Example: popup_disks = /, /home, /mnt/storage"}),
                     process_sort_key(), process_count_key()},
      .dim_color = {"# Dim/separator color (R, G, B)"},
      .left_click = {"# Commands to run on mouse clicks (left toggles the popup by default)"},
      .middle_click = {},
      .right_click = {},
      .background_line = "# background = true",
      .background = {"# Fork to background on startup"},
  });

  t.layout = layout_with_clicks_together(t, {"verbose", "quiet"});

  t.options = common_options_with_interval<C>(&C::interval);
  // A second spelling that sets the same field as the background setting.
  t.options.push_back(flag_option<C>("--bg", &C::background));
  t.options.push_back(Option<C>{"--disk", true, [](C& c, std::string_view v) {
                                  // An empty argument leaves the mounts from the config in place,
                                  // matching the refusal in the tile_disk key.
                                  if (!v.empty()) c.tile_disk = tile_disks_of(v);
                                }});
  t.usage.assign(std::begin(kUsage), std::end(kUsage));
  t.no_path_status = 1;
  t.wizard_header = false;

  // The number steps repeat the bounds in their labels, so the two must be changed together.
  // process_count has no question here.
  t.wizard = {
      ask_number("Window size (64-1024)", &C::size, kMinSize, kMaxSize),
      ask_number("Refresh interval (seconds)", &C::interval, 1, kMaxInterval),
      ask_disks("Tile disk mounts (1-2, comma-separated)", &C::tile_disk, true),
      ask_disks("Popup disks (comma-separated)", &C::popup_disks, false),
      ask_sort,
      detect_font,
  };
  return t;
}

}  // namespace

// Blank pieces are skipped, while order and duplicates are kept: "/, ,/home," gives "/" and
// "/home". Callers can rely on at least one entry, as an empty text gives "/".
std::vector<std::string> parse_disk_list(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string_view part : split_at(text, ',')) {
    const std::string_view piece = trim(part);
    if (!piece.empty()) out.emplace_back(piece);
  }
  if (out.empty()) out.emplace_back("/");
  return out;
}

const Table<C>& sysinfo_settings() {
  // Handed out by reference, so the table has to outlive the call; made_once takes make_table as
  // its builder and holds the result.
  return settings::made_once<make_table>();
}

}  // namespace quor::sysinfo
