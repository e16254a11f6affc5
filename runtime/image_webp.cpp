// WebP through libwebp; an animation gives its first frame on the canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

namespace {

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// The first frame lies on a transparent canvas, so blending it there is a copy.
Result<Image> first_animation_frame(std::span<const std::uint8_t> bytes, Image canvas) {
  // WebPData and the demuxer only point into the caller's bytes, so `bytes` must stay alive until
  // the frame has been decoded.
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) return fail("Invalid WebP data: broken animation");
  WebPIterator frame;
  // libwebp numbers frames from 1; asking for 0 would give the last frame.
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return fail("Invalid WebP data: no frame");
  // Declared after `demux`, so it is destroyed first: the iterator must be released while its
  // demuxer still exists. Being set up only after a successful WebPDemuxGetFrame, it covers each
  // return below.
  struct IteratorRelease {
    WebPIterator* it;
    ~IteratorRelease() { WebPDemuxReleaseIterator(it); }
  } release{&frame};
  // The decoder is told only a stride and the bytes left, so it cannot notice a frame that crosses
  // the right edge. On a canvas 100 wide, a frame 60 wide at x 50 reaches 110 and is refused;
  // otherwise its rows would spill into the next ones.
  if (frame.width <= 0 || frame.height <= 0 || frame.x_offset < 0 || frame.y_offset < 0 ||
      frame.x_offset + frame.width > canvas.width || frame.y_offset + frame.height > canvas.height)
    return fail("Invalid WebP data: frame outside the canvas");
  // Straight into the canvas, whose rows are longer than the frame's.
  const std::size_t stride = static_cast<std::size_t>(canvas.width) * 4;
  // On a canvas 100 wide the stride is 400, so a frame at (10, 2) starts at byte 2 * 400 + 10 * 4
  // = 840.
  const std::size_t start = static_cast<std::size_t>(frame.y_offset) * stride +
                            static_cast<std::size_t>(frame.x_offset) * 4;
  if (!WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, canvas.pixels.data() + start,
                          canvas.pixels.size() - start, static_cast<int>(stride)))
    return fail("Invalid WebP data: frame does not decode");
  return canvas;
}

}  // namespace

Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // The length test must come before subspan(8), which is undefined on a shorter span. Bytes 4 to
  // 7, the RIFF size, are not compared.
  if (!image_detail::starts_with(bytes, "RIFF") || bytes.size() < 12 ||
      !image_detail::starts_with(bytes.subspan(8), "WEBP"))
    return fail("Not a WebP file");
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
    return fail("Invalid WebP data: unreadable header");
  // An animation takes four channels even without alpha, because its frame is decoded as RGBA into
  // the canvas.
  const int channels = features.has_alpha || features.has_animation ? 4 : 3;
  // Clamped before the cast, as a negative int would turn into a huge unsigned size.
  const auto width = static_cast<std::uint64_t>(std::max(features.width, 0));
  const auto height = static_cast<std::uint64_t>(std::max(features.height, 0));
  // libwebp keeps a lossless picture whole as 32-bit pixels before it writes
  // any row, and a lossy one's alpha plane whole as well.
  const std::uint64_t library_bytes = features.format == 2 || features.has_animation ? 4
                                      : features.has_alpha                           ? 2
                                                                                     : 0;
  // Checked before anything is allocated. A zero side skips this test and is left to blank_image.
  if (width != 0 && height != 0 &&
      !image_detail::fits_limit_with(width, height, library_bytes, limits))
    return fail("WebP image too large ({}x{})", width, height);
  auto image = image_detail::blank_image(width, height, channels, limits, "WebP");
  if (!image) return image;
  if (features.has_animation) return first_animation_frame(bytes, std::move(*image));
  // The call must match the channel count the image was made with: RGBA writes 4 bytes per pixel,
  // RGB writes 3.
  const bool ok =
      channels == 4
          ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image->pixels.data(),
                               image->pixels.size(), static_cast<int>(image->stride())) != nullptr
          : WebPDecodeRGBInto(bytes.data(), bytes.size(), image->pixels.data(),
                              image->pixels.size(), static_cast<int>(image->stride())) != nullptr;
  if (!ok) return fail("Invalid WebP data: picture does not decode");
  return image;
}

}  // namespace quor
