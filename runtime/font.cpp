/*
 * Turns a font setting or fc-match's answer into an open FreeType face, and text into positioned
 * glyphs. FontSearch yields the bytes and path of a file; Font::load maps that file or keeps the
 * bytes, and Font::open, where both ways meet, starts FreeType on them. Impl owns the memory, the
 * FreeType handles and the glyph cache that Font's const methods share and fill. layout_text asks
 * Font for metrics and bitmaps, collects glyphs relative to their line, and has LineState::place
 * move each finished line to its final spot.
 */
#include "runtime/font.hpp"

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/process.hpp"
#include "runtime/utf8.hpp"

#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace quor {

Result<std::vector<std::uint8_t>> read_font_file(const std::string& path,
                                                 const FontMessages& messages,
                                                 std::uint64_t max_bytes) {
  return read_file_bytes(path, max_bytes, {.too_large = messages.too_large});
}

Error no_font_error() {
  return Error{std::string(FontMessages{}.no_font)};
}

namespace {

std::optional<RunningCapture> start_fc_match(std::string_view query) {
  // Returns without waiting for the result; fc_match_answer collects it. The timeout bounds how
  // long a hanging fc-match can hold up start-up.
  auto run = start_capture({"fc-match", "--format", "%{file}", std::string(query)},
                           {.timeout = std::chrono::seconds(10),
                            .input = std::nullopt,
                            .max_output = 1 << 20,
                            .capture_stderr = true});
  if (!run) return std::nullopt;
  return std::move(*run);
}

// The file fc-match named, or nothing when it could not be started, failed
// or printed nothing.
std::optional<std::string> fc_match_answer(std::optional<RunningCapture>& fc_match) {
  if (!fc_match) return std::nullopt;
  auto run = fc_match->finish();
  // Emptied once finished, so the same run is never finished twice and the next query can use the
  // slot.
  fc_match.reset();
  if (!run || !run->succeeded()) {
    return std::nullopt;
  }
  std::string path{trim(utf8_lossy(run->out))};
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> fc_match_file(std::string_view query) {
  auto run = start_fc_match(query);
  return fc_match_answer(run);
}

// Stops at the first file named without checking that it can be read. FontSearch::finish needs
// that check for each query and so runs its own loop.
std::optional<std::string> fc_match_first(std::span<const std::string_view> queries) {
  for (const std::string_view query : queries)
    if (auto path = fc_match_file(query)) return path;
  return std::nullopt;
}

FontSearch FontSearch::start(const std::optional<std::string>& font_setting,
                             std::span<const std::string_view> queries) {
  FontSearch search;
  // Setting and queries are copied, so the caller's strings need not outlive the search.
  search.setting_ = font_setting;
  search.queries_.assign(queries.begin(), queries.end());
  // Only the first query runs ahead. The empty check comes first because front() on an empty span
  // is undefined.
  if (!font_setting && !queries.empty()) search.fc_match_ = start_fc_match(queries.front());
  return search;
}

Result<FoundFont> FontSearch::finish(std::span<const std::string_view> candidates,
                                     const FontMessages& messages, std::uint64_t max_bytes) {
  if (setting_) {
    auto bytes = read_font_file(*setting_, messages, max_bytes);
    if (!bytes) {
      // The text is only known at run time, hence fmt::runtime; a custom one must fit the two
      // arguments, path and reason.
      return fail(fmt::runtime(messages.cannot_read), *setting_, bytes.error().message);
    }
    return FoundFont{std::move(*bytes), *setting_, {}};
  }
  for (std::size_t i = 0; i < queries_.size(); ++i) {
    // With queries A and B, pass 0 collects the process start() launched for A, and pass 1
    // launches B and waits for it. Without the i > 0 test A would be started twice.
    if (i > 0) fc_match_ = start_fc_match(queries_[i]);
    if (auto path = fc_match_answer(fc_match_)) {
      // A file that is named but missing or over max_bytes does not end the search; the next query
      // gets its turn.
      if (auto bytes = read_font_file(*path, messages, max_bytes)) {
        return FoundFont{std::move(*bytes), std::move(*path), queries_[i]};
      }
    }
  }
  for (const std::string_view candidate : candidates) {
    std::string path{candidate};
    if (auto bytes = read_font_file(path, messages, max_bytes)) {
      return FoundFont{std::move(*bytes), std::move(path), {}};
    }
  }
  return std::unexpected(Error{std::string(messages.no_font)});
}

Result<Font> FontSearch::load(const Logger& log, std::span<const std::string_view> candidates) {
  auto found = finish(candidates);
  if (!found) {
    return std::unexpected(found.error());
  }
  // Logged before parsing, so the line names the file even when the parse then fails.
  log.info("using font {}", found->path);
  return Font::load(std::move(*found));
}

Result<FoundFont> find_font(const std::optional<std::string>& font_setting,
                            std::span<const std::string_view> candidates,
                            const FontMessages& messages, std::span<const std::string_view> queries,
                            std::uint64_t max_bytes) {
  // Both steps run back to back here, so the caller waits for fc-match; use FontSearch directly to
  // do other work meanwhile.
  return FontSearch::start(font_setting, queries).finish(candidates, messages, max_bytes);
}

Result<Font> find_and_load_font(const std::optional<std::string>& font_setting, const Logger& log,
                                std::span<const std::string_view> candidates) {
  return FontSearch::start(font_setting).load(log, candidates);
}

// ---------------------------------------------------------------------------
// Font

namespace {

// Past this a text is too large for any tile or popup; FreeType would only
// allocate huge bitmaps.
constexpr float kMaxPixelSize = 4096.0f;
// Faces that animate their text size would otherwise grow the cache forever.
constexpr std::size_t kMaxCachedGlyphs = 4096;

std::string freetype_message(FT_Error error) {
  // FreeType returns null when it was built without error texts, so the number is the fallback.
  if (const char* text = FT_Error_String(error)) {
    return text;
  }
  return fmt::format("FreeType error {}", error);
}

}  // namespace

// Font holds this by pointer, so moving a Font leaves the face, the memory under it and the cached
// bitmaps in place.
struct Font::Impl {
  // FreeType reads the face from `bytes`, or from `mapped` when the file
  // could be mapped: a mapping costs resident memory only for the tables
  // and glyphs actually read, not for the whole file.
  std::vector<std::uint8_t> bytes;
  // Null means `bytes` holds the file; data() and size() choose by this alone.
  void* mapped = nullptr;
  std::size_t mapped_size = 0;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // -1 never equals a size rasterise() accepts, so the first glyph sets the face's size.
  float size_px = -1;  // the size the face is currently set to
  std::unordered_map<std::uint64_t, GlyphBitmap> cache;
  GlyphBitmap empty;

  ~Impl() {
    // The order matters: the face goes before the library that owns it, and the memory it reads
    // goes last (`bytes` is freed after this body). The null checks let an Impl that open() gave
    // up on halfway be destroyed too.
    if (face) {
      FT_Done_Face(face);
    }
    if (library) {
      FT_Done_FreeType(library);
    }
    if (mapped) {
      ::munmap(mapped, mapped_size);
    }
  }

  const std::uint8_t* data() const {
    return mapped ? static_cast<const std::uint8_t*>(mapped) : bytes.data();
  }
  std::size_t size() const { return mapped ? mapped_size : bytes.size(); }

  // Pixels per font unit: at 16 px with 2048 units per em it is 0.0078125, so an ascender of 1900
  // becomes about 14.84 px. open() has ruled out a zero divisor.
  float scale(float px) const { return px / static_cast<float>(face->units_per_EM); }

  // Failures give a blank bitmap instead of an error. One before the advance is set also has
  // advance 0; a later one keeps the advance, so the following text stays in place.
  GlyphBitmap rasterise(std::uint32_t index, float px) {
    GlyphBitmap out;
    // Written as !(px > 0) so that NaN is refused as well as zero and negative sizes.
    if (!(px > 0.0f) || px > kMaxPixelSize) {
      return out;
    }
    if (px != size_px) {
      // FreeType takes sizes in 1/64 units: 12.5 px becomes 800. A size such as 0.005 rounds to 0
      // and is raised to 1 below.
      const auto size26 = static_cast<FT_F26Dot6>(std::lround(px * 64.0f));
      // At 72 dpi a point is one pixel, and width 0 means the same as the height.
      if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(size26, 1), 72, 72) != 0) {
        // The face's size is uncertain after a failure, so the next call must set it again even
        // for the same px.
        size_px = -1;
        return out;
      }
      size_px = px;
    }
    // Embedded bitmaps are skipped because they exist only at fixed sizes; the outline scales to
    // any px.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      return out;
    }
    FT_GlyphSlot slot = face->glyph;
    // A 16.16 fixed-point value that keeps the fraction: 557056 / 65536 = 8.5 px.
    out.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
      return out;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    // A space ends here, with its advance but no pixels. The copy below relies on gray mode's one
    // byte per pixel.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) {
      return out;
    }
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = bitmap.width;
    out.height = bitmap.rows;
    out.coverage.resize(static_cast<std::size_t>(out.width) * out.height);
    // Copied row by row because the pitch may exceed the width; the padding is dropped. With a
    // negative pitch the rows are taken from the end of the buffer: for 10 rows at pitch -16, row
    // 0 starts at byte 9 * 16 = 144.
    for (std::uint32_t row = 0; row < out.height; ++row) {
      const unsigned char* src =
          bitmap.pitch >= 0
              ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch
              : bitmap.buffer + static_cast<std::ptrdiff_t>(out.height - 1 - row) * -bitmap.pitch;
      std::memcpy(out.coverage.data() + static_cast<std::size_t>(row) * out.width, src, out.width);
    }
    return out;
  }
};

