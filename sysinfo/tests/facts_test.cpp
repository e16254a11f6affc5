// The facts and the process table over fixture /proc trees: the parsers as
// tables, start-up values, disks through statvfs, both rankings over two
// refreshes, and process names the kernel allows (blanks, ')', control
// characters, bytes that are not UTF-8).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sysinfo/facts.hpp"
#include "sysinfo/processes.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::sysinfo {
namespace {

using test::TempDir;

// A stat line of the kernel's shape: utime and stime are fields 11 and 12
// after the name's closing parenthesis.
std::string stat_line(std::uint32_t pid, std::string_view name, std::uint64_t utime,
                      std::uint64_t stime) {
  // The fields are counted from 0 at the "S", so the ten numbers after it put utime at 11 and
  // stime at 12. The name goes in unescaped, which lets tests place blanks and parentheses inside
  // it.
  return std::to_string(pid) + " (" + std::string(name) + ") S 1 1 1 0 -1 4194560 100 0 0 0 " +
         std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 100 1000 50\n";
}

// A /proc tree with processes given as (pid, comm, resident pages, ticks).
struct ProcTree {
  TempDir dir{"quor-sysinfo"};
  // Writes the three files that the rankings read. Calling it again with the same pid replaces
  // them, which is how a test moves a process on between two refreshes.
  void process(std::uint32_t pid, std::string_view comm, std::uint64_t pages, std::uint64_t ticks) {
    const std::string base = "proc/" + std::to_string(pid) + "/";
    dir.write(base + "comm", std::string(comm) + "\n");
    dir.write(base + "statm", "1000 " + std::to_string(pages) + " 50 10 0 100 0\n");
    // All ticks go into utime and stime stays 0, so the sum the parser returns is exactly `ticks`.
    dir.write(base + "stat", stat_line(pid, comm, ticks, 0));
  }
  void cpu_total(std::uint64_t total) {
    // The other columns are 0, so the line adds up to `total`. The cpu0 line would add 10 if the
    // parser wrongly took per-core lines too.
    dir.write("proc/stat", "cpu  " + std::to_string(total) + " 0 0 0\ncpu0 1 2 3 4\n");
  }
  const std::filesystem::path& root() const { return dir.path(); }
};

SysInfoConfig ranking(ProcessSort sort, std::uint64_t count = 10) {
  SysInfoConfig config;
  config.process_sort = sort;
  config.process_count = count;
  return config;
}

// The first field must be a number as a whole, so "12x" gives 0 and not 12. Negative values and
// nan also give 0, while values too large for 64 bits, including 5000 nines, stop at the maximum.
TEST(ParseUptime, WholeSecondsOfTheFirstField) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"12345.99 100.00\n", 12345},
      {"  7 1", 7},
      {"", 0},
      {"\n", 0},
      {"abc 5", 0},
      {"12x 5", 0},
      {"-5.5 1", 0},
      {"nan 1", 0},
      {"1e300 1", 18446744073709551615u},
      {"1e999 1", 18446744073709551615u},
      {"18446744073709551615.0", 18446744073709551615u},
      {std::string(5000, '9'), 18446744073709551615u},
  };
  for (const auto& [text, want] : cases) {
    // Cut to 40 characters so that a failure does not print the 5000-digit case in full.
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(parse_uptime(text), want);
  }
}

TEST(ParseMeminfo, UsedFromAvailableOrFreeBuffersCached) {
  struct Case {
    const char* what;
    const char* text;
    MemInfo want;
  };
  // The expected values are memory total, memory used, swap total and swap used. In the first case
  // 1000 - 600 = 400 and 500 - 200 = 300; without MemAvailable, 1000 - (100 + 50 + 250) = 600. A
  // free amount above its total gives 0 used, since an unsigned subtraction would wrap round to a
  // huge number.
  const Case cases[] = {
      {"the usual lines",
       "MemTotal:       1000 kB\nMemFree: 100 kB\nMemAvailable:    600 kB\nBuffers: 10 kB\n"
       "Cached: 20 kB\nSwapCached: 5 kB\nSwapTotal: 500 kB\nSwapFree: 200 kB\n",
       {1000, 400, 500, 300}},
      {"available above the total", "MemTotal: 1000 kB\nMemAvailable: 1200 kB\n", {1000, 0, 0, 0}},
      {"no MemAvailable: free + buffers + cached",
       "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n",
       {1000, 600, 0, 0}},
      {"no MemAvailable and nothing else: all used", "MemTotal: 1000 kB\n", {1000, 1000, 0, 0}},
      {"a key without a number counts 0", "SwapTotal:\nSwapFree: 10 kB\n", {0, 0, 0, 0}},
      {"later lines win; CRs; keys exact",
       "MemTotal: 5 kB\r\nMemTotal: +2000 kB\r\nmemtotal: 9 kB\nMemTotal 7\nMemAvailable: 500\n",
       {2000, 1500, 0, 0}},
      {"swap free above its total", "SwapTotal: 10 kB\nSwapFree: 20 kB\n", {0, 0, 10, 0}},
      {"garbage", "\x01\x02\xff\n:::\n MemTotal: x\n", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_meminfo(c.text), c.want);
  }
}

