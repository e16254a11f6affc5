#pragma once
// The pictures of one folder in the order they are shown: sorted by name, or
// shuffled anew each round. The folder is read at start-up and again each
// time the end of the list is passed, so pictures added or removed meanwhile
// count from the next round on. Pure but for the folder it reads and the
// picture it decodes: the clock and the random seed are passed in.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/due.hpp"
#include "runtime/image.hpp"
#include "runtime/log.hpp"

namespace quor::pics {

struct PictureList {
  // The folder scanned at start-up, and again at each wrap.
  std::filesystem::path directory;
  // The pictures in display order, each `directory` / name.
  std::vector<std::filesystem::path> paths;
  // The picture at `position`, fitted to the tile; none when the list is
  // empty or the file did not decode.
  std::optional<Image> current;
  // When the list was built or last moved: the timed advance counts from it.
  due::Moment last_change{};
  // Below paths.size() whenever there are paths; 0 after every wrap.
  std::size_t position = 0;
  // Stepped once per reshuffle; never 0, so every round draws a new order.
  std::uint64_t rng_state = 0;
};

// Stands in for a random state of 0, which the xorshift step keeps at 0.
inline constexpr std::uint64_t kZeroSeedState = 0xdeadbeef;

// x ^= x << 13; x ^= x >> 7; x ^= x << 17 on unsigned 64 bits.
std::uint64_t xorshift_step(std::uint64_t x);

// Fisher–Yates over the paths with a working copy of `state` (0 becomes
// kZeroSeedState): for h = n down to 2, step the state, swap h - 1 with
// state % h. Fewer than two paths stay as they are.
void shuffle_paths(std::vector<std::filesystem::path>& paths, std::uint64_t state);

// Whether a file name names a picture quorPics shows: the text after its
// last '.' (none when the only '.' is the first character) is jpg, jpeg,
// png, gif, bmp or webp in any ASCII letter case.
bool is_picture_name(std::string_view name);

// The pictures directly in `directory`: entries whose name is a picture name
// and which are regular files once links are followed (hidden ones too),
// sorted by the bytes of their names. A folder that cannot be opened gives
// none, with "cannot read directory '{}': {}" when `report` is set.
std::vector<std::filesystem::path> scan_picture_dir(const std::filesystem::path& directory,
                                                    const Logger& log, bool report = true);

// The random seed of a run: nanoseconds since the epoch on the wall clock,
// wrapping at 64 bits; 0 for a clock before the epoch.
std::uint64_t seed_from_wall_clock(std::chrono::system_clock::time_point now);

// Scans `directory`, shuffles the first round when `shuffle` is set,
// reports "found {} images" (unless quiet) or "no images found in directory"
// (always). Nothing is decoded yet: load_current_picture does that.
PictureList build_picture_list(const std::filesystem::path& directory, bool shuffle,
                               const Logger& log, std::uint64_t seed, due::Moment now);

// Decodes the picture at `position` for a `tile`-pixel tile (dropping the
// one before); none when the list is empty.
void load_current_picture(PictureList& list, std::uint32_t tile, const Logger& log);

// The next picture: past the last one the folder is read again and, with
// `shuffle`, put in a new order; the new picture is decoded and the timer
// restarts. An empty list reads its folder again, quietly, so that pictures
// that appear later (a mount that was not ready at start-up) are shown.
void advance_picture(PictureList& list, std::uint32_t tile, bool shuffle, const Logger& log,
                     due::Moment now);

}  // namespace quor::pics
