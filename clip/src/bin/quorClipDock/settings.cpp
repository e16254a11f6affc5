/*
 * Describes the dock's settings as one table of file keys and command-line options, which the
 * path, load and override functions all pass to the shared settings code. A caller loads a config
 * first and then applies the arguments to it, because the overrides write into an existing config
 * and must come last to win over the file. The arguments matter while loading too, since they help
 * to choose which file is read.
 */
#include "clip/src/bin/quorClipDock/settings.hpp"

namespace quor::clipdock {

namespace {

using C = ClipDockConfig;

// The limits and the default size are typed out here, apart from kMinSize and kMaxSize below, so a
// change to either has to be made in both places. The array has static storage, which keeps the
// span from clipdock_usage() valid for the whole run.
constexpr std::string_view kUsage[] = {
    "quorClipDock \u2014 clipboard manager dockapp for the Fluxbox slit",
    "",
    "Usage: quorClipDock [OPTIONS]",
    "",
    "Options:",
    "  --size N            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH         Path to a TTF/OTF monospace font",
    "  --socket PATH       Override quorClip socket path",
    "  --config PATH       Load config from PATH (default:",
    "                      $XDG_CONFIG_HOME/quorClipDock/config)",
    "  --theme NAME        Color theme (e.g. zenburn)",
    "  --background        Fork to background",
    "  --dock N            Open in slit N under Ostrel (ignored elsewhere)",
    "  --verbose",
    "  --quiet",
    "  --help",
    "",
    "The font is a single file with no fallback; characters it lacks are",
    "drawn as boxes. Japanese/CJK text in clipboard previews needs a",
    "CJK-capable font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf",
    "  or /usr/share/fonts/droid/DroidSansFallback.ttf",
    "",
    "Click behavior:",
    "  Left      open history popup (click an item to paste,",
    "            or [clear] in the header to wipe this context)",
    "  Middle    refresh state from daemon",
    "  Right     cycle to the next configured context",
};

// Keys name lines of the config file, options name arguments. Where both write the same field,
// such as quiet, the option applied later decides.
settings::Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorClipDock";
  // The keys carry no template text: this program never writes its file.
  t.keys = {
      size_key<C>({}),
      font_key<C>({}),
      main_color_key<C>({}),
      theme_key<C>({}),
      bool_key<C>("quiet", field<C>(&DockConfig::quiet), "# quiet = false", {}),
      bool_key<C>("verbose", field<C>(&DockConfig::verbose), "# verbose = false", {}),
      bool_key<C>("background", field<C>(&DockConfig::background), "# background = false", {}),
      bool_key<C>("auto_start_daemon", field<C>(&C::auto_start_daemon),
                  "# auto_start_daemon = true", {}),
      dim_color_key<C>({}),
      // "~/" is expanded as the daemon expands it in its own file, so that
      // the same line in both files names the same socket.
      path_key<C>("socket_path", field<C>(&C::socket_path), "# socket_path =", {}),
      unsigned_key<C>("popup_items", field<C>(&C::popup_items), 0, kMaxPopupItems, 0, {}),
  };
  // --config has no entry because it chooses the file and sets no field of the config.
  t.options = {
      flag_option<C>("--background", field<C>(&DockConfig::background)),
      flag_option<C>("--verbose", field<C>(&DockConfig::verbose)),
      flag_option<C>("--quiet", field<C>(&DockConfig::quiet)),
      theme_option<C>(),
      unsigned_option<C>("--size", field<C>(&DockConfig::size), kMinSize, kMaxSize),
      text_option<C>("--font", field<C>(&DockConfig::font)),
      text_option<C>("--socket", field<C>(&C::socket_path)),
  };
  // Lets arguments without an entry above pass, among them --config and --dock.
  t.check_options = false;
  // clipdock_config_path() relies on this: without the fallback there could be no path when no
  // home is known.
  t.no_home = NoHomeFallback::kTmp;
  t.usage.assign(std::begin(kUsage), std::end(kUsage));
  return t;
}

}  // namespace

const settings::Table<ClipDockConfig>& clipdock_settings() {
  return settings::made_once<make_table>();
}

std::span<const std::string_view> clipdock_usage() {
  return kUsage;
}

std::filesystem::path clipdock_config_path(std::span<const std::string> args, const PathEnv& env) {
  // With the /tmp fallback there is always a path.
  return settings::settings_path(clipdock_settings(), args, env).value_or("/tmp");
}

// Starts from the defaults, so a key missing from the file keeps the value given in
// ClipDockConfig.
ClipDockConfig load_clipdock_config(std::span<const std::string> args, const PathEnv& env) {
  return settings::load_file(clipdock_settings(), clipdock_config_path(args, env));
}

// Changes only the fields whose options appear in args; the rest keep what the load put there.
void apply_clipdock_cli_settings(ClipDockConfig& config, std::span<const std::string> args) {
  settings::apply_overrides(clipdock_settings(), config, args);
}

}  // namespace quor::clipdock
