#pragma once
// What quorEarth draws: the tile (shaded map, separator, next sun event,
// optional label, frame) and the popup (a larger map and the day's sun
// times with the day length). Pure drawing into a PixelBuffer; the loop
// sends the buffers.
#include <cstdint>
#include <optional>
#include <string>

#include "earth/sun_data.hpp"
#include "earth/terminator.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/palette.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::earth {

// When the face next changes: the next minute of its clock, which runs
// `offset` ahead of the wall clock reading `now` (a test's chosen start;
// zero in use), as a moment of the wall clock.
due::Wall earth_next_minute(due::Wall now, std::chrono::seconds offset);

// Everything both renderers draw from, taken fresh at each redraw.
struct EarthScene {
  const EarthTexture& texture;
  SubsolarPoint sun;
  // Absent: nothing read from data.json yet, or no `sun` in it.
  std::optional<SunRecord> sun_data;
  const Font& font;
  Palette palette;
};

// The event on the tile: "R" or "S" with its time text as stored.
struct SunEvent {
  std::string letter;
  std::string time;
  friend bool operator==(const SunEvent&, const SunEvent&) = default;
};

// The next of rise and set after `local_minutes` (the local wall-clock time
// of day in minutes). After sunset this is the day's own sunrise again,
// until quorData brings the next day's times.
SunEvent choose_sun_event(const SunRecord& sun, std::int32_t local_minutes);

// Positions on a tile of `size` pixels, scaled by size / 128.
struct FaceLayout {
  std::uint32_t map_rows = 0;  // from row 2
  std::int32_t separator_y = 0;
  std::int32_t separator_x0 = 0;  // both ends drawn
  std::int32_t separator_x1 = 0;
  float margin = 0;  // of the event letter and time
  float text_y = 0;
  float text_px = 0;
  float label_y = 0;
  float label_px = 0;
};
FaceLayout face_layout(std::uint32_t size, bool with_label);

// The whole tile. `label` is the setting as it stands (format_label adds
// the parentheses); `local_minutes` chooses the sun event.
void draw_earth_face(PixelBuffer& face, const EarthScene& scene,
                     const std::optional<std::string>& label, std::int32_t local_minutes);

struct PopupSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PopupSize&, const PopupSize&) = default;
};

// Wide enough for the widest line the popup expects at 24 px, at least 240;
// the map takes (width - 4) / 2 rows and the text 290 more.
PopupSize earth_popup_size(const Font& font);

// The popup's content, over the whole buffer (cleared first).
void draw_earth_popup(PixelBuffer& popup, const EarthScene& scene);

}  // namespace quor::earth
