/*
 * Turns one file into a picture already scaled for the tile, and separately paints a tile from
 * such a picture, so a redraw needs no second decode.
 */
#include "pics/picture.hpp"

#include <utility>

#include "runtime/draw.hpp"

namespace quor::pics {

std::optional<Image> load_picture(const std::filesystem::path& path, std::uint32_t tile,
                                  const Logger& log) {
  auto decoded = load_image(path, kPictureCodecs);
  if (!decoded) {
    log.error("cannot load '{}': {}", path.string(), decoded.error().message);
    return std::nullopt;
  }
  // Subtracting 4 from a smaller unsigned tile would wrap, so such a tile gets a 1-pixel box; 96
  // gives 92.
  const double box = tile > 4 ? static_cast<double>(tile - 4) : 1.0;
  return fit_image(std::move(*decoded), box);
}

void draw_pics_tile(PixelBuffer& tile, const std::optional<Image>& picture) {
  tile.clear();
  if (picture) {
    const auto x0 = (static_cast<std::int32_t>(tile.width) - picture->width) / 2;
    const auto y0 = (static_cast<std::int32_t>(tile.height) - picture->height) / 2;
    blend_image(tile, *picture, x0, y0);
  }
  // The frame is grey whatever the theme: quorPics has no colours.
  draw_bevel(tile, kDefaultBevel);
}

}  // namespace quor::pics
