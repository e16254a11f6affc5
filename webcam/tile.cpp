/*
 * Decides how a webcam snapshot should look at a given wall time, predicts when that look turns
 * stale, and paints it. tile_look turns the frame's age into a TileLook, stale_moment asks
 * tile_look first so both share one rule for freshness, and draw_webcam_tile paints from the look
 * it is handed without reading a clock. Nothing is kept between calls.
 */
#include "webcam/tile.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::webcam {
namespace {

// Whole seconds since the epoch; none before it.
std::optional<std::uint64_t> epoch_seconds(due::Wall now) {
  // Floor, not truncation: half a second before the epoch becomes -1 and is rejected, where
  // truncation would give 0.
  const auto s = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  if (s < 0) return std::nullopt;
  return static_cast<std::uint64_t>(s);
}

}  // namespace

std::uint64_t snapshot_age(std::uint64_t mtime, due::Wall now) {
  const auto seconds = epoch_seconds(now);
  // The subtraction is unsigned, so a future mtime would wrap to a huge age without this test.
  if (!seconds || mtime > *seconds) return 0;
  return *seconds - mtime;
}

std::string age_text(std::uint64_t age) {
  if (age < 90) return fmt::format("{}s", age);
  // Adding half a unit rounds to nearest: 90 gives 120 / 60 = 2m, and 5399 gives 90m just before
  // hours take over.
  if (age < 5400) return fmt::format("{}m", (age + 30) / 60);
  if (age < 86400) return fmt::format("{}h", (age + 1800) / 3600);
  return fmt::format("{}d", age / 86400);
}

TileLook tile_look(const SnapshotFrame& frame, std::uint64_t stale_after, due::Wall now) {
  TileLook look;
  look.picture = frame.image.has_value();
  const std::uint64_t mtime = frame.mtime();
  look.stale = !frame.present || mtime == 0 || snapshot_age(mtime, now) >= stale_after;
  if (look.picture && look.stale)
    look.badge = mtime == 0 ? "STALE" : "STALE " + age_text(snapshot_age(mtime, now));
  return look;
}

due::Moment stale_moment(const SnapshotFrame& frame, std::uint64_t stale_after, due::Wall wall_now,
                         due::Moment mono_now) {
  if (!frame.image || tile_look(frame, stale_after, wall_now).stale) return due::kNever;
  const auto seconds = epoch_seconds(wall_now);
  // Before the epoch the age counts as 0, so a picture can look fresh here with no usable second
  // to count from.
  if (!seconds) return due::kNever;
  // Fresh: age = seconds - mtime < stale_after (or the time lies ahead).
  const std::uint64_t mtime = frame.mtime();
  const std::uint64_t age = snapshot_age(mtime, wall_now);
  // Cannot wrap, since the fresh look above guarantees age < stale_after.
  std::uint64_t left = stale_after - age;
  if (mtime > *seconds) {
    const std::uint64_t ahead = mtime - *seconds;
    // Saturates instead of overflowing when the mtime lies very far ahead.
    left = ahead > std::numeric_limits<std::uint64_t>::max() - stale_after
               ? std::numeric_limits<std::uint64_t>::max()
               : stale_after + ahead;
  }
  // Counted from the start of the wall clock's present second.
  const auto into_second = wall_now.time_since_epoch() -
                           std::chrono::floor<std::chrono::seconds>(wall_now.time_since_epoch());
  // Ages change on whole wall seconds, so the base moves back by the elapsed fraction. At wall
  // 100.4 with mtime 70 and stale_after 60, left is 30 and the base is 0.4 s ago, which lands on
  // wall 130.0, when the age reaches 60.
  return due::every_seconds(
      mono_now - std::chrono::duration_cast<due::Moment::duration>(into_second), left);
}

void draw_webcam_tile(PixelBuffer& tile, const Font& font, const SnapshotFrame& frame,
                      const TileLook& look, std::string_view label, std::uint32_t label_colour) {
  tile.clear();
  const float scale = static_cast<float>(tile.width) / 96.0f;
  const float height = static_cast<float>(tile.height);
  const float big = std::max(14.0f * scale, 9.0f);
  if (frame.image) {
    const Image& picture = *frame.image;
    const auto x0 = (static_cast<std::int32_t>(tile.width) - picture.width) / 2;
    const auto y0 = (static_cast<std::int32_t>(tile.height) - picture.height) / 2;
    blend_image(tile, picture, x0, y0, look.stale ? kStaleDim : 1.0f);
    if (!look.badge.empty())
      blend_text_centered(tile, font, look.badge, kSignalRed, big,
                          (height - big) * 0.5f - 0.5f * big);
  } else {
    // Places the second line's top at mid-height: height 96 and big 14 give 32.6 and 48.
    const float top = (height - big) * 0.5f - 0.6f * big;
    blend_text_centered(tile, font, "NO", kSignalRed, big, top);
    blend_text_centered(tile, font, "SIGNAL", kSignalRed, big, top + 1.1f * big);
  }
  if (!label.empty()) {
    const float small = std::max(11.0f * scale, 8.0f);
    blend_text_centered(tile, font, label, label_colour, small, height - small - 5.0f * scale);
  }
  // The frame is grey whatever the theme.
  draw_bevel(tile, kDefaultBevel);
}

}  // namespace quor::webcam
