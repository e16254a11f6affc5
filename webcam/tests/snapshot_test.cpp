// The watched snapshot: the fitted sizes of the worked examples, no
// resampling when the size already fits, the extension choosing the
// decoder, and the refresh through its states (waiting, shown, lost,
// failed) with its results: an unchanged stamp reads nothing, a rewrite in
// the same second is seen, a file that does not decode is tried again at
// every look.
#include "webcam/snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/process.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::webcam {
namespace {

namespace fs = std::filesystem;

const Logger kLog{"quorWebCam"};

Image pattern(int w, int h) {
  Image image{w, h, 4, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x * 3),
                                               static_cast<std::uint8_t>(y * 3), 77, 255});
  return image;
}

fs::path write_png(const fs::path& path, const Image& image) {
  auto bytes = encode_png(image);
  EXPECT_TRUE(bytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes->data(), 1, bytes->size(), f);
  std::fclose(f);
  return path;
}

// A JPEG of one colour written by convert.
fs::path write_jpeg(const fs::path& path, int w, int h, const std::string& colour = "red") {
  auto made = run_capture({"convert", "-size", std::to_string(w) + "x" + std::to_string(h),
                           "xc:" + colour, "jpeg:" + path.string()});
  EXPECT_TRUE(made && made->succeeded()) << (made ? made->err : made.error().message);
  return path;
}

void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Overwrites the file in place with the same number of bytes (same inode).
void overwrite_in_place(const fs::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

SnapshotFrame frame_for(const fs::path& path) {
  SnapshotFrame frame;
  frame.path = path;
  return frame;
}

TEST(SnapshotFit, FittedIntoTheTileLessEight) {
  struct Case {
    int w, h;
    std::uint32_t tile;
    int fitted_w, fitted_h;
  };
  const Case cases[] = {
      {640, 480, 96, 88, 66},  // 88 / 640 = 0.1375
      {10, 10, 96, 88, 88},    // enlarged
      {1000, 1, 64, 56, 1},    // 0.056 raised to 1
      {300, 600, 1024, 508, 1016},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.tile);
    auto frame = frame_for(write_png(dir.path() / "s.png", pattern(c.w, c.h)));
    EXPECT_TRUE(refresh_snapshot(frame, c.tile, true, kLog));
    ASSERT_TRUE(frame.image);
    EXPECT_EQ(frame.image->width, c.fitted_w);
    EXPECT_EQ(frame.image->height, c.fitted_h);
    EXPECT_EQ(frame.image->channels, 4);
  }
  const Image exact = pattern(88, 66);
  auto frame = frame_for(write_png(dir.path() / "exact.png", exact));
  refresh_snapshot(frame, 96, true, kLog);
  ASSERT_TRUE(frame.image);
  EXPECT_EQ(frame.image->pixels, exact.pixels) << "taken without resampling";

  auto jpeg = frame_for(write_jpeg(dir.path() / "cam.jpg", 640, 480));
  refresh_snapshot(jpeg, 96, true, kLog);
  ASSERT_TRUE(jpeg.image);
  EXPECT_EQ(jpeg.image->width, 88);
  EXPECT_EQ(jpeg.image->height, 66);
}

TEST(SnapshotLoad, TheExtensionChoosesTheDecoder) {
  test::TempDir dir;
  const fs::path jpeg = write_jpeg(dir.path() / "source.jpg", 40, 30);
  const fs::path png = write_png(dir.path() / "source.png", pattern(40, 30));
  struct Case {
    fs::path from;
    const char* name;
    bool decodes;
  };
  const Case cases[] = {
      {jpeg, "frame.JPG", true},  {jpeg, "frame.jfif", true}, {png, "frame.APNG", true},
      {jpeg, "frame.dat", false}, {jpeg, "frame", false},     {png, "frame.jpg", false},
      {jpeg, ".jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    fs::copy_file(c.from, path, fs::copy_options::overwrite_existing);
    auto frame = frame_for(path);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(refresh_snapshot(frame, 96, false, kLog));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(frame.image.has_value(), c.decodes);
    EXPECT_TRUE(frame.present);
    if (c.decodes) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_TRUE(said.starts_with("quorWebCam: cannot load '" + path.string() + "': ")) << said;
    }
  }
}

