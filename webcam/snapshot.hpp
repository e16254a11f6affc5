#pragma once
// The watched snapshot: the file a capture script keeps rewriting, looked at
// by its stamp (modification time to the nanosecond, size, inode) and
// decoded only when that changed, or while no picture is held. What is kept
// is the picture already fitted into the tile inside the bevel, so that a
// redraw never scales.
//
// States: waiting (no picture, no file: NO SIGNAL), shown (picture and
// file), lost (the file went away: the last picture, shown stale), failed
// (a file that does not decode: NO SIGNAL again).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "runtime/files.hpp"
#include "runtime/image.hpp"
#include "runtime/log.hpp"

namespace quor::webcam {

// Snapshots are JPEG or PNG, chosen by the file name's extension.
inline constexpr ImageCodec kSnapshotCodecs[] = {
    {ImageFormat::Jpeg, decode_jpeg_rgba},
    {ImageFormat::Png, decode_png_rgba},
};

struct SnapshotFrame {
  std::filesystem::path path;
  // RGBA, at most (tile - 8) a side; absent until a decode succeeds and
  // after one fails.
  std::optional<Image> image;
  std::chrono::steady_clock::time_point last_check;
  // The stamp at the last look that found the file; kept while it is gone.
  std::optional<FileStamp> stamp;
  // The file was there at the last look.
  bool present = false;

  // The modification time in whole seconds since the epoch; 0 when not
  // known or before the epoch.
  std::uint64_t mtime() const;
};

// The box a snapshot is fitted into: the tile inside its 4-pixel bevel.
double snapshot_box(std::uint32_t tile);

// Looks at the file again: true when what the tile shows may have changed.
// Unchanged stamp with a picture held: nothing is read, true only when the
// file is back after being missing. A file that does not decode says
// "cannot load '{}': {}" (also when quiet) and drops the picture.
bool refresh_snapshot(SnapshotFrame& frame, std::uint32_t tile, bool force, const Logger& log,
                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The frame at start-up, looked at once; "waiting for frame at {}" unless
// quiet when the file is not there.
SnapshotFrame open_snapshot(std::filesystem::path path, std::uint32_t tile, const Logger& log);

}  // namespace quor::webcam
