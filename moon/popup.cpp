/*
 * Measures and paints the details popup at fixed rows. The width comes from sample texts rather
 * than from a record, so it can be settled before any data has been read. Drawing starts from a
 * cleared buffer, puts in either one dim line or the record's lines, and ends with the frame.
 */
#include "moon/popup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "moon/face.hpp"
#include "moon/phase.hpp"
#include "runtime/calendar_names.hpp"
#include "runtime/draw.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quor::moon {

namespace {

// Shared by the width measurement and the centred lines, so the samples are measured at the size
// those lines are drawn.
constexpr float kTitlePx = 24.0f;
constexpr std::uint32_t kMargins = 32;
constexpr std::int32_t kSeparatorRow = 217;
constexpr std::uint32_t kSeparatorInset = 6;

// Trailing commas are dropped first, so "14," reads as 14. A number above 4294967295 is refused,
// because the cast would wrap it into a plausible small day.
std::optional<std::uint32_t> day_number(std::string_view word) {
  while (!word.empty() && word.back() == ',') word.remove_suffix(1);
  const auto n = parse_unsigned(word);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::string time_or_dashes(const std::optional<std::string>& time) {
  return time ? *time : std::string("--:--");
}

}  // namespace

std::uint32_t moon_popup_width(const Font& font) {
  // The widest texts each line can hold: the longest phase name, a full
  // moon, the widest times and a next-full date with two-digit day.
  static constexpr std::string_view kSamples[] = {
      "Waxing Crescent", "Illumination: 100%", "Rise:    23:59",
      "Set:     23:59",  "Transit: 23:59",     "Next Full: Xxx 99",
  };
  float widest = 0;
  for (const auto sample : kSamples)
    widest = std::max(widest, laid_out_width(font, sample, kTitlePx));
  // The clamp comes before the cast because converting an out-of-range float to an integer is
  // undefined. A widest text of 200.7 gives 200, then 232 with the margins; anything under 149
  // ends at the minimum of 180.
  const auto w = static_cast<std::uint32_t>(std::clamp(widest, 0.0f, 65535.0f));
  return std::max(w + kMargins, kPopupMinWidth);
}

void draw_moon_popup(PixelBuffer& popup, const Font& font, const MoonConfig& config,
                     const std::optional<MoonRecord>& moon) {
  popup.clear();
  const std::uint32_t colour = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  if (!moon) {
    blend_text_centered(popup, font, "quorData not running", dim, kTitlePx, 16.0f);
  } else {
    blend_text_centered(popup, font, moon->phase_name, colour, kTitlePx, 16.0f);
    blend_text_centered(popup, font,
                        fmt::format("Illumination: {}%", round_percent(moon->illumination)), colour,
                        kTitlePx, 52.0f);
    draw_popup_line(popup, font, "Rise:    " + time_or_dashes(moon->rise), 98.8f, colour);
    draw_popup_line(popup, font, "Set:     " + time_or_dashes(moon->set), 134.8f, colour);
    draw_popup_line(popup, font, "Transit: " + time_or_dashes(moon->transit), 170.8f, colour);
    // The loop's end is unsigned and would wrap for a narrow buffer. At the smallest width let
    // through, 13, it runs from 6 to 6 and draws one pixel.
    if (popup.width >= 2 * kSeparatorInset + 1) {
      for (std::uint32_t x = kSeparatorInset; x <= popup.width - 1 - kSeparatorInset; ++x)
        put_pixel_scaled(popup, static_cast<std::int32_t>(x), kSeparatorRow, dim, 1.0f);
    }
    // The next-new line takes this row when there is no next-full date, so no gap is left.
    float y = 232.0f;
    if (moon->next_full) {
      draw_popup_line(popup, font, "Next Full: " + short_event_date(*moon->next_full), y, colour);
      y = 268.0f;
    }
    if (moon->next_new)
      draw_popup_line(popup, font, "Next New:  " + short_event_date(*moon->next_new), y, colour);
  }
  draw_bevel(popup, config.palette.bevel);
}

std::string short_event_date(std::string_view text) {
  const auto words = split_white_space(text);
  // Written as i + 1 < size so that an empty list ends at once, where size - 1 would wrap. A month
  // word with no number after it doesn't stop the search.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (std::find(kMonthAbbreviations.begin(), kMonthAbbreviations.end(), words[i]) ==
        kMonthAbbreviations.end())
      continue;
    if (const auto day = day_number(words[i + 1])) return fmt::format("{} {}", words[i], *day);
  }
  constexpr std::size_t kMaxBytes = 12;
  return std::string(text.substr(0, utf8_prefix_length(text, kMaxBytes)));
}

}  // namespace quor::moon
