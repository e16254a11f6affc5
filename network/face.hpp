#pragma once
// quorNetwork's tile: the interface name on top, a separator, the DN bar on
// the left filling from its top and the UP bar on the right filling from its
// bottom, both on a log scale anchored at max_speed, the two labels with the
// short speed texts, and the bevel. Every position is a multiple of
// k = size / 128, worked out once in NetworkLayout.
#include <cstdint>
#include <string>
#include <string_view>

#include "network/net_stats.hpp"
#include "network/settings.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::network {

struct NetworkLayout {
  float k = 0;
  float text_px = 0;  // title, labels and speeds
  float title_y = 0;
  std::int32_t separator_y = 0;
  std::int32_t separator_x0 = 0;
  std::int32_t separator_x1 = 0;
  // Both bars share their rows: frame rows y0 and y1, inner rows between.
  std::int32_t bar_y0 = 0;
  std::int32_t bar_y1 = 0;
  std::int32_t inner_rows = 0;
  // Frame columns of the DN (left) and UP (right) bars.
  std::int32_t dn_x0 = 0;
  std::int32_t dn_x1 = 0;
  std::int32_t up_x0 = 0;
  std::int32_t up_x1 = 0;
  // "UP" and its speed end at up_text_right; "DN" and its speed start at
  // dn_text_x.
  float up_text_right = 0;
  float up_label_y = 0;
  float up_speed_y = 0;
  float dn_text_x = 0;
  float dn_label_y = 0;
  float dn_speed_y = 0;
};

NetworkLayout network_layout(std::uint32_t size);

// The bar's filled part, 0 to 1: log10(rate) / log10(F) with
// F = max(max_speed * 10^6, 10) bytes per second; 0 below 1 byte per second.
double rate_fraction(double rate, double max_speed);

// The filled rows of a bar: fraction * inner rows, halves away from zero.
std::int32_t filled_rows(double fraction, std::int32_t inner_rows);

// The short speed text, units of 1024: "0", "123B", "1.2K", "45K", "678K",
// "4.5M", "1.1G", "11176G". Exact ties round to even.
std::string format_speed(double bytes_per_second);

// The title: the interface name cut to at most 10 bytes, on a character
// boundary.
std::string_view title_text(std::string_view interface);

// Paints the whole tile; the loop sends it.
void draw_network_face(PixelBuffer& buffer, const Font& font, const NetworkConfig& config,
                       const NetStats& stats);

}  // namespace quor::network
