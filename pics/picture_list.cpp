/*
 * Keeps a folder's pictures in display order and steps through them. build_picture_list fills the
 * list, load_current_picture then decodes the entry at its position, and advance_picture moves on,
 * reading the folder again through start_round when the end is passed. The PictureList handed from
 * one to the next holds all the state, with one decoded picture at a time. Shuffling starts from
 * the sorted scan, so the same files and state give the same order.
 */
#include "pics/picture_list.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include "pics/picture.hpp"
#include "runtime/dock_config.hpp"

namespace quor::pics {

std::uint64_t xorshift_step(std::uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

void shuffle_paths(std::vector<std::filesystem::path>& paths, std::uint64_t state) {
  std::uint64_t w = state == 0 ? kZeroSeedState : state;
  // The entries from h on are settled; w % h picks among 0 to h - 1 and may pick h - 1 itself,
  // which then stays in place.
  for (std::size_t h = paths.size(); h >= 2; --h) {
    w = xorshift_step(w);
    std::swap(paths[h - 1], paths[w % h]);
  }
}

bool is_picture_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = ascii_lower(name.substr(dot + 1));
  static constexpr std::array<std::string_view, 6> kExtensions = {"jpg", "jpeg", "png",
                                                                  "gif", "bmp",  "webp"};
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

std::vector<std::filesystem::path> scan_picture_dir(const std::filesystem::path& directory,
                                                    const Logger& log, bool report) {
  namespace fs = std::filesystem;
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) {
    if (report) log.error("cannot read directory '{}': {}", directory.string(), ec.message());
    return found;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (!is_picture_name(path.filename().string())) continue;
    std::error_code stat_ec;
    // A failed lookup yields a type that is not regular, so a broken link is skipped; its separate
    // error code cannot end the scan.
    if (fs::is_regular_file(fs::status(path, stat_ec))) found.push_back(path);
  }
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    // Names compare byte by byte, so 10.jpg comes before 2.jpg.
    return a.filename().native() < b.filename().native();
  });
  return found;
}

std::uint64_t seed_from_wall_clock(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000000000u +
         static_cast<std::uint64_t>(nanos.count());
}

PictureList build_picture_list(const std::filesystem::path& directory, bool shuffle,
                               const Logger& log, std::uint64_t seed, due::Moment now) {
  PictureList list;
  list.directory = directory;
  list.paths = scan_picture_dir(directory, log);
  if (shuffle) shuffle_paths(list.paths, seed);
  if (list.paths.empty())
    log.error("no images found in directory");
  else
    log.info("found {} images", list.paths.size());
  list.rng_state = seed == 0 ? kZeroSeedState : seed;
  list.last_change = now;
  return list;
}

void load_current_picture(PictureList& list, std::uint32_t tile, const Logger& log) {
  list.current.reset();
  if (list.position < list.paths.size())
    list.current = load_picture(list.paths[list.position], tile, log);
}

namespace {

// A new round: the folder as it is now, in a new order when shuffling.
void start_round(PictureList& list, bool shuffle, const Logger& log, bool report) {
  list.paths = scan_picture_dir(list.directory, log, report);
  if (shuffle && !list.paths.empty()) {
    // Stepped before use: the stored state made the previous order, and with the same files it
    // would make that order again.
    list.rng_state = xorshift_step(list.rng_state);
    shuffle_paths(list.paths, list.rng_state);
  }
  list.position = 0;
}

}  // namespace

void advance_picture(PictureList& list, std::uint32_t tile, bool shuffle, const Logger& log,
                     due::Moment now) {
  if (list.paths.empty()) {
    // Restarted even if nothing is found, so timed advances read an empty folder once per
    // interval, not on every pass of the loop.
    list.last_change = now;
    start_round(list, shuffle, log, /*report=*/false);
    if (list.paths.empty()) return;
    log.info("found {} images", list.paths.size());
  } else if (++list.position >= list.paths.size()) {
    start_round(list, shuffle, log, /*report=*/true);
  }
  // If the new scan found nothing, position 0 is not below size 0 and this only clears the
  // picture.
  load_current_picture(list, tile, log);
  list.last_change = now;
}

}  // namespace quor::pics
