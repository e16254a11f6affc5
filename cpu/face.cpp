/*
 * Turns a CpuMonitor reading into pixels: a square tile scaled from a 128-pixel design, and a
 * popup with one line per core. For the popup, cpu_popup_layout starts from the size
 * cpu_popup_size gives and rearranges the cores into columns if that is too tall; draw_cpu_popup
 * then needs that layout and a buffer of its size. The line functions serve both measuring and
 * drawing, so the widths match the text that appears. No state is kept between calls, and the
 * monitor is only read.
 */
#include "cpu/face.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::cpu {

namespace {

constexpr float kPopupX = 12.0f;
constexpr float kPopupPx = 24.0f;
constexpr float kPopupPitch = 28.0f;
// Measuring a fixed line keeps the popup's width from changing with ordinary loads.
constexpr std::string_view kWidestLoadLine = "Load Avg:    99.99 99.99 99.99";

}  // namespace

std::uint64_t shown_percent(double usage) {
  const double r = std::round(usage);
  // Written as a negation so that NaN, which fails every comparison, also gives 0. 99.5 shows as
  // 100, 0.4 as 0.
  if (!(r > 0.0)) return 0;
  // Limited before the cast, because converting a double that is out of range is undefined.
  return static_cast<std::uint64_t>(std::min(r, 4294967295.0));
}

std::int32_t bar_fill(double usage, std::uint32_t width) {
  // 50 % of 108 pixels gives 54. The result is not held to `width`: 150 % gives 162, and a
  // negative usage gives a negative fill.
  const double f = std::round(usage * static_cast<double>(width) / 100.0);
  // std::clamp would pass NaN through to the cast, so it is dealt with first.
  if (std::isnan(f)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(f, lo, hi));
}

void draw_cpu_face(PixelBuffer& b, const Font& font, const CpuMonitor& monitor,
                   const CpuConfig& config) {
  b.clear();
  const auto s = static_cast<std::int32_t>(b.height);
  // At 128 pixels k is 1 and pad is 8; at 64 they are 0.5 and 4.
  const float k = static_cast<float>(b.height) / 128.0f;
  const std::int32_t pad = trunc_to_i32(8 * k);
  const float xl = 2 * k + static_cast<float>(pad);
  const float xr = static_cast<float>(s - pad) - 2 * k;
  const std::uint32_t main = config.palette.color;
  const std::uint32_t dim = config.palette.dim;

  draw_text_at(b, font, "CPU", main, 18 * k, xl, 6 * k);
  draw_text_right(b, font, fmt::format("{}%", shown_percent(monitor.usage)), main, 18 * k, xr,
                  6 * k);

  // The corners are inclusive, so equal y values draw a line one pixel high.
  fill_rect(b, pad, trunc_to_i32(26 * k), s - pad - 1, trunc_to_i32(26 * k), dim);

  const std::int32_t top = trunc_to_i32(38 * k);
  const std::int32_t bottom = trunc_to_i32(58 * k);
  const std::int32_t left = pad + 1;
  const std::int32_t right = s - pad - 2;
  fill_rect(b, left, top, right, top, dim);
  fill_rect(b, left, bottom, right, bottom, dim);
  fill_rect(b, left, top, left, bottom, dim);
  fill_rect(b, right, top, right, bottom, dim);
  // The inside of the frame: at 128 pixels it runs from x 10 to 117, which is 128 - 16 - 4 = 108
  // pixels. A very small tile would make this negative, and the cast would turn that into a huge
  // width, hence the max.
  const std::int32_t fill =
      bar_fill(monitor.usage, static_cast<std::uint32_t>(std::max(s - 2 * pad - 4, 0)));
  // At 50 % of 108 the fill covers x 10 to 63. An empty bar would have its right edge left of its
  // left one, so it is not drawn.
  if (fill > 0) {
    fill_rect(b, pad + 2, top + 1, pad + 1 + fill, bottom - 1, main);
  }

  draw_text_at(b, font, "LOAD", dim, 18 * k, xl, 68 * k);
  draw_text_right(b, font, fmt::format("{:.2f}", monitor.load.load1), main, 18 * k, xr, 68 * k);
  draw_text_at(b, font, "5m", dim, 14 * k, xl, 92 * k);
  draw_text_right(b, font, fmt::format("{:.2f}", monitor.load.load5), dim, 14 * k, xr, 92 * k);
  draw_text_at(b, font, "15m", dim, 14 * k, xl, 110 * k);
  draw_text_right(b, font, fmt::format("{:.2f}", monitor.load.load15), dim, 14 * k, xr, 110 * k);

  // Drawn last, over everything else.
  draw_bevel(b, config.palette.bevel);
}

std::string popup_usage_line(const CpuMonitor& monitor) {
  return fmt::format("CPU Usage:   {}%", shown_percent(monitor.usage));
}

std::string popup_load_line(const LoadAverages& load) {
  return fmt::format("Load Avg:    {:.2f} {:.2f} {:.2f}", load.load1, load.load5, load.load15);
}

// Numbers are padded to two places, so "Core  3:" and "Core 12:" line up; a third digit makes the
// line longer.
std::string popup_core_line(const CoreUsage& core) {
  return fmt::format("Core {:>2}:     {}%", core.number, shown_percent(core.usage));
}

