// The snapshot contract end to end: the real quorData, its web services
// pointed at a closed loopback port, runs a capture script written here
// that keeps the contract (camera NAME's JPEG at
// ${XDG_DATA_HOME:-~/.local/share}/quorWebCam/NAME-latest.jpg, '/' written
// '_', through a temporary file in the same folder renamed over it), and
// quorWebCam --camera NAME shows what it wrote.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// A loopback address where nothing listens: a port the kernel gave out and
// took back.
std::string closed_loopback_url() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// The capture script: quorData runs it as `timeout SECS SCRIPT NAME URL`.
constexpr const char* kCaptureScript = R"(#!/bin/sh
set -e
dir="${XDG_DATA_HOME:-$HOME/.local/share}/quorWebCam"
mkdir -p "$dir"
name=$(printf '%s' "$1" | tr / _)
tmp=$(mktemp "$dir/.$name.XXXXXX")
convert -size 320x240 xc:'#3366cc' "jpeg:$tmp"
mv -f "$tmp" "$dir/$name-latest.jpg"
printf '%s\n' "$2" > "$dir/$name.url"
)";

TEST(WebCamCapture, QuorDataWritesWhatTheTileShows) {
  x_server({.fluxbox = true});
  Home home;
  home.write("bin/capture.sh", kCaptureScript, fs::perms(0755));
  const std::string closed = closed_loopback_url();
  home.write(".config/quorData/config",
             "latitude = 48.5\nlongitude = 9\nquiet = true\n"
             "webcam_script = " +
                 (home.path() / "bin/capture.sh").string() +
                 "\n"
                 "webcam1 = front/door " +
                 closed + "/stream\n");
  Program data("quorData", {.env = {{"QUORDATA_USNO_URL", closed},
                                    {"QUORDATA_OPEN_METEO_URL", closed},
                                    {"QUORDATA_GEOLOCATION_URL", closed}},
                            .home = &home});
  const fs::path snapshot = home.path() / ".local/share/quorWebCam/front_door-latest.jpg";
  ASSERT_TRUE(wait_until([&] { return home.exists(".local/share/quorWebCam/front_door.url"); }))
      << data.stderr_text();
  EXPECT_EQ(home.read(".local/share/quorWebCam/front_door.url"), closed + "/stream\n");
  EXPECT_TRUE(fs::exists(snapshot));
  EXPECT_TRUE(data.running()) << data.stderr_text();

  Program webcam("quorWebCam", {.args = {"--camera", "front/door"}, .home = &home});
  XClient x;
  auto tile = x.find_window("quorwebcam", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << webcam.stderr_text();
  // 320 x 240 fitted into 88 x 88 is 88 x 66; the colour within JPEG's
  // rounding of #3366cc.
  auto shown = x.wait_capture(*tile, [](const Image& i) {
    const std::uint32_t p = i.pixel(48, 20);
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    return std::abs(r - 0x33) <= 4 && std::abs(g - 0x66) <= 4 && std::abs(b - 0xcc) <= 4;
  });
  ASSERT_TRUE(shown) << webcam.stderr_text();
  EXPECT_EQ(shown->pixel(48, 13), 0u) << "black above the picture";
  EXPECT_NE(webcam.stderr_text().find("watching " + snapshot.string() + "\n"), std::string::npos)
      << webcam.stderr_text();
  EXPECT_EQ(webcam.stderr_text().find("waiting for frame"), std::string::npos);
}

}  // namespace
}  // namespace quor::test