// The members below are defined here because unique_ptr can only delete Impl where it is complete.
// A moved-from Font has no Impl and may only be assigned to or destroyed.
Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

namespace {

// The file read-only and private, when it still has the size that was read;
// else nothing (the caller keeps the bytes it read).
std::optional<std::pair<void*, std::size_t>> map_font_file(const std::string& path,
                                                           std::size_t expected_size) {
  // Bytes without a path have no file to map, and mmap refuses a length of 0.
  if (path.empty() || expected_size == 0) {
    return std::nullopt;
  }
  auto file = open_regular_file(path);
  if (!file || file->size != expected_size) {
    return std::nullopt;
  }
  // The mapping stays valid after the descriptor is closed. It passes to the caller, and Impl's
  // destructor unmaps it.
  void* mapped = ::mmap(nullptr, expected_size, PROT_READ, MAP_PRIVATE, file->fd.get(), 0);
  if (mapped == MAP_FAILED) {
    return std::nullopt;
  }
  ::madvise(mapped, expected_size, MADV_RANDOM);
  return std::pair{mapped, expected_size};
}

}  // namespace

Result<Font> Font::parse(std::vector<std::uint8_t> bytes, const FontMessages& messages) {
  auto impl = std::make_unique<Impl>();
  // FreeType does not copy the memory it is given, so the bytes must live in Impl as long as the
  // face.
  impl->bytes = std::move(bytes);
  return open(std::move(impl), messages);
}

