#pragma once
// What quorCPU shows, drawn into PixelBuffers (pure: the main loop sends
// them). The tile: "CPU" with the usage percentage, a bar, "LOAD" with the
// 1-minute average, "5m" and "15m" with theirs, and the bevel. The popup:
// the usage, the three averages, a separator and one line per core.
//
// The tile scales with its size S: k = S / 128, pad = 8k truncated; text
// sits at multiples of k, lines at those multiples truncated.
#include <cstdint>
#include <string>

#include "cpu/sampler.hpp"
#include "cpu/settings.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::cpu {

// A usage as shown: rounded to the nearest whole number (halves away from
// zero), clamped to 0 .. 4294967295; not a number shows 0.
std::uint64_t shown_percent(double usage);
// The bar's fill in pixels for a usage over a bar of `width` pixels:
// usage * width / 100 rounded, saturating at 32 bits; not a number gives 0.
std::int32_t bar_fill(double usage, std::uint32_t width);

// The whole tile; the buffer is square (its height is S).
void draw_cpu_face(PixelBuffer& buffer, const Font& font, const CpuMonitor& monitor,
                   const CpuConfig& config);

// The popup's lines of text, as drawn.
std::string popup_usage_line(const CpuMonitor& monitor);
std::string popup_load_line(const LoadAverages& load);
// "Core  N:" with the core's own number, so that the rows after an offline
// core keep their names.
std::string popup_core_line(const CoreUsage& core);

struct PopupSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PopupSize&, const PopupSize&) = default;
};
// Width: the longer of "Load Avg:    99.99 99.99 99.99" and the load line
// of the moment, measured at 24 px, plus 24, at least 220. Height: 28 per
// core plus 112.
PopupSize cpu_popup_size(const Font& font, const CpuMonitor& monitor);

// The popup as laid out to fit the content room beside the tile: the cores
// in one column of 24-px lines 28 apart while they fit the height, else in
// as many columns as they need, rows filled evenly; columns that would pass
// the width take a smaller text (down to 12 px, lines 4 px more apart),
// and past that the cores that still do not fit are left out. The usage
// and load lines keep their 24 px: on a room narrower than they are their
// ends are cut.
struct CpuPopupLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rows = 0;  // core lines per column
  std::uint32_t columns = 1;
  std::uint32_t shown = 0;         // cores drawn
  float core_px = 24.0f;           // text size of the core lines
  float core_pitch = 28.0f;        // from one core line to the next
  std::uint32_t column_pitch = 0;  // from one column's left edge to the next
  friend bool operator==(const CpuPopupLayout&, const CpuPopupLayout&) = default;
};
CpuPopupLayout cpu_popup_layout(const Font& font, const CpuMonitor& monitor,
                                std::uint32_t room_width, std::uint32_t room_height);

// The whole popup into a buffer of its size (cleared first). Lines at x 12
// in 24 px from y 12, 28 apart; the separator row at y 72 from x 12 to
// width - 13; core j's line in column j / rows at x 12 + column pitch
// times the column, y 76 + core pitch times j % rows.
void draw_cpu_popup(PixelBuffer& buffer, const Font& font, const CpuMonitor& monitor,
                    const CpuConfig& config, const CpuPopupLayout& layout);

}  // namespace quor::cpu
