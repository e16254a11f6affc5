// quorNetwork started as a user starts it, under Fluxbox, watching the real
// lo: the tile's properties and place in the slit, the frame, separator and
// empty bars at 64 and 96 px, both bars full under loopback traffic the test
// makes itself, the zenburn frame, the two reloads with and without a
// settings file, and the ways the program ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "network/face.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using network::network_layout;
using network::NetworkLayout;

constexpr std::uint32_t kMain = 0x00ff00;
constexpr std::uint32_t kDim = 0x00c800;
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;
constexpr std::uint32_t kZenburnCorner = 0x23201c;
constexpr std::uint32_t kZenburnMain = 0xdcc199;

const std::string kFont = kTestFontPath;

XServer& fluxbox_server() {
  return x_server({.fluxbox = true});
}

// lo, a fixed font, and the given options; a very long interval unless the
// test wants samples, so that no frame shows traffic of other tests.
ProgramOptions network_options(Home& home, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"--font", kFont, "--interface", "lo"});
  return {.args = std::move(args), .home = &home};
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quornetwork", kDefaultTimeout, true);
}

// The bars' inner pixels at their first and last rows, left and right.
bool bars_are(const Image& i, const NetworkLayout& l, std::uint32_t colour) {
  for (const int x : {l.dn_x0 + 1, l.dn_x1 - 1, l.up_x0 + 1, l.up_x1 - 1})
    for (const int y : {l.bar_y0 + 1, l.bar_y1 - 1})
      if (i.pixel(x, y) != colour) return false;
  return true;
}

// Pixels of `colour` in a region of a captured image.
int count_in(const Image& i, int x0, int y0, int x1, int y1, std::uint32_t colour) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (i.pixel(x, y) == colour) ++n;
  return n;
}

