/*
 * One refresh function serves both the first look and every later one, so the stamp, the presence
 * flag and the picture change together, and its result tells the caller whether to repaint.
 */
#include "webcam/snapshot.hpp"

#include <utility>

namespace quor::webcam {

std::uint64_t SnapshotFrame::mtime() const {
  if (!stamp || stamp->mtime_seconds < 0) return 0;
  return static_cast<std::uint64_t>(stamp->mtime_seconds);
}

// The guard keeps the unsigned subtraction from wrapping: 96 gives 88, while 8 or less gives 1.
double snapshot_box(std::uint32_t tile) {
  return tile > 8 ? static_cast<double>(tile - 8) : 1.0;
}

bool refresh_snapshot(SnapshotFrame& frame, std::uint32_t tile, bool force, const Logger& log,
                      std::chrono::steady_clock::time_point now) {
  frame.last_check = now;
  const auto stamp = file_stamp(frame.path);
  const bool was_present = std::exchange(frame.present, stamp.has_value());
  if (!stamp) return was_present;
  // A failed decode leaves no picture, so the same unchanged file is tried again at the next look
  // instead of being skipped here.
  if (!force && frame.image && frame.stamp == stamp) return !was_present;
  frame.stamp = stamp;
  auto decoded = load_image(frame.path, kSnapshotCodecs);
  if (!decoded) {
    log.error("cannot load '{}': {}", frame.path.string(), decoded.error().message);
    frame.image.reset();
    return true;
  }
  // The old picture goes before the new one is fitted: one at a time.
  frame.image.reset();
  frame.image = fit_image(std::move(*decoded), snapshot_box(tile));
  return true;
}

SnapshotFrame open_snapshot(std::filesystem::path path, std::uint32_t tile, const Logger& log) {
  SnapshotFrame frame;
  frame.path = std::move(path);
  refresh_snapshot(frame, tile, true, log);
  if (!frame.present) log.info("waiting for frame at {}", frame.path.string());
  return frame;
}

}  // namespace quor::webcam