TEST(DesktopName, VariablesInOrder) {
  struct Case {
    std::optional<std::string> xdg, session;
    const char* want;
  };
  // A blank first variable falls through to the second, but ":GNOME" is not blank: its piece
  // before the colon is empty, and that empty name is the result. The dash appears only when
  // neither variable has content.
  const Case cases[] = {
      {"KDE:plasma", "xfce", "KDE"},          {"  \t ", "xfce", "xfce"},
      {std::nullopt, " LXDE ", "LXDE"},       {"ubuntu:GNOME", std::nullopt, "ubuntu"},
      {":GNOME", std::nullopt, ""},           {"", "", "\u2014"},
      {std::nullopt, std::nullopt, "\u2014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(desktop_name({c.xdg, c.session}), c.want);
  }
}

TEST(SystemFactsStart, HostAndKernelFromTheRoot) {
  TempDir root;
  root.write("proc/sys/kernel/hostname", "\n");
  root.write("proc/sys/kernel/osrelease", "  6.1.0-test \r\nsecond line\n");
  SystemFacts facts = new_system_facts(root.path(), {"XFCE", std::nullopt});
  // A hostname file that holds just a newline gives an empty name, which differs from the "?" of a
  // missing file.
  EXPECT_EQ(facts.hostname, "");
  EXPECT_EQ(facts.kernel, "6.1.0-test");
  EXPECT_EQ(facts.desktop, "XFCE");
  EXPECT_EQ(facts.wm_name, "Unknown");

  // Missing, or not UTF-8: "?".
  root.write("proc/sys/kernel/osrelease", "\xff\xfe\n");
  std::filesystem::remove(root.path() / "proc/sys/kernel/hostname");
  facts = new_system_facts(root.path(), {});
  EXPECT_EQ(facts.hostname, "?");
  EXPECT_EQ(facts.kernel, "?");
  EXPECT_EQ(facts.desktop, "\u2014");
}

TEST(SystemFactsRefresh, EmptyRootGivesZerosAndInvalidDisks) {
  TempDir root;
  SysInfoConfig config;
  // Mount paths are used as they stand and are not looked up below the root argument, so the
  // temporary directory itself serves as a mount that exists.
  config.tile_disk = {root.path().string(), "/no/such/mount"};
  config.popup_disks = {"/no/such/mount", root.path().string(), root.path().string()};
  SystemFacts facts = new_system_facts(root.path(), {});
  // Stale values are planted so that the zeros below prove that missing files reset the facts and
  // do not leave the old readings.
  facts.uptime_secs = 9;
  facts.mem_total_kib = 9;
  refresh_facts(facts, config, root.path());
  EXPECT_EQ(facts.uptime_secs, 0u);
  EXPECT_EQ(facts.mem_total_kib, 0u);
  EXPECT_EQ(facts.mem_used_kib, 0u);
  EXPECT_EQ(facts.process_total, 0u);
  EXPECT_TRUE(facts.top.empty());
  ASSERT_EQ(facts.tile_disks.size(), 2u);
  EXPECT_EQ(facts.tile_disks[0].path, root.path().string());
  EXPECT_TRUE(facts.tile_disks[0].usage.valid);
  EXPECT_GT(facts.tile_disks[0].usage.total, 0u);
  EXPECT_LE(facts.tile_disks[0].usage.used, facts.tile_disks[0].usage.total);
  EXPECT_FALSE(facts.tile_disks[1].usage.valid);
  // Each configured mount keeps its own entry in the configured order, even when it is repeated or
  // cannot be measured.
  ASSERT_EQ(facts.popup_disks.size(), 3u);
  EXPECT_FALSE(facts.popup_disks[0].usage.valid);
  EXPECT_TRUE(facts.popup_disks[1].usage.valid);
  EXPECT_TRUE(facts.popup_disks[2].usage.valid);

  // The lists follow the settings of the refresh.
  config.tile_disk = {"/"};
  // The same facts object is refreshed again, so a size of 1 shows that the list is replaced and
  // not appended to.
  refresh_facts(facts, config, root.path());
  EXPECT_EQ(facts.tile_disks.size(), 1u);
}

TEST(SystemFactsRefresh, ProcFilesOfAnyShape) {
  TempDir root;
  SysInfoConfig config;
  SystemFacts facts;
  // The string of NUL bytes needs its explicit length, as it would otherwise end at the first one
  // and repeat the empty case. The facts are carried from one shape to the next, so leftovers of
  // an earlier refresh are exercised too.
  for (const std::string& junk :
       {std::string(), std::string("\0\0\0", 3), std::string(100000, 'x'), std::string("9")}) {
    root.write("proc/uptime", junk);
    root.write("proc/meminfo", junk);
    root.write("proc/stat", junk);
    root.write("proc/1/stat", junk);
    root.write("proc/1/statm", junk);
    root.write("proc/1/comm", junk);
    for (const ProcessSort sort : {ProcessSort::memory, ProcessSort::cpu}) {
      config.process_sort = sort;
      refresh_facts(facts, config, root.path());
      // The process is counted by its directory name, so unreadable contents do not lower the
      // total.
      EXPECT_EQ(facts.process_total, 1u);
      EXPECT_LE(facts.mem_used_kib, facts.mem_total_kib);
    }
  }
  // /proc/uptime as a directory, and a huge one: 0.
  std::filesystem::remove(root.path() / "proc/uptime");
  std::filesystem::create_directories(root.path() / "proc/uptime");
  refresh_facts(facts, config, root.path());
  EXPECT_EQ(facts.uptime_secs, 0u);
}

// The tile's refresh leaves the process table alone: only the popup's
// walks it.
TEST(SystemFactsRefresh, ProcessTableOnlyWhenAsked) {
  TempDir root;
  root.write("proc/1/comm", "init\n");
  root.write("proc/1/statm", "10 5 0 0 0 0 0\n");
  root.write("proc/1/stat", "1 (init) S 0 0 0 0 0 0 0 0 0 0 3 4 0 0 20 0 1 0\n");
  root.write("proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 40 kB\n");
  SysInfoConfig config;
  SystemFacts facts;
  // These leftovers match nothing in the tree, so they can survive only if the refresh does not
  // touch the process fields.
  facts.process_total = 7;
  facts.top = {{"old", "1K"}};
  refresh_facts(facts, config, root.path(), ProcessTable::skip);
  // 100 - 40 = 60 shows that the rest of the refresh still runs when the table is skipped.
  EXPECT_EQ(facts.mem_used_kib, 60u);
  EXPECT_EQ(facts.process_total, 7u);
  EXPECT_EQ(facts.top, (std::vector<TopProcess>{{"old", "1K"}}));
  refresh_facts(facts, config, root.path(), ProcessTable::walk);
  EXPECT_EQ(facts.process_total, 1u);
  ASSERT_EQ(facts.top.size(), 1u);
  EXPECT_EQ(facts.top[0].name, "init");
}

TEST(FormatBytes, UnitsAndDecimals) {
  // Values below 10 units get one decimal and larger ones none. The unit is chosen before
  // rounding, so 10239 bytes, about 9.999K, show as "10.0K", and 1048575 as "1024K" and not
  // "1.0M". T is the largest unit, so the 64-bit maximum becomes 16777216T.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.0K"},
      {1536, "1.5K"},
      {10239, "10.0K"},
      {10240, "10K"},
      {524288, "512K"},
      {1048575, "1024K"},
      {1048576, "1.0M"},
      {3435973837, "3.2G"},
      {1099511627776, "1.0T"},
      {18446744073709551615u, "16777216T"},
      // 1.25 and 2.25 are exact: ties go to the even digit.
      {1280, "1.2K"},
      {2304, "2.2K"},
  };
  for (const auto& [bytes, want] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(format_bytes(bytes), want);
  }
}

