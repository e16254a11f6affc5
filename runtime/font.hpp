#pragma once
// One TrueType/OpenType font per program, found at start-up (find_font),
// parsed once (Font::parse) and kept for the whole run: a settings reload
// never loads another font. FreeType rasterises glyphs into 8-bit coverage,
// unhinted so that fractional pixel sizes scale smoothly; the bitmaps are
// cached per glyph and size, so a face redrawn with the same texts costs no
// rasterising and no allocation after its first frame.
//
// The small layout engine here is what every text operation of text.hpp is
// built on: y grows downwards, a text position is the top of its layout box
// (never a baseline), line height 1.0 is the font's own line spacing
// (ascent - descent + line gap) at the pixel size, lines break at "\n" and,
// with a maximum width, at word boundaries.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"

namespace quor {

// A font file of exactly this size is still accepted. A program whose font
// must hold far more than Latin (quorMatrix's kana) passes a larger limit.
inline constexpr std::uint64_t kMaxFontFileBytes = 10485760;
// No limit: the file is read whole whatever its size (quorWebCam, whose label
// may need a large CJK font).
inline constexpr std::uint64_t kNoFontFileLimit = std::numeric_limits<std::uint64_t>::max();

// What `fc-match --format %{file}` is asked, in order, when no font is set.
inline constexpr std::array<std::string_view, 1> kMonospaceQuery{"monospace"};

inline constexpr std::array<std::string_view, 8> kFontCandidates{
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/liberation-mono/LiberationMono-Regular.ttf",
    "/usr/share/fonts/TTF/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
    "/usr/share/fonts/noto/NotoSansMono-Regular.ttf",
    "/usr/share/fonts/google-noto/NotoSansMono-Regular.ttf",
};

// The texts of the font errors (fmt format strings). Most programs use these;
// quorClipDock words them its own way.
struct FontMessages {
  std::string_view cannot_read = "Cannot read font '{}': {}";                   // path, reason
  std::string_view too_large = "Font file too large ({} bytes, max {} bytes)";  // size, limit
  std::string_view no_font = "No font found. Install a monospace font or use --font <path>";
  std::string_view parse = "Failed to parse font: {}";  // FreeType's reason
};

// The whole file by the readers' rule (read_file_bytes: never waiting, a
// regular file only), or the system error ("No such file or directory"),
// "not a regular file", or "Font file too large ({} bytes, max {} bytes)"
// above `max_bytes`.
Result<std::vector<std::uint8_t>> read_font_file(const std::string& path,
                                                 const FontMessages& messages = {},
                                                 std::uint64_t max_bytes = kMaxFontFileBytes);

// "No font found. Install a monospace font or use --font <path>".
Error no_font_error();

struct FoundFont {
  std::vector<std::uint8_t> bytes;
  std::string path;  // only for the "<Program>: using font {}" line
  // The fc-match query that named the file; empty for the setting and the
  // candidates.
  std::string query;
};

// `fc-match --format %{file} QUERY` (found on PATH, stdin closed, its errors
// swallowed): its output with invalid UTF-8 replaced and trimmed, when it
// exits with status 0 and that is not empty.
std::optional<std::string> fc_match_file(std::string_view query);
// The first answer of fc_match_file over the queries in order.
std::optional<std::string> fc_match_first(std::span<const std::string_view> queries);

// The font search every text-drawing dockapp does at start-up:
// 1. `font_setting` (the `font` key, or --font which wins) when present: that
//    file or the fatal "Cannot read font '{}': {}", never a fallback;
// 2. for each of `queries` in order, fc_match_file's answer when it names a
//    readable file;
// 3. the first readable of `candidates`; else no_font_error().
// Every file is read with read_font_file and `max_bytes`. Failures in 2 and
// 3 are silent. The caller prints the "using font" line.
Result<FoundFont> find_font(const std::optional<std::string>& font_setting,
                            std::span<const std::string_view> candidates = kFontCandidates,
                            const FontMessages& messages = {},
                            std::span<const std::string_view> queries = kMonospaceQuery,
                            std::uint64_t max_bytes = kMaxFontFileBytes);

class Font;
// The whole start-up step: find_font, "<Program>: using font {}" through the
// logger (hidden when quiet), then parse. Every error is fatal to start-up.
Result<Font> find_and_load_font(const std::optional<std::string>& font_setting, const Logger& log,
                                std::span<const std::string_view> candidates = kFontCandidates);

// The same search in two steps, so that start-up connects to X while
// fc-match runs: start() starts fc-match for the first query (only when no
// font is set) and returns at once; finish() is find_font (later queries run
// there, one after another, only when the earlier ones named no readable
// file), load() find_and_load_font.
class FontSearch {
 public:
  static FontSearch start(const std::optional<std::string>& font_setting,
                          std::span<const std::string_view> queries = kMonospaceQuery);
  Result<FoundFont> finish(std::span<const std::string_view> candidates = kFontCandidates,
                           const FontMessages& messages = {},
                           std::uint64_t max_bytes = kMaxFontFileBytes);
  Result<Font> load(const Logger& log,
                    std::span<const std::string_view> candidates = kFontCandidates);

