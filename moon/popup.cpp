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

constexpr float kTitlePx = 24.0f;
constexpr std::uint32_t kMargins = 32;
constexpr std::int32_t kSeparatorRow = 217;
constexpr std::uint32_t kSeparatorInset = 6;

// Decodes the UTF-8 character at `i` (a lone or broken byte counts as one
// character of its own) and returns its length.
std::size_t char_at(std::string_view text, std::size_t i, char32_t& ch) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t length = b < 0x80           ? 1
                       : (b >> 5) == 0x6  ? 2
                       : (b >> 4) == 0xe  ? 3
                       : (b >> 3) == 0x1e ? 4
                                          : 1;
  if (i + length > text.size()) length = 1;
  if (length == 1) {
    ch = b;
    return 1;
  }
  char32_t value = b & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xc0) != 0x80) {
      ch = b;
      return 1;
    }
    value = value << 6 | (c & 0x3f);
  }
  ch = value;
  return length;
}

// Unicode's White_Space characters.
bool is_space(char32_t ch) {
  return (ch >= 0x09 && ch <= 0x0d) || ch == 0x20 || ch == 0x85 || ch == 0xa0 || ch == 0x1680 ||
         (ch >= 0x2000 && ch <= 0x200a) || ch == 0x2028 || ch == 0x2029 || ch == 0x202f ||
         ch == 0x205f || ch == 0x3000;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    char32_t ch = 0;
    const std::size_t length = char_at(text, i, ch);
    if (is_space(ch)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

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
    if (popup.width >= 2 * kSeparatorInset + 1) {
      for (std::uint32_t x = kSeparatorInset; x <= popup.width - 1 - kSeparatorInset; ++x)
        put_pixel_scaled(popup, static_cast<std::int32_t>(x), kSeparatorRow, dim, 1.0f);
    }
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
  const auto words = split_words(text);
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