TEST(ProcessTable, PidsCommsAndStatFields) {
  TempDir root;
  for (const char* name : {"1", "+2", "42", "4294967295", "4294967296", "x1", "1x", "-3", "self"})
    root.write(std::string("proc/") + name + "/comm", "c\n");
  // Only names that are whole numbers fitting 32 bits count: "+2" is read as 2, while 4294967296
  // is one too large. The result is sorted here because the directory gives no fixed order.
  auto pids = list_pids(root.path());
  std::ranges::sort(pids);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{1, 2, 42, 4294967295u}));
  EXPECT_TRUE(list_pids(root.path() / "missing").empty());

  root.write("proc/1/comm", "  \t\n");
  root.write("proc/42/comm", "bad\xff\xfe name\n");
  // A name of blanks alone counts as no name, just like a missing file.
  EXPECT_FALSE(read_comm(root.path(), 1));
  EXPECT_EQ(read_comm(root.path(), 42), "bad\uFFFD\uFFFD name");
  EXPECT_FALSE(read_comm(root.path(), 7));

  // The fields are counted from the last closing parenthesis. Starting at the first one would take
  // part of the name "a) (b c" for fields and shift utime and stime.
  EXPECT_EQ(parse_process_ticks(stat_line(5, "a) (b c", 300, 200)), 500u);
  EXPECT_EQ(parse_process_ticks(stat_line(5, "tab\there", 1, 2)), 3u);
  // Utime is present here but stime is not, and half a sum is not reported. The next line adds the
  // missing field and gives 12 + 13 = 25.
  EXPECT_FALSE(parse_process_ticks("5 (x) S 1 1 1 0 -1 4194560 100 0 0 0 12"));  // 12 fields
  EXPECT_EQ(parse_process_ticks("5 (x) S 1 1 1 0 -1 4194560 100 0 0 0 12 13"), 25u);
  EXPECT_FALSE(parse_process_ticks("5 x S 1 1 1 0 -1 4194560 100 0 0 0 12 13"));
  EXPECT_FALSE(parse_process_ticks("5 (x) S 1 1 1 0 -1 4194560 100 0 0 0 -12 13"));
  EXPECT_EQ(parse_statm_resident("10 +20 30"), 20u);
  EXPECT_FALSE(parse_statm_resident("10"));
  EXPECT_FALSE(parse_statm_resident("10 x"));
  // Only the first line whose key is exactly "cpu" is summed, and a field that is not a number is
  // passed over: 1 + 2 + 3 = 6.
  EXPECT_EQ(parse_cpu_total("cpu0 5 5\ncpu  1 2 x 3\ncpu 100\n"), 6u);
  EXPECT_EQ(parse_cpu_total("cpu0 5 5\n"), 0u);
  // The sum stops at the 64-bit maximum, where plain addition would wrap round to 4.
  EXPECT_EQ(parse_cpu_total("cpu 18446744073709551615 5"), 18446744073709551615u);
}

