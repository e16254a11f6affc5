#pragma once
// One picture file turned into what the tile shows, and the tile drawn:
// black, the fitted picture centred with its alpha over the black, the grey
// bevel over the outer 4 pixels.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "runtime/image.hpp"
#include "runtime/log.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::pics {

// The formats quorPics shows, chosen by the file's extension.
inline constexpr ImageCodec kPictureCodecs[] = {
    {ImageFormat::Jpeg, decode_jpeg_rgba}, {ImageFormat::Png, decode_png_rgba},
    {ImageFormat::Gif, decode_gif},   {ImageFormat::Bmp, decode_bmp},
    {ImageFormat::WebP, decode_webp},
};

// The picture decoded as RGBA and fitted, aspect kept, into a
// (tile - 4)-pixel square (enlarged when smaller). A file that cannot be
// read or decoded gives none after "cannot load '{}': {}".
std::optional<Image> load_picture(const std::filesystem::path& path, std::uint32_t tile,
                                  const Logger& log);

// The whole tile: black, the picture centred (offsets rounded toward zero)
// when there is one, the default bevel on top.
void draw_pics_tile(PixelBuffer& tile, const std::optional<Image>& picture);

}  // namespace quor::pics
