#pragma once
// The content of quorSystemInfo's popup: host facts, memory and swap, the
// popup mounts, the process count and the top processes, as a list of
// lines; its size at opening; and its painting into a PixelBuffer (pure: the
// runtime's PopupBesideTile makes, places and closes the window).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "sysinfo/facts.hpp"
#include "sysinfo/settings.hpp"

namespace quor::sysinfo {

struct PopupLine {
  enum class Kind { text, pair, separator };
  Kind kind = Kind::text;
  std::string label;  // the text of a text line
  std::string value;
  friend bool operator==(const PopupLine&, const PopupLine&) = default;
};

// "1d 1h 1m", "1d 0h 0m", "1h 1m", "0m".
std::string format_uptime_long(std::uint64_t seconds);
// "1.5K / 3.0K  (50%)".
std::string usage_text(std::uint64_t used_bytes, std::uint64_t total_bytes);

// How many mount and process rows the popup shows at most; the count in
// "top N by mem" is the rows shown.
struct PopupRows {
  std::size_t mounts = SIZE_MAX;
  std::size_t processes = SIZE_MAX;
  friend bool operator==(const PopupRows&, const PopupRows&) = default;
};

std::vector<PopupLine> build_popup_lines(const SystemFacts& facts, ProcessSort sort,
                                         PopupRows rows = {});

struct InfoPopupSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  friend bool operator==(const InfoPopupSize&, const InfoPopupSize&) = default;
};
// Width: the widest line measured at 20 px (a pair as label, four spaces,
// value), at least 120, plus 24, and at least 240. Height: 24 per text or
// pair line, 8 per separator, plus 24.
InfoPopupSize info_popup_size(const Font& font, const std::vector<PopupLine>& lines);

// The popup laid out for the room beside the tile: the process rows that
// fit, last ones first to go, then the mount rows; the width no wider than
// the room (a pair's label then gives way to its value, cut with "…").
struct FittedInfoPopup {
  PopupRows rows;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FittedInfoPopup&, const FittedInfoPopup&) = default;
};
FittedInfoPopup fit_info_popup(const Font& font, const SystemFacts& facts, ProcessSort sort,
                               std::uint32_t room_width, std::uint32_t room_height);

// The lines from y 12 at 20 px: labels and texts at x 12, values ending at
// width - 12; a separator is the row y + 4 from x 12 to width - 13. Lines
// past the buffer are cut; a label that would run into its value is cut
// with "…" first.
void draw_info_popup(PixelBuffer& buffer, const Font& font, const std::vector<PopupLine>& lines,
                     const SysInfoConfig& config);

}  // namespace quor::sysinfo
