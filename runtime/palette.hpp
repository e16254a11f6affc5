#pragma once
// The colour type and what faces and popups draw with: the two text colours
// and the bevel frame. The settings kit resolves the palette from the theme
// word and the colour settings at the end of every load (file, command line,
// reload; see resolve_palette in dock_config.hpp), so drawing reads colours
// and never looks at the theme word again.
#include <cstdint>

namespace quor {

// A colour of three bytes. Drawing takes it packed as r | g << 8 | b << 16.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  constexpr std::uint32_t packed() const {
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16;
  }
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kDefaultColor{0, 255, 0};
inline constexpr Rgb kDefaultDimColor{0, 200, 0};
inline constexpr Rgb kZenburnColor{220, 193, 153};
inline constexpr Rgb kZenburnDimColor{180, 158, 125};

// Packed colours. Dark top/left and light bottom/right make the tile look
// sunken.
struct BevelColors {
  std::uint32_t outer_top_left;
  std::uint32_t inner_top_left;
  std::uint32_t inner_bottom_right;
  std::uint32_t outer_bottom_right;

  friend constexpr bool operator==(const BevelColors&, const BevelColors&) = default;
};

inline constexpr BevelColors kDefaultBevel{Rgb{30, 30, 30}.packed(), Rgb{55, 55, 55}.packed(),
                                           Rgb{120, 120, 120}.packed(),
                                           Rgb{160, 160, 160}.packed()};
inline constexpr BevelColors kZenburnBevel{Rgb{35, 32, 28}.packed(), Rgb{60, 55, 48}.packed(),
                                           Rgb{130, 118, 100}.packed(),
                                           Rgb{160, 145, 125}.packed()};

struct Palette {
  std::uint32_t color = kDefaultColor.packed();   // packed: text, hands, values
  std::uint32_t dim = kDefaultDimColor.packed();  // packed: labels, rules, grids
  BevelColors bevel = kDefaultBevel;
  // The theme is zenburn: what a program's own theme colours follow (the
  // highlight of quorPager, for one), so it never reads the word again.
  bool zenburn = false;

  friend constexpr bool operator==(const Palette&, const Palette&) = default;
};

}  // namespace quor