// Expects `bytes` or `mapped` to be filled already. It owns the Impl from here on, so each early
// return frees whatever was opened.
Result<Font> Font::open(std::unique_ptr<Impl> impl, const FontMessages& messages) {
  if (FT_Error e = FT_Init_FreeType(&impl->library); e != 0) {
    return fail(fmt::runtime(messages.parse), freetype_message(e));
  }
  if (FT_Error e = FT_New_Memory_Face(impl->library, impl->data(),
                                      static_cast<FT_Long>(impl->size()), 0, &impl->face);
      e != 0) {
    // Keeps the destructor from closing a face that was never opened.
    impl->face = nullptr;
    return fail(fmt::runtime(messages.parse), freetype_message(e));
  }
  // Bitmap-only fonts are refused: scale() divides by units_per_EM, and rasterise() needs
  // outlines.
  if (!FT_IS_SCALABLE(impl->face) || impl->face->units_per_EM == 0) {
    return fail(fmt::runtime(messages.parse), "not a scalable outline font");
  }
  return Font{std::move(impl)};
}

Result<Font> Font::load(FoundFont found, const FontMessages& messages) {
  // The bytes were read whole (and checked against the size limit); the
  // face is then read from a mapping of the same file where that works, so
  // that a dockapp idles with only the pages FreeType touched resident.
  if (auto mapping = map_font_file(found.path, found.bytes.size())) {
    auto impl = std::make_unique<Impl>();
    impl->mapped = mapping->first;
    impl->mapped_size = mapping->second;
    // The swap releases the memory before the face is opened; clear() would keep the allocation.
    std::vector<std::uint8_t>().swap(found.bytes);
    return open(std::move(impl), messages);
  }
  return parse(std::move(found.bytes), messages);
}

float Font::ascent(float px) const {
  return static_cast<float>(impl_->face->ascender) * impl_->scale(px);
}

float Font::descent(float px) const {
  return static_cast<float>(impl_->face->descender) * impl_->scale(px);
}

float Font::line_height(float px) const {
  // FreeType's `height` is ascent - descent + line gap in font units.
  return static_cast<float>(impl_->face->height) * impl_->scale(px);
}

std::uint32_t Font::glyph_index(char32_t ch) const {
  return FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(ch));
}

