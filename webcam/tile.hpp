#pragma once
// The tile: the snapshot centred over black, dimmed with a STALE badge once
// it is older than `stale_after`, NO SIGNAL while there is none, the label
// along the bottom, the grey bevel over the outer 4 pixels. Pure: the wall
// clock comes in as a parameter.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "webcam/snapshot.hpp"

namespace quor::webcam {

inline constexpr std::uint32_t kSignalRed = pack_rgb(220, 70, 60);
// A stale snapshot's channels are multiplied by this.
inline constexpr float kStaleDim = 0.45f;

// Whole seconds from the modification time to `now`; 0 when the time lies
// in the future or the clock reads before the epoch.
std::uint64_t snapshot_age(std::uint64_t mtime, due::Wall now);

// The age as the badge writes it: "89s", "2m" (rounded minutes from 90 s),
// "2h" (rounded hours from 5400 s), "1d" (whole days from 86400 s).
std::string age_text(std::uint64_t age);

// What the tile shows besides the picture's pixels; a redraw is owed when it
// differs from what was drawn last.
struct TileLook {
  bool picture = false;
  bool stale = false;
  // "STALE 2m", "STALE" without a known time, empty when fresh or when there
  // is no picture to badge.
  std::string badge;
  friend bool operator==(const TileLook&, const TileLook&) = default;
};

// Stale: the file is gone, its time unknown, or its age has reached
// `stale_after` (0: always).
TileLook tile_look(const SnapshotFrame& frame, std::uint64_t stale_after, due::Wall now);

// When a fresh picture turns stale, on the monotonic clock that reads
// `mono_now` while the wall clock reads `wall_now`; kNever when there is no
// picture or it is stale already.
due::Moment stale_moment(const SnapshotFrame& frame, std::uint64_t stale_after, due::Wall wall_now,
                         due::Moment mono_now);

// The whole tile into `tile` (size x size).
void draw_webcam_tile(PixelBuffer& tile, const Font& font, const SnapshotFrame& frame,
                      const TileLook& look, std::string_view label, std::uint32_t label_colour);

}  // namespace quor::webcam
