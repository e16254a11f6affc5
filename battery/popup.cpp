/*
 * Turns a power reading into the popup's text, its size and its picture. Measuring and drawing
 * both go through popup_title and popup_lines, so for the same reading they agree on the rows. The
 * size is meant to be asked for before the window opens; drawing then works with whatever buffer
 * it is given.
 */
#include "battery/popup.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "runtime/text.hpp"

namespace quor::battery {

namespace {

constexpr float kPx = 24.0f;
constexpr float kMargin = 12.0f;
constexpr float kFirstRow = 48.0f;
// Has to equal kPopupRowPitch, which the height is computed from, or the rows and the window would
// drift apart.
constexpr float kRowPitch = 28.0f;

}  // namespace

std::string popup_title(const PowerStatus& s) {
  switch (s.source) {
    case StatusSource::battery:
      return s.device.empty() ? "Battery" : fmt::format("Battery ({})", s.device);
    case StatusSource::ups:
      return s.device.empty() ? "UPS" : fmt::format("UPS: {}", s.device);
    case StatusSource::none:
      break;
  }
  return s.error ? fmt::format("No Data \u2014 {}", *s.error) : "No Data";
}

std::vector<DetailLine> popup_lines(const PowerStatus& s) {
  // Detail lines win over an error, and a reading with neither gives an empty list.
  if (s.details.empty() && s.error) return {{"Error", *s.error}};
  return s.details;
}

BatteryPopupSize battery_popup_size(const Font& font, const PowerStatus& status) {
  const auto rows = popup_lines(status);
  float widest = text_width(font, popup_title(status), kPx);
  for (const auto& [label, value] : rows) {
    // The label is padded to 14 characters, the length of "Manufacturer: ", to approximate the
    // value column that drawing sets at that text's width.
    widest = std::max(widest, text_width(font, fmt::format("{:<14}{}", label, value), kPx));
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t measured = static_cast<std::uint64_t>(std::max(trunc_to_i32(widest), 0));
  // The sums are made in 64 bits so that they cannot wrap before the cap below: a measured 300
  // gives 324, while 200 gives the minimum of 280.
  const std::uint64_t width = std::max<std::uint64_t>(280, measured + 24);
  const std::uint64_t height = kPopupRowPitch * std::uint64_t{rows.size()} + kPopupChrome;
  return {static_cast<std::uint32_t>(std::min(width, kMax)),
          static_cast<std::uint32_t>(std::min(height, kMax))};
}

void draw_battery_popup(PixelBuffer& b, const Font& font, const PowerStatus& status,
                        std::uint32_t colour, std::uint32_t dim_colour) {
  b.clear();
  draw_text(b, font, popup_title(status), colour, kPx, kMargin, kMargin);
  // At a width of 24 the line would end at x = 11, left of its start at 12.
  if (b.width > 24) fill_rect(b, 12, 44, static_cast<std::int32_t>(b.width) - 13, 44, dim_colour);
  const float value_x = kMargin + text_width(font, "Manufacturer: ", kPx);
  float y = kFirstRow;
  for (const auto& [label, value] : popup_lines(status)) {
    if (y >= static_cast<float>(b.height)) break;  // below the popup's bottom
    draw_text(b, font, label + ":", dim_colour, kPx, kMargin, y);
    draw_text(b, font, value, colour, kPx, value_x, y);
    y += kRowPitch;
  }
}

}  // namespace quor::battery