TEST(SnapshotRefresh, ThroughItsStates) {
  test::TempDir dir;
  const fs::path path = dir.path() / "porch-latest.png";
  const Logger quiet = [] {
    Logger log{"quorWebCam"};
    log.set_quiet(true);
    return log;
  }();

  // Waiting: nothing there; the message only when not quiet.
  ::testing::internal::CaptureStderr();
  SnapshotFrame frame = open_snapshot(path, 96, kLog);
  open_snapshot(path, 96, quiet);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorWebCam: waiting for frame at " + path.string() + "\n");
  EXPECT_FALSE(frame.present);
  EXPECT_FALSE(frame.image);
  EXPECT_EQ(frame.mtime(), 0u);
  EXPECT_FALSE(refresh_snapshot(frame, 96, false, kLog)) << "still waiting";

  // Shown.
  write_png(path, pattern(40, 30));
  set_mtime(path, 1700000000, 100);
  EXPECT_TRUE(refresh_snapshot(frame, 96, false, kLog));
  ASSERT_TRUE(frame.image);
  EXPECT_EQ(frame.mtime(), 1700000000u);
  const auto shown = frame.image->pixels;

  // Unchanged stamp: nothing is read, even when the bytes changed under it.
  const std::string size_bytes(fs::file_size(path), 'x');
  overwrite_in_place(path, size_bytes);
  set_mtime(path, 1700000000, 100);
  EXPECT_FALSE(refresh_snapshot(frame, 96, false, kLog));
  ASSERT_TRUE(frame.image);
  EXPECT_EQ(frame.image->pixels, shown);

  // A rewrite in the same second, same size, same inode: the nanoseconds
  // tell it apart. This one does not decode: failed.
  set_mtime(path, 1700000000, 200);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(refresh_snapshot(frame, 96, false, kLog));
  EXPECT_FALSE(frame.image);
  // Failed is tried again at every look, with its line each time.
  EXPECT_TRUE(refresh_snapshot(frame, 96, false, quiet));
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string line = "quorWebCam: cannot load '" + path.string() + "': ";
  EXPECT_TRUE(said.starts_with(line)) << said;
  EXPECT_NE(said.find(line, line.size()), std::string::npos) << "twice, also when quiet: " << said;

  // Shown again, by a file renamed over it within the same second.
  write_png(dir.path() / "next.png", pattern(20, 20));
  set_mtime(dir.path() / "next.png", 1700000000, 200);
  fs::rename(dir.path() / "next.png", path);
  EXPECT_TRUE(refresh_snapshot(frame, 96, false, kLog));
  ASSERT_TRUE(frame.image);
  EXPECT_EQ(frame.image->width, 88);

  // Lost: the picture and its time stay; true once, then quiet.
  fs::rename(path, dir.path() / "away.png");
  EXPECT_TRUE(refresh_snapshot(frame, 96, false, kLog));
  EXPECT_FALSE(frame.present);
  EXPECT_TRUE(frame.image);
  EXPECT_EQ(frame.mtime(), 1700000000u);
  EXPECT_FALSE(refresh_snapshot(frame, 96, false, kLog));

  // The same file back: shown, without a decode.
  fs::rename(dir.path() / "away.png", path);
  overwrite_in_place(path, std::string(fs::file_size(path), 'x'));
  set_mtime(path, 1700000000, 200);
  EXPECT_TRUE(refresh_snapshot(frame, 96, false, kLog));
  EXPECT_TRUE(frame.present);
  ASSERT_TRUE(frame.image);
  EXPECT_EQ(frame.image->width, 88);
  EXPECT_FALSE(refresh_snapshot(frame, 96, false, kLog));

  // Forced (a reload): read whatever the stamp says.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(refresh_snapshot(frame, 96, true, kLog));
  EXPECT_FALSE(frame.image);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot load"), std::string::npos);
}

TEST(SnapshotRefresh, BrokenAndHostileFilesNeverCrash) {
  test::TempDir dir;
  const fs::path good = write_jpeg(dir.path() / "good.jpg", 64, 48);
  std::string bytes;
  {
    std::FILE* f = std::fopen(good.c_str(), "rb");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  auto png_bytes = encode_png(pattern(50, 50));
  ASSERT_TRUE(png_bytes);
  const std::string png(png_bytes->begin(), png_bytes->end());
  const std::pair<const char*, std::string> cases[] = {
      {"empty.jpg", ""},
      {"junk.jpg", std::string(5000, '\x7f')},
      {"head.jpg", bytes.substr(0, 20)},
      {"half.png", png.substr(0, png.size() / 2)},
      {"header.png", png.substr(0, 33)},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    const fs::path path = dir.write(name, content);
    auto frame = frame_for(path);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(refresh_snapshot(frame, 96, false, kLog));
    EXPECT_FALSE(frame.image);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot load"), std::string::npos);
  }
  // A directory under the snapshot's name.
  fs::create_directories(dir.path() / "dir.jpg");
  auto frame = frame_for(dir.path() / "dir.jpg");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(refresh_snapshot(frame, 96, false, kLog));
  EXPECT_FALSE(frame.image);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot load"), std::string::npos);
}

}  // namespace
}  // namespace quor::webcam
