/*
 * Paints two borders into a pixel buffer: a bevel that fades across four nested rings, and a flat
 * two-pixel focus outline inside it. The bevel blends a colour pair per ring, channel by channel,
 * then writes single pixels; the outline is built from thin filled rectangles. Neither keeps state
 * between calls.
 */
#include "runtime/draw.hpp"

#include <algorithm>

namespace quor {

namespace {

std::uint8_t lerp_channel(std::uint8_t from, std::uint8_t to, float t) {
  const float v =
      static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t;
  // The cast drops the fraction: 200 to 100 at t = 1/3 gives 166.67, stored as 166. Clamping first
  // matters because converting an out-of-range float is undefined.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

std::uint32_t lerp_colour(std::uint32_t from, std::uint32_t to, float t) {
  return pack_rgb(lerp_channel(red_of(from), red_of(to), t),
                  lerp_channel(green_of(from), green_of(to), t),
                  lerp_channel(blue_of(from), blue_of(to), t));
}

}  // namespace

void draw_bevel(PixelBuffer& buffer, const BevelColors& colors) {
  const std::int64_t width = buffer.width;
  const std::int64_t height = buffer.height;
  for (int i = 0; i < 4; ++i) {
    // Dividing by 3, not 4, makes the last ring land exactly on the inner colour.
    const float t = static_cast<float>(i) / 3.0f;
    const std::uint32_t top_left = lerp_colour(colors.outer_top_left, colors.inner_top_left, t);
    const std::uint32_t bottom_right =
        lerp_colour(colors.outer_bottom_right, colors.inner_bottom_right, t);
    // Signed, so a tiny buffer yields an empty row: width 4 at ring 3 gives right = 0, below x =
    // 3.
    const std::int64_t right = width - 1 - i;
    const std::int64_t bottom = height - 1 - i;
    for (std::int64_t x = i; x <= right; ++x) {
      put_pixel(buffer, static_cast<std::int32_t>(x), i, top_left);
    }
    for (std::int64_t y = i; y <= bottom; ++y) {
      put_pixel(buffer, i, static_cast<std::int32_t>(y), top_left);
    }
    for (std::int64_t x = i; x <= right; ++x) {
      put_pixel(buffer, static_cast<std::int32_t>(x), static_cast<std::int32_t>(bottom),
                bottom_right);
    }
    for (std::int64_t y = i; y <= bottom; ++y) {
      put_pixel(buffer, static_cast<std::int32_t>(right), static_cast<std::int32_t>(y),
                bottom_right);
    }
  }
}

void draw_focus_frame(PixelBuffer& buffer, std::uint32_t colour) {
  // The bevel occupies insets 0 to 3, so these are the next two rings.
  for (const std::int32_t inset : {4, 5}) {
    const auto right = static_cast<std::int32_t>(buffer.width) - 1 - inset;
    const auto bottom = static_cast<std::int32_t>(buffer.height) - 1 - inset;
    fill_rect(buffer, inset, inset, right, inset, colour);
    fill_rect(buffer, inset, bottom, right, bottom, colour);
    fill_rect(buffer, inset, inset, inset, bottom, colour);
    fill_rect(buffer, right, inset, right, bottom, colour);
  }
}

}  // namespace quor
