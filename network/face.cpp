/*
 * Turns an interface name and two byte rates into the pixels of one tile. draw_network_face takes
 * its positions from network_layout, then uses each rate twice: through rate_fraction and
 * filled_rows for the height of a bar, and through format_speed for the text beside it. Nothing is
 * kept between calls, so a tile depends only on the arguments.
 */
#include "network/face.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quor::network {

namespace {

constexpr std::size_t kTitleBytes = 10;
// Below this a speed reads "0" and is drawn dim.
constexpr double kShownRate = 0.5;

// One unit's number: whole (truncated) from 100, rounded from 10, else with
// one decimal. The largest unit has no truncated form.
std::string unit_text(double value, char unit, bool truncate_large) {
  // Truncating keeps a value just under the next unit from reading as 1024: 1023.9 gives "1023K".
  // The unit called without truncation also skips this cast, so its value may exceed 32 bits.
  if (truncate_large && value >= 100)
    return fmt::format("{}{}", static_cast<std::uint32_t>(value), unit);
  if (value >= 10) return fmt::format("{:.0f}{}", value, unit);
  return fmt::format("{:.1f}{}", value, unit);
}

void draw_bar_frame(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                    std::int32_t y1, std::uint32_t colour) {
  // Both corners of a rectangle are inclusive, so passing y0 twice paints a single row.
  fill_rect(buffer, x0, y0, x1, y0, colour);
  fill_rect(buffer, x0, y1, x1, y1, colour);
  fill_rect(buffer, x0, y0, x0, y1, colour);
  fill_rect(buffer, x1, y0, x1, y1, colour);
}

}  // namespace

NetworkLayout network_layout(std::uint32_t size) {
  NetworkLayout l;
  const float k = static_cast<float>(size) / 128.0f;
  const auto w = static_cast<std::int32_t>(size);
  l.k = k;
  l.text_px = 18 * k;
  l.title_y = 6 * k;
  l.separator_y = trunc_to_i32(26 * k);
  l.separator_x0 = trunc_to_i32(8 * k);
  l.separator_x1 = w - 1 - trunc_to_i32(8 * k);
  l.bar_y0 = trunc_to_i32(30 * k);
  l.bar_y1 = trunc_to_i32(120 * k);
  // Counts the rows strictly between the frame rows: at size 128 the frame is at 30 and 120,
  // leaving 31 to 119, which is 89 rows.
  l.inner_rows = l.bar_y1 - 1 - l.bar_y0;
  std::int32_t bar_width = trunc_to_i32(14 * k);
  // Keeps at least 5 columns inside the frame on tiles narrower than 64 pixels.
  if (bar_width < 7) bar_width = 6;
  l.dn_x0 = trunc_to_i32(6 * k);
  l.dn_x1 = l.dn_x0 + bar_width;
  l.up_x1 = w - 1 - l.dn_x0;
  l.up_x0 = l.up_x1 - bar_width;
  // The 4 pixel gap between bar and text does not scale with k.
  l.up_text_right = static_cast<float>(l.up_x0 - 4);
  l.up_label_y = 30 * k;
  l.up_speed_y = 30 * k + 20 * k;
  l.dn_text_x = static_cast<float>(l.dn_x1 + 4);
  l.dn_label_y = 100 * k - 20 * k;
  l.dn_speed_y = 100 * k;
  return l;
}

double rate_fraction(double rate, double max_speed) {
  // The negated test also sends NaN to 0, and it keeps the logarithm below from going negative.
  if (!(rate >= 1)) return 0;
  // A huge max_speed overflows the product; its logarithm does not.
  const double full = max_speed * 1e6;
  // The floor of 10 keeps the divisor at 1 or more, so a max_speed of 0 cannot cause a division by
  // zero.
  const double log_full =
      std::isfinite(full) ? std::log10(std::max(full, 10.0)) : std::log10(max_speed) + 6;
  // With max_speed 100 the divisor is 8, so a rate of 10000 gives 4 / 8 = 0.5. Rates above the
  // maximum stay at a full bar.
  return std::clamp(std::log10(rate) / log_full, 0.0, 1.0);
}

std::int32_t filled_rows(double fraction, std::int32_t inner_rows) {
  return static_cast<std::int32_t>(std::round(fraction * inner_rows));
}

std::string format_speed(double x) {
  if (!(x >= kShownRate)) return "0";
  if (x < 1024) return fmt::format("{}B", static_cast<std::uint32_t>(x));
  const double a = x / 1024;
  if (a < 1024) return unit_text(a, 'K', true);
  const double b = a / 1024;
  if (b < 1024) return unit_text(b, 'M', true);
  return unit_text(b / 1024, 'G', false);
}

std::string_view title_text(std::string_view interface) {
  // The result is a view into the caller's string and must not outlive it.
  return interface.substr(0, utf8_prefix_length(interface, kTitleBytes));
}

void draw_network_face(PixelBuffer& buffer, const Font& font, const NetworkConfig& config,
                       const NetStats& stats) {
  const NetworkLayout l = network_layout(buffer.width);
  const std::uint32_t main = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  buffer.clear();

  const std::string_view title = title_text(stats.interface);
  const float title_width = text_width(font, title, l.text_px);
  draw_text_at(buffer, font, title, main, l.text_px,
               (static_cast<float>(buffer.width) - title_width) / 2, l.title_y);

  fill_rect(buffer, l.separator_x0, l.separator_y, l.separator_x1, l.separator_y, dim);

  draw_bar_frame(buffer, l.dn_x0, l.dn_x1, l.bar_y0, l.bar_y1, dim);
  const std::int32_t dn_fill =
      filled_rows(rate_fraction(stats.rx_rate, config.max_speed), l.inner_rows);
  // With no rows to fill, the rectangle's last row would lie above its first.
  if (dn_fill > 0)
    fill_rect(buffer, l.dn_x0 + 1, l.bar_y0 + 1, l.dn_x1 - 1, l.bar_y0 + dn_fill, main);

  draw_bar_frame(buffer, l.up_x0, l.up_x1, l.bar_y0, l.bar_y1, dim);
  const std::int32_t up_fill =
      filled_rows(rate_fraction(stats.tx_rate, config.max_speed), l.inner_rows);
  // Grows upwards from the row above the bottom frame: 45 rows at size 128 cover 75 to 119, while
  // the same count in the other bar covers 31 to 75.
  if (up_fill > 0)
    fill_rect(buffer, l.up_x0 + 1, l.bar_y1 - up_fill, l.up_x1 - 1, l.bar_y1 - 1, main);

  draw_text_right(buffer, font, "UP", dim, l.text_px, l.up_text_right, l.up_label_y);
  // Uses the same threshold as format_speed, so the colour changes exactly where the text stops
  // being "0".
  draw_text_right(buffer, font, format_speed(stats.tx_rate),
                  stats.tx_rate >= kShownRate ? main : dim, l.text_px, l.up_text_right,
                  l.up_speed_y);
  draw_text_at(buffer, font, "DN", dim, l.text_px, l.dn_text_x, l.dn_label_y);
  draw_text_at(buffer, font, format_speed(stats.rx_rate), stats.rx_rate >= kShownRate ? main : dim,
               l.text_px, l.dn_text_x, l.dn_speed_y);

  // Comes last so that no earlier drawing can cover it.
  draw_bevel(buffer, config.palette.bevel);
}

}  // namespace quor::network