PopupSize cpu_popup_size(const Font& font, const CpuMonitor& monitor) {
  const float measured = std::max(text_width(font, kWidestLoadLine, kPopupPx),
                                  text_width(font, popup_load_line(monitor.load), kPopupPx));
  // The 24 added is the 12-pixel left margin and as much on the right: a line measured at 300.7
  // gives 324.
  const std::uint64_t width =
      std::max<std::uint64_t>(220, static_cast<std::uint64_t>(trunc_to_i32(measured)) + 24);
  // The first core line starts at 76 (12 + 28 + 28 + 8), and 36 is left below the last row. Four
  // cores give 224. The sums are done in 64 bits and limited afterwards.
  const std::uint64_t height = 28 * std::uint64_t{monitor.cores.size()} + 112;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return {static_cast<std::uint32_t>(std::min(width, kMax)),
          static_cast<std::uint32_t>(std::min(height, kMax))};
}

CpuPopupLayout cpu_popup_layout(const Font& font, const CpuMonitor& monitor,
                                std::uint32_t room_width, std::uint32_t room_height) {
  const PopupSize usual = cpu_popup_size(font, monitor);
  const auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>(monitor.cores.size(), std::numeric_limits<std::uint32_t>::max()));
  CpuPopupLayout out;
  out.width = usual.width;
  out.height = usual.height;
  out.rows = n;
  out.shown = n;
  out.column_pitch = usual.width;
  // The single column keeps the default text size and pitch. Past this point there is at least one
  // core, which the back() below needs; it also takes the last core to have the highest number.
  if (n == 0 || usual.height <= room_height) return out;

  // The widest core line there is: the highest core number at 100 %.
  const std::string widest =
      popup_core_line(CoreUsage{0, 0, 100.0, monitor.cores.back().number});
  constexpr std::uint32_t kHead = 112;
  // Tries 24, 22 and so on down to 12 pixels and takes the first size whose columns fit the width,
  // so the text stays as large as it can. With 64 cores and a room 1000 high, 24-pixel text has a
  // pitch of 28, and 888 / 28 allows 31 rows.
  for (float px = kPopupPx; px >= 12.0f; px -= 2.0f) {
    const float pitch = px + 4.0f;
    const auto fit =
        room_height > kHead
            ? static_cast<std::uint32_t>(static_cast<float>(room_height - kHead) / pitch)
            : 0u;
    // A room no taller than the head still gets one row, which also keeps the division below from
    // being by zero.
    const std::uint32_t rows_fit = std::max(fit, 1u);
    // Rounded up: 64 cores at 31 rows need 3 columns.
    const std::uint32_t columns = (n + rows_fit - 1) / rows_fit;
    // Spreads the cores evenly: 64 over 3 columns makes 22 rows, so the columns hold 22, 22 and 20
    // rather than 31, 31 and 2.
    const std::uint32_t rows = (n + columns - 1) / columns;
    const auto column = static_cast<std::uint32_t>(trunc_to_i32(text_width(font, widest, px))) + 24;
    // 64 bits, since the product of two 32-bit values may not fit in 32.
    const std::uint64_t grid = std::uint64_t{columns} * column;
    out.core_px = px;
    out.core_pitch = pitch;
    out.column_pitch = column;
    out.height = kHead + static_cast<std::uint32_t>(static_cast<float>(rows) * pitch);
    if (grid <= room_width) {
      // The usage and load lines keep their size; on a room narrower than
      // they are, their ends are cut at the popup's edge.
      out.width = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(usual.width, grid), room_width));
      out.rows = rows;
      out.columns = columns;
      out.shown = n;
      return out;
    }
    // True only at 12 pixels, the last size tried.
    if (px - 2.0f < 12.0f) {
      // Even the smallest text needs more columns than the width holds:
      // the columns that fit, full.
      const std::uint32_t fitting = std::max(room_width / column, 1u);
      out.rows = rows_fit;
      out.columns = fitting;
      // With 55 rows and columns 150 wide in a room of 500, 3 columns fit and at most 165 cores
      // are shown; those at the end of the list are left out.
      out.shown = std::min(n, rows_fit * fitting);
      out.height = kHead + static_cast<std::uint32_t>(static_cast<float>(rows_fit) * pitch);
      out.width = std::min(room_width, std::max(usual.width, fitting * column));
      return out;
    }
  }
  return out;
}

void draw_cpu_popup(PixelBuffer& b, const Font& font, const CpuMonitor& monitor,
                    const CpuConfig& config, const CpuPopupLayout& layout) {
  b.clear();
  const std::uint32_t main = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  float y = 12.0f;
  draw_text_at(b, font, popup_usage_line(monitor), main, kPopupPx, kPopupX, y);
  y += kPopupPitch;
  draw_text_at(b, font, popup_load_line(monitor.load), main, kPopupPx, kPopupX, y);
  y += kPopupPitch;
  // y is 68 here, which puts the separator at 72.
  const std::int32_t row = trunc_to_i32(y) + 4;
  fill_rect(b, 12, row, static_cast<std::int32_t>(b.width) - 13, row, dim);
  y += 8.0f;
  // The popup keeps the layout it opened with while new samples arrive, so the number of cores may
  // no longer match it; the smaller count keeps the index in range.
  const std::size_t shown = std::min<std::size_t>(monitor.cores.size(), layout.shown);
  // A default layout has 0 rows, which would divide by zero below.
  const std::uint32_t rows = std::max(layout.rows, 1u);
  for (std::size_t j = 0; j < shown; ++j) {
    // Cores run down each column before moving right: with 22 rows, core index 23 is the second
    // line of the second column.
    const float x = kPopupX + static_cast<float>((j / rows) * layout.column_pitch);
    const float line_y = y + layout.core_pitch * static_cast<float>(j % rows);
    // Skipped rather than ending the loop, because the next column starts at the top again.
    if (line_y >= static_cast<float>(b.height)) continue;  // below the popup
    draw_text_at(b, font, popup_core_line(monitor.cores[j]), main, layout.core_px, x, line_y);
  }
}

}  // namespace quor::cpu