TEST(TopProcesses, ByMemoryStableAndCut) {
  ProcTree tree;
  // The files give memory in pages, so the expected sizes depend on the page size of the machine
  // that runs the test.
  const std::uint64_t page = static_cast<std::uint64_t>(::getpagesize());
  tree.process(10, "small", 1, 0);
  tree.process(11, "kthread", 0, 0);
  tree.process(12, "big one", 2048, 0);
  tree.process(13, "same (a)", 1, 0);
  tree.process(14, "gone", 5000, 0);
  std::filesystem::remove(tree.root() / "proc/14/comm");  // vanished before its name was read
  tree.dir.write("proc/15/statm", "1\n");                 // no resident field
  tree.dir.write("proc/15/comm", "short\n");
  SystemFacts facts;
  refresh_processes(facts, ranking(ProcessSort::memory), tree.root());
  // The total counts all six pid directories, while the ranking drops pid 14 for its missing name
  // and pid 15 for its missing resident field. A process with 0 pages is valid and stays in the
  // list.
  EXPECT_EQ(facts.process_total, 6u);
  ASSERT_EQ(facts.top.size(), 4u);
  EXPECT_EQ(facts.top[0], (TopProcess{"big one", format_bytes(2048 * page)}));
  // Equal sizes keep the directory's order, whatever it is.
  std::vector<std::string> ones;
  for (std::uint32_t pid : list_pids(tree.root()))
    if (pid == 10 || pid == 13) ones.push_back(pid == 10 ? "small" : "same (a)");
  EXPECT_EQ(facts.top[1].name, ones[0]);
  EXPECT_EQ(facts.top[2].name, ones[1]);
  EXPECT_EQ(facts.top[3], (TopProcess{"kthread", "0B"}));
  // Ranking by memory stores no tick counts, so there is no baseline for a later ranking by CPU.
  EXPECT_TRUE(facts.prev_ticks.empty());

  refresh_processes(facts, ranking(ProcessSort::memory, 3), tree.root());
  EXPECT_EQ(facts.top.size(), 3u);
}