// Bytes over a TCP connection to 127.0.0.1 only, 16 KiB every 50 ms, until
// stopped and at most for 60 s: both counters of lo grow.
class LoopbackTraffic {
 public:
  LoopbackTraffic() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    server_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(server_, 0);
    reader_ = std::jthread([this](std::stop_token) {
      char buf[65536];
      while (::read(server_, buf, sizeof buf) > 0) {
      }
    });
    writer_ = std::jthread([this](std::stop_token stop) {
      const std::vector<char> chunk(16384, 'q');
      for (int round = 0; round < 1200 && !stop.stop_requested(); ++round) {
        if (::send(client_, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~LoopbackTraffic() {
    writer_.request_stop();
    writer_.join();
    ::shutdown(client_, SHUT_RDWR);
    reader_.join();
    for (int fd : {client_, server_, listener_}) ::close(fd);
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  int server_ = -1;
  std::jthread reader_;
  std::jthread writer_;
};

TEST(NetworkDock, PropertiesSlitAndFrameAtTwoSizes) {
  fluxbox_server();
  for (const std::uint32_t size : {64u, 96u}) {
    SCOPED_TRACE(size);
    Home home;
    Program network("quorNetwork", network_options(home, {"--size", std::to_string(size), "--dock",
                                                          "3", "--interval", "1000"}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << network.stderr_text();
    const auto wm_class = x.wm_class(*tile);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->instance, "quornetwork");
    EXPECT_EQ(wm_class->class_name, "quorNetwork");
    EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorNetwork");
    EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
    EXPECT_TRUE(x.wait_in_slit(*tile));
    EXPECT_EQ(x.geometry(*tile)->width, static_cast<int>(size));

    const NetworkLayout l = network_layout(size);
    const int w = static_cast<int>(size);
    auto face = x.wait_capture(*tile, [&](const Image& i) {
      return i.pixel(0, 0) == kFrameCorner && i.pixel(w / 2, l.separator_y) == kDim;
    });
    ASSERT_TRUE(face) << network.stderr_text();
    // The bevel covers what lies within 4 pixels of the edge.
    for (int xx = std::max(l.separator_x0, 4); xx <= std::min(l.separator_x1, w - 5); ++xx)
      EXPECT_EQ(face->pixel(xx, l.separator_y), kDim) << xx;
    for (int y = l.bar_y0; y <= std::min(l.bar_y1, w - 5); ++y) {
      EXPECT_EQ(face->pixel(l.dn_x1, y), kDim) << y;
      EXPECT_EQ(face->pixel(l.up_x0, y), kDim) << y;
    }
    EXPECT_EQ(face->pixel(l.dn_x1 - 1, l.bar_y0), kDim);
    // At 64 px the bars' bottom row is the bevel's inner ring.
    EXPECT_EQ(face->pixel(l.up_x0 + 1, l.bar_y1), size == 64 ? 0x787878u : kDim);
    EXPECT_TRUE(bars_are(*face, l, 0)) << "no sample yet: both bars empty";
    // The title's ink lies above the separator.
    int title_ink = 0;
    for (int y = 4; y < l.separator_y; ++y)
      for (int xx = 4; xx < w - 4; ++xx)
        if (face->pixel(xx, y) != 0) ++title_ink;
    EXPECT_GT(title_ink, 5);

    EXPECT_TRUE(network.wait_for_stderr(fmt::format("quorNetwork: running ({}x{})", size, size)));
    EXPECT_EQ(network.stderr_text(), fmt::format("quorNetwork: interface lo\n"
                                                 "quorNetwork: using font {}\n"
                                                 "quorNetwork: running ({}x{})\n",
                                                 kFont, size, size));
    network.stop();
  }
}

TEST(NetworkDock, BothBarsFullUnderLoopbackTraffic) {
  fluxbox_server();
  Home home;
  // 0.000001 MB/s puts the full scale at 10 B/s: any traffic fills the bars.
  Program network("quorNetwork",
                  network_options(home, {"--interval", "1", "--max-speed", "0.000001"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << network.stderr_text();
  const NetworkLayout l = network_layout(96);
  LoopbackTraffic traffic;
  auto full = x.wait_capture(
      *tile, [&](const Image& i) { return bars_are(i, l, kMain); }, 30s);
  ASSERT_TRUE(full) << network.stderr_text();
  // Both speeds are shown in the main colour (text of full coverage).
  EXPECT_GT(count_in(*full, l.dn_x1 + 1, static_cast<int>(l.dn_speed_y), l.up_x0 - 1, 91, kMain),
            0);
  EXPECT_GT(count_in(*full, l.dn_x1 + 1, static_cast<int>(l.up_speed_y), l.up_x0 - 1,
                     static_cast<int>(l.up_speed_y + l.text_px), kMain),
            0);
}

TEST(NetworkDock, ZenburnFrameBeforeAnySample) {
  fluxbox_server();
  Home home;
  Program network("quorNetwork",
                  network_options(home, {"--theme", "zenburn", "--interval", "1000"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << network.stderr_text();
  const NetworkLayout l = network_layout(96);
  auto face = x.wait_capture(*tile, [](const Image& i) { return i.pixel(0, 0) == kZenburnCorner; });
  ASSERT_TRUE(face) << network.stderr_text();
  EXPECT_EQ(face->pixel(95, 95), 0xa0917du);
  EXPECT_EQ(face->pixel(3, 50), 0x3c3730u);
  EXPECT_TRUE(bars_are(*face, l, 0));
  // The speeds read "0" in the dim colour: no main ink below the separator.
  EXPECT_EQ(count_in(*face, 4, l.separator_y + 1, 91, 91, kZenburnMain), 0);
  EXPECT_GT(count_in(*face, 4, 4, 91, l.separator_y - 1, kZenburnMain), 0);
}

TEST(NetworkDock, ReloadsWriteAMissingFileThenReadIt) {
  fluxbox_server();
  Home home;
  Program network("quorNetwork", network_options(home, {"--interval", "1000"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << network.stderr_text();
  const NetworkLayout l = network_layout(96);
  ASSERT_TRUE(x.wait_capture(*tile, [&](const Image& i) {
    return i.pixel(48, l.separator_y) == kDim;
  })) << network.stderr_text();

  // SIGHUP without a file: the running settings are written first.
  const std::string path = (home.path() / ".config/quorNetwork/config").string();
  network.signal(SIGHUP);
  ASSERT_TRUE(network.wait_for_stderr("quorNetwork: config reloaded (SIGHUP)"))
      << network.stderr_text();
  EXPECT_NE(network.stderr_text().find("quorNetwork: wrote default config to " + path + "\n"),
            std::string::npos);
  const std::string written = home.read(".config/quorNetwork/config");
  EXPECT_NE(written.find("\ninterface = lo\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\ninterval = 1000\n"), std::string::npos) << written;

  // With a file: a new dim colour shows at once.
  home.write(".config/quorNetwork/config", "dim_color = 255, 0, 0\n");
  network.signal(SIGHUP);
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) {
    return i.pixel(48, l.separator_y) == 0xff0000;
  })) << network.stderr_text();

  // The middle click reloads too, and writes a missing file from the
  // running settings.
  std::filesystem::remove(path);
  x.click(*tile, 2);
  ASSERT_TRUE(network.wait_for_stderr("quorNetwork: config reloaded\n")) << network.stderr_text();
  EXPECT_NE(home.read(".config/quorNetwork/config").find("\ndim_color = 255, 0, 0\n"),
            std::string::npos);
  EXPECT_NE(network.stderr_text().find("wrote default config"),
            network.stderr_text().rfind("wrote default config"))
      << "written once only: " << network.stderr_text();
}

TEST(NetworkDock, AReloadKeepsTheInterface) {
  fluxbox_server();
  Home home;
  home.write(".config/quorNetwork/config", "interface = lo\n");
  Program network("quorNetwork", {.args = {"--font", kFont, "--interval", "1000"}, .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << network.stderr_text();
  const NetworkLayout l = network_layout(96);
  auto before =
      x.wait_capture(*tile, [&](const Image& i) { return i.pixel(48, l.separator_y) == kDim; });
  ASSERT_TRUE(before) << network.stderr_text();

  home.write(".config/quorNetwork/config", "interface = ghost0\ndim_color = 255, 0, 0\n");
  network.signal(SIGHUP);
  auto after =
      x.wait_capture(*tile, [&](const Image& i) { return i.pixel(48, l.separator_y) == 0xff0000; });
  ASSERT_TRUE(after) << network.stderr_text();
  for (int y = 4; y < l.separator_y; ++y)
    for (int xx = 4; xx < 92; ++xx)
      ASSERT_EQ(after->pixel(xx, y), before->pixel(xx, y))
          << "the title changed at " << xx << "," << y;
  EXPECT_TRUE(network.running());
}

TEST(NetworkDock, QuietHidesTheWrittenLine) {
  fluxbox_server();
  Home home;
  Program network("quorNetwork", network_options(home, {"--interval", "1000", "--quiet"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << network.stderr_text();
  ASSERT_TRUE(x.wait_capture(*tile, [](const Image& i) { return i.pixel(0, 0) == kFrameCorner; }));
  x.click(*tile, 2);
  ASSERT_TRUE(wait_until([&] { return home.exists(".config/quorNetwork/config"); }));
  EXPECT_NE(home.read(".config/quorNetwork/config").find("\nquiet = true\n"), std::string::npos);
  x.send_delete(*tile);
  EXPECT_EQ(network.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(network.stderr_text(), "");
}

TEST(NetworkDock, ClosingAndDestroyingEndWithStatusZero) {
  fluxbox_server();
  {
    Home home;
    Program network("quorNetwork", network_options(home, {"--interval", "1000"}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << network.stderr_text();
    x.send_delete(*tile);
    EXPECT_EQ(network.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
    EXPECT_NE(network.stderr_text().find("quorNetwork: exiting\n"), std::string::npos);
  }
  {
    Home home;
    Program network("quorNetwork", network_options(home, {"--interval", "1000"}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << network.stderr_text();
    xcb_destroy_window(x.connection(), *tile);
    x.sync();
    EXPECT_EQ(network.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
    EXPECT_EQ(network.stderr_text().find("exiting"), std::string::npos);
  }
}

}  // namespace
}  // namespace quor::test
