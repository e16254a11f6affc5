/*
 * Turns layout text into entries, asks setxkbmap which one is active and runs it to switch. Specs
 * pass through parse_layout_spec into a table of layout, label and variant; query output is
 * reduced to the same layout and variant pair, so match_layout can find it in that table or append
 * it. Callers hold the table and refer to entries by index, and appending leaves earlier indexes
 * valid. The only state kept between queries is whether the last one timed out.
 */
#include "keyboard/layouts.hpp"

#include <signal.h>

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "runtime/process.hpp"
#include "runtime/utf8.hpp"

namespace quor::keyboard {

std::vector<std::string> split_comma_list(std::string_view text) {
  std::vector<std::string> items;
  // Dropping empty items moves later ones down: "us, ,de" gives two items, with "de" at index 1.
  for (const std::string_view part : split_at(text, ',')) {
    const std::string_view item = trim_space(part);
    if (!item.empty()) items.emplace_back(item);
  }
  return items;
}

LayoutSpec parse_layout_spec(std::string_view spec) {
  const std::string_view text = trim_space(spec);
  const std::size_t open = text.find('(');
  const std::size_t close = text.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return {std::string(text), std::nullopt};
  LayoutSpec parsed{std::string(trim_space(text.substr(0, open))), std::nullopt};
  // The test above ensures close > open, so this length cannot wrap: "us(dvorak)" has them at 2
  // and 9, giving 6 characters, and "us()" gives 0.
  const auto variant = trim_space(text.substr(open + 1, close - open - 1));
  if (!variant.empty()) parsed.variant = std::string(variant);
  return parsed;
}

std::string layout_spec_text(const LayoutEntry& entry) {
  if (entry.variant) return fmt::format("{}({})", entry.layout, *entry.variant);
  return entry.layout;
}

namespace {

struct SimpleUpper {
  char32_t from;
  char32_t to;
};
struct SpecialUpper {
  char32_t from;
  const char* to;
};
#include "keyboard/upper_table.inc"

// Binary search, so the table must be sorted by ascending `from`; an entry out of order could be
// missed. Gives null when the character has no mapping.
template <typename Entry, std::size_t N>
const Entry* find_mapping(const Entry (&table)[N], char32_t c) {
  const Entry* it = std::lower_bound(std::begin(table), std::end(table), c,
                                     [](const Entry& e, char32_t key) { return e.from < key; });
  return it != std::end(table) && it->from == c ? it : nullptr;
}

}  // namespace

std::string upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    // The special table is asked first because its replacement is a string and can hold several
    // characters; a character in both tables takes this one.
    if (const auto* special = find_mapping(kSpecialUpper, c)) {
      out += special->to;
    } else if (const auto* simple = find_mapping(kSimpleUpper, c)) {
      append_utf8(out, simple->to);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

std::string default_layout_label(std::string_view layout,
                                 const std::optional<std::string>& variant) {
  if (!variant) return upper_case(layout);
  static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
      {"dvorak", "DVK"}, {"norman", "NRM"},     {"colemak", "CMK"},
      {"workman", "WKM"}, {"colemak_dh", "CDH"},
  };
  for (const auto& [name, label] : kKnown)
    if (*variant == name) return std::string(label);
  // `end` is a byte offset moved on by whole code points, so the cut never splits a multi-byte
  // character. Upper-casing comes after the cut and can lengthen the label: "ßab" becomes "SSAB".
  std::size_t end = 0;
  for (int i = 0; i < 3 && end < variant->size(); ++i) next_code_point(*variant, end);
  return upper_case(std::string_view(*variant).substr(0, end));
}

std::vector<LayoutEntry> build_layout_table(const std::vector<std::string>& specs,
                                            const std::vector<std::string>& labels) {
  std::vector<LayoutEntry> table;
  table.reserve(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    auto [layout, variant] = parse_layout_spec(specs[i]);
    // The default label reads layout and variant, so it has to be built before both are moved into
    // the entry.
    std::string label = i < labels.size() && !labels[i].empty()
                            ? labels[i]
                            : default_layout_label(layout, variant);
    table.push_back({std::move(layout), std::move(label), std::move(variant)});
  }
  return table;
}

std::vector<LayoutEntry> built_in_layouts() {
  return build_layout_table({"us", "us(dvorak)"});
}

std::vector<std::string> layout_display_names(const std::vector<LayoutEntry>& layouts) {
  std::vector<std::string> names;
  names.reserve(layouts.size());
  for (const auto& e : layouts) names.push_back(fmt::format("{} [{}]", layout_spec_text(e), e.label));
  return names;
}

namespace {

// The first comma item of a "key:" line's rest, trimmed.
std::string_view first_group(std::string_view rest) {
  rest = trim_space(rest);
  // Without a comma, find gives npos and substr keeps the whole text; "us,de" gives "us".
  return trim_space(rest.substr(0, rest.find(',')));
}

}  // namespace

std::optional<LayoutSpec> parse_query_output(std::string_view output) {
  // The views below point into this repaired copy, so it must outlive the loop; whatever is
  // returned is copied into strings of its own.
  const std::string text = utf8_lossy(output);
  std::optional<LayoutSpec> found;
  std::optional<std::string> variant;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline leaves `rest` empty, which ends the loop after that line is
    // handled.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_space(line);
    if (line.starts_with("layout:")) {
      found = LayoutSpec{std::string(first_group(line.substr(7))), std::nullopt};
    } else if (line.starts_with("variant:")) {
      if (const auto v = first_group(line.substr(8)); !v.empty()) variant = std::string(v);
    }
  }
  // Joined only after the loop, so the variant line may come before or after the layout line.
  if (found) found->variant = std::move(variant);
  return found;
}

