/*
 * Turns a layout spec into an RGBA flag that fits the tile's flag box. render_flag looks for a PNG
 * named after the layout, in the user's folder before the system one, and otherwise has the flag
 * painted in code. The painters are formulas over pixel coordinates, run through paint(), so their
 * proportions follow the size asked for. Files are resampled up or down to the box, whereas
 * painted flags are only ever shrunk to it. A layout with neither a usable file nor a painter
 * yields nullopt.
 */
#include "keyboard/flags.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>

#include "keyboard/layouts.hpp"

namespace quor::keyboard {

namespace {

constexpr Rgb kWhite{255, 255, 255};

// An RGBA image that starts as opaque white. set() writes only the three colour bytes, so alpha
// stays 255, and it relies on the caller to keep x and y inside the image.
struct Canvas {
  FlagImage image;

  Canvas(std::uint32_t w, std::uint32_t h) {
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    image.channels = 4;
    image.pixels.assign(std::size_t{w} * h * 4, 255);
  }
  void set(std::uint32_t x, std::uint32_t y, Rgb c) {
    auto* p = &image.pixels[(std::size_t{y} * static_cast<std::uint32_t>(image.width) + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
};

// Calls paint(x, y) for every pixel and stores its colour.
template <typename F>
FlagImage paint(std::uint32_t w, std::uint32_t h, F&& colour_at) {
  Canvas canvas(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) canvas.set(x, y, colour_at(x, y));
  // The explicit move is needed: a member of a local is not moved implicitly on return, so the
  // pixels would be copied.
  return std::move(canvas.image);
}

float f(std::uint32_t v) {
  return static_cast<float>(v);
}

// Halves away from zero, as a non-negative count.
std::uint32_t round_u32(float v) {
  // Written as a negation so that NaN also gives 0 and never reaches the cast.
  if (!(v > 0)) return 0;
  const float r = std::round(v);
  // The constant becomes 2^32 as a float. Converting such a value to 32 bits is undefined, so it
  // saturates here.
  if (r >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// Drops the fraction, with the same handling of NaN, negative and huge values as round_u32.
std::uint32_t trunc_u32(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Distance between two unsigned values; a plain a - b would wrap whenever b is larger.
std::uint32_t udiff(std::uint32_t a, std::uint32_t b) {
  return a > b ? a - b : b - a;
}

}  // namespace

// Since y < h, the index y * n / h stays below n, and rows that do not divide evenly are spread
// over the bands: 34 rows in 3 bands give 12, 11 and 11. The product is taken in 64 bits so that
// it cannot overflow. An empty colour list paints white.
FlagImage paint_horizontal_bands(std::uint32_t w, std::uint32_t h, std::span<const Rgb> colours) {
  const std::uint64_t n = colours.size();
  return paint(w, h, [&](std::uint32_t, std::uint32_t y) {
    return n == 0 ? kWhite : colours[static_cast<std::size_t>(std::uint64_t{y} * n / h)];
  });
}

FlagImage paint_vertical_bands(std::uint32_t w, std::uint32_t h, std::span<const Rgb, 3> colours) {
  return paint(w, h, [&](std::uint32_t x, std::uint32_t) {
    return colours[std::min<std::uint64_t>(std::uint64_t{3} * x / w, 2)];
  });
}

// The upright is centred at two fifths of the width. For 51 x 34, cx = 20, cy = 17, half = 4 and
// border = 2: a plain cross has arms of 9 pixels, and one with an inner colour has arms of 13 with
// the inner 9 in that colour.
FlagImage paint_nordic_cross(std::uint32_t w, std::uint32_t h, Rgb background, Rgb cross,
                             std::optional<Rgb> inner) {
  const std::uint32_t cx = static_cast<std::uint32_t>(std::uint64_t{2} * w / 5);
  const std::uint32_t cy = h / 2;
  const std::uint32_t half = round_u32(0.08f * f(w));
  // At least one pixel, so that the outline around the inner cross survives on tiny flags.
  const std::uint32_t border = std::max<std::uint32_t>(round_u32(0.04f * f(w)), 1);
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t dx = udiff(x, cx);
    const std::uint32_t dy = udiff(y, cy);
    if (!inner) return dx <= half || dy <= half ? cross : background;
    const std::uint64_t outer = std::uint64_t{half} + border;
    if (dx > outer && dy > outer) return background;
    // The inner colour wins wherever either arm is near enough, so the inner cross runs unbroken
    // through the junction.
    return dx <= half || dy <= half ? *inner : cross;
  });
}

FlagImage paint_flag_jp(std::uint32_t w, std::uint32_t h) {
  const float r = 0.3f * f(h);
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    // The half pixel measures from the pixel's centre, which keeps the disc symmetric in the
    // image.
    const float dx = f(x) + 0.5f - f(w) / 2;
    const float dy = f(y) + 0.5f - f(h) / 2;
    return std::sqrt(dx * dx + dy * dy) <= r ? Rgb{188, 0, 45} : kWhite;
  });
}

FlagImage paint_flag_us(std::uint32_t w, std::uint32_t h) {
  const float stripe = f(h) / 13;
  // The canton covers seven stripes, cut to whole rows: at h = 34 a stripe is about 2.6 rows and
  // the canton 18. Even stripes are red, so the first and the thirteenth both are.
  const std::uint32_t canton_rows = trunc_u32(7 * stripe);
  const std::uint64_t canton_cols = std::uint64_t{2} * w / 5;
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    if (y < canton_rows && x < canton_cols) return Rgb{0, 40, 104};
    return trunc_u32(f(y) / stripe) % 2 == 1 ? kWhite : Rgb{191, 10, 48};
  });
}

FlagImage paint_flag_gb(std::uint32_t w, std::uint32_t h) {
  constexpr Rgb kRed{204, 0, 0};
  const float fw = f(w);
  const float fh = f(h);
  const float t = 0.08f * fw;
  // Corrects the horizontal bar for the aspect ratio; at 3:2 it is 1.05, which makes both bars
  // nearly equally thick.
  const float k = 0.7f * (fw / fh);
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    const float dx = std::abs(f(x) - fw / 2);
    const float dy = std::abs(f(y) - fh / 2);
    const float u = f(x) / fw;
    const float v = f(y) / fh;
    // Horizontal distances in pixels to the two diagonals, found from coordinates scaled to 0..1.
    const float d1 = fw * std::abs(u - v);
    const float d2 = fw * std::abs(u + v - 1);
    // The first match wins: the upright cross and its white edge must be tested before the
    // diagonals, or those would cut through it.
    if (dx < t || dy < k * t) return kRed;
    if (dx < 1.8f * t || dy < k * 1.8f * t) return kWhite;
    if (d1 < 0.05f * fw || d2 < 0.05f * fw) return kRed;
    if (d1 < 0.1f * fw || d2 < 0.1f * fw) return kWhite;
    return Rgb{0, 36, 125};
  });
}

