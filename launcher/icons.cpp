/*
 * Finds an image file for each listed button, decodes it and fits it to the button's cell.
 * load_button_icons drives the rest: it takes the cell size from the layout, and find_icon_path
 * orders the theme's size folders by that size and searches for the command's name, then for the
 * name with "-bin". An icon setting bypasses the search. A button that fails at one of these steps
 * leaves its slot empty and the loop goes on to the next.
 */
#include "launcher/icons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "launcher/layout.hpp"
#include "runtime/files.hpp"
#include "runtime/utf8.hpp"

namespace quor::launcher {
namespace {

namespace fs = std::filesystem;

// The order matters beyond the start value, because sorted_sizes falls back on it for ties: a cell
// of 80 pixels is 16 away from both 96x96 and 64x64, and 96x96 is tried first.
constexpr SizeOrder kSizes = {"128x128", "96x96", "64x64", "48x48", "256x256"};

// A desktop entry is a few kilobytes; anything much bigger is not one.
constexpr std::uint64_t kMaxDesktopEntryBytes = 1024 * 1024;

// The error_code overload does not throw, so a path that is missing or cannot be examined simply
// counts as no file.
bool is_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> find_hicolor_icon(std::string_view name, const SizeOrder& sizes,
                                             const IconRoots& roots) {
  const std::string base = (roots.share / "icons/hicolor").string();
  for (std::string_view size : sizes) {
    std::string path = fmt::format("{}/{}/apps/{}.png", base, size, name);
    if (is_regular_file(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> find_pixmap_icon(std::string_view name, const IconRoots& roots) {
  std::string path = fmt::format("{}/{}.png", (roots.share / "pixmaps").string(), name);
  if (is_regular_file(path)) return path;
  return std::nullopt;
}

// The Icon= value of <name>.desktop, system folder first; entries that are
// missing, unreadable, oversized or not UTF-8 are passed over.
std::optional<std::string> desktop_entry_icon(std::string_view name, const IconRoots& roots) {
  std::vector<fs::path> dirs = {roots.share / "applications"};
  if (roots.user_applications) dirs.push_back(*roots.user_applications);
  for (const fs::path& dir : dirs) {
    auto text = read_file(fmt::format("{}/{}.desktop", dir.string(), name), kMaxDesktopEntryBytes);
    if (!text) continue;
    // An entry without a usable Icon= line does not end the search; the user's entry of the same
    // name is still read after a system one.
    if (auto value = desktop_icon_value(*text)) return value;
  }
  return std::nullopt;
}

// Tries the theme, then the pixmaps, and reads desktop entries only when both have nothing under
// this name.
std::optional<std::string> find_by_name(std::string_view name, const SizeOrder& sizes,
                                        const IconRoots& roots) {
  if (auto path = find_hicolor_icon(name, sizes, roots)) return path;
  if (auto path = find_pixmap_icon(name, roots)) return path;
  auto value = desktop_entry_icon(name, roots);
  if (!value) return std::nullopt;
  // An absolute path settles this lookup either way: if the file is missing, the path is not tried
  // as a name. find_icon_path can still go on to the "-bin" name.
  if (value->starts_with('/')) {
    if (is_regular_file(*value)) return value;
    return std::nullopt;
  }
  // The same name was looked up just now.
  if (*value == name) return std::nullopt;
  // The new name is looked up as an image only. Its own desktop entry is not read, so entries that
  // point at each other cannot cause a loop.
  if (auto path = find_hicolor_icon(*value, sizes, roots)) return path;
  return find_pixmap_icon(*value, roots);
}

}  // namespace

std::optional<fs::path> IconRoots::user_applications_of(const PathEnv& env) {
  if (env.xdg_data_home && !env.xdg_data_home->empty())
    return fs::path(*env.xdg_data_home) / "applications";
  if (env.home) return fs::path(*env.home) / ".local/share" / "applications";
  return std::nullopt;
}

IconRoots IconRoots::of_process() {
  return {.share = "/usr/share",
          .user_applications = user_applications_of(PathEnv::from_process())};
}

std::string icon_name_for_command(std::string_view command) {
  std::size_t begin = 0;
  while (begin < command.size()) {
    const std::size_t space = white_space_length(command.substr(begin));
    if (space == 0) break;
    begin += space;
  }
  std::size_t end = begin;
  while (end < command.size() && white_space_length(command.substr(end)) == 0) {
    // Steps over whole characters, so the white space test does not start in the middle of one. A
    // length of 0 still advances one byte, which keeps the loop from standing still on malformed
    // text.
    const std::size_t len = utf8_sequence_length(command, end);
    end += len == 0 ? 1 : len;
  }
  // An empty or blank command has no word, so the text is used as it stands.
  std::string_view word = begin == end ? command : command.substr(begin, end - begin);
  if (const auto slash = word.rfind('/'); slash != std::string_view::npos)
    word = word.substr(slash + 1);
  return std::string(word);
}

// The size must begin with decimal digits up to the 'x', as the entries of kSizes do. The smaller
// number is taken from the larger because an unsigned difference would wrap.
std::uint32_t size_distance(std::uint32_t cell_px, std::string_view size) {
  std::uint32_t n = 0;
  for (char c : size.substr(0, size.find('x'))) n = n * 10 + static_cast<std::uint32_t>(c - '0');
  return cell_px > n ? cell_px - n : n - cell_px;
}

SizeOrder sorted_sizes(std::uint32_t cell_px) {
  SizeOrder sizes = kSizes;
  // The sort must be stable to keep the order of ties. A 45-pixel cell has the distances 83, 51,
  // 19, 3 and 211, which gives 48x48, 64x64, 96x96, 128x128, 256x256.
  std::ranges::stable_sort(sizes, {},
                           [cell_px](std::string_view s) { return size_distance(cell_px, s); });
  return sizes;
}

std::optional<std::string> desktop_icon_value(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line =
        trim_space(newline == std::string_view::npos ? text : text.substr(0, newline));
    // The text moves past this line before the line is tested, so the continue below cannot meet
    // it again. A last line without a newline leaves the text empty and ends the loop.
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (!line.starts_with("Icon=")) continue;
    const std::string_view value = trim_space(line.substr(5));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> find_icon_path(std::string_view command,
                                          const std::optional<std::string>& icon,
                                          std::uint32_t cell_px, const IconRoots& roots,
                                          const Logger& log) {
  if (icon) {
    if (is_regular_file(*icon)) return icon;
    log.error("icon not found: {}", *icon);
    return std::nullopt;
  }
  const std::string name = icon_name_for_command(command);
  const SizeOrder sizes = sorted_sizes(cell_px);
  if (auto path = find_by_name(name, sizes, roots)) return path;
  return find_by_name(name + "-bin", sizes, roots);
}

IconSize icon_size(std::size_t count, std::size_t position, std::uint32_t tile) {
  const Cell cell = button_cell(count, position);
  const float units = std::min(cell.x1 - cell.x0, cell.y1 - cell.y0);
  const float px = units * tile_scale(tile);
  // Fractions are cut off, not rounded. With two buttons in a 96-pixel tile a half is 61 by 124
  // units, 61 * 0.75 = 45.75, so cell_px is 45 and the target 36.
  const auto cell_px = px > 0 ? static_cast<std::uint32_t>(px) : 0u;
  return {cell_px, static_cast<std::uint32_t>(static_cast<float>(cell_px) * 0.8f)};
}

IconSet load_button_icons(const LauncherConfig& config, std::uint32_t tile, const Logger& log,
                          const IconRoots& roots) {
  IconSet icons;
  const std::vector<int> list = listed_buttons(config);
  for (std::size_t k = 0; k < list.size(); ++k) {
    // k is the place in the layout, number the button's own number. With only buttons 2 and 4 set,
    // k = 1 is button 4: it is sized as the right half and stored in slot 3.
    const int number = list[k];
    const LauncherButton& button = config.buttons[static_cast<std::size_t>(number - 1)];
    const IconSize size = icon_size(list.size(), k, tile);
    // The command can be dereferenced because listed_buttons keeps only buttons that have one. The
    // name serves the log lines alone; find_icon_path derives it again.
    const std::string name = icon_name_for_command(*button.command);
    const auto path = find_icon_path(*button.command, button.icon, size.cell_px, roots, log);
    if (!path) {
      log.info("button {}: {} -> placeholder", number, name);
      continue;
    }
    auto decoded = load_image(*path, kAllImageCodecs);
    if (!decoded) {
      log.error("cannot load icon '{}': {}", *path, decoded.error().message);
      continue;
    }
    icons[static_cast<std::size_t>(number - 1)] = fit_image(std::move(*decoded), size.target);
    log.info("button {}: {} -> {}", number, name, *path);
  }
  return icons;
}

}  // namespace quor::launcher
