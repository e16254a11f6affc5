#pragma once
// quorEarth's rule for data.json: every parsed document is a read, one
// without `sun` included (it shows "NO DATA" again). It prints nothing and
// never asks for a redraw: the face picks the new values up at its next
// redraw.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "runtime/data_file.hpp"
#include "runtime/sun_text.hpp"

namespace quor::earth {

struct NoSunData {
  friend bool operator==(NoSunData, NoSunData) = default;
};
using SunContents = std::variant<NoSunData, SunRecord>;

// The rule for DataFileWatch<SunContents>: NoSunData when the document is
// not an object or has no member "sun"; otherwise its SunRecord (all five
// absent when "sun" is not an object). Never absent.
std::optional<SunContents> take_sun(const nlohmann::json& document);

// What the face and the popup show: absent ("NO DATA") until a read found a
// `sun` object.
std::optional<SunRecord> shown_sun_data(const DataFileWatch<SunContents>& watch);

}  // namespace quor::earth