FlagImage paint_flag_gr(std::uint32_t w, std::uint32_t h) {
  constexpr Rgb kBlue{0, 91, 174};
  const float stripe = f(h) / 9;
  const std::uint32_t c = trunc_u32(5 * stripe);
  // The canton is five stripes wide, like its height, but never wider than two fifths of the flag.
  // At 51 x 34, c = 18 and cw = min(20, 18) = 18.
  const std::uint32_t cw =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{2} * w / 5, c));
  const std::uint32_t g = trunc_u32(0.55f * stripe);
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    if (y < c && x < cw) return udiff(x, cw / 2) <= g || udiff(y, c / 2) <= g ? kWhite : kBlue;
    return trunc_u32(f(y) / stripe) % 2 == 1 ? kWhite : kBlue;
  });
}

FlagImage paint_flag_br(std::uint32_t w, std::uint32_t h) {
  const float fw = f(w);
  const float fh = f(h);
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    const float px = f(x) + 0.5f - fw / 2;
    const float py = f(y) + 0.5f - fh / 2;
    // The disc lies inside the rhombus, so it has to be tested first.
    if (std::sqrt(px * px + py * py) <= 0.22f * fh) return Rgb{0, 39, 118};
    // A rhombus is where the two distances, each divided by its half-axis, add up to at most 1.
    if (std::abs(px) / (0.45f * fw) + std::abs(py) / (0.45f * fh) <= 1) return Rgb{255, 223, 0};
    return Rgb{0, 155, 58};
  });
}

