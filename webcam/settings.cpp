/*
 * Describes the settings in one table that holds the config file's keys and layout, the
 * command-line options and the wizard's questions, and works out the snapshot path and the tile's
 * label. The path and label functions take the raw arguments beside the parsed config, because the
 * camera name is not stored in the config. They and the config file's name all get that name from
 * camera_file_name, so the three agree on its spelling.
 */
#include "webcam/settings.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "runtime/cli.hpp"
#include "runtime/utf8.hpp"
#include "runtime/viewer.hpp"

namespace quor::webcam {
namespace {

using C = WebCamConfig;
namespace fs = std::filesystem;

// Fixed text, not derived from the table: option names, defaults and limits given here have to be
// kept in step by hand with the entries in make_webcam_settings.
constexpr std::string_view kUsage[] = {
    "quorWebCam - Webcam snapshot dockapp for the Fluxbox slit",
    "",
    "Usage: quorWebCam [OPTIONS]",
    "",
    "Watches a snapshot file written by a capture script and repaints",
    "when it changes. Left-click opens the full-res image, right-click",
    "opens the live stream in a video player. The frame is dimmed and",
    "badged STALE when the snapshot goes older than stale_after.",
    "",
    "Options:",
    "  --camera NAME          Use ~/.config/quorWebCam/NAME.config",
    "  --image PATH           Snapshot file to watch",
    "  --url URL              Live stream URL (right-click)",
    "  --label TEXT           Label drawn along the bottom",
    "  --stale-after SECS     Mark stale after this many seconds (default 600)",
    "  --interval SECS        Snapshot re-check interval (default 3)",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Font file (default: fontconfig monospace)",
    "  --viewer CMD           Image viewer for left-click",
    "  --player CMD           Video player for right-click",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background, --bg     Run in background",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --help                 Show this help message",
    "",
    "The font is a single file with no fallback; characters it lacks are",
    "drawn as boxes. Japanese/CJK text in the label needs a CJK-capable font,",
    "e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf",
    "  or /usr/share/fonts/droid/DroidSansFallback.ttf",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorWebCam/config",
    "        (or NAME.config with --camera NAME)",
};

// Upper bound for the settings in seconds that may use the whole 64-bit range.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// An empty viewer or player would make the click run the snapshot path or
// the stream address itself as a command: it counts as unset, so that one
// is detected.
settings::Option<C> command_option(std::string name, std::optional<std::string> C::*field) {
  // The member pointer is captured by copy, since the lambda lives on in the table after this call
  // returns.
  return settings::Option<C>{std::move(name), true, [field](C& c, std::string_view v) {
                               // The reset also clears a value the field already held, so an empty
                               // argument undoes an earlier setting.
                               if (v.empty())
                                 (c.*field).reset();
                               else
                                 c.*field = std::string(v);
                             }};
}

// The file name of a path: its last component, trailing slashes ignored;
// none for the root and for "." or "..".
std::optional<std::string> last_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // With its trailing slashes gone, "/srv/cam/" gives "cam" here; left in place they would make
  // filename() empty. The root keeps its single slash and so comes out empty.
  const std::string name = fs::path(std::string(path)).filename().string();
  if (name.empty() || name == "/" || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

// Builds a new table on each call. The two detectors are passed on to the wizard's viewer and
// player questions and used nowhere else in the table, so a caller can substitute its own.
settings::Table<WebCamConfig> make_webcam_settings(
    std::function<std::optional<std::string>()> detect_viewer,
    std::function<std::optional<std::string>()> detect_player) {
  using namespace settings;
  Table<C> t;
  t.program = "quorWebCam";
  // The order of the keys matters, as the layout loop below writes them to the file in this order.
  // The lower bounds differ: stale_after may be 0, while interval starts at 1.
  t.keys = common_keys<C>({
      .first = {path_key<C>("image", &C::image,
                            "# image = ~/.local/share/quorWebCam/porch-latest.jpg",
                            {"# Snapshot image to watch (required). A capture script (cron or",
                             "# quorData) writes this file; quorWebCam repaints when its mtime "
                             "changes."}),
                text_key<C>("url", &C::url, "# url = rtsp://192.168.1.20:554/stream1",
                            {"# Live stream URL, opened by the video player on right-click"}),
                text_key<C>("label", &C::label, "# label = Porch",
                            {"# Display label drawn along the bottom of the tile"}),
                unsigned_key<C>("stale_after", &C::stale_after, 0, kNoLimit, 600,
                                {"# Tint the frame stale once it is this many seconds old",
                                 "# (set a little above your capture interval)"}),
                unsigned_key<C>("interval", &C::interval, 1, kNoLimit, 3,
                                {"# How often to re-check the snapshot file, in seconds"})},
      .after_size = {text_key<C>(
                         "viewer", &C::viewer, "# viewer = feh",
                         {"# Image viewer for the full-res snapshot (left-click; auto-detected)"}),
                     text_key<C>(
                         "player", &C::player, "# player = mpv",
                         {"# Video player for the live stream (right-click; auto-detected)"})},
      .font = {"# Font path (auto-detected via fc-match if unset)",
               "# No fallback font: Japanese/CJK text in the label needs a CJK-capable",
               "# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf"},
      .font_line = "# font =",
      .color = {"# Text colors as R,G,B"},
      .dim_color = {},
      .color_separator = ",",
      .left_click = {"# Click overrides (default: left = full image, middle = reload,",
                     "# right = live stream). Each runs via sh -c."},
      .middle_click = {},
      .right_click = {},
  });
  // The default layout, except that the two colours and the three clicks
  // each stand in one block under one comment.
  t.layout = {comment<C>("# quorWebCam configuration"), comment<C>("# See: quorWebCam --help")};
  // Needs t.keys to be complete; a key added after this loop would have no place in the written
  // file.
  for (const Key<C>& key : t.keys) {
    // For these three no blank line is put in front, so dim_color follows directly on the key
    // before it, and the three clicks stay together below the comment of the first.
    const bool joined =
        key.name == "dim_color" || key.name == "middle_click" || key.name == "right_click";
    if (!joined) t.layout.push_back(blank<C>());
    // The key is captured by copy, so the entry does not depend on the storage of t.keys when the
    // table is moved or copied. The config comes in as an argument, so the line shows the values
    // at the time of writing.
    t.layout.push_back([key](const C& c, Lines& out) {
      out.insert(out.end(), key.comments.begin(), key.comments.end());
      out.push_back(key.line(c));
    });
  }

  t.options = common_options<C>();
  // The --image entry expands the tilde itself, since a shell leaves a quoted one alone. The
  // --camera entry names no config member: its value is picked out of the arguments by
  // camera_file_name.
  t.options.insert(
      t.options.end(),
      {
          flag_option<C>("--bg", field<C>(&DockConfig::background)),
          Option<C>{"--image", true, [](C& c, std::string_view v) { c.image = expand_tilde(v); }},
          text_option<C>("--url", &C::url),
          text_option<C>("--label", &C::label),
          unsigned_option<C>("--stale-after", &C::stale_after, 0, kNoLimit),
          unsigned_option<C>("--interval", &C::interval, 1, kNoLimit),
          command_option("--viewer", &C::viewer),
          command_option("--player", &C::player),
          plain_option<C>("--camera", true),
      });
  t.usage.assign(std::begin(kUsage), std::end(kUsage));
  t.no_path_status = 1;
  // With "--camera porch" the file is "porch.config", without the option plain "config".
  t.file_name = [](std::span<const std::string> args) {
    if (auto camera = camera_file_name(args)) return *camera + ".config";
    return std::string("config");
  };
  t.warn_when_named_by = {"--config", "--camera"};

  auto ask_image = ask_text<C>("Snapshot image to watch{}: ", &C::image);
  t.wizard = {
      [ask_image](C& c, const Terminal& terminal) {
        // The answer is stored as typed by the generic question, so the tilde has to be expanded
        // afterwards. The image may still be unset at that point, hence the test before it is
        // dereferenced.
        ask_image(c, terminal);
        if (c.image) c.image = expand_tilde(*c.image);
      },
      ask_text<C>("Live stream URL{}: ", &C::url),
      ask_text<C>("Display label{}: ", &C::label),
      ask_unsigned<C>("Stale after (seconds) [{}]: ", &C::stale_after, 0, kNoLimit, ""),
      ask_size<C>(),
      ask_detected<C>("Image viewer (left-click){}: ", &C::viewer, std::move(detect_viewer)),
      ask_detected<C>("Video player (right-click){}: ", &C::player, std::move(detect_player)),
      ask_background<C>(),
  };
  return t;
}

// The table is built on the first call and kept until the program ends, so callers may hold on to
// the reference.
const settings::Table<WebCamConfig>& webcam_settings() {
  static const settings::Table<C> table =
      make_webcam_settings(find_image_viewer, find_video_player);
  return table;
}

// Gives the --camera value in a form fit for use as part of a file name, or nothing without the
// option. Each slash becomes an underscore, so "yard/gate" turns into "yard_gate" and cannot point
// into another directory.
std::optional<std::string> camera_file_name(std::span<const std::string> args) {
  auto camera = arg_value(args, "--camera");
  if (camera) std::ranges::replace(*camera, '/', '_');
  return camera;
}

// For the camera "porch" this is quorWebCam/porch-latest.jpg below the data directory, or nothing
// if that directory can't be determined. The camera name is used as given, so callers pass it
// through camera_file_name first.
std::optional<fs::path> default_snapshot_path(std::string_view camera, const PathEnv& env) {
  auto base = data_home(env);
  if (!base) return std::nullopt;
  return *base / "quorWebCam" / (std::string(camera) + "-latest.jpg");
}

// An image set in the config wins over the camera's default path. Whether the file exists is not
// looked at here; an empty result means only that neither source named one.
std::optional<fs::path> snapshot_path(const WebCamConfig& config, std::span<const std::string> args,
                                      const PathEnv& env) {
  if (config.image) return fs::path(*config.image);
  if (auto camera = camera_file_name(args)) return default_snapshot_path(*camera, env);
  return std::nullopt;
}

// Tries the label, then the camera name, then the image's file name, and gives an empty string if
// none serves. The camera comes before the image here, the reverse of snapshot_path: with both
// given, the tile shows that image under the camera's name.
std::string display_label(const WebCamConfig& config, std::span<const std::string> args) {
  // A label that is set is taken even when it is empty, which leaves the later sources unused.
  if (config.label) return *config.label;
  if (auto camera = camera_file_name(args)) return *camera;
  if (!config.image) return {};
  const auto name = last_component(*config.image);
  if (!name) return {};
  // Only a view into name, which therefore has to outlive it; the result is copied at the end.
  std::string_view stem = *name;
  // Cuts at the last dot only, and not at a leading one, so ".porch" stays whole.
  // "porch-latest.jpg" becomes "porch-latest" and then "porch", as the loop drops the seven
  // characters of the suffix as often as it occurs.
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0)
    stem = stem.substr(0, dot);
  while (stem.ends_with("-latest")) stem.remove_suffix(7);
  // A file name may hold any bytes, so one that is not valid UTF-8 gives no label rather than
  // broken text.
  if (!is_valid_utf8(stem)) return {};
  return std::string(stem);
}

}  // namespace quor::webcam
