// quorSun's settings table: the annotated file byte for byte, loading, the
// command-line overrides and option check, the wizard over piped answers and
// the writing step with its overwrite question.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"
#include "runtime/tests/scoped_env.hpp"
#include "sun/settings.hpp"

namespace quor::sun {
namespace {

namespace fs = std::filesystem;
using settings::parse;
using settings::render;

const std::string kDefaultTemplate =
    "# quorSun configuration\n"
    "# See: quorSun --help\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Font file path (leave commented for auto-detect via fontconfig)\n"
    "# No fallback font: Japanese/CJK text in the label needs a CJK-capable\n"
    "# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf\n"
    "# font = /path/to/font.ttf\n"
    "\n"
    "# Color theme: zenburn\n"
    "# theme =\n"
    "\n"
    "# Custom label drawn dim at the bottom (e.g. a city name to tell\n"
    "# multiple instances apart). Shown paren-wrapped.\n"
    "# label =\n"
    "\n"
    "# Main color (R, G, B)\n"
    "# color = 0, 255, 0\n"
    "\n"
    "# Dim color (R, G, B)\n"
    "# dim_color = 0, 200, 0\n"
    "\n"
    "# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);\n"
    "# --data-file on the command line wins over it\n"
    "# data_file = ~/.local/share/quorData/data.json\n"
    "\n"
    "# Left click command (default: toggle popup)\n"
    "# left_click =\n"
    "\n"
    "# Middle click command (default: reload config)\n"
    "# middle_click =\n"
    "\n"
    "# Right click command\n"
    "# right_click =\n"
    "\n"
    "# Run in the background\n"
    "# background = true\n"
    "\n"
    "# Show extra information at startup\n"
    "# verbose = false\n"
    "\n"
    "# Suppress informational messages\n"
    "# quiet = false\n";

SunConfig changed_record() {
  SunConfig c;
  c.size = 128;
  c.font = "/usr/share/fonts/x.ttf";
  c.theme = "zenburn";
  c.label = "Varla # north";
  c.color = {1, 2, 3};
  c.dim_color = {4, 5, 6};
  c.data_file = "/srv/sky/data.json";
  c.clicks.left_click = "xterm -e 'echo # not a comment'";
  c.clicks.middle_click = "xcalc";
  c.clicks.right_click = "true";
  c.background = true;
  c.verbose = true;
  c.quiet = true;
  return c;
}

TEST(SunTemplate, DefaultsGolden) {
  EXPECT_EQ(render(sun_settings(), SunConfig{}), kDefaultTemplate);
}

TEST(SunTemplate, ChangedRecordGoldenAndRoundTrip) {
  const std::string text = render(sun_settings(), changed_record());
  EXPECT_EQ(text,
            "# quorSun configuration\n"
            "# See: quorSun --help\n"
            "\n"
            "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
            "size = 128\n"
            "\n"
            "# Font file path (leave commented for auto-detect via fontconfig)\n"
            "# No fallback font: Japanese/CJK text in the label needs a CJK-capable\n"
            "# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf\n"
            "font = /usr/share/fonts/x.ttf\n"
            "\n"
            "# Color theme: zenburn\n"
            "theme = zenburn\n"
            "\n"
            "# Custom label drawn dim at the bottom (e.g. a city name to tell\n"
            "# multiple instances apart). Shown paren-wrapped.\n"
            "label = Varla # north\n"
            "\n"
            "# Main color (R, G, B)\n"
            "color = 1, 2, 3\n"
            "\n"
            "# Dim color (R, G, B)\n"
            "dim_color = 4, 5, 6\n"
            "\n"
            "# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);\n"
            "# --data-file on the command line wins over it\n"
            "data_file = /srv/sky/data.json\n"
            "\n"
            "# Left click command (default: toggle popup)\n"
            "left_click = xterm -e 'echo # not a comment'\n"
            "\n"
            "# Middle click command (default: reload config)\n"
            "middle_click = xcalc\n"
            "\n"
            "# Right click command\n"
            "right_click = true\n"
            "\n"
            "# Run in the background\n"
            "background = true\n"
            "\n"
            "# Show extra information at startup\n"
            "verbose = true\n"
            "\n"
            "# Suppress informational messages\n"
            "quiet = true\n");
  const SunConfig back = parse(sun_settings(), text);
  EXPECT_EQ(render(sun_settings(), back), text);
  EXPECT_EQ(back.label, "Varla # north");
}

TEST(SunLoad, Keys) {
  const test::ScopedEnv home("HOME", "/home/a");
  struct Case {
    const char* text;
    std::uint64_t size;
    Rgb color;
    Rgb dim_color;
    std::optional<std::string> label;
    std::optional<std::string> data_file;
  };
  const Rgb g = kDefaultColor;
  const Rgb d = kDefaultDimColor;
  const Case cases[] = {
      {"size = 63\n", 96, g, d, {}, {}},
      {"size = 1025\n", 96, g, d, {}, {}},
      {"size = +128\nsize = 64\n", 64, g, d, {}, {}},
      {"theme = zenburn\ncolor = 1, 2, 3\n", 96, {1, 2, 3}, kZenburnDimColor, {}, {}},
      {"theme = ZENBURN\n", 96, kZenburnColor, kZenburnDimColor, {}, {}},
      {"color = 1, 2\n", 96, g, d, {}, {}},
      {"label = Varla\n", 96, g, d, "Varla", {}},
      {"label =\n", 96, g, d, {}, {}},
      {"data_file = ~/sky/data.json\n", 96, g, d, {}, "/home/a/sky/data.json"},
      {"data_file = ~\n", 96, g, d, {}, "~"},
      {"unknown = 1\nno equals sign\n", 96, g, d, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SunConfig config = parse(sun_settings(), c.text);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.color, c.color);
    EXPECT_EQ(config.dim_color, c.dim_color);
    EXPECT_EQ(config.label, c.label);
    EXPECT_EQ(config.data_file, c.data_file);
  }
  home.set(std::nullopt);
  EXPECT_EQ(parse(sun_settings(), "data_file = ~/x.json\n").data_file, "~/x.json");
}

TEST(SunOverrides, CommandLine) {
  const SunConfig file = parse(sun_settings(), "color = 1, 2, 3\nsize = 128\nlabel = Home\n");
  struct Case {
    std::vector<std::string> args;
    std::uint64_t size;
    Rgb color;
    std::optional<std::string> label;
    std::optional<std::string> font;
  };
  const Case cases[] = {
      {{"quorSun", "--theme", "ZenBurn"}, 128, kZenburnColor, "Home", {}},
      {{"quorSun", "--theme", "zenburnx"}, 128, {1, 2, 3}, "Home", {}},
      {{"quorSun", "--size", "1025"}, 128, {1, 2, 3}, "Home", {}},
      {{"quorSun", "--size", "abc"}, 128, {1, 2, 3}, "Home", {}},
      {{"quorSun", "--size"}, 128, {1, 2, 3}, "Home", {}},
      {{"quorSun", "--size", "+64"}, 64, {1, 2, 3}, "Home", {}},
      {{"quorSun", "--label", ""}, 128, {1, 2, 3}, "", {}},
      {{"quorSun", "--label", "--x"}, 128, {1, 2, 3}, "--x", {}},
      {{"quorSun", "--label", "a", "--label", "b"}, 128, {1, 2, 3}, "b", {}},
      // Values are not skipped: --size is the font, 64 the size.
      {{"quorSun", "--font", "--size", "64"}, 64, {1, 2, 3}, "Home", "--size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    SunConfig config = file;
    settings::apply_overrides(sun_settings(), config, c.args);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.color, c.color);
    EXPECT_EQ(config.label, c.label);
    EXPECT_EQ(config.font, c.font);
  }
  SunConfig flags;
  settings::apply_overrides(sun_settings(), flags,
                            std::vector<std::string>{"quorSun", "--quiet", "--background"});
  EXPECT_TRUE(flags.quiet);
  EXPECT_TRUE(flags.background);
  EXPECT_FALSE(flags.verbose);
}

TEST(SunOptions, UnknownOptionCheck) {
  const OptionSpec spec = settings::option_spec(sun_settings());
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
  };
  const Case cases[] = {
      {{"quorSun", "--label", "--x"}, std::nullopt},
      {{"quorSun", "-x", "foo", "-"}, std::nullopt},
      {{"quorSun", "--write-config", "--bogus"}, std::nullopt},
      {{"quorSun", "--data-file", "--odd.json", "--quiet"}, std::nullopt},
      {{"quorSun", "--size", "64", "--font", "f", "--theme", "t", "--dock", "2", "--config", "c",
        "--background", "--verbose", "--configure", "--help"},
       std::nullopt},
      {{"quorSun", "--x"}, "--x"},
      {{"quorSun", "--"}, "--"},
      {{"quorSun", "--southern"}, "--southern"},
      {{"quorSun", "--quiet", "--latitude", "4"}, "--latitude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(find_unknown_option(c.args, spec), c.unknown);
  }
}

// The wizard tests see "/auto/mono.ttf" as the font fc-match would find.
struct Piped : quor::test::PipedTerminal {
  explicit Piped(const std::string& answers) : PipedTerminal(answers, "/auto/mono.ttf") {}
};

TEST(SunWizard, AnswersTranscriptGolden) {
  Piped piped("50\n/f.ttf\n10, 20\n1,2,3\nxterm\n\n\nyes\n");
  SunConfig config;
  config.label = "kept";
  settings::run_configure_wizard(sun_settings(), config, piped.terminal);
  EXPECT_EQ(piped.output(),
            "quorSun: interactive configuration\n"
            "\n"
            "Window size (64-1024) [96]: "
            "  Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "  Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command: "
            "Middle click command: "
            "Right click command: "
            "Run in the background? [y/N]: ");
  EXPECT_EQ(config.size, 96u);
  EXPECT_EQ(config.font, "/f.ttf");
  EXPECT_EQ(config.color, kDefaultColor);
  EXPECT_EQ(config.dim_color, (Rgb{1, 2, 3}));
  EXPECT_EQ(config.clicks.left_click, "xterm");
  EXPECT_FALSE(config.clicks.middle_click);
  EXPECT_TRUE(config.background);
  EXPECT_EQ(config.label, "kept");
}

TEST(SunWizard, SilentKeepsAndCurrentValuesInPrompts) {
  // A size that is no number is dropped silently; end of input keeps the rest.
  Piped piped("abc\n");
  SunConfig config;
  config.size = 128;
  config.font = "/cur.ttf";
  config.clicks.middle_click = "xcalc";
  config.background = true;
  settings::run_configure_wizard(sun_settings(), config, piped.terminal);
  EXPECT_EQ(piped.output(),
            "quorSun: interactive configuration\n"
            "\n"
            "Window size (64-1024) [128]: "
            "Font path (Enter for auto-detect) [/cur.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command: "
            "Middle click command [xcalc]: "
            "Right click command: "
            "Run in the background? [Y/n]: ");
  EXPECT_EQ(config.size, 128u);
  EXPECT_TRUE(config.background);
}

class SunWriteStep : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sun_write_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(SunWriteStep, TargetsOverwriteQuestionAndNoPath) {
  const PathEnv env{.home = dir_.string(), .xdg_config_home = {}, .xdg_data_home = {}};
  const fs::path settings_file = dir_ / ".config/quorSun/config";
  const fs::path out = dir_ / "out.conf";
  SunConfig config;
  config.label = "Varla";
  {
    // --write-config followed by an option: the settings path.
    Piped piped("");
    const std::vector<std::string> args{"quorSun", "--write-config", "--quiet"};
    EXPECT_EQ(settings::write_config_file(sun_settings(), args, config, piped.terminal, env), 0);
    EXPECT_EQ(piped.output(), "Config written to " + settings_file.string() + "\n");
    EXPECT_NE(read(settings_file).find("\nlabel = Varla\n"), std::string::npos);
  }
  const std::vector<std::string> to_out{"quorSun", "--write-config", out.string()};
  struct Answer {
    const char* text;
    bool replaced;
  };
  for (const Answer& a : {Answer{"n\n", false}, Answer{"", false}, Answer{" YES \n", true}}) {
    SCOPED_TRACE(a.text);
    std::ofstream(out) << "old\n";
    Piped piped(a.text);
    EXPECT_EQ(settings::write_config_file(sun_settings(), to_out, config, piped.terminal, env), 0);
    const std::string question = "Config already exists at " + out.string() + ". Overwrite? [y/N] ";
    EXPECT_EQ(piped.output(),
              question +
                  (a.replaced ? "Config written to " + out.string() : std::string("Aborted.")) +
                  "\n");
    EXPECT_EQ(read(out) == "old\n", !a.replaced);
  }
  Piped piped("");
  EXPECT_EQ(settings::write_config_file(sun_settings(), std::vector<std::string>{"quorSun"}, config,
                                        piped.terminal, PathEnv{}),
            101);
  EXPECT_EQ(piped.output(), "Cannot determine config path (HOME not set)\n");
}

}  // namespace
}  // namespace quor::sun