FlagImage paint_flag_ch(std::uint32_t w, std::uint32_t h) {
  const float fh = f(h);
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    const float px = std::abs(f(x) + 0.5f - f(w) / 2);
    const float py = std::abs(f(y) + 0.5f - fh / 2);
    // Both arms are measured against the height alone, so the cross keeps its shape at other
    // widths: at h = 34 they are 6.8 by 20.4 pixels.
    const bool upright = px <= 0.1f * fh && py <= 0.3f * fh;
    const bool across = px <= 0.3f * fh && py <= 0.1f * fh;
    return upright || across ? kWhite : Rgb{218, 41, 28};
  });
}

FlagImage paint_flag_cz(std::uint32_t w, std::uint32_t h) {
  const float hoist = static_cast<float>(std::uint64_t{2} * w / 5);
  const float mid = f(h) / 2;
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    // Width of the wedge on this row: the full hoist at mid-height, shrinking towards the top and
    // bottom edges. At 51 x 34 the hoist is 20, and row 8 gives 20 * (1 - 8.5 / 17) = 10 columns.
    const float t = hoist * (1 - std::abs(f(y) + 0.5f - mid) / mid);
    if (f(x) < t) return Rgb{17, 69, 126};
    return y < h / 2 ? kWhite : Rgb{215, 20, 26};
  });
}

FlagImage paint_flag_pt(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t cx = static_cast<std::uint32_t>(std::uint64_t{2} * w / 5);
  const float fh = f(h);
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    const float dx = f(x) + 0.5f - f(cx);
    const float dy = f(y) + 0.5f - fh / 2;
    // The emblem sits on the line between the two fields. Its inner disc is tested before the
    // larger ring, and both before the fields, which would otherwise cover them.
    const float e = std::sqrt(dx * dx + dy * dy);
    if (e <= 0.17f * fh) return Rgb{0, 102, 178};
    if (e <= 0.22f * fh) return Rgb{255, 233, 0};
    return x < cx ? Rgb{0, 102, 0} : Rgb{255, 0, 0};
  });
}

FlagImage paint_flag_tr(std::uint32_t w, std::uint32_t h) {
  const float fw = f(w);
  const float fh = f(h);
  return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
    const float px = f(x) + 0.5f;
    const float dy = f(y) + 0.5f - fh / 2;
    const auto distance = [&](float cx) { return std::sqrt((px - cx) * (px - cx) + dy * dy); };
    // The crescent is a disc of 0.25 h with a smaller disc, shifted right by 0.06 of the width,
    // cut out of it.
    const bool crescent = distance(0.47f * fw) <= 0.25f * fh && distance(0.53f * fw) > 0.2f * fh;
    const float sx = px - 0.62f * fw;
    const float r = std::sqrt(sx * sx + dy * dy);
    const float theta = std::atan2(dy, sx);
    // The star's edge swings with the angle between 0.05 and 0.09 of the height.
    const bool star = r <= 0.05f * fh * (1 + 0.8f * std::abs(std::cos(5 * theta)));
    return crescent || star ? kWhite : Rgb{227, 10, 23};
  });
}

