/*
 * Draws the tile and the popup from an EarthScene that the caller fills for each redraw; nothing
 * is kept between calls. Both clear the buffer, shade the map, rule a line below it, write the sun
 * text or NO DATA and put the bevel on last, over what is already drawn. Positions on the tile
 * come from face_layout(). The popup is sized by earth_popup_size(), whose map height has to match
 * the one draw_earth_popup() works out again from the width.
 */
#include "earth/face.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/sun_text.hpp"
#include "runtime/text.hpp"

namespace quor::earth {

namespace {

constexpr std::string_view kNoData = "NO DATA";
constexpr std::string_view kNoTime = "--:--";

// Both ends included, written without blending.
void horizontal_line(PixelBuffer& buffer, std::int32_t y, std::int32_t x0, std::int32_t x1,
                     std::uint32_t colour) {
  for (std::int32_t x = x0; x <= x1; ++x) {
    put_pixel(buffer, x, y, colour);
  }
}

// Truncation equals floor only from zero up, and the values passed here are not negative.
std::int32_t floor_i32(float value) {
  return trunc_to_i32(value);
}

}  // namespace

SunEvent choose_sun_event(const SunRecord& sun, std::int32_t local_minutes) {
  // A time whose text gives no minutes counts as missing, so the branches below read rise or set
  // only where it exists.
  const auto rise = sun.rise ? sun.rise->minutes() : std::nullopt;
  const auto set = sun.set ? sun.set->minutes() : std::nullopt;
  if (rise && set) {
    if (local_minutes < *rise) {
      return {"R", sun.rise->text()};
    }
    // Both limits are strict: with rise 06:55 (415) and set 17:18 (1038), minute 415 already shows
    // the set and 1038 the rise again.
    if (local_minutes < *set) {
      return {"S", sun.set->text()};
    }
    return {"R", sun.rise->text()};
  }
  if (rise) {
    return {"R", sun.rise->text()};
  }
  if (set) {
    return {"S", sun.set->text()};
  }
  return {"R", std::string(kNoTime)};
}

FaceLayout face_layout(std::uint32_t size, bool with_label) {
  const float h = static_cast<float>(size);
  const float s = h / 128.0f;
  FaceLayout layout;
  // Signed 64-bit, so that a tiny tile goes below zero and is raised to 0 instead of wrapping. At
  // 96 pixels s is 0.75: 96 - 21 - 4 leaves 71 rows, or 59 with a label, whose line takes another
  // 12.
  std::int64_t rows = static_cast<std::int64_t>(size) - floor_i32(28 * s) - 4;
  if (with_label) {
    rows -= floor_i32(16 * s);
  }
  layout.map_rows = static_cast<std::uint32_t>(std::max<std::int64_t>(rows, 0));
  layout.separator_y = static_cast<std::int32_t>(layout.map_rows) + floor_i32(2 * s) + 2;
  layout.separator_x0 = floor_i32(8 * s);
  // Mirrors the left end: at 96 pixels the line covers 6 to 89, leaving 6 free on each side.
  layout.separator_x1 = static_cast<std::int32_t>(size) - 1 - floor_i32(8 * s);
  layout.margin = 8 * s;
  layout.text_y = static_cast<float>(layout.separator_y) + 4 * s;
  layout.text_px = 18 * s;
  layout.label_y = layout.text_y + 18 * s + 2 * s;
  layout.label_px = 13 * s;
  return layout;
}

void draw_earth_face(PixelBuffer& face, const EarthScene& scene,
                     const std::optional<std::string>& label, std::int32_t local_minutes) {
  face.clear();
  const FaceLayout layout = face_layout(face.height, label.has_value());
  draw_terminator_map(face, scene.texture, scene.sun, 2, layout.map_rows);
  horizontal_line(face, layout.separator_y, layout.separator_x0, layout.separator_x1,
                  scene.palette.dim);

  if (!scene.sun_data) {
    blend_text_centered(face, scene.font, kNoData, scene.palette.dim, layout.text_px,
                        layout.text_y);
  } else {
    const SunEvent event = choose_sun_event(*scene.sun_data, local_minutes);
    blend_text_at(face, scene.font, event.letter, scene.palette.dim, layout.text_px, layout.margin,
                  layout.text_y);
    blend_text_right(face, scene.font, event.time, scene.palette.color, layout.text_px,
                     layout.margin, layout.text_y);
  }
  if (label) {
    blend_text_centered(face, scene.font, format_label(*label), scene.palette.dim, layout.label_px,
                        layout.label_y);
  }
  draw_bevel(face, scene.palette.bevel);
}

PopupSize earth_popup_size(const Font& font) {
  // The widest lines the popup expects, as a monospace font lays them out.
  constexpr std::string_view kSamples[] = {"Twilight:    06:55", "Day Length:  10h 23m"};
  float widest = 0;
  std::vector<GlyphPosition> glyphs;
  for (const auto sample : kSamples) {
    layout_text(font, sample, kPopupLinePx, {}, glyphs);
    for (const auto& g : glyphs) {
      widest = std::max(widest, g.x + static_cast<float>(g.width));
    }
  }
  // Capped first, because converting a float beyond the integer's range is undefined.
  const auto text_width = static_cast<std::uint32_t>(std::min(widest, 65535.0f));
  PopupSize size;
  size.width = std::max<std::uint32_t>(240, text_width + 32);
  // At the minimum width of 240 this is 118 + 290 = 408.
  size.height = (size.width - 4) / 2 + 290;
  return size;
}

void draw_earth_popup(PixelBuffer& popup, const EarthScene& scene) {
  popup.clear();
  const std::uint32_t w = popup.width;
  // The guard keeps w - 4 from wrapping around in unsigned arithmetic.
  const std::uint32_t rows = w >= 4 ? (w - 4) / 2 : 0;
  draw_terminator_map(popup, scene.texture, scene.sun, 4, rows);
  const auto below_map = static_cast<std::int32_t>(rows + 4);
  const auto right = static_cast<std::int32_t>(w) - 7;
  horizontal_line(popup, below_map + 7, 6, right, scene.palette.dim);

  const float y0 = static_cast<float>(below_map) + 21.6f;
  if (!scene.sun_data) {
    blend_text_centered(popup, scene.font, kNoData, scene.palette.dim, kPopupLinePx, y0);
    draw_bevel(popup, scene.palette.bevel);
    return;
  }
  const SunRecord& sun = *scene.sun_data;
  // Labels are padded to 13 columns, as in the samples earth_popup_size() measures, so the values
  // line up in a monospace font. A longer line would need a new sample there.
  const auto line = [&](std::string_view label, const std::string& value, float y) {
    blend_text_at(popup, scene.font, fmt::format("{:<13}{}", label, value), scene.palette.color,
                  kPopupLinePx, kPopupLineX, y);
  };
  const auto time = [](const std::optional<DayTime>& value) {
    return value ? value->text() : std::string(kNoTime);
  };
  line("Rise:", time(sun.rise), y0);
  line("Set:", time(sun.set), y0 + 36);
  line("Transit:", time(sun.transit), y0 + 72);
  horizontal_line(popup, floor_i32(y0 + 118.8f), 6, right, scene.palette.dim);
  line("Twilight:", time(sun.civil_twilight_begin), y0 + 133.2f);
  line("Dusk:", time(sun.civil_twilight_end), y0 + 169.2f);
  line("Day Length:", day_length_text(sun), y0 + 205.2f);
  draw_bevel(popup, scene.palette.bevel);
}

due::Wall earth_next_minute(due::Wall now, std::chrono::seconds offset) {
  // With an offset of 20 seconds, 12:00:50 is 12:01:10 on the face's clock; its next minute,
  // 12:02:00, is 12:01:40 on the wall clock.
  return due::next_minute(now + offset) - offset;
}

}  // namespace quor::earth
