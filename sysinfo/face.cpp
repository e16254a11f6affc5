/*
 * Turns one snapshot of machine facts plus the settings into the pixels of a tile.
 * draw_sysinfo_face clears the buffer, picks a row table through face_layout, then writes uptime,
 * memory and mounts from top to bottom, with the bevel last. Each usage figure goes through
 * percent once, and the same result feeds both the printed text and draw_bar, which takes it as a
 * fraction. No state is kept between calls.
 */
#include "sysinfo/face.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quor::sysinfo {

namespace {

// The zeros in the second places are never drawn: with fewer than two configured mounts the loop
// over the rows stops before index 1.
constexpr FaceLayout kOneDisk{
    .up_px = 18,
    .up_y = 10,
    .row_px = 16,
    .ram_y = 33,
    .ram_bar_y0 = 58,
    .ram_bar_y1 = 70,
    .disk_y = {76, 0},
    .disk_bar_y0 = {102, 0},
    .disk_bar_y1 = {114, 0},
};
// The second mount repeats the first one 32 units lower (57 and 89, 76 and 108, 86 and 118), so
// shift both entries of a pair together.
constexpr FaceLayout kTwoDisks{
    .up_px = 16,
    .up_y = 7,
    .row_px = 14,
    .ram_y = 25,
    .ram_bar_y0 = 44,
    .ram_bar_y1 = 54,
    .disk_y = {57, 89},
    .disk_bar_y0 = {76, 108},
    .disk_bar_y1 = {86, 118},
};

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// used * 100 / total; 0 for an empty total.
double percent(std::uint64_t used, std::uint64_t total) {
  if (total == 0) return 0;
  return static_cast<double>(used) * 100.0 / static_cast<double>(total);
}

}  // namespace

// Shows the two largest units and drops the rest without rounding: 93784 s is 1 d 2 h 3 m 4 s and
// gives "1d 2h".
std::string format_uptime_short(std::uint64_t seconds) {
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t hours = seconds % 86400 / 3600;
  const std::uint64_t minutes = seconds % 3600 / 60;
  if (seconds >= 86400) return fmt::format("{}d {}h", days, hours);
  if (seconds >= 3600) return fmt::format("{}h {}m", hours, minutes);
  return fmt::format("{}m", minutes);
}

const FaceLayout& face_layout(bool two) {
  return two ? kTwoDisks : kOneDisk;
}

void draw_bar(PixelBuffer& b, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              double fraction, std::uint32_t outline, std::uint32_t fill) {
  fill_rect(b, x0, y0, x1, y0, outline);
  fill_rect(b, x0, y1, x1, y1, outline);
  fill_rect(b, x0, y0, x0, y1, outline);
  fill_rect(b, x1, y0, x1, y1, outline);
  // Must come before the clamp, which lets NaN through; converting NaN to an integer below would
  // be undefined.
  if (std::isnan(fraction)) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Widened to 64 bits before subtracting, so that far apart ends cannot overflow. For x0 = 6 and
  // x1 = 90 there are 82 columns; half of them is 41, filling columns 7 to 47.
  const std::int64_t inner = std::int64_t{x1} - x0 < 3 ? 0 : std::int64_t{x1} - x0 - 2;
  const auto n = static_cast<std::int64_t>(static_cast<double>(inner) * fraction);
  if (n < 1) return;
  // Chosen from the unrounded fraction: 0.896 is printed as "90%" by the caller but is still
  // amber.
  const std::uint32_t colour = fraction >= 0.9    ? kDangerColour
                               : fraction >= 0.75 ? kWarnColour
                                                  : fill;
  fill_rect(b, x0 + 1, y0 + 1, static_cast<std::int32_t>(x0 + n), y1 - 1, colour);
}

std::string disk_label(std::string_view path, const std::optional<std::string>& home) {
  // Tested before the home directory, so a $HOME of "/" does not rename the root mount.
  if (path == "/") return "/";
  if (home && is_valid_utf8(*home) &&
      without_trailing_slashes(path) == without_trailing_slashes(*home))
    return "Home";
  return std::string(path);
}

void draw_sysinfo_face(PixelBuffer& b, const Font& font, const SysInfoConfig& config,
                       const SystemFacts& facts, const std::optional<std::string>& home) {
  b.clear();
  const float u = static_cast<float>(b.height) / 128.0f;
  const float width = static_cast<float>(b.width);
  const float left = 8 * u;
  const float right = width - 8 * u;
  const std::int32_t bar_x0 = trunc_to_i32(left);
  const std::int32_t bar_x1 = trunc_to_i32(right);
  const std::uint32_t main = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  const bool two = config.tile_disk.size() >= 2;
  const FaceLayout& l = face_layout(two);

  draw_text(b, font, "UP", dim, l.up_px * u, left, l.up_y * u);
  draw_text_right(b, font, format_uptime_short(facts.uptime_secs), main, l.up_px * u, right,
                  l.up_y * u);

  const float row_px = l.row_px * u;
  draw_text(b, font, "RAM", dim, row_px, left, l.ram_y * u);
  const double ram = percent(facts.mem_used_kib, facts.mem_total_kib) / 100.0;
  draw_text_right(b, font, fmt::format("{:.0f}%", ram * 100.0), main, row_px, right, l.ram_y * u);
  draw_bar(b, bar_x0, trunc_to_i32(l.ram_bar_y0 * u), bar_x1, trunc_to_i32(l.ram_bar_y1 * u), ram,
           dim, main);

  // Never more than the two entries the layout arrays hold; an empty list draws no mount row.
  const std::size_t rows = std::min<std::size_t>(config.tile_disk.size(), two ? 2 : 1);
  for (std::size_t k = 0; k < rows; ++k) {
    // Matched by position: after a reload the labels are new before the
    // next refresh measures them.
    double p = 0;
    // Without a valid measurement the row keeps "--" and a fraction of 0, which leaves just the
    // bar's outline.
    std::string value = "--";
    if (k < facts.tile_disks.size() && facts.tile_disks[k].usage.valid) {
      const DiskUsage& usage = facts.tile_disks[k].usage;
      p = percent(usage.used, usage.total);
      value = fmt::format("{:.0f}%", p);
    }
    // The label gets what the value leaves over: 8 units of margin on each side and a gap of 4
    // come off first, 108 of 128 before the value's own width.
    const float available = width - 16 * u - 4 * u - text_width(font, value, row_px);
    const std::string label =
        fit_text(font, disk_label(config.tile_disk[k], home), row_px, available);
    draw_text(b, font, label, dim, row_px, left, l.disk_y[k] * u);
    draw_text_right(b, font, value, main, row_px, right, l.disk_y[k] * u);
    draw_bar(b, bar_x0, trunc_to_i32(l.disk_bar_y0[k] * u), bar_x1,
             trunc_to_i32(l.disk_bar_y1[k] * u), p / 100.0, dim, main);
  }

  draw_bevel(b, config.palette.bevel);
}

}  // namespace quor::sysinfo