// Codes are matched exactly, case included. The shared patterns are tried first, then the flags
// with a painter of their own; an unknown code gives nullopt.
std::optional<FlagImage> paint_built_in_flag(std::string_view code, std::uint32_t w,
                                             std::uint32_t h) {
  using Bands = std::array<Rgb, 3>;
  struct Banded {
    std::string_view code;
    bool horizontal;
    Bands colours;
  };
  static constexpr Banded kBanded[] = {
      {"at", true, {{{237, 41, 57}, {255, 255, 255}, {237, 41, 57}}}},
      {"be", false, {{{0, 0, 0}, {253, 218, 36}, {237, 41, 57}}}},
      {"bg", true, {{{255, 255, 255}, {0, 150, 110}, {214, 38, 18}}}},
      {"de", true, {{{0, 0, 0}, {221, 0, 0}, {255, 206, 0}}}},
      {"ee", true, {{{0, 114, 206}, {0, 0, 0}, {255, 255, 255}}}},
      {"fr", false, {{{0, 35, 149}, {255, 255, 255}, {237, 41, 57}}}},
      {"hu", true, {{{206, 41, 57}, {255, 255, 255}, {67, 111, 77}}}},
      {"ie", false, {{{22, 155, 98}, {255, 255, 255}, {255, 136, 62}}}},
      {"it", false, {{{0, 140, 69}, {255, 255, 255}, {205, 33, 42}}}},
      {"lt", true, {{{253, 185, 19}, {0, 106, 68}, {193, 39, 45}}}},
      {"lv", true, {{{158, 48, 57}, {255, 255, 255}, {158, 48, 57}}}},
      {"nl", true, {{{174, 28, 40}, {255, 255, 255}, {33, 70, 139}}}},
      {"ro", false, {{{0, 43, 127}, {252, 209, 22}, {206, 17, 38}}}},
      {"ru", true, {{{255, 255, 255}, {0, 57, 166}, {213, 43, 30}}}},
  };
  for (const auto& b : kBanded) {
    if (b.code != code) continue;
    if (b.horizontal) return paint_horizontal_bands(w, h, b.colours);
    return paint_vertical_bands(w, h, b.colours);
  }
  struct Cross {
    std::string_view code;
    Rgb background, cross;
    std::optional<Rgb> inner;
  };
  static const Cross kCrosses[] = {
      {"dk", {198, 12, 48}, kWhite, std::nullopt},
      {"fi", kWhite, {0, 47, 108}, std::nullopt},
      {"is", {0, 56, 151}, kWhite, Rgb{220, 30, 53}},
      {"no", {186, 12, 47}, kWhite, Rgb{0, 32, 91}},
      {"se", {0, 106, 167}, {254, 204, 2}, std::nullopt},
  };
  for (const auto& c : kCrosses)
    if (c.code == code) return paint_nordic_cross(w, h, c.background, c.cross, c.inner);
  if (code == "es") {
    constexpr Rgb kRed{170, 21, 27};
    constexpr Rgb kYellow{241, 191, 0};
    // Repeated colours make bands of unequal height, here in the ratio 2:4:2; 34 rows come out as
    // 9, 17 and 8.
    const Rgb bands[] = {kRed, kRed, kYellow, kYellow, kYellow, kYellow, kRed, kRed};
    return paint_horizontal_bands(w, h, bands);
  }
  if (code == "pl") {
    const Rgb bands[] = {kWhite, {220, 20, 60}};
    return paint_horizontal_bands(w, h, bands);
  }
  if (code == "ua") {
    const Rgb bands[] = {{0, 91, 187}, {255, 213, 0}};
    return paint_horizontal_bands(w, h, bands);
  }
  using Painter = FlagImage (*)(std::uint32_t, std::uint32_t);
  static constexpr std::pair<std::string_view, Painter> kOwn[] = {
      {"br", paint_flag_br}, {"ch", paint_flag_ch}, {"cz", paint_flag_cz},
      {"gb", paint_flag_gb}, {"gr", paint_flag_gr}, {"jp", paint_flag_jp},
      {"pt", paint_flag_pt}, {"tr", paint_flag_tr}, {"us", paint_flag_us},
  };
  for (const auto& [name, painter] : kOwn)
    if (name == code) return painter(w, h);
  return std::nullopt;
}

// The room for a flag on a tile of this size, fractions dropped: a 96-pixel tile gives 84 x 34.
FlagBox flag_box(std::uint64_t size) {
  const float fsize = static_cast<float>(size);
  const float s = fsize / 128;
  return {trunc_u32(fsize - 16 * s), trunc_u32(46 * s)};
}

FlagDirs FlagDirs::from_env(const PathEnv& env) {
  FlagDirs dirs;
  // An empty XDG_DATA_HOME counts as unset and leaves the choice to the home folder.
  if (env.xdg_data_home && !env.xdg_data_home->empty())
    dirs.user = std::filesystem::path(*env.xdg_data_home) / "quorKeyboardLayout";
  else if (env.home)
    dirs.user = std::filesystem::path(*env.home) / ".local/share" / "quorKeyboardLayout";
  return dirs;
}

