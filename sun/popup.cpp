/*
 * Lays the day's times out in fixed rows, in a window whose width is measured beforehand from
 * sample lines. Drawing uses the width of the buffer it is given and does not measure again, so a
 * longer label or value needs a matching sample in sun_popup_width.
 */
#include "sun/popup.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/sun_text.hpp"
#include "runtime/text.hpp"

namespace quor::sun {

namespace {

constexpr std::string_view kNoData = "NO DATA";
constexpr std::string_view kNoTime = "--:--";

// A single missing time shows as dashes, while the other rows keep their values.
std::string_view or_no_time(const std::optional<DayTime>& time) {
  return time ? std::string_view(time->text()) : kNoTime;
}

}  // namespace

std::uint32_t sun_popup_width(const Font& font) {
  // The widest lines the popup expects, as a monospace font lays them out.
  constexpr std::string_view kSamples[] = {"Twilight:    06:55", "Day Length:  10h 23m"};
  float widest = 0;
  std::vector<GlyphPosition> glyphs;
  for (const auto sample : kSamples) {
    layout_text(font, sample, kPopupLinePx, {}, glyphs);
    for (const auto& g : glyphs) widest = std::max(widest, g.x + static_cast<float>(g.width));
  }
  // The cap keeps the conversion to an integer in range. A widest line of 250.6 gives 250 + 32 =
  // 282; anything under 169 ends at the minimum of 200.
  const auto text_width = static_cast<std::uint32_t>(std::min(widest, 65535.0f));
  return std::max<std::uint32_t>(kPopupMinWidth, text_width + 32);
}

void draw_sun_popup(PixelBuffer& popup, const Font& font, const SunConfig& config,
                    const std::optional<SunRecord>& sun) {
  popup.clear();
  const std::uint32_t colour = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  if (!sun) {
    blend_text_centered(popup, font, kNoData, dim, kPopupLinePx, 16);
  } else {
    const auto line = [&](float y, std::string_view label, std::string_view value) {
      blend_text_at(popup, font, fmt::format("{}{}", label, value), colour, kPopupLinePx,
                    kPopupLineX, y);
    };
    // Each label is padded to 13 characters, so the values line up in a monospace font.
    line(16, "Rise:        ", or_no_time(sun->rise));
    line(52, "Set:         ", or_no_time(sun->set));
    line(88, "Transit:     ", or_no_time(sun->transit));
    // Inclusive end that leaves 6 pixels free on both sides: columns 6 to 193 at width 200.
    const auto right = static_cast<std::int32_t>(popup.width) - 7;
    for (std::int32_t x = 6; x <= right; ++x) put_pixel(popup, x, 134, dim);
    line(149.2f, "Twilight:    ", or_no_time(sun->civil_twilight_begin));
    line(185.2f, "Dusk:        ", or_no_time(sun->civil_twilight_end));
    line(221.2f, "Day Length:  ", day_length_text(*sun));
  }
  draw_bevel(popup, config.palette.bevel);
}

}  // namespace quor::sun