std::size_t match_layout(std::vector<LayoutEntry>& layouts, const LayoutSpec& active,
                         const Logger& log, bool quiet) {
  // An absent variant equals only an absent one: "us" does not match an entry "us(dvorak)".
  for (std::size_t i = 0; i < layouts.size(); ++i)
    if (layouts[i].layout == active.layout && layouts[i].variant == active.variant) return i;
  LayoutEntry entry{active.layout, default_layout_label(active.layout, active.variant),
                    active.variant};
  if (!quiet)
    log.info("detected unknown layout {}, adding as [{}]", layout_spec_text(entry), entry.label);
  // May reallocate the vector, so references to entries held across this call become invalid;
  // indexes do not.
  layouts.push_back(std::move(entry));
  return layouts.size() - 1;
}

namespace {

RunOptions setxkbmap_options() {
  RunOptions options;
  options.timeout = kSetxkbmapTimeout;
  options.max_output = 64 * 1024;
  options.parent_death_signal = SIGKILL;
  return options;
}

}  // namespace

std::size_t LayoutQuery::current_layout(std::vector<LayoutEntry>& layouts, const Logger& log,
                                        bool quiet) {
  const auto run = run_capture({"setxkbmap", "-query"}, setxkbmap_options());
  const bool timed_out = run && run->timed_out;
  if (timed_out && !timed_out_) log.error("setxkbmap -query timed out");
  // Stored on every call, so a run of consecutive time-outs logs one error and a later query that
  // does not time out arms the message again.
  timed_out_ = timed_out;
  // Index 0 is returned without touching the list, so the caller cannot tell a failed query from
  // an active first entry.
  if (!run || !run->succeeded()) return 0;
  const auto active = parse_query_output(run->out);
  if (!active) return 0;
  return match_layout(layouts, *active, log, quiet);
}

std::optional<std::vector<std::string>> switch_command(const LayoutEntry& entry) {
  if (entry.layout.starts_with('-') || (entry.variant && entry.variant->starts_with('-')))
    return std::nullopt;
  std::vector<std::string> argv{"setxkbmap", entry.layout};
  if (entry.variant) {
    argv.emplace_back("-variant");
    argv.push_back(*entry.variant);
  }
  return argv;
}

bool switch_layout(const LayoutEntry& entry, const Logger& log) {
  const auto argv = switch_command(entry);
  if (!argv) {
    log.error("invalid layout '{}'", layout_spec_text(entry));
    return false;
  }
  const auto run = run_capture(*argv, setxkbmap_options());
  if (!run) {
    // The operating system's reason alone, without the runner's own prefix.
    std::string_view reason = run.error().message;
    // Cuts through the first ": " only, so "a: b: c" leaves "b: c"; a message without one is kept
    // whole.
    if (const auto colon = reason.find(": "); colon != std::string_view::npos)
      reason.remove_prefix(colon + 2);
    log.error("failed to run setxkbmap: {}", reason);
    return false;
  }
  // Tested before success so that a time-out gets its own message instead of the general failure
  // with stderr text.
  if (run->timed_out) {
    log.error("setxkbmap timed out");
    return false;
  }
  if (run->succeeded()) return true;
  log.error("setxkbmap failed: {}", trim_space(utf8_lossy(run->err)));
  return false;
}

}  // namespace quor::keyboard
