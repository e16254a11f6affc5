// quorSystemInfo's settings table: the annotated file byte for byte, the
// loader's and the overrides' edge cases, the mount lists and the wizard
// over piped answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"
#include "sysinfo/settings.hpp"

namespace quor::sysinfo {
namespace {

using Args = std::vector<std::string>;
using Paths = std::vector<std::string>;
using settings::parse;
using settings::render;

// Rendering a default SysInfoConfig must give exactly this text, so a changed default, help
// comment or order of settings has to be changed here as well. Settings with an empty default,
// such as theme and the clicks, stop right at the equals sign with no space after it, while font
// shows a sample path.
const std::string kDefaultTemplate =
    "# quorSystemInfo configuration\n"
    "# See: quorSystemInfo --help\n"
    "\n"
    "# Refresh interval in seconds (minimum 1)\n"
    "# interval = 5\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Font file path (leave commented for auto-detect via fontconfig)\n"
    "# font = /path/to/font.ttf\n"
    "\n"
    "# The mount (or two, comma-separated) whose usage bars show on the\n"
    "# dockapp tile. The user's $HOME shows as \"Home\".\n"
    "# Also settable with --disk PATH[,PATH].\n"
    "# tile_disk = /\n"
    "\n"
    "# Comma-separated mounts shown in the left-click popup, independent\n"
    "# of tile_disk. Example: popup_disks = /, /home, /mnt/storage\n"
    "# popup_disks = /\n"
    "\n"
    "# How the popup's top-process list is ranked: memory or cpu\n"
    "# process_sort = memory\n"
    "\n"
    "# How many processes the popup lists (1-30)\n"
    "# process_count = 10\n"
    "\n"
    "# Color theme: zenburn\n"
    "# theme =\n"
    "\n"
    "# Main color (R, G, B)\n"
    "# color = 0, 255, 0\n"
    "\n"
    "# Dim/separator color (R, G, B)\n"
    "# dim_color = 0, 200, 0\n"
    "\n"
    "# Commands to run on mouse clicks (left toggles the popup by default)\n"
    "# left_click =\n"
    "# middle_click =\n"
    "# right_click =\n"
    "\n"
    "# Fork to background on startup\n"
    "# background = true\n";

TEST(SysInfoTemplate, DefaultsHoldNoLiveLine) {
  EXPECT_EQ(render(sysinfo_settings(), SysInfoConfig{}), kDefaultTemplate);
}

// A default config renders every setting commented out, so the values here move away from the
// defaults, such as interval 7 against 5 and process_count 3 against 10, to get live lines.
TEST(SysInfoTemplate, EveryFieldSetWritesLiveLinesThatLoadBack) {
  SysInfoConfig all;
  all.interval = 7;
  all.size = 64;
  all.font = "/f.ttf";
  all.tile_disk = {"/", "/home"};
  all.popup_disks = {"/", "/home", "/mnt/storage"};
  all.process_sort = ProcessSort::cpu;
  all.process_count = 3;
  all.theme = "zenburn";
  all.color = {1, 2, 3};
  all.dim_color = {4, 5, 6};
  all.clicks = {"htop", "mid", "right"};
  all.background = all.verbose = all.quiet = true;
  const std::string text = render(sysinfo_settings(), all);
  // The newline in front of each text rules out a commented line such as "# size = 64", and the
  // one behind it rules out a longer value such as 640. The three clicks share one text, which
  // also pins their order and that nothing stands between them.
  for (const char* line : {"\ninterval = 7\n", "\nsize = 64\n", "\nfont = /f.ttf\n",
                           "\ntile_disk = /, /home\n", "\npopup_disks = /, /home, /mnt/storage\n",
                           "\nprocess_sort = cpu\n", "\nprocess_count = 3\n", "\ntheme = zenburn\n",
                           "\ncolor = 1, 2, 3\n", "\ndim_color = 4, 5, 6\n",
                           "\nleft_click = htop\nmiddle_click = mid\nright_click = right\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Matching at the end also pins background as the last setting, with nothing written after it.
  EXPECT_TRUE(text.ends_with("\n# Fork to background on startup\nbackground = true\n"));
  // verbose and quiet are never written.
  EXPECT_EQ(text.find("verbose"), std::string::npos);
  // The search covers help comments too, so using either word in one would fail here.
  EXPECT_EQ(text.find("quiet"), std::string::npos);

  // parse is given only the text, so each value checked below that differs from its default must
  // have come through the rendered lines.
  const SysInfoConfig back = parse(sysinfo_settings(), text);
  EXPECT_EQ(back.interval, 7u);
  EXPECT_EQ(back.size, 64u);
  EXPECT_EQ(back.tile_disk, (Paths{"/", "/home"}));
  EXPECT_EQ(back.popup_disks, (Paths{"/", "/home", "/mnt/storage"}));
  EXPECT_EQ(back.process_sort, ProcessSort::cpu);
  EXPECT_EQ(back.process_count, 3u);
  // The text also names a theme, yet the colour written in it comes back unchanged.
  EXPECT_EQ(back.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(back.clicks.right_click, "right");
  EXPECT_TRUE(back.background);
}

// Commas split the list, blanks and tabs round an entry go, and empty entries are dropped, while a
// space inside a path stays. If nothing is left the result is "/". There is no limit on the count
// here: three paths stay three, and the cut to two shows only where tile_disk is set.
TEST(SysInfoDiskList, SplitTrimAndFallback) {
  struct Case {
    const char* text;
    Paths want;
  };
  const Case cases[] = {
      {"/", {"/"}},
      {" /home , /mnt/a b ,, /x ", {"/home", "/mnt/a b", "/x"}},
      {" , ,\t, ", {"/"}},
      {"", {"/"}},
      {"/a,/b,/c", {"/a", "/b", "/c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_disk_list(c.text), c.want);
  }
}

TEST(SysInfoLoad, KeysTheirBoundsAndRejections) {
  // Each text is parsed on its own, so a refused value shows as the default. Where a first line
  // sets the key and a second gives a bad value, the result tells keeping the earlier value from
  // falling back to the default.
  struct Case {
    const char* text;
    std::function<void(const SysInfoConfig&)> check;
  };
  // Bad values are handled differently by key. An empty tile_disk keeps the earlier list, but an
  // empty popup_disks becomes "/". A process_count out of range is clamped, 0 to 1 and 99 to 30,
  // while -3 or a number too large to hold is ignored. An interval of 0 is ignored, not raised to
  // 1. For process_sort, anything but "cpu" in either case sets memory, even after an earlier cpu.
  const Case cases[] = {
      {"tile_disk = /a, /b, /c",
       [](auto& c) {
         EXPECT_EQ(c.tile_disk, (Paths{"/a", "/b"}));
       }},
      {"tile_disk = , ,", [](auto& c) { EXPECT_EQ(c.tile_disk, Paths{"/"}); }},
      {"tile_disk = /a\ntile_disk =", [](auto& c) { EXPECT_EQ(c.tile_disk, Paths{"/a"}); }},
      {"popup_disks = /a\npopup_disks =", [](auto& c) { EXPECT_EQ(c.popup_disks, Paths{"/"}); }},
      {"popup_disks = /a, ,/b ",
       [](auto& c) {
         EXPECT_EQ(c.popup_disks, (Paths{"/a", "/b"}));
       }},
      {"process_count = 0", [](auto& c) { EXPECT_EQ(c.process_count, 1u); }},
      {"process_count = 99", [](auto& c) { EXPECT_EQ(c.process_count, 30u); }},
      {"process_count = +7", [](auto& c) { EXPECT_EQ(c.process_count, 7u); }},
      {"process_count = 4\nprocess_count = -3", [](auto& c) { EXPECT_EQ(c.process_count, 4u); }},
      {"process_count = 99999999999999999999", [](auto& c) { EXPECT_EQ(c.process_count, 10u); }},
      {"interval = 0", [](auto& c) { EXPECT_EQ(c.interval, 5u); }},
      {"interval = 3\ninterval = x", [](auto& c) { EXPECT_EQ(c.interval, 3u); }},
      {"process_sort = CPU", [](auto& c) { EXPECT_EQ(c.process_sort, ProcessSort::cpu); }},
      {"process_sort = cpu\nprocess_sort = cpus",
       [](auto& c) { EXPECT_EQ(c.process_sort, ProcessSort::memory); }},
      {"process_sort = cpu\nprocess_sort =",
       [](auto& c) { EXPECT_EQ(c.process_sort, ProcessSort::memory); }},
      // Loaded though never written.
      {"verbose = true\nquiet = true", [](auto& c) { EXPECT_TRUE(c.verbose && c.quiet); }},
      {"\x01\x02 garbage\n= 5\n[tile_disk = /x]\ntile_disk /y\n",
       [](auto& c) {
         // The bracketed line and the one without an equals sign both mention tile_disk, but
         // neither sets it.
         EXPECT_EQ(c.tile_disk, Paths{"/"});
         EXPECT_EQ(c.interval, 5u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(parse(sysinfo_settings(), c.text));
  }
}

TEST(SysInfoOverrides, CommandLineOverTheFile) {
  struct Case {
    Args args;
    std::function<void(const SysInfoConfig&)> check;
  };
  // A missing, zero or empty value leaves what the file set, and --disk keeps the first two mounts
  // just as the file's key does.
  const Case cases[] = {
      {{"q", "--interval"}, [](auto& c) { EXPECT_EQ(c.interval, 4u); }},
      {{"q", "--interval", "0"}, [](auto& c) { EXPECT_EQ(c.interval, 4u); }},
      {{"q", "--interval", "9"}, [](auto& c) { EXPECT_EQ(c.interval, 9u); }},
      {{"q", "--disk", "/a,/b,/c"},
       [](auto& c) {
         EXPECT_EQ(c.tile_disk, (Paths{"/a", "/b"}));
       }},
      {{"q", "--disk", ""}, [](auto& c) { EXPECT_EQ(c.tile_disk, Paths{"/f"}); }},
      {{"q", "--bg"}, [](auto& c) { EXPECT_TRUE(c.background); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The file's 4 and "/f" differ from the defaults 5 and "/", so an ignored option can be told
    // from one that resets its setting. Overrides come after parsing, since they change the config
    // already loaded.
    SysInfoConfig config = parse(sysinfo_settings(), "interval = 4\ntile_disk = /f");
    settings::apply_overrides(sysinfo_settings(), config, c.args);
    c.check(config);
  }
}

TEST(SysInfoWizard, AnswersInOrderAndTheDetectedFont) {
  // size not a number (kept), interval 0 (kept), three tile mounts (two
  // kept), popup mounts, a sort word other than cpu.
  test::PipedTerminal piped("big\n0\n/a, /b, /c\n/x,,/y\ncpus\n",
                            std::optional<std::string>("/auto/mono.ttf"));
  SysInfoConfig config;
  // Starting from cpu shows that "cpus" really sets memory; from the default, an ignored answer
  // would look the same.
  config.process_sort = ProcessSort::cpu;
  settings::run_configure_wizard(sysinfo_settings(), config, piped.terminal);
  // The brackets hold the value before the answer, hence [cpu]. Size is asked before interval,
  // unlike the order in the file, and the font is never asked for.
  EXPECT_EQ(piped.output(),
            "Window size (64-1024) [96]: "
            "Refresh interval (seconds) [5]: "
            "Tile disk mounts (1-2, comma-separated) [/]: "
            "Popup disks (comma-separated) [/]: "
            "Process sort (memory/cpu) [cpu]: ");
  EXPECT_EQ(config.size, 96u);
  EXPECT_EQ(config.interval, 5u);
  EXPECT_EQ(config.tile_disk, (Paths{"/a", "/b"}));
  EXPECT_EQ(config.popup_disks, (Paths{"/x", "/y"}));
  EXPECT_EQ(config.process_sort, ProcessSort::memory);
  EXPECT_EQ(config.font, "/auto/mono.ttf");

  // End of input keeps everything; a set font is not replaced.
  test::PipedTerminal second("128\n7\n\n\nCPU\n", std::optional<std::string>("/other.ttf"));
  // The same config goes in again, so the blank answers are measured against the first run's
  // lists.
  settings::run_configure_wizard(sysinfo_settings(), config, second.terminal);
  EXPECT_EQ(config.size, 128u);
  EXPECT_EQ(config.interval, 7u);
  EXPECT_EQ(config.tile_disk, (Paths{"/a", "/b"}));
  EXPECT_EQ(config.process_sort, ProcessSort::cpu);
  EXPECT_EQ(config.font, "/auto/mono.ttf");
  test::PipedTerminal third("", std::nullopt);
  settings::run_configure_wizard(sysinfo_settings(), config, third.terminal);
  EXPECT_EQ(config.size, 128u);
  // An empty process_sort in the file sets memory, but input that has ended leaves cpu alone.
  EXPECT_EQ(config.process_sort, ProcessSort::cpu);
}

TEST(SysInfoWrite, NoSettingsPathEndsWithStatusOne) {
  // The default PathEnv gives no place for the file, so the call ends with this one message and
  // status 1.
  test::PipedTerminal piped("", std::nullopt);
  EXPECT_EQ(settings::write_config_file(sysinfo_settings(), Args{"q", "--write-config"},
                                        SysInfoConfig{}, piped.terminal, PathEnv{}),
            1);
  EXPECT_EQ(piped.output(), "Cannot determine config path (HOME not set)\n");
}

}  // namespace
}  // namespace quor::sysinfo
