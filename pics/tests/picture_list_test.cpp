// The picture list: which folder entries count, their order, the xorshift
// and Fisher–Yates steps from fixed states, and the rounds: advance, wrap
// with a new scan and a new order, empty folders and files that do not
// decode. Folders are real temporary ones; the clock and the seed are given.
#include "pics/picture_list.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/temp_home.hpp"

namespace quor::pics {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A solid w x h PNG of one colour.
void write_png(const fs::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b, int w = 8,
               int h = 8) {
  // The 3 is the number of channels and must match the three bytes appended for each pixel.
  Image image{w, h, 3, {}};
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  auto bytes = encode_png(image);
  // A failed ASSERT returns from this helper only; the calling test carries on without the file.
  ASSERT_TRUE(bytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes->data(), 1, bytes->size(), f);
  std::fclose(f);
}

// The red channel of the shown picture's first pixel, or -1 for none.
int shown_red(const PictureList& list) {
  if (!list.current) return -1;
  // The sources are of one colour, so the first pixel of the fitted picture still tells which file
  // is shown.
  return list.current->pixels[0];
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

// Differs from the default last_change, the clock's zero, so a list whose time was never set is
// noticed.
const due::Moment kStart{std::chrono::seconds(1000)};

TEST(PictureNames, ExtensionAfterTheLastDotInAnyAsciiCase) {
  // ".hidden.jpg" counts because its last dot is not the first character, while ".jpg" has only a
  // leading dot and "a." has nothing after it. In "a.jpg.bak" only the last part is looked at.
  const std::pair<const char*, bool> cases[] = {
      {"a.jpg", true},         {"a.JPG", true},    {"a.JpEg", true},  {"a.png", true},
      {"a.gif", true},         {"a.bmp", true},    {"a.WebP", true},  {".hidden.jpg", true},
      {".jpg", false},         {".hidden", false}, {"a.", false},     {"noext", false},
      {"a.jpg.bak", false},    {"a.jfif", false},  {"a.tiff", false}, {"a.apng", false},
      {"a.j\xc3\xa9g", false},
  };
  for (const auto& [name, is] : cases) EXPECT_EQ(is_picture_name(name), is) << name;
}

TEST(PictureScan, RegularFilesByNameBytesLinksFollowedNothingElse) {
  TempDir dir;
  // Empty files are enough, because the scan goes by name and file type and does not look at the
  // contents.
  for (const char* name : {"b.png", "A.JPG", "c.txt", ".x.gif", ".gif", "d.jpeg.bak", "10.jpg",
                           "2.jpg", "e.WebP", "f.bmp"})
    dir.write(name, "");
  // From here on the entries all have picture names, so the file type decides. l.jpg leads to a
  // regular file and counts; broken.png leads nowhere and dirlink.png to a directory, so both are
  // left out.
  fs::create_directory(dir.path() / "sub.jpg");
  fs::create_symlink(dir.path() / "b.png", dir.path() / "l.jpg");
  fs::create_symlink(dir.path() / "missing.png", dir.path() / "broken.png");
  fs::create_symlink(dir.path() / "sub.jpg", dir.path() / "dirlink.png");
  // Opening a FIFO for reading waits for a writer, so a scan that opened its entries could hang
  // here.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.gif").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir.path() / "s.png").string();
  // sun_path is a small fixed array. The strict comparison leaves room for the closing zero byte,
  // which the empty initialiser has already put there.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  // Binding is what creates s.png in the folder; no listening or connection is needed for the
  // entry to exist.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  Logger log{"quorPics"};
  const auto found = scan_picture_dir(dir.path(), log);
  ::close(sock);
  // In byte order the dot comes before digits, digits before capitals and capitals before small
  // letters. l.jpg appears under its own name, not that of its target.
  EXPECT_EQ(names(found), (std::vector<std::string>{".x.gif", "10.jpg", "2.jpg", "A.JPG", "b.png",
                                                    "e.WebP", "f.bmp", "l.jpg"}));
  for (const auto& p : found) EXPECT_EQ(p.parent_path(), dir.path());
}

TEST(PictureScan, AFolderThatCannotBeReadGivesNoneAndItsLine) {
  TempDir dir;
  dir.write("file.png", "");
  Logger log{"quorPics"};
  // Quiet is set to show that it does not suppress errors: the line is still expected below.
  log.set_quiet(true);
  const std::pair<fs::path, std::string> cases[] = {
      {dir.path() / "absent", "No such file or directory"},
      {dir.path() / "file.png", "Not a directory"},
      {"~/pics", "No such file or directory"},  // used as written
  };
  // Each folder is scanned twice, with reporting and without. The result is empty both times and
  // only the message differs.
  for (const auto& [folder, reason] : cases) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(scan_picture_dir(folder, log).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorPics: cannot read directory '" + folder.string() + "': " + reason + "\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(scan_picture_dir(folder, log, /*report=*/false).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(PictureOrder, XorshiftAndFisherYatesFromFixedStates) {
  EXPECT_EQ(xorshift_step(0), 0u);
  // From 1, the first shift gives 8193, the second 8193 ^ 64 = 8257, and the third 8257 ^
  // 1082261504 = 1082269761.
  EXPECT_EQ(xorshift_step(1), 1082269761u);
  EXPECT_EQ(xorshift_step(0xdeadbeef), 4018790486776397394u);
  const std::vector<fs::path> sorted{"a", "b", "c", "d", "e"};
  // With state 1 the first step gives 1082269761, whose remainder by 5 is 1, so b and e change
  // places and b is settled last.
  const std::pair<std::uint64_t, std::vector<fs::path>> cases[] = {
      {1, {"c", "d", "a", "e", "b"}},
      {0, {"b", "a", "d", "c", "e"}},  // 0 stands for 0xdeadbeef
      {0xdeadbeef, {"b", "a", "d", "c", "e"}},
      {42, {"b", "c", "a", "d", "e"}},
  };
  for (const auto& [state, order] : cases) {
    auto paths = sorted;
    shuffle_paths(paths, state);
    EXPECT_EQ(paths, order) << state;
  }
  std::vector<fs::path> one{"a"};
  shuffle_paths(one, 7);
  EXPECT_EQ(one, std::vector<fs::path>{"a"});
}

TEST(PictureRounds, SortedRoundsTakeInPicturesAddedMeanwhile) {
  TempDir dir;
  write_png(dir.path() / "a.png", 10, 0, 0);
  write_png(dir.path() / "b.png", 20, 0, 0);
  write_png(dir.path() / "c.png", 30, 0, 0);
  Logger log{"quorPics"};
  testing::internal::CaptureStderr();
  // The seed plays no part in the sorted order but is still stored, ready for a reload that turns
  // shuffling on.
  PictureList list = build_picture_list(dir.path(), false, log, 99, kStart);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorPics: found 3 images\n");
  EXPECT_EQ(list.last_change, kStart);
  EXPECT_EQ(list.rng_state, 99u);
  EXPECT_FALSE(list.current) << "nothing decoded before load_current_picture";
  load_current_picture(list, 64, log);
  EXPECT_EQ(shown_red(list), 10);
  // The 8-pixel picture is enlarged to the 64-pixel tile less 4.
  ASSERT_EQ(list.current->width, 60);

  due::Moment now = kStart;
  std::vector<int> shown;
  for (int i = 0; i < 2; ++i) {
    now += std::chrono::seconds(1);
    advance_picture(list, 64, false, log, now);
    shown.push_back(shown_red(list));
    EXPECT_EQ(list.last_change, now);
  }
  EXPECT_EQ(shown, (std::vector<int>{20, 30}));
  // While the last is shown a picture is added and one removed.
  write_png(dir.path() / "bb.png", 25, 0, 0);
  fs::remove(dir.path() / "a.png");
  shown.clear();
  for (int i = 0; i < 4; ++i) {
    advance_picture(list, 64, false, log, now);
    shown.push_back(shown_red(list));
  }
  // The first advance passes the end, reads the folder again and starts at b, since a is gone.
  // bb.png follows b.png because the dot sorts before the letter b. The fourth advance wraps once
  // more.
  EXPECT_EQ(shown, (std::vector<int>{20, 25, 30, 20}));
  EXPECT_EQ(list.rng_state, 99u) << "no reshuffle without shuffle";
}

TEST(PictureRounds, ShuffledRoundsDrawANewOrderEachWrap) {
  TempDir dir;
  for (int i = 0; i < 5; ++i)
    write_png(dir.path() / (std::string(1, static_cast<char>('a' + i)) + ".png"),
              static_cast<std::uint8_t>(10 * (i + 1)), 0, 0);
  Logger log{"quorPics"};
  log.set_quiet(true);
  const auto sorted = scan_picture_dir(dir.path(), log);
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{12345}}) {
    SCOPED_TRACE(seed);
    PictureList list = build_picture_list(dir.path(), true, log, seed, kStart);
    const std::uint64_t state = seed == 0 ? 0xdeadbeef : seed;
    auto expected = sorted;
    shuffle_paths(expected, state);
    EXPECT_EQ(list.paths, expected);
    EXPECT_EQ(list.rng_state, state) << "a zero seed is stored as its stand-in";

    // Follows the list's own state: the first order comes from the seed itself, and each wrap
    // steps once before it shuffles.
    std::uint64_t next = state;
    for (int round = 0; round < 3; ++round) {
      // From position 0, five advances are four moves and one wrap, which ends at position 0
      // again.
      for (std::size_t i = 0; i < sorted.size(); ++i) advance_picture(list, 64, true, log, kStart);
      next = xorshift_step(next);
      // Each order is worked out from the sorted scan, not from the order of the round before.
      expected = sorted;
      shuffle_paths(expected, next);
      EXPECT_EQ(list.rng_state, next);
      EXPECT_EQ(list.paths, expected) << "round " << round;
      EXPECT_EQ(list.position, 0u);
    }
    // Turned off by a reload: the next round is sorted again.
    for (std::size_t i = 0; i < sorted.size(); ++i) advance_picture(list, 64, false, log, kStart);
    EXPECT_EQ(list.paths, sorted);
  }

  // One picture: every wrap reads the folder and still steps the state.
  TempDir single;
  write_png(single.path() / "only.png", 77, 0, 0);
  PictureList list = build_picture_list(single.path(), true, log, 5, kStart);
  advance_picture(list, 64, true, log, kStart);
  advance_picture(list, 64, true, log, kStart);
  EXPECT_EQ(list.rng_state, xorshift_step(xorshift_step(5)));
  EXPECT_EQ(shown_red(list), 77);
}

TEST(PictureRounds, AnEmptyFolderIsLookedAtAgainUntilPicturesAppear) {
  TempDir dir;
  Logger log{"quorPics"};
  log.set_quiet(true);
  const fs::path later = dir.path() / "later";
  testing::internal::CaptureStderr();
  PictureList list = build_picture_list(later, false, log, 1, kStart);
  // The scan reports the folder first, then build_picture_list reports the empty list; both lines
  // appear although the log is quiet.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quorPics: cannot read directory '" + later.string() +
                "': No such file or directory\nquorPics: no images found in directory\n");
  load_current_picture(list, 64, log);
  EXPECT_FALSE(list.current);

  // Still nothing: quietly, only the timer restarts.
  const due::Moment second = kStart + std::chrono::seconds(5);
  testing::internal::CaptureStderr();
  advance_picture(list, 64, false, log, second);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(list.paths.empty());
  EXPECT_EQ(list.last_change, second);

  // The folder appears (a mount that was late) with a picture in it.
  fs::create_directory(later);
  write_png(later / "p.png", 40, 0, 0);
  advance_picture(list, 64, false, log, second);
  // An empty list that fills shows its first entry: position stays at 0 instead of being moved
  // past it.
  EXPECT_EQ(shown_red(list), 40);

  // All pictures deleted: the wrap empties the list and the tile.
  fs::remove(later / "p.png");
  // The list still holds the deleted path, so this advance takes position from 0 to 1, the size,
  // and wraps into a scan that finds nothing.
  advance_picture(list, 64, false, log, second);
  EXPECT_TRUE(list.paths.empty());
  EXPECT_FALSE(list.current);
}

TEST(PictureRounds, AFileThatDoesNotDecodeShowsNothingAndTheNextMovesOn) {
  TempDir dir;
  // The decoder is chosen by the extension, so these bytes go to the JPEG decoder and fail there.
  write_png(dir.path() / "a.jpg", 10, 0, 0);  // PNG bytes under a JPEG name
  dir.write("b.gif", "GIF89a but not really");
  write_png(dir.path() / "c.png", 30, 0, 0);
  Logger log{"quorPics"};
  log.set_quiet(true);
  PictureList list = build_picture_list(dir.path(), false, log, 1, kStart);
  testing::internal::CaptureStderr();
  load_current_picture(list, 64, log);
  const std::string said = testing::internal::GetCapturedStderr();
  // The text after the path is the decoder's own reason, so only the part before it is compared.
  EXPECT_TRUE(said.starts_with("quorPics: cannot load '" + (dir.path() / "a.jpg").string() + "': "))
      << said;
  EXPECT_FALSE(list.current);
  testing::internal::CaptureStderr();
  advance_picture(list, 64, false, log, kStart);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("b.gif"), std::string::npos);
  EXPECT_FALSE(list.current);
  // A file that fails keeps its place in the list, and position still moves by one for each
  // advance.
  EXPECT_EQ(list.position, 1u);
  advance_picture(list, 64, false, log, kStart);
  EXPECT_EQ(shown_red(list), 30);
}

TEST(PictureSeed, NanosecondsSinceTheEpochOrZeroBefore) {
  using std::chrono::system_clock;
  // 3 seconds and 7 nanoseconds give 3 * 1000000000 + 7 = 3000000007.
  EXPECT_EQ(seed_from_wall_clock(system_clock::time_point{std::chrono::seconds(3)} +
                                 std::chrono::nanoseconds(7)),
            3000000007u);
  // A negative count cast to unsigned would become a huge number; the check for times before the
  // epoch returns 0 instead.
  EXPECT_EQ(seed_from_wall_clock(system_clock::time_point{} - std::chrono::seconds(1)), 0u);
}

}  // namespace
}  // namespace quor::pics
