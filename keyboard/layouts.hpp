#pragma once
// The layouts quorKeyboardLayout cycles through: how a layout is written
// ("us", "us(dvorak)"), the short label the tile shows for it, what
// `setxkbmap -query` says is active, and the switch. The parsing and the
// matching are pure; LayoutQuery and switch_layout run setxkbmap
// (found through PATH) with an argument vector.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/log.hpp"

namespace quor::keyboard {

struct LayoutEntry {
  std::string layout;  // the XKB layout name, trimmed; may be empty
  std::string label;   // shown when no flag is drawn
  std::optional<std::string> variant;  // never empty when present

  friend bool operator==(const LayoutEntry&, const LayoutEntry&) = default;
};

struct LayoutSpec {
  std::string layout;
  std::optional<std::string> variant;

  friend bool operator==(const LayoutSpec&, const LayoutSpec&) = default;
};

// Split at every ',', items trimmed of white space, empty items dropped.
std::vector<std::string> split_comma_list(std::string_view text);

// "layout" or "layout(variant)": the text before the first '(' and the text
// up to the first ')' after it, both trimmed; an empty variant is none and
// whatever follows the ')' is ignored. Without a '(' followed by a ')' the
// whole trimmed text is the layout (so "us)x(y" is a layout of its own).
LayoutSpec parse_layout_spec(std::string_view spec);

// "layout(variant)" or the layout alone.
std::string layout_spec_text(const LayoutEntry& entry);

// Full Unicode upper-casing (ß gives SS).
std::string upper_case(std::string_view text);

// A variant decides alone: dvorak DVK, norman NRM, colemak CMK, workman WKM,
// colemak_dh CDH, any other its first three characters upper-cased. Without
// one, the layout upper-cased.
std::string default_layout_label(std::string_view layout,
                                 const std::optional<std::string>& variant);

// One entry per layout given; label i when it exists and is not empty, else the
// default label.
std::vector<LayoutEntry> build_layout_table(const std::vector<std::string>& specs,
                                            const std::vector<std::string>& labels = {});

// The entries "us" (US) and "us(dvorak)" (DVK).
std::vector<LayoutEntry> built_in_layouts();

// "us [US]", "us(dvorak) [DVK]".
std::vector<std::string> layout_display_names(const std::vector<LayoutEntry>& layouts);

// The active layout in `setxkbmap -query` output: the first group of the
// last "layout:" line (kept when empty) and of the last non-empty
// "variant:" item. None without a "layout:" line.
std::optional<LayoutSpec> parse_query_output(std::string_view output);

// The index of the first entry with that layout and variant; when none
// matches, a new entry with the default label is appended ("detected
// unknown layout {}, adding as [{}]" unless quiet) and its index returned.
std::size_t match_layout(std::vector<LayoutEntry>& layouts, const LayoutSpec& active,
                         const Logger& log, bool quiet);

// How long setxkbmap may take to answer or to switch: a hung one is killed
// (with what it started), so that the tile still closes and redraws.
inline constexpr std::chrono::milliseconds kSetxkbmapTimeout{2000};

// `setxkbmap -query`, run each time the layout may have changed.
class LayoutQuery {
 public:
  // The index of the active layout (appended when new); 0 when setxkbmap
  // cannot run, fails, times out or names no layout. A time-out is said
  // once, also when quiet ("setxkbmap -query timed out"), and again only
  // after a query has ended by itself in between.
  std::size_t current_layout(std::vector<LayoutEntry>& layouts, const Logger& log, bool quiet);

 private:
  bool timed_out_ = false;
};

// The argument vector of a switch: setxkbmap LAYOUT [-variant VARIANT].
// None when the layout or the variant begins with '-', which setxkbmap
// would read as an option.
std::optional<std::vector<std::string>> switch_command(const LayoutEntry& entry);

// Runs setxkbmap for the entry; prints its failure (always: "setxkbmap
// failed: {}", "failed to run setxkbmap: {}", "setxkbmap timed out") and
// says whether the switch happened.
bool switch_layout(const LayoutEntry& entry, const Logger& log);

}  // namespace quor::keyboard
