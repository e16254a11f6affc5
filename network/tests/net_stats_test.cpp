// The interface choice and the counters over fixture roots: a proc/net/route
// text and a sys/class/net tree with counter files, written per case.
#include "network/net_stats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/temp_home.hpp"

namespace quor::network {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The reader skips the first line whatever it says, so a route text without this line loses its
// first route.
constexpr const char* kHeading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A fixture root with /proc/net/route (when given) and one directory per
// interface under /sys/class/net.
struct Root {
  TempDir dir{"quor-net"};
  std::filesystem::path proc() const { return dir.path() / "proc"; }
  std::filesystem::path sys() const { return dir.path() / "sys"; }
  void route(std::string_view text) { dir.write("proc/net/route", text); }
  // Makes the directory without counter files, which is all that detection needs to see.
  void interface(const std::string& name) {
    std::filesystem::create_directories(sys() / "class/net" / name / "statistics");
  }
  // The texts are written as given, newline or not, and replace what was there. This also brings
  // back the directory after a step has removed it.
  void counters(const std::string& name, std::string_view rx, std::string_view tx) {
    dir.write("sys/class/net/" + name + "/statistics/rx_bytes", rx);
    dir.write("sys/class/net/" + name + "/statistics/tx_bytes", tx);
  }
};

TEST(DetectInterface, DefaultRouteThenFirstEntryButLo) {
  struct Case {
    const char* what;
    // No value means that the route file does not exist, which is not the same as a file with only
    // a heading.
    std::optional<std::string> route;
    std::vector<std::string> interfaces;
    std::optional<std::string> expected;
  };
  const std::string wlan_default =
      "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
  const std::string eth_default = "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const std::string eth_net = "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  // A route counts as default only when its second field is exactly 00000000. Order in the file
  // decides, not the metric: wlan0 with 600 wins over eth0 with 100 because it comes first.
  // Without a usable default route, an entry of class/net other than lo is taken. Bytes that are
  // not UTF-8 make the whole route file unusable, but in a directory name they become the
  // replacement character.
  const Case cases[] = {
      {"the first default route wins", kHeading + wlan_default + eth_default, {"eth0"}, "wlan0"},
      {"routes other than default are passed over", kHeading + eth_net + eth_default, {}, "eth0"},
      {"CRLF lines and odd white space",
       std::string(kHeading) + "  ppp0 \v 00000000\r\n",
       {},
       "ppp0"},
      {"Unicode white space splits too",
       std::string(kHeading) + "tun0\u00a000000000\n",
       {},
       "tun0"},
      {"no heading: the first line is skipped", wlan_default + eth_default, {}, "eth0"},
      {"a heading alone", std::string(kHeading), {"lo", "eth1"}, "eth1"},
      {"a line with one field", std::string(kHeading) + "00000000\n", {"eth1"}, "eth1"},
      {"a destination that only starts like default",
       std::string(kHeading) + "eth0\t000000001\n",
       {"eth1"},
       "eth1"},
      {"no route file, lo and one more", std::nullopt, {"lo", "eth0"}, "eth0"},
      {"a route file that is not UTF-8",
       std::string(kHeading) + "e\xff\t00000000\n",
       {"eth2"},
       "eth2"},
      {"a name that is not UTF-8",
       std::nullopt,
       {"lo",
        "e\xff"
        "0"},
       "e\xef\xbf\xbd"
       "0"},
      {"only lo", std::nullopt, {"lo"}, std::nullopt},
      {"no class/net at all", std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Root root;
    if (c.route) root.route(*c.route);
    for (const auto& name : c.interfaces) root.interface(name);
    EXPECT_EQ(detect_interface(root.proc(), root.sys()), c.expected);
  }
}

TEST(DetectInterface, ReadsTheRealMachine) {
  // Whatever this machine has, the answer is a name the counters can use.
  if (auto found = detect_interface()) {
    EXPECT_TRUE(is_interface_name(*found)) << *found;
  }
}

TEST(ReadCounter, NumbersAndEverythingElse) {
  // White space around the number and a leading plus are accepted. The largest 64-bit value is
  // read exactly, and one more gives no value where a plain conversion might wrap to 0. An empty
  // result keeps an unreadable counter apart from one that reads 0.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"12345\n", 12345},
      {"0", 0},
      {" \t+42 \n", 42},
      {"18446744073709551615\n", 18446744073709551615ull},
      {"18446744073709551616\n", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"12 34", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
      {"1\xff", std::nullopt},
  };
  TempDir dir;
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // Every case overwrites the same file, and write returns its path.
    EXPECT_EQ(read_counter(dir.write("counter", text)), expected);
  }
  EXPECT_EQ(read_counter(dir.path() / "missing"), std::nullopt);
  EXPECT_EQ(read_counter(dir.path()), std::nullopt) << "a directory";
}

TEST(InterfaceName, OnlyNamesThatStayInClassNet) {
  // Dots are refused only when they make up the whole name as "." or "..", so "a..b" passes. A
  // slash anywhere is refused, as it would lead to another directory.
  for (const char* good : {"lo", "eth0", "wlp2s0", "br-1a2b", "veth.10", "a..b"})
    EXPECT_TRUE(is_interface_name(good)) << good;
  for (const char* bad : {"", ".", "..", "lo/../lo", "../eth0", "/"})
    EXPECT_FALSE(is_interface_name(bad)) << bad;
  EXPECT_EQ(counter_path("/sys", "eth0", "rx_bytes"), "/sys/class/net/eth0/statistics/rx_bytes");
  EXPECT_EQ(counter_path("/", "eth0", "tx_bytes"), "/class/net/eth0/statistics/tx_bytes");
}

TEST(SampleNetStats, RatesOverTheMeasuredTime) {
  Root root;
  root.counters("eth0", "1000\n", "500\n");
  const due::Stamp t0{};
  // Takes the first reading as the starting point, so the rates are 0 until a second sample. The
  // sys root is kept in the stats, as the later samples are given only the stats and a time.
  NetStats stats = new_net_stats("eth0", t0, root.sys());
  EXPECT_EQ(stats.prev_rx, 1000u);
  EXPECT_EQ(stats.prev_tx, 500u);
  EXPECT_EQ(stats.rx_rate, 0);
  EXPECT_EQ(stats.tx_rate, 0);

  struct Step {
    const char* what;
    std::optional<std::pair<const char*, const char*>> counters;  // absent: the files vanish
    Clock::duration after;
    double rx_rate;
    double tx_rate;
    Clock::duration asleep = {};  // on top of `after`: the boot clock's alone
  };
  // The steps share one NetStats, so each result depends on the counters the step before left
  // behind. The first gives (6000 - 1000) / 2.5 = 2000. The step with no time passed keeps its
  // rates but still stores 900, hence (1900 - 900) / 0.5 = 2000 after it. A vanished interface
  // counts as 0, so its return gives 4000 / 2 = 2000.
  const Step steps[] = {
      {"growth over 2.5 s", {{"6000", "1500"}}, 2500ms, 2000, 400},
      {"rx went down: 0 for that sample", {{"100", "1700"}}, 1s, 0, 200},
      {"no time passed: the rates stay", {{"900", "1900"}}, 0s, 0, 200},
      {"normal again", {{"1900", "1900"}}, 500ms, 2000, 0},
      {"the interface vanished", std::nullopt, 2s, 0, 0},
      {"it came back: its whole counters once", {{"4000", "8000"}}, 2s, 2000, 4000},
      {"rx at the 64-bit limit", {{"18446744073709551615", "8000"}}, 1s, 18446744073709547615.0, 0},
      {"rx wrapped round to 5", {{"5", "8000"}}, 1s, 0, 0},
      // What was sent before the suspend and after it, over the waking
      // seconds alone, would be a spike: the sample starts afresh.
      {"2 s awake and 10 min suspended", {{"5000005", "9000"}}, 2s, 0, 0, 10min},
      {"after the suspend, from its counters", {{"5002005", "9000"}}, 2s, 1000, 0},
      // A second of difference is the clocks' own drift, not a suspend.
      {"a second apart: a rate as ever", {{"5004005", "9000"}}, 2s, 1000, 0, 1s},
  };
  due::Stamp now = t0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.counters) {
      root.counters("eth0", s.counters->first, s.counters->second);
    } else {
      std::filesystem::remove_all(root.sys() / "class/net/eth0");
    }
    now.mono += s.after;
    // Only the boot clock runs on during a suspend, so the difference between the two clocks'
    // advances is the time asleep. Rates divide by the monotonic time: in the last step 2000 bytes
    // over 2 s, not 3.
    now.boot += s.after + s.asleep;
    sample_net_stats(stats, now);
    EXPECT_DOUBLE_EQ(stats.rx_rate, s.rx_rate);
    EXPECT_DOUBLE_EQ(stats.tx_rate, s.tx_rate);
    // The stamp moves on at every step, even when no rate could be computed; otherwise the next
    // rate would be spread over too long a time.
    EXPECT_EQ(stats.last_sample.mono, now.mono);
    EXPECT_EQ(stats.last_sample.boot, now.boot);
  }
}

TEST(SampleNetStats, AClockThatWentBackKeepsTheRates) {
  Root root;
  root.counters("eth0", "0", "0");
  // Starts 10 s in, so that both clocks have a time to go back to.
  const due::Stamp t0{due::Moment{} + 10s, due::Boot{} + 10s};
  NetStats stats = new_net_stats("eth0", t0, root.sys());
  root.counters("eth0", "1000", "2000");
  sample_net_stats(stats, {t0.mono + 1s, t0.boot + 1s});
  root.counters("eth0", "5000", "5000");
  // The sample is one second earlier than the one before it, and dividing by that would give (5000
  // - 1000) / -1. The rates stay as they were, but the counters are stored, so the next rate
  // starts from 5000.
  sample_net_stats(stats, t0);
  EXPECT_EQ(stats.rx_rate, 1000);
  EXPECT_EQ(stats.tx_rate, 2000);
  EXPECT_EQ(stats.prev_rx, 5000u);
}

}  // namespace
}  // namespace quor::network
