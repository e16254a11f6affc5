// quorMatrix: kana rain. The glyphs are rasterised once at start-up (the
// font is dropped after); every `speed` milliseconds, on a fixed schedule
// counted from the first frame, the rain falls a row and the whole tile is
// drawn and sent. In between the loop sleeps until the next frame, an event
// or a signal. The middle click reloads the settings unless a command is
// set.
#include <chrono>
#include <string>
#include <vector>

#include "matrix/glyphs.hpp"
#include "matrix/rain.hpp"
#include "matrix/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::matrix {
namespace {

using std::chrono::steady_clock;

// Kana first; the candidates end in fonts without them (every cell then
// shows the missing-glyph box).
constexpr std::string_view kFontQueries[] = {"monospace:lang=ja", "monospace"};
constexpr std::string_view kMatrixFontPaths[] = {
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/OTF/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansMonoCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansMonoCJK-Regular.ttc",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/noto/NotoSansMono-Regular.ttf",
    "/usr/share/fonts/google-noto/NotoSansMono-Regular.ttf",
};
// The CJK collections that carry kana are 19 to 27 MB; the font is only
// held until the glyph cache is built.
constexpr std::uint64_t kMaxMatrixFontBytes = 33554432;

// The glyph cache from the font found by the search ("using font" said
// unless quiet).
Result<GlyphCache> load_glyphs(FontSearch& search, std::uint32_t size, const Logger& log) {
  auto found = search.finish(kMatrixFontPaths, {}, kMaxMatrixFontBytes);
  if (!found) return std::unexpected(found.error());
  if (found->query.empty())
    log.info("using font {}", found->path);
  else
    log.info("using font {} (query: {})", found->path, found->query);
  auto font = Font::parse(std::move(found->bytes));
  if (!font) return std::unexpected(font.error());
  GlyphCache cache = build_glyph_cache(*font, size);
  log.info("grid {}x{}, cell {}x{}, font size {:.1f}, {} glyphs", cache.cols, cache.rows,
           cache.cell_width, cache.cell_height, cache.px, kGlyphCount);
  return cache;
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorMatrix"};
  MatrixConfig config = settings::start(matrix_settings(), args);

  // Size and speed keep their start-up values through reloads.
  const auto size = static_cast<std::uint32_t>(config.size);
  const auto frame = std::chrono::milliseconds(config.speed);
  std::optional<GlyphCache> glyphs;
  auto app = start_dockapp(log, config, args,
                           {.instance = "quormatrix",
                            .class_name = "quorMatrix",
                            .font_queries = kFontQueries,
                            .load_font = [&](FontSearch& search) -> Result<void> {
                              auto loaded = load_glyphs(search, size, log);
                              if (!loaded) return std::unexpected(loaded.error());
                              glyphs.emplace(std::move(*loaded));
                              return {};
                            },
                            .running_text =
                                [&] {
                                  return fmt::format("running ({0}x{0}, speed {1}ms, density {2}%)",
                                                     size, config.speed, config.density);
                                }});
  if (!app) return std::unexpected(app.error());
  const GlyphCache& cache = *glyphs;
  RainField field = init_rain(cache.rows, cache.cols, kGlyphCount, seed_rain());

  // A frame is due at once, then every `frame` after it: a late frame does
  // not push the next ones back, and frames missed in a stall are dropped.
  // Events between frames neither step nor draw.
  due::Moment next_frame = steady_clock::now();
  bool stepped = false;

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    const due::Moment now = steady_clock::now();
    if (now < next_frame) return {};
    next_frame = due::on_schedule(next_frame, now, frame);
    step_rain(field, static_cast<std::uint32_t>(config.density));
    stepped = true;
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(stepped, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) { return next_frame; };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_rain_frame(face, cache, field, config.palette);
    return {};
  };
  // The next frame repaints the whole tile anyway.
  hooks.on_event = [](DockLoop&, const xcb_generic_event_t& event) -> Result<bool> {
    return event_type(event) == XCB_EXPOSE;
  };
  // The middle button reloads; the others have only their commands.
  hooks.default_click = toggle_popup_or_reload;
  hooks.reload =
      reload_hook(matrix_settings(), args, config, log, {.written_shown_when_quiet = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = frame,
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks,
                          .shared_memory = true});
}

}  // namespace
}  // namespace quor::matrix

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::matrix::run);
}
