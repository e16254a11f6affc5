/*
 * Turns the gathered facts into a list of text, pair and separator lines, measures that list and
 * paints it. fit_info_popup builds the list with all rows, measures it and, if it is too high,
 * builds it again with fewer. The row limits it returns must go into build_popup_lines before
 * drawing, or the list no longer matches the window's size. Measuring and painting repeat the same
 * margins and pitches separately, so a change to one needs the same change in the other.
 */
#include "sysinfo/info_popup.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "runtime/text.hpp"
#include "sysinfo/face.hpp"
#include "sysinfo/processes.hpp"

namespace quor::sysinfo {

namespace {

constexpr float kPx = 20.0f;
constexpr float kMargin = 12.0f;
constexpr float kLinePitch = 24.0f;
constexpr float kSeparatorPitch = 8.0f;
constexpr std::uint64_t kRowPitch = 24;

// Saturates instead of wrapping: up to 2^54 - 1 KiB the product fits in 64 bits, and from 2^54 on
// the result is the largest value.
std::uint64_t kib_to_bytes(std::uint64_t kib) {
  return kib > std::numeric_limits<std::uint64_t>::max() / 1024
             ? std::numeric_limits<std::uint64_t>::max()
             : kib * 1024;
}

PopupLine text_line(std::string text) {
  return {PopupLine::Kind::text, std::move(text), {}};
}
PopupLine pair(std::string label, std::string value) {
  return {PopupLine::Kind::pair, std::move(label), std::move(value)};
}
PopupLine separator() {
  return {PopupLine::Kind::separator, {}, {}};
}

}  // namespace

// Each unit is taken from the remainder of the larger one: 90061 s is 1 day, the 3661 s left hold
// 1 hour, and the last 61 s give 1 minute. Seconds are dropped, so 59 gives "0m".
std::string format_uptime_long(std::uint64_t seconds) {
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t hours = seconds % 86400 / 3600;
  const std::uint64_t minutes = seconds % 3600 / 60;
  std::string out;
  if (days > 0) out += fmt::format("{}d ", days);
  // A zero hour is still written once there are days, so the text never jumps from days to
  // minutes.
  if (days > 0 || hours > 0) out += fmt::format("{}h ", hours);
  out += fmt::format("{}m", minutes);
  return out;
}

std::string usage_text(std::uint64_t used, std::uint64_t total) {
  // A total of 0 reads as 0% instead of dividing by zero. The product is taken in double, where a
  // large `used` times 100 cannot wrap.
  const double p =
      total == 0 ? 0.0 : static_cast<double>(used) * 100.0 / static_cast<double>(total);
  return fmt::format("{} / {}  ({:.0f}%)", format_bytes(used), format_bytes(total), p);
}

std::vector<PopupLine> build_popup_lines(const SystemFacts& facts, ProcessSort sort,
                                         PopupRows rows) {
  // The limits are cut to what exists, so the default SIZE_MAX means all rows.
  const std::size_t mounts = std::min(rows.mounts, facts.popup_disks.size());
  const std::size_t processes = std::min(rows.processes, facts.top.size());
  std::vector<PopupLine> lines;
  // At most 11 lines are fixed, so this room is enough and the vector does not grow while it is
  // filled.
  lines.reserve(14 + facts.popup_disks.size() + facts.top.size());
  lines.push_back(text_line(facts.hostname));
  lines.push_back(pair("Kernel:", facts.kernel));
  lines.push_back(pair("WM:", facts.wm_name));
  lines.push_back(pair("Desktop:", facts.desktop));
  lines.push_back(separator());
  lines.push_back(pair("Uptime:", format_uptime_long(facts.uptime_secs)));
  lines.push_back(pair(
      "RAM:", usage_text(kib_to_bytes(facts.mem_used_kib), kib_to_bytes(facts.mem_total_kib))));
  // Without swap the row is left out, so the number of fixed rows varies and the height has to be
  // measured from the list.
  if (facts.swap_total_kib != 0)
    lines.push_back(pair("Swap:", usage_text(kib_to_bytes(facts.swap_used_kib),
                                             kib_to_bytes(facts.swap_total_kib))));
  lines.push_back(separator());
  for (std::size_t i = 0; i < mounts; ++i) {
    // A mount without valid usage keeps its row as "n/a", so the row count depends on the list of
    // mounts alone.
    const DiskEntry& disk = facts.popup_disks[i];
    lines.push_back(
        pair(disk.path, disk.usage.valid ? usage_text(disk.usage.used, disk.usage.total) : "n/a"));
  }
  lines.push_back(separator());
  lines.push_back(
      pair(fmt::format("Processes ({}):", facts.process_total),
           fmt::format("top {} {}", processes, sort == ProcessSort::cpu ? "by cpu" : "by mem")));
  for (std::size_t i = 0; i < processes; ++i)
    lines.push_back(pair(facts.top[i].name, facts.top[i].value));
  return lines;
}

InfoPopupSize info_popup_size(const Font& font, const std::vector<PopupLine>& lines) {
  const float gap = text_width(font, "    ", kPx);
  float widest = 120.0f;
  std::uint64_t rows = 0;
  std::uint64_t separators = 0;
  for (const PopupLine& line : lines) {
    switch (line.kind) {
      case PopupLine::Kind::text:
        widest = std::max(widest, text_width(font, line.label, kPx));
        ++rows;
        break;
      case PopupLine::Kind::pair:
        widest = std::max(
            widest, text_width(font, line.label, kPx) + gap + text_width(font, line.value, kPx));
        ++rows;
        break;
      case PopupLine::Kind::separator:
        ++separators;
        break;
    }
  }
  // A width beyond what X keeps is clamped when the window is made.
  const auto measured = static_cast<std::uint64_t>(std::min(widest, 1e9f));
  // The 24 is the 12 pixel margin on both sides. Ten rows and three separators give 240 + 24 + 24
  // = 288 pixels of height. The cap at 1e9 above keeps the float within what the integer can hold.
  return {std::max<std::uint64_t>(measured + 24, 240), 24 * rows + 8 * separators + 24};
}

FittedInfoPopup fit_info_popup(const Font& font, const SystemFacts& facts, ProcessSort sort,
                               std::uint32_t room_width, std::uint32_t room_height) {
  // Each row is 24 pixels: what must go is known from the full height.
  PopupRows rows{facts.popup_disks.size(), facts.top.size()};
  InfoPopupSize size = info_popup_size(font, build_popup_lines(facts, sort, rows));
  if (size.height > room_height) {
    // Rounded up to whole rows: 50 pixels too many give (50 + 23) / 24 = 3 rows, as two would free
    // only 48.
    std::uint64_t excess = (size.height - room_height + kRowPitch - 1) / kRowPitch;
    // Both cuts are bounded by the rows there are, so the unsigned counts cannot wrap. With 12
    // rows to go and 10 processes, all 10 go and then 2 mounts.
    const std::size_t from_processes = std::min<std::uint64_t>(excess, rows.processes);
    rows.processes -= from_processes;
    excess -= from_processes;
    rows.mounts -= std::min<std::uint64_t>(excess, rows.mounts);
    // Measured again because the widest line may be gone and the "top N" text has changed.
    size = info_popup_size(font, build_popup_lines(facts, sort, rows));
  }
  // The fixed lines can exceed the room even with both counts at 0, so the height is capped too.
  // The caps also make the narrowing to 32 bits lossless.
  return {rows, static_cast<std::uint32_t>(std::min<std::uint64_t>(size.width, room_width)),
          static_cast<std::uint32_t>(std::min<std::uint64_t>(size.height, room_height))};
}

void draw_info_popup(PixelBuffer& b, const Font& font, const std::vector<PopupLine>& lines,
                     const SysInfoConfig& config) {
  b.clear();
  const std::uint32_t main = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  const auto width = static_cast<std::int64_t>(b.width);
  const auto height = static_cast<std::int64_t>(b.height);
  const float gap = text_width(font, "    ", kPx);
  float y = kMargin;
  for (const PopupLine& line : lines) {
    if (y >= static_cast<float>(b.height)) break;  // the rest lies below the popup
    switch (line.kind) {
      case PopupLine::Kind::text:
        draw_text(b, font, line.label, main, kPx, kMargin, y);
        y += kLinePitch;
        break;
      case PopupLine::Kind::pair: {
        // The value is placed first and the label gets what remains: at width 240 with a value of
        // 100 and a gap of 20, the value starts at 128 and the label may take 128 - 20 - 12 = 96.
        const float value_left =
            static_cast<float>(width) - kMargin - text_width(font, line.value, kPx);
        draw_text(b, font, fit_text(font, line.label, kPx, value_left - gap - kMargin), dim, kPx,
                  kMargin, y);
        draw_text_right(b, font, line.value, main, kPx, static_cast<float>(width) - kMargin, y);
        y += kLinePitch;
        break;
      }
      case PopupLine::Kind::separator: {
        const std::int64_t row = static_cast<std::int64_t>(y) + 4;
        // From width 25 on, the right end (width - 13) is not left of x 12. The row is tested as
        // well, since y + 4 can pass the bottom when y does not.
        if (width > 24 && row < height)
          fill_rect(b, 12, static_cast<std::int32_t>(row), static_cast<std::int32_t>(width - 13),
                    static_cast<std::int32_t>(row), dim);
        y += kSeparatorPitch;
        break;
      }
    }
  }
}

}  // namespace quor::sysinfo