TEST(TopProcesses, ByCpuOverTwoRefreshes) {
  ProcTree tree;
  tree.cpu_total(100000);
  tree.process(20, "worker", 0, 500);
  tree.process(21, "idle", 0, 0);
  tree.process(22, "nameless", 0, 7);
  std::filesystem::remove(tree.root() / "proc/22/comm");
  tree.dir.write("proc/23/stat", "23 (short) S 1 1 1 0 -1 4194560 100 0 0 0 99\n");
  tree.dir.write("proc/23/comm", "short\n");
  SystemFacts facts;
  // First refresh: shares since boot.
  refresh_processes(facts, ranking(ProcessSort::cpu), tree.root());
  EXPECT_EQ(facts.process_total, 4u);
  ASSERT_EQ(facts.top.size(), 2u);
  // With nothing stored before, the share is the whole count over the whole total: 500 / 100000 =
  // 0.5 %.
  EXPECT_EQ(facts.top[0], (TopProcess{"worker", "0.5%"}));
  EXPECT_EQ(facts.top[1], (TopProcess{"idle", "0.0%"}));
  EXPECT_EQ(facts.prev_cpu_total, 100000u);
  // Ticks are stored even for a process that cannot be listed. Pid 23 is absent because its stat
  // line ends before stime.
  EXPECT_EQ(facts.prev_ticks.size(), 3u);  // the nameless one too
  EXPECT_EQ(facts.prev_ticks.at(22), 7u);

  // 50 more ticks of 4000: 1.25 % shown to even as 1.2 %; a process that
  // appeared counts its whole time; a reused pid with fewer ticks 0.
  tree.cpu_total(104000);
  tree.process(20, "worker", 0, 550);
  tree.process(21, "idle", 0, 0);
  // Pid 22 had 7 ticks at the last refresh and now has 3. The difference is held at 0, as an
  // unsigned 3 - 7 would put it at the top.
  tree.process(22, "reused", 0, 3);
  tree.process(24, "newcomer", 0, 80);
  refresh_processes(facts, ranking(ProcessSort::cpu, 3), tree.root());
  ASSERT_EQ(facts.top.size(), 3u);
  // Pid 24 has no earlier count, so all its 80 ticks fall into this interval: 80 / 4000 = 2.0 %.
  EXPECT_EQ(facts.top[0], (TopProcess{"newcomer", "2.0%"}));
  EXPECT_EQ(facts.top[1], (TopProcess{"worker", "1.2%"}));
  // Only the value is checked, because pids 21 and 22 tie at zero and their order follows the
  // directory.
  EXPECT_EQ(facts.top[2].value, "0.0%");

  // The machine total going down counts as one tick.
  tree.cpu_total(5);
  // No process has gained ticks since the last refresh, so each share is 0 over that one tick. The
  // lower total is still stored and becomes the baseline for the next refresh.
  refresh_processes(facts, ranking(ProcessSort::cpu, 1), tree.root());
  ASSERT_EQ(facts.top.size(), 1u);
  EXPECT_EQ(facts.top[0].value, "0.0%");
  EXPECT_EQ(facts.prev_cpu_total, 5u);
}

TEST(TopProcesses, NamesAsTheKernelAllows) {
  ProcTree tree;
  // Pages and ticks fall together from pid 30 to 32, so both rankings must give the same order and
  // one set of checks serves for both.
  tree.cpu_total(1000);
  tree.process(30, "a) b) c", 3, 30);
  tree.process(31, "ctl\x01\x7f", 2, 20);
  // The first byte opens a two-byte sequence that "(" cannot complete. Just that byte is replaced,
  // and the parenthesis is kept.
  tree.process(32, "\xc3\x28 x", 1, 10);
  for (const ProcessSort sort : {ProcessSort::memory, ProcessSort::cpu}) {
    // Fresh facts for each ranking keep the CPU shares measured since boot. With stored ticks, the
    // unchanged counts would all give 0 and leave the order to the directory.
    SystemFacts facts;
    refresh_processes(facts, ranking(sort), tree.root());
    ASSERT_EQ(facts.top.size(), 3u);
    EXPECT_EQ(facts.top[0].name, "a) b) c");
    // Control characters are valid UTF-8 and come through unchanged.
    EXPECT_EQ(facts.top[1].name, "ctl\x01\x7f");
    EXPECT_EQ(facts.top[2].name, "\uFFFD( x");
  }
}

}  // namespace
}  // namespace quor::sysinfo