 private:
  std::optional<std::string> setting_;
  std::vector<std::string> queries_;
  std::optional<RunningCapture> fc_match_;
};

// One rasterised glyph at one pixel size. The bitmap's top-left corner lies
// `left` pixels right of the pen and `top` pixels above the baseline.
struct GlyphBitmap {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float advance = 0;                   // pen advance in pixels
  std::vector<std::uint8_t> coverage;  // width * height, rows from the top
};

// Used from the drawing thread only: the glyph cache is not locked.
class Font {
 public:
  // Parses face 0 of the file (of a collection, its first face). The error
  // reads "Failed to parse font: {}" with FreeType's reason.
  static Result<Font> parse(std::vector<std::uint8_t> bytes, const FontMessages& messages = {});
  // Parses what find_font found (its bytes are moved into the Font).
  static Result<Font> load(FoundFont found, const FontMessages& messages = {});

  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  // Vertical metrics at a pixel size.
  float ascent(float px) const;
  float descent(float px) const;  // negative: below the baseline
  float line_height(float px) const;

  // Characters the font lacks map to glyph 0, the font's missing-glyph box.
  std::uint32_t glyph_index(char32_t ch) const;
  // The cached bitmap of a glyph. The reference stays valid until the next
  // call of glyph() (the cache may be trimmed when sizes keep changing).
  const GlyphBitmap& glyph(std::uint32_t index, float px) const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  static Result<Font> open(std::unique_ptr<Impl> impl, const FontMessages& messages);
  std::unique_ptr<Impl> impl_;
};

enum class Align { left, center, right };

struct LayoutSettings {
  // Positional so that {x, y}, {x, y, width, Align::center} read naturally.
  LayoutSettings(float x = 0, float y = 0, std::optional<float> max_width = std::nullopt,
                 Align align = Align::left)
      : x(x), y(y), max_width(max_width), align(align) {}

  float x;  // origin: left edge of the layout box
  float y;  //         top edge of the layout box
  // Lines wrap at word boundaries when a word would pass x + max_width, and
  // centre/right alignment places each line within it. Without it nothing
  // wraps and every line is left-aligned at x.
  std::optional<float> max_width;
  Align align;
};

// One laid-out glyph: the top-left corner of its coverage bitmap in the
// layout's coordinates, its size, and the key (glyph, px) to rasterise it.
// Spaces are positioned too, with an empty bitmap.
struct GlyphPosition {
  std::uint32_t glyph = 0;
  float px = 0;
  float x = 0;
  float y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Lays out the UTF-8 text (invalid bytes become U+FFFD; control characters
// other than "\n" are dropped) as one run at `px`, replacing `out`'s content.
// Reusing `out` across frames avoids allocating.
void layout_text(const Font& font, std::string_view text, float px, const LayoutSettings& settings,
                 std::vector<GlyphPosition>& out);
std::vector<GlyphPosition> layout_text(const Font& font, std::string_view text, float px,
                                       const LayoutSettings& settings = {});

}  // namespace quor
