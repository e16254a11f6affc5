/*
 * Builds the one table that describes quorPics' settings: file keys, command-line options, usage
 * text and wizard questions. The entries tie a name or a question to a member of PicsConfig or its
 * DockConfig base, so a setting offered in several places needs the same member and bounds in
 * each. make_pics_settings takes the viewer search as a parameter; pics_settings builds the table
 * once with the real search and hands out that one object.
 */
#include "pics/settings.hpp"

#include <limits>
#include <utility>

#include "runtime/viewer.hpp"

namespace quor::pics {
namespace {

using C = PicsConfig;

// cli_test.cpp expects --help to print exactly these lines, so the two texts change together.
// --theme is accepted but not listed.
constexpr std::string_view kUsage[] = {
    "quorPics - Picture viewer dockapp for the Fluxbox slit",
    "",
    "Usage: quorPics [OPTIONS]",
    "",
    "Displays images from a directory, cycling through them.",
    "Left-click opens image in viewer, right-click advances.",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --directory PATH       Path to image directory",
    "  --interval SECS        Auto-rotate interval (0 = manual)",
    "  --viewer CMD           Image viewer command",
    "  --shuffle              Display images in random order (same as",
    "                         shuffle = true; reshuffled each cycle)",
    "  --background           Run in background",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorPics/config)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --help                 Show this help message",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorPics/config",
};

// The interval is bounded only by its type; the file key, the option and the wizard question share
// this limit.
constexpr std::uint64_t kMaxInterval = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// The given search goes only into the wizard's viewer question. A left click without a configured
// viewer calls find_image_viewer itself.
settings::Table<PicsConfig> make_pics_settings(
    std::function<std::optional<std::string>()> detect_viewer) {
  using namespace settings;
  Table<C> t;
  t.program = "quorPics";
  // The commented samples, such as "# viewer = feh", are what a written file shows for a text
  // setting that is unset.
  t.keys = common_keys<C>({
      .first = {text_key<C>("directory", &C::directory, "# directory = /path/to/images",
                            {"# Image directory (required)"})},
      .after_size = {unsigned_key<C>("interval", &C::interval, 0, kMaxInterval, 0,
                                     {"# Auto-rotate interval in seconds (0 = manual only)"}),
                     bool_key<C>("shuffle", &C::shuffle, "# shuffle = false", {"# Shuffle images"}),
                     text_key<C>("viewer", &C::viewer, "# viewer = feh",
                                 {"# Image viewer command (auto-detected if not set)"})},
      .font_and_theme = false,
      .colors = false,
      .left_click = {"# Left click command (default: open image in viewer)"},
      .right_click = {"# Right click command (default: next image)"},
  });
  // No theme key and no colours: the frame is always the default grey.
  t.file_theme_rule = false;

  // Where an entry spells out true or false, it tells whether a value can follow the name: --theme
  // takes one, --help does not. The plain options name no member of PicsConfig to store into.
  t.options = {
      unsigned_option<C>("--size", field<C>(&DockConfig::size), kMinSize, kMaxSize),
      text_option<C>("--directory", &C::directory),
      unsigned_option<C>("--interval", &C::interval, 0, kMaxInterval),
      // An empty viewer would make the left click run the picture itself as
      // a command: it counts as unset, so a viewer is detected.
      Option<C>{"--viewer", true,
                [](C& c, std::string_view v) {
                  // Resetting, rather than ignoring the empty value, also undoes a viewer that the
                  // settings file has set.
                  if (v.empty())
                    c.viewer.reset();
                  else
                    c.viewer = std::string(v);
                }},
      flag_option<C>("--shuffle", &C::shuffle),
      flag_option<C>("--background", field<C>(&DockConfig::background)),
      flag_option<C>("--verbose", field<C>(&DockConfig::verbose)),
      flag_option<C>("--quiet", field<C>(&DockConfig::quiet)),
      // Accepted like every dockapp's; quorPics has nothing it would colour.
      plain_option<C>("--theme", true),
      plain_option<C>("--write-config", true),
      plain_option<C>("--configure", false),
      plain_option<C>("--config", true),
      plain_option<C>("--dock", true),
      plain_option<C>("--help", false),
  };
  t.usage.assign(std::begin(kUsage), std::end(kUsage));
  t.no_path_status = 1;

  // The configure test feeds its answers by position, one line per question, so adding or moving a
  // question shifts every later answer.
  t.wizard = {
      ask_text<C>("Image directory{}: ", &C::directory),
      ask_size<C>(),
      ask_unsigned<C>("Auto-rotate interval in seconds (0 = manual) [{}]: ", &C::interval, 0,
                      kMaxInterval, ""),
      ask_yes_no<C>("Shuffle images? [{}]: ", &C::shuffle),
      ask_detected<C>("Image viewer command{}: ", &C::viewer, std::move(detect_viewer)),
      ask_click<C>("Left click command (default: open in viewer){}: ", 1),
      ask_click<C>("Middle click command{}: ", 2),
      ask_click<C>("Right click command (default: next image){}: ", 3),
      ask_background<C>(),
  };
  return t;
}

const settings::Table<PicsConfig>& pics_settings() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const settings::Table<C> table = make_pics_settings(find_image_viewer);
  return table;
}

}  // namespace quor::pics
