#pragma once
// Icons of the launcher buttons: where the file is (the `iconN` setting, else
// the hicolor theme's PNG size folders nearest the cell size, the pixmaps
// folder, a desktop entry's Icon= line, then the same again for the name
// with "-bin"), and the file decoded and fitted to a little less than the
// button's cell. Nothing is cached: a reload looks afresh.
//
// Discovery is pure but for the file system: the system folders are a
// parameter (fixture trees in the tests), the user's applications folder
// comes from the environment at the edge.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/settings.hpp"
#include "runtime/image.hpp"
#include "runtime/log.hpp"
#include "runtime/paths.hpp"

namespace quor::launcher {

struct IconRoots {
  // Holds icons/hicolor, pixmaps and applications.
  std::filesystem::path share = "/usr/share";
  // Read after share/applications, so a system entry shadows a user one.
  std::optional<std::filesystem::path> user_applications;

  // $XDG_DATA_HOME/applications when that is set and not empty, else
  // $HOME/.local/share/applications, else none.
  static std::optional<std::filesystem::path> user_applications_of(const PathEnv& env);
  // /usr/share and the user's folder of this process's environment.
  static IconRoots of_process();
};

// The icon name a command suggests: the part after the last '/' of its
// first word (words split at Unicode white space). "/usr/bin/gimp-2.10 %f"
// gives "gimp-2.10"; a word ending in '/' gives "".
std::string icon_name_for_command(std::string_view command);

// |cell_px - N| for a size folder "NxN".
std::uint32_t size_distance(std::uint32_t cell_px, std::string_view size);

// The five size folders, nearest the cell size first (ties keep the order
// 128x128, 96x96, 64x64, 48x48, 256x256).
using SizeOrder = std::array<std::string_view, 5>;
SizeOrder sorted_sizes(std::uint32_t cell_px);

// The value of the first non-empty "Icon=" line of a desktop entry's text
// (lines trimmed of Unicode white space; groups are not tracked; Icon[de]=
// and other cases never match). None for text that is not valid UTF-8.
std::optional<std::string> desktop_icon_value(std::string_view text);

// The icon file of one button. An `icon` setting is the only candidate: when
// it is not a regular file, "icon not found: {}" (also when quiet) and none.
std::optional<std::string> find_icon_path(std::string_view command,
                                          const std::optional<std::string>& icon,
                                          std::uint32_t cell_px, const IconRoots& roots,
                                          const Logger& log);

// A decoded icon: RGBA, straight alpha, fitted (aspect kept) so its longer
// side is the target size.
using IconSet = std::array<std::optional<Image>, kButtonCount>;

struct IconSize {
  std::uint32_t cell_px = 0;  // the shorter side of the button's cell
  std::uint32_t target = 0;   // 80 % of it: the icon's longer side
};
// For list position `position` of `count` buttons in a `tile`-pixel tile.
IconSize icon_size(std::size_t count, std::size_t position, std::uint32_t tile);

// The icons of every listed button (slot N-1 for button N), scaled for a
// tile of `tile` pixels. A button without a file says "button N: NAME ->
// placeholder" unless quiet; a file that does not decode says "cannot load
// icon '{}': {}" always; either leaves its slot empty.
IconSet load_button_icons(const LauncherConfig& config, std::uint32_t tile, const Logger& log,
                          const IconRoots& roots = IconRoots::of_process());

}  // namespace quor::launcher
