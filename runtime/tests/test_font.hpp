#pragma once
// The font the runtime tests draw with: DejaVu Sans Mono, which the build's
// dependency list installs.
#include <cstdlib>

#include <gtest/gtest.h>

#include "runtime/font.hpp"

namespace quor {

inline constexpr const char* kTestFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

inline const Font& test_font() {
  static Font font = [] {
    auto bytes = read_font_file(kTestFontPath);
    if (!bytes) {
      ADD_FAILURE() << "test font: " << bytes.error().message;
      std::abort();
    }
    auto parsed = Font::parse(std::move(*bytes));
    if (!parsed) {
      ADD_FAILURE() << parsed.error().message;
      std::abort();
    }
    return std::move(*parsed);
  }();
  return font;
}

}  // namespace quor