const GlyphBitmap& Font::glyph(std::uint32_t index, float px) const {
  // Index in the high half, the exact bits of px in the low half: glyph 36 at 16 px gives
  // 0x2441800000. Sizes that differ in the last bit are separate entries.
  const std::uint64_t key = std::uint64_t{index} << 32 | std::bit_cast<std::uint32_t>(px);
  auto& cache = impl_->cache;
  if (auto found = cache.find(key); found != cache.end()) {
    return found->second;
  }
  // Adding to an unordered_map leaves references to its entries valid; this clear is what ends
  // them. It comes before the insert so that the returned entry survives.
  if (cache.size() >= kMaxCachedGlyphs) {
    cache.clear();
  }
  return cache.emplace(key, impl_->rasterise(index, px)).first->second;
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// The no-break space U+00A0 is not among these, so it holds its neighbours together.
bool is_break_space(char32_t ch) {
  return ch == U' ' || ch == U'\t' || ch == 0x3000;
}

// Refers to layout_text's arguments and lives only for that call. `line` counts the lines placed
// so far and so sets the next baseline.
struct LineState {
  const Font& font;
  const LayoutSettings& settings;
  std::vector<GlyphPosition>& out;
  float px;
  float ascent;
  float line_height;
  int line = 0;

  // Glyphs of the current line carry x relative to the line start and y
  // relative to the baseline until the line is placed.
  void place(std::size_t first, std::size_t end, float ink_width) {
    float shift = settings.x;
    // With a width of 100 and ink 60, centring shifts by 20 and right alignment by 40. A line
    // wider than the box gets a negative shift and sticks out on the left.
    if (settings.max_width) {
      if (settings.align == Align::center) {
        shift += (*settings.max_width - ink_width) * 0.5f;
      } else if (settings.align == Align::right) {
        shift += *settings.max_width - ink_width;
      }
    }
    const float baseline = settings.y + static_cast<float>(line) * line_height + ascent;
    for (std::size_t k = first; k < end; ++k) {
      out[k].x += shift;
      out[k].y += baseline;
    }
    // Counted for an empty range too, so blank lines take up height.
    ++line;
  }
};

}  // namespace

void layout_text(const Font& font, std::string_view text, float px, const LayoutSettings& settings,
                 std::vector<GlyphPosition>& out) {
  out.clear();
  LineState state{font, settings, out, px, font.ascent(px), font.line_height(px)};
  const bool wrap = settings.max_width.has_value();
  const float limit = wrap ? *settings.max_width : 0.0f;

  std::size_t line_start = 0;
  float pen = 0;
  float ink_width = 0;       // pen after the last non-space glyph of the line
  std::size_t break_at = 0;  // first glyph after the last space run, 0 = none
  // Where the next word starts; subtracting it moves that word to x 0 of a new line.
  float pen_at_break = 0;
  float ink_at_break = 0;

  std::size_t i = 0;
  while (i < text.size()) {
    // Advances i itself, so the `continue`s below cannot loop forever.
    const char32_t ch = next_code_point(text, i);
    if (ch == U'\n') {
      state.place(line_start, out.size(), ink_width);
      line_start = out.size();
      pen = ink_width = 0;
      break_at = 0;
      continue;
    }
    // Drops "\r" as well, so "\r\n" breaks a line just once.
    if (ch < 0x20 && ch != U'\t') {
      continue;
    }
    // A tab is blank space, not the missing-glyph box most fonts give it.
    const std::uint32_t index = font.glyph_index(ch == U'\t' ? U' ' : ch);
    const GlyphBitmap& bitmap = font.glyph(index, px);
    const bool space = is_break_space(ch);
    // Spaces never wrap but hang past the limit, and a word with no break before it overflows.
    // With limit 50 and advances of 10, "ab cdef" breaks at e: the first three glyphs are placed
    // with ink 20, c and d move from 30 and 40 to 0 and 10, and e lands at 20.
    if (wrap && !space && break_at > line_start && pen + bitmap.advance > limit) {
      // Move the word in progress to a new line.
      state.place(line_start, break_at, ink_at_break);
      for (std::size_t k = break_at; k < out.size(); ++k) {
        out[k].x -= pen_at_break;
      }
      pen -= pen_at_break;
      // Negative when the overflowing glyph is the first of its word; `ink_width = pen` below then
      // replaces it.
      ink_width -= pen_at_break;
      line_start = break_at;
      break_at = 0;
    }
    GlyphPosition position;
    position.glyph = index;
    position.px = px;
    position.x = pen + static_cast<float>(bitmap.left);
    position.y = -static_cast<float>(bitmap.top);
    position.width = bitmap.width;
    position.height = bitmap.height;
    out.push_back(position);
    pen += bitmap.advance;
    if (space) {
      // Each space of a run moves the break on, so the whole run stays at the end of the upper
      // line, while ink_at_break keeps the width before it.
      break_at = out.size();
      pen_at_break = pen;
      ink_at_break = ink_width;
    } else {
      ink_width = pen;
    }
  }
  // Places the last line, which no "\n" or wrap has closed; empty text leaves `out` empty.
  if (!text.empty()) {
    state.place(line_start, out.size(), ink_width);
  }
}

std::vector<GlyphPosition> layout_text(const Font& font, std::string_view text, float px,
                                       const LayoutSettings& settings) {
  std::vector<GlyphPosition> out;
  layout_text(font, text, px, settings, out);
  return out;
}

}  // namespace quor
