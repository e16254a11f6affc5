// GIF through giflib, record by record: only the first frame is ever read,
// however many the file holds.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

namespace {

// Decodes the first picture of a GIF held in memory onto an RGBA canvas the size of the logical
// screen. decode_gif opens giflib on the byte span and walks the records: a graphics control
// extension sets the transparent index, and the first image descriptor ends the walk by handing
// over to read_first_frame. giflib pulls its data through read_gif_input, whose offset also tells
// decode_gif how many bytes are left for the frame. Sizes are checked against the limits and those
// remaining bytes before the canvas is allocated.
struct GifInput {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

// Input callback for giflib. The count is clamped to what is left, so offset stays at or below the
// size and the subtraction cannot wrap; at the end of the data giflib gets a short count or 0.
int read_gif_input(GifFileType* gif, GifByteType* out, int length) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  const std::size_t n =
      std::min(static_cast<std::size_t>(std::max(length, 0)), input->bytes.size() - input->offset);
  std::memcpy(out, input->bytes.data() + input->offset, n);
  input->offset += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// giflib has no text for some of its codes (a read that stopped early sets
// none at all).
const char* gif_message(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "unexpected end of data";
}

Result<Image> gif_error(const GifFileType* gif) {
  return fail("Invalid GIF data: {}", gif_message(gif->Error));
}

// An LZW code takes 2 bits at the least and gives at most 4096 pixels, so
// a frame larger than its remaining bytes allow was cut short; that is
// known before the canvas exists.
bool holds_its_frame(const GifImageDesc& desc, std::size_t left) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(desc.Width, 0)) *
                               static_cast<std::uint64_t>(std::max(desc.Height, 0));
  return pixels <= std::uint64_t{left} * 4 * 4096;
}

// Reads the frame whose descriptor was just read into the canvas.
Result<Image> read_first_frame(GifFileType* gif, Image canvas, int transparent) {
  const GifImageDesc& desc = gif->Image;
  // The frame's own colour table takes precedence over the screen's.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return fail("Invalid GIF data: no colour table");
  if (desc.Width <= 0 || desc.Height <= 0) return fail("Invalid GIF data: empty frame");
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));

  // Interlaced frames send rows 0, 8, 16..., then 4, 12..., then 2, 6...,
  // then the odd rows.
  static constexpr int kStart[] = {0, 4, 2, 1};
  // A frame of 10 rows arrives as 0 8, then 4, then 2 6, then 1 3 5 7 9.
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int step = desc.Interlace ? kStep[pass] : 1;
    for (int y = desc.Interlace ? kStart[pass] : 0; y < desc.Height; y += step) {
      // The row is decoded before the clipping test, because rows outside the canvas still occupy
      // the LZW stream and must be consumed in order.
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return gif_error(gif);
      const long cy = static_cast<long>(desc.Top) + y;
      if (cy < 0 || cy >= canvas.height) continue;
      for (int x = 0; x < desc.Width; ++x) {
        const long cx = static_cast<long>(desc.Left) + x;
        const int index = line[static_cast<std::size_t>(x)];
        // Skipped pixels keep what the blank canvas holds. The frame may reach past the screen,
        // and an index may lie beyond the colour table, so both are tested before any access.
        if (cx < 0 || cx >= canvas.width || index == transparent || index >= map->ColorCount)
          continue;
        std::uint8_t* p =
            canvas.pixels.data() + (static_cast<std::size_t>(cy) * canvas.width + cx) * 4;
        const GifColorType& c = map->Colors[index];
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
        p[3] = 255;
      }
    }
  }
  return canvas;
}

}  // namespace

Result<Image> decode_gif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  using image_detail::starts_with;
  if (!starts_with(bytes, "GIF87a") && !starts_with(bytes, "GIF89a")) return fail("Not a GIF file");
  // giflib keeps a pointer to this object, so it is declared before gif and outlives it.
  GifInput input{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, read_gif_input, &error));
  if (!gif) return fail("Invalid GIF data: {}", gif_message(error));
  const auto screen_w = static_cast<std::uint64_t>(std::max(gif->SWidth, 0));
  const auto screen_h = static_cast<std::uint64_t>(std::max(gif->SHeight, 0));
  if (screen_w == 0 || screen_h == 0) return fail("Invalid GIF data: empty picture");
  if (!image_detail::fits_limit(screen_w, screen_h, limits))
    return fail("GIF image too large ({}x{})", screen_w, screen_h);

  // Pixel indices are unsigned bytes, so -1 matches none of them and means no transparency.
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gif_error(gif.get());
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error(gif.get());
        if (!holds_its_frame(gif->Image, bytes.size() - input.offset))
          return image_detail::truncated("GIF");
        auto canvas = image_detail::blank_image(screen_w, screen_h, 4, limits, "GIF");
        if (!canvas) return canvas;
        return read_first_frame(gif.get(), std::move(*canvas), transparent);
      }
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gif_error(gif.get());
        // block[0] is the length of the data that follows it. The control extension precedes the
        // frame it describes, so the value is kept across records until the image descriptor
        // comes.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
          GraphicsControlBlock control;
          if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
        }
        // The remaining sub-blocks must be read up to the terminator, which sets block to null;
        // otherwise the next record would be looked for in the middle of this one.
        while (block) {
          if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gif_error(gif.get());
        }
        break;
      }
      case TERMINATE_RECORD_TYPE:
        return fail("Invalid GIF data: no picture");
      default:
        return fail("Invalid GIF data: unknown record");
    }
  }
}

}  // namespace quor
