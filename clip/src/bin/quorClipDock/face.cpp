#include "clip/src/bin/quorClipDock/face.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "runtime/text.hpp"

namespace quor::clipdock {

namespace {

constexpr std::string_view kNoContext = "\u2014";

void row(PixelBuffer& b, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t c) {
  for (std::int32_t x = x0; x <= x1; ++x) put_pixel_scaled(b, x, y, c, 1.0f);
}

void column(PixelBuffer& b, std::int32_t x, std::int32_t y0, std::int32_t y1, std::uint32_t c) {
  for (std::int32_t y = y0; y <= y1; ++y) put_pixel_scaled(b, x, y, c, 1.0f);
}

void draw_centred(PixelBuffer& b, const Font& font, std::string_view text, std::uint32_t colour,
                  float px, float y) {
  const float width = text_width(font, text, px);
  const float x = static_cast<float>(b.width) / 2.0f - width / 2.0f;
  draw_text_at(b, font, text, colour, px, x, y);
}

}  // namespace

void stroke_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                 std::int32_t y1, std::uint32_t colour) {
  if (x0 <= x1) {
    row(buffer, y0, x0, x1, colour);
    row(buffer, y1, x0, x1, colour);
  }
  if (y0 <= y1) {
    column(buffer, x0, y0, y1, colour);
    column(buffer, x1, y0, y1, colour);
  }
}

FaceGeometry face_geometry(std::uint32_t width, std::uint32_t height) {
  FaceGeometry g;
  const float s = static_cast<float>(width) / 128.0f;
  g.scale = s;
  g.icon_cx = static_cast<std::int32_t>(width / 2);
  g.icon_cy = trunc_to_i32(22.0f * s);
  g.icon_half = trunc_to_i32(12.0f * s);
  // Below 8 the board is too small for its three ruled lines.
  if (g.icon_half < 8) g.icon_half = 7;
  g.clip_half = (g.icon_half - 2) / 2;
  g.separator_y = trunc_to_i32(44.0f * s);
  g.name_px = std::max(18.0f * s, 11.0f);
  g.name_y = 54.0f * s;
  g.count_px = std::max(14.0f * s, 10.0f);
  g.count_y = 84.0f * s;
  g.error_fit_px = std::max(10.0f * s, 8.0f);
  g.square_half = trunc_to_i32(std::max(3.0f * s, 2.0f));
  g.squares_y = trunc_to_i32(static_cast<float>(height) - 12.0f * s);
  return g;
}

std::int32_t square_centre_x(std::uint32_t width, std::size_t count, std::size_t index) {
  return static_cast<std::int32_t>(width) / 2 - 6 * static_cast<std::int32_t>(count) +
         12 * static_cast<std::int32_t>(index);
}

void draw_face(PixelBuffer& b, const Font& font, const DockState& state, const Palette& palette) {
  const auto w = static_cast<std::int32_t>(b.width);
  const auto h = static_cast<std::int32_t>(b.height);
  const FaceGeometry g = face_geometry(b.width, b.height);
  const bool online = !state.connect_error.has_value();
  const std::uint32_t status = online ? palette.color : kOfflineRed;
  b.clear();

  // Dark first, light last, so the light lines win where the two meet.
  row(b, 0, 0, w - 1, kFrameDark);
  column(b, 0, 0, h - 1, kFrameDark);
  row(b, h - 1, 0, w - 1, kFrameLight);
  column(b, w - 1, 0, h - 1, kFrameLight);
  row(b, 1, 1, w - 2, kFrameDark);
  column(b, 1, 1, h - 2, kFrameDark);
  row(b, h - 2, 1, w - 2, kFrameLight);
  column(b, w - 2, 1, h - 2, kFrameLight);

  const std::int32_t cx = g.icon_cx;
  const std::int32_t cy = g.icon_cy;
  const std::int32_t f = g.icon_half;
  stroke_rect(b, cx - f, cy - f, cx + f, cy + f, status);
  stroke_rect(b, cx - g.clip_half, cy - f - 3, cx + g.clip_half, cy - f + 1, status);
  if (cx - f + 3 <= cx + f - 3) {
    for (const std::int32_t y : {cy - f / 2, cy, cy + f / 2})
      row(b, y, cx - f + 3, cx + f - 3, status);
  }

  row(b, g.separator_y, 6, w - 7, palette.dim);

  const float room = static_cast<float>(b.width) - 8.0f;
  if (online) {
    const std::string name = state.active_context.empty()
                                 ? std::string(kNoContext)
                                 : fit_text(font, state.active_context, g.name_px, room);
    draw_centred(b, font, name, status, g.name_px, g.name_y);
    draw_centred(b, font, fmt::format("{} items", state.active_item_count), palette.dim, g.count_px,
                 g.count_y);
  } else {
    draw_centred(b, font, "OFFLINE", status, g.name_px, g.name_y);
    draw_centred(b, font, fit_text(font, *state.connect_error, g.error_fit_px, room), palette.dim,
                 g.count_px, g.count_y);
  }

  const std::size_t n = state.contexts.size();
  const std::int32_t r = g.square_half;
  const std::int32_t y = g.squares_y;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t x = square_centre_x(b.width, n, i);
    if (state.contexts[i].active) {
      fill_rect(b, x - r, y - r, x + r, y + r, palette.color);
    } else {
      stroke_rect(b, x - r, y - r, x + r, y + r, palette.dim);
    }
  }
}

}  // namespace quor::clipdock
