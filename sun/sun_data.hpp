#pragma once
// quorSun's rule for data.json: it reads the `sun` record through
// DataFileWatch<SunRecord> with sun_member. Unlike quorEarth, a document
// without `sun` is not a read at all: the last good times stay, so a
// half-configured quorData never blanks the tile. The loop compares rise and
// set itself to decide a redraw.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/data_file.hpp"
#include "runtime/sun_text.hpp"

namespace quor::sun {

// The rise and set texts the face shows (absent while not read yet).
const std::optional<DayTime>& rise_of(const std::optional<SunRecord>& sun);
const std::optional<DayTime>& set_of(const std::optional<SunRecord>& sun);

// What the tile last showed, for the loop's redraw trigger: the face is
// drawn again only when the rise or set text changes (texts compared byte
// for byte, absent equal only to absent), or when the first sun data
// arrives, since "NO DATA" must give way even to a `sun` without times.
struct ShownTimes {
  bool has_data = false;
  std::optional<DayTime> rise;
  std::optional<DayTime> set;

  // True when the state differs from what was shown; then takes its texts.
  bool take_change(const std::optional<SunRecord>& sun);
};

}  // namespace quor::sun
