// OpenEXR through the OpenEXR library's RGBA interface, which also turns
// luminance and chroma files into RGB. Its exceptions end here.
#include <Iex.h>
#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <cstring>
#include <exception>
#include <mutex>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

namespace {

class SpanStream : public Imf::IStream {
 public:
  explicit SpanStream(std::span<const std::uint8_t> bytes)
      : Imf::IStream("picture"), bytes_(bytes) {}

  bool read(char out[], int n) override {
    if (n < 0 || pos_ > bytes_.size() || bytes_.size() - pos_ < static_cast<std::size_t>(n))
      throw IEX_NAMESPACE::InputExc("unexpected end of data");
    std::memcpy(out, bytes_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return pos_ < bytes_.size();
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// The library's caps are process-wide. A side over 65536 pixels is refused
// while the header is read, before any table sized by it exists; the area
// rule of DecodeLimits is checked after.
void set_library_caps() {
  static std::once_flag once;
  std::call_once(once, [] {
    Imf::Header::setMaxImageSize(65536, 65536);
    Imf::Header::setMaxTileSize(8192, 8192);
  });
}

}  // namespace

Result<Image> decode_exr(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  using std::string_view_literals::operator""sv;
  if (!image_detail::starts_with(bytes, "\x76\x2f\x31\x01"sv)) return fail("Not an OpenEXR file");
  set_library_caps();
  try {
    SpanStream stream(bytes);
    Imf::RgbaInputFile file(stream, 1);
    const Imath::Box2i window = file.dataWindow();
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0) return fail("Invalid OpenEXR data: empty picture");
    auto image =
        image_detail::blank_image(static_cast<std::uint64_t>(width),
                                  static_cast<std::uint64_t>(height), 4, limits, "OpenEXR");
    if (!image) return image;
    // The half-float buffer takes 8 bytes a pixel.
    if (static_cast<std::uint64_t>(width * height) > limits.max_decoded_bytes / sizeof(Imf::Rgba))
      return fail("OpenEXR image too large ({}x{})", width, height);
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(width * height));
    // The frame buffer is addressed by data-window coordinates; the origin
    // pointer is computed in integers so that no out-of-range pointer exists.
    const auto origin = reinterpret_cast<std::intptr_t>(pixels.data()) -
                        (static_cast<std::intptr_t>(window.min.x) +
                         static_cast<std::intptr_t>(window.min.y) * width) *
                            static_cast<std::intptr_t>(sizeof(Imf::Rgba));
    file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, static_cast<std::size_t>(width));
    file.readPixels(window.min.y, window.max.y);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      std::uint8_t* p = image->pixels.data() + i * 4;
      p[0] = image_detail::from_float(pixels[i].r);
      p[1] = image_detail::from_float(pixels[i].g);
      p[2] = image_detail::from_float(pixels[i].b);
      p[3] = image_detail::from_float(pixels[i].a);
    }
    return image;
  } catch (const std::exception& e) {
    return fail("Invalid OpenEXR data: {}", e.what());
  } catch (...) {
    return fail("Invalid OpenEXR data");
  }
}

}  // namespace quor