// The code becomes a file name, so letters, digits, '_' and '-' are all it may hold: without
// slashes or dots it cannot lead out of the flag folder.
bool is_flag_file_code(std::string_view code) {
  return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

FlagImage fit_flag_nearest(FlagImage painted, FlagBox box) {
  const auto w = static_cast<std::uint32_t>(painted.width);
  const auto h = static_cast<std::uint32_t>(painted.height);
  if (w == 0 || h == 0 || (w <= box.width && h <= box.height)) return painted;
  // The smaller ratio keeps the proportions: 84 x 56 into a box of 84 x 34 scales by 34 / 56 and
  // gives 51 x 34.
  const float scale = std::min(f(box.width) / f(w), f(box.height) / f(h));
  const std::uint32_t nw = std::max<std::uint32_t>(round_u32(f(w) * scale), 1);
  const std::uint32_t nh = std::max<std::uint32_t>(round_u32(f(h) * scale), 1);
  Canvas out(nw, nh);
  for (std::uint32_t y = 0; y < nh; ++y) {
    // The clamp keeps a quotient rounded upwards from pointing past the last source row; columns
    // get the same below.
    const std::uint32_t sy = std::min(trunc_u32(f(y) / scale), h - 1);
    for (std::uint32_t x = 0; x < nw; ++x) {
      const std::uint32_t sx = std::min(trunc_u32(f(x) / scale), w - 1);
      const auto* p = &painted.pixels[(std::size_t{sy} * w + sx) * 4];
      std::copy(p, p + 4, &out.image.pixels[(std::size_t{y} * nw + x) * 4]);
    }
  }
  return std::move(out.image);
}

namespace {

// A flag is a small picture: a file that would decode to more than 64 MB is
// refused before any pixel buffer exists, and falls back like a corrupt one.
constexpr DecodeLimits kFlagLimits{.max_decoded_bytes = std::size_t{64} << 20,
                                   .max_file_bytes = std::size_t{16} << 20};

std::optional<std::filesystem::path> find_flag_file(std::string_view code, const FlagDirs& dirs) {
  if (!is_flag_file_code(code)) return std::nullopt;
  const std::string name = std::string(code) + ".png";
  // The user's folder comes first and so overrides the system's; a null entry stands for no user
  // folder.
  for (const auto* dir : {dirs.user ? &*dirs.user : nullptr, &dirs.system}) {
    if (!dir) continue;
    const auto path = *dir / name;
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be examined counts as having no
    // file.
    if (std::filesystem::is_regular_file(path, ec) && !ec) return path;
  }
  return std::nullopt;
}

std::optional<FlagImage> load_flag_file(const std::filesystem::path& path, FlagBox box) {
  static constexpr ImageCodec kPng[] = {{ImageFormat::Png, decode_png_rgba}};
  auto decoded = load_image(path, kPng, kFlagLimits);
  if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
  const float w = static_cast<float>(decoded->width);
  const float h = static_cast<float>(decoded->height);
  // Unlike painted flags, a file may also be enlarged: 300 x 200 shrinks to 51 x 34 in a box of 84
  // x 34, and 30 x 20 grows to the same size.
  const float scale = std::min(f(box.width) / w, f(box.height) / h);
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  const auto side = [&](float v) {
    // A side is at least 1 and at most the largest int, so an extreme aspect ratio neither
    // vanishes nor turns negative in the cast.
    return static_cast<int>(std::min(std::max<std::uint32_t>(round_u32(v * scale), 1), kMaxSide));
  };
  return resize_lanczos3(to_rgba(*decoded), side(w), side(h));
}

}  // namespace

std::optional<FlagImage> render_flag(std::string_view spec, FlagBox box, const FlagDirs& dirs) {
  const std::string code = parse_layout_spec(spec).layout;
  if (const auto file = find_flag_file(code, dirs)) {
    // A file that fails to load falls through to the painted flag; the search is not resumed in
    // the other folder.
    if (auto flag = load_flag_file(*file, box)) return flag;
  }
  // Painted at the box's full width in 3:2, often taller than the box, then shrunk: a box of 84 x
  // 34 paints 84 x 56 and ends as 51 x 34.
  auto painted = paint_built_in_flag(code, box.width, round_u32(2 * f(box.width) / 3));
  if (!painted) return std::nullopt;
  return fit_flag_nearest(std::move(*painted), box);
}

}  // namespace quor::keyboard
