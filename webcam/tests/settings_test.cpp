// quorWebCam's settings: the annotated file byte for byte, the loader's edge
// cases, the command-line overrides and option check, the per-camera file
// and its warning, the snapshot path, the label rule, and the wizard over
// piped answers.
#include "webcam/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::webcam {
namespace {

using settings::parse;
using settings::render;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// The lambdas capture their answers by value, so the table stays usable after this call returns,
// and the hints do not depend on what is installed on the machine.
settings::Table<WebCamConfig> table_finding(std::optional<std::string> viewer,
                                            std::optional<std::string> player) {
  return make_webcam_settings([viewer] { return viewer; }, [player] { return player; });
}

// The exact file for an untouched configuration. Every key is commented out: those with a default
// show it, some without one show a sample value, and the rest end at the equals sign. Changing any
// help text or the order of the keys in the table means changing this string as well.
const std::string kDefaults =
    "# quorWebCam configuration\n"
    "# See: quorWebCam --help\n"
    "\n"
    "# Snapshot image to watch (required). A capture script (cron or\n"
    "# quorData) writes this file; quorWebCam repaints when its mtime changes.\n"
    "# image = ~/.local/share/quorWebCam/porch-latest.jpg\n"
    "\n"
    "# Live stream URL, opened by the video player on right-click\n"
    "# url = rtsp://192.168.1.20:554/stream1\n"
    "\n"
    "# Display label drawn along the bottom of the tile\n"
    "# label = Porch\n"
    "\n"
    "# Tint the frame stale once it is this many seconds old\n"
    "# (set a little above your capture interval)\n"
    "# stale_after = 600\n"
    "\n"
    "# How often to re-check the snapshot file, in seconds\n"
    "# interval = 3\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Image viewer for the full-res snapshot (left-click; auto-detected)\n"
    "# viewer = feh\n"
    "\n"
    "# Video player for the live stream (right-click; auto-detected)\n"
    "# player = mpv\n"
    "\n"
    "# Font path (auto-detected via fc-match if unset)\n"
    "# No fallback font: Japanese/CJK text in the label needs a CJK-capable\n"
    "# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf\n"
    "# font =\n"
    "\n"
    "# Color theme: zenburn\n"
    "# theme =\n"
    "\n"
    "# Text colors as R,G,B\n"
    "# color = 0,255,0\n"
    "# dim_color = 0,200,0\n"
    "\n"
    "# Click overrides (default: left = full image, middle = reload,\n"
    "# right = live stream). Each runs via sh -c.\n"
    "# left_click =\n"
    "# middle_click =\n"
    "# right_click =\n"
    "\n"
    "# Run in the background\n"
    "# background = false\n"
    "\n"
    "# Show extra informational messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress all non-error output\n"
    "# quiet = false\n";

TEST(WebCamTemplate, DefaultsAndEveryKeySetRoundTrip) {
  const auto& table = webcam_settings();
  EXPECT_EQ(render(table, WebCamConfig{}), kDefaults);

  WebCamConfig set;
  set.image = "/cams/porch-latest.jpg";
  set.url = "rtsp://cam/1";
  // The quotes belong to the value: they are written and read back as they are, not stripped as in
  // a shell.
  set.label = "\"Porch\"";
  set.stale_after = 0;
  set.interval = 10;
  set.size = 128;
  set.viewer = "feh -F";
  set.player = "mpv --no-border";
  set.font = "~/f.ttf";
  set.theme = "zenburn";
  set.color = kZenburnColor;
  set.dim_color = {1, 2, 3};
  // Only one of the three click keys is set, to check that its neighbours in the same group stay
  // commented out.
  set.clicks.middle_click = "true";
  set.background = set.verbose = set.quiet = true;
  const std::string text = render(table, set);
  for (const char* part :
       {"\nimage = /cams/porch-latest.jpg\n", "\nurl = rtsp://cam/1\n", "\nlabel = \"Porch\"\n",
        "\nstale_after = 0\n", "\ninterval = 10\n", "\nsize = 128\n", "\nviewer = feh -F\n",
        "\nplayer = mpv --no-border\n", "\nfont = ~/f.ttf\n", "\ntheme = zenburn\n",
        "# Text colors as R,G,B\ncolor = 220,193,153\ndim_color = 1,2,3\n\n",
        "# left_click =\nmiddle_click = true\n# right_click =\n\n", "\nbackground = true\n",
        "\nverbose = true\n"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  EXPECT_TRUE(text.ends_with("\n# Suppress all non-error output\nquiet = true\n")) << text;
  // A set key replaces its commented line and does not add one, so a fully set file has as many
  // lines as the default one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            std::count(kDefaults.begin(), kDefaults.end(), '\n'));

  // Rendering the parsed result again compares every key at once: a value lost or altered by the
  // parser would change the text.
  const WebCamConfig back = parse(table, text);
  EXPECT_EQ(render(table, back), text);
}

TEST(WebCamLoader, EdgeCasesKeyByKey) {
  const auto& table = webcam_settings();
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  struct Case {
    const char* text;
    // These initial values repeat the defaults of WebCamConfig, so a row that gives only its text
    // expects the line to have no effect.
    std::uint64_t interval = 3, stale_after = 600;
    std::optional<std::string> image = {}, label = {};
  };
  // An interval of 0 is refused and leaves 3, while a stale age of 0 is accepted. Carriage returns
  // at line ends are dropped. 18446744073709551616 is one more than 64 bits can hold, and it and
  // -1 both leave 600. An empty value counts as unset, and "Label" is not the key "label", since
  // case matters.
  const Case cases[] = {
      {"interval = 0\n"},
      {"interval = 7\r\nstale_after = 0\r\n", 7, 0},
      {"stale_after = 18446744073709551616\nstale_after = -1\n"},
      {"image =\nlabel =\nLabel = x\n"},
      {"label = \"Porch\"\n", 3, 600, {}, "\"Porch\""},
      {"image = ~/cams/front-latest.jpg\n", 3, 600, home + "/cams/front-latest.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WebCamConfig got = parse(table, c.text);
    EXPECT_EQ(got.interval, c.interval);
    EXPECT_EQ(got.stale_after, c.stale_after);
    EXPECT_EQ(got.image, c.image);
    EXPECT_EQ(got.label, c.label);
  }
}

// The configuration is taken by value, so one starting point can serve several checks. The program
// name goes in front because real argument lists begin with it.
WebCamConfig with_args(Args args, WebCamConfig config = {}) {
  args.insert(args.begin(), "quorWebCam");
  settings::apply_overrides(webcam_settings(), config, args);
  return config;
}

TEST(WebCamOverrides, EachOptionByItsOwnRule) {
  // Each option is looked up on its own: --label takes the next word even though it looks like an
  // option, and --size still finds its 100.
  const WebCamConfig both = with_args({"--label", "--size", "100"});
  EXPECT_EQ(both.label, "--size");
  EXPECT_EQ(both.size, 100u);
  WebCamConfig from_file;
  from_file.size = 128;
  from_file.interval = 9;
  from_file.color = {1, 2, 3};
  from_file.viewer = "eog";
  from_file.player = "vlc";
  // A refused value keeps what the file gave, here 9, and does not go back to the default of 3.
  EXPECT_EQ(with_args({"--interval", "0"}, from_file).interval, 9u);
  // The last of repeated options wins here, unlike --camera, where the first one counts.
  EXPECT_EQ(with_args({"--interval", "4", "--interval", "5"}).interval, 5u);
  EXPECT_EQ(with_args({"--stale-after", "0"}).stale_after, 0u);
  EXPECT_EQ(with_args({"--stale-after", "-5"}).stale_after, 600u);
  // An empty text given as an option is kept as an empty string, whereas "label =" in the file
  // leaves the label unset. The difference shows in display_label, which draws nothing for an
  // empty label but falls back for an unset one.
  EXPECT_EQ(with_args({"--url", "", "--label", "", "--font", ""}).label, "");
  EXPECT_EQ(with_args({"--url", ""}).url, "");
  // For the two programs an empty option clears the file's choice, which brings automatic
  // detection back.
  EXPECT_EQ(with_args({"--viewer", ""}, from_file).viewer, std::nullopt);
  EXPECT_EQ(with_args({"--player", ""}, from_file).player, std::nullopt);
  EXPECT_EQ(with_args({"--player", "mpv --no-border"}).player, "mpv --no-border");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(with_args({"--image", "~/c.jpg"}).image, std::string(home) + "/c.jpg");
  // Only "~/" is expanded; a tilde followed by a user name stays as typed.
  EXPECT_EQ(with_args({"--image", "~me/c.jpg"}).image, "~me/c.jpg");
  // The stray word "x" is ignored, and --bg sets the same flag as --background.
  const WebCamConfig flags = with_args({"x", "--bg", "--verbose"});
  EXPECT_TRUE(flags.background);
  EXPECT_TRUE(flags.verbose);
  EXPECT_FALSE(flags.quiet);
}

TEST(WebCamOptions, ValuesAreCheckedTooAndLoneDashesPass) {
  const auto known = settings::option_spec(webcam_settings());
  // The second member is the first unknown option, or nothing when all pass. A word with two
  // dashes is judged wherever it stands, even as a value, and a bare "--" is unknown too.
  // "--color" is refused because that key is set only in the file.
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{"--camera", "porch", "-x", "--bg", "--stale-after", "5", "--dock", "2"}, std::nullopt},
      {{"--label", "--bogus"}, "--bogus"},
      {{"--"}, "--"},
      {{"--color", "1,2,3"}, "--color"},
      {{"--write-config", "--frob"}, "--frob"},
  };
  for (const auto& [args, unknown] : cases) {
    Args all{"quorWebCam"};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(find_unknown_option(all, known), unknown) << ::testing::PrintToString(args);
  }
}

TEST(WebCamPaths, SettingsFileAndSnapshotByCamera) {
  const auto& table = webcam_settings();
  const PathEnv env{.home = "/home/u", .xdg_config_home = {}, .xdg_data_home = {}};
  const PathEnv xdg{.home = "/home/u", .xdg_config_home = "/cfg", .xdg_data_home = "/data"};
  // Variables that are set but empty must act as if they were unset, so this gives the same kind
  // of paths as the first environment.
  const PathEnv empty_xdg{.home = "/home/u", .xdg_config_home = "", .xdg_data_home = ""};
  const PathEnv none{};
  struct Case {
    Args args;
    PathEnv env;
    std::optional<fs::path> settings;
    std::optional<fs::path> snapshot;
    std::string label;
  };
  // The settings file, the snapshot and the label are derived separately. With --config the named
  // file replaces the camera's settings, yet the snapshot still follows the camera. An empty first
  // --camera settles the matter, so the later "b" is not used. Without any home both paths are
  // absent, but the label remains, since it needs only the arguments.
  const Case cases[] = {
      {{"--camera", "garden"},
       env,
       "/home/u/.config/quorWebCam/garden.config",
       "/home/u/.local/share/quorWebCam/garden-latest.jpg",
       "garden"},
      {{"--camera", "yard/east"},
       xdg,
       "/cfg/quorWebCam/yard_east.config",
       "/data/quorWebCam/yard_east-latest.jpg",
       "yard_east"},
      {{"--camera", "porch"},
       empty_xdg,
       "/home/u/.config/quorWebCam/porch.config",
       "/home/u/.local/share/quorWebCam/porch-latest.jpg",
       "porch"},
      {{"--camera"}, env, "/home/u/.config/quorWebCam/config", std::nullopt, ""},
      {{"--camera", "", "--camera", "b"},
       env,
       "/home/u/.config/quorWebCam/config",
       std::nullopt,
       ""},
      {{"--config", "my.conf", "--camera", "porch"},
       env,
       "my.conf",
       "/home/u/.local/share/quorWebCam/porch-latest.jpg",
       "porch"},
      {{"--camera", "porch"}, none, std::nullopt, std::nullopt, "porch"},
  };
  for (const Case& c : cases) {
    Args args{"quorWebCam"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(settings::settings_path(table, args, c.env), c.settings);
    EXPECT_EQ(snapshot_path(WebCamConfig{}, args, c.env), c.snapshot);
    EXPECT_EQ(display_label(WebCamConfig{}, args), c.label);
  }
  WebCamConfig imaged;
  imaged.image = "/srv/front-latest.png";
  // An image that is set wins over the camera's default path.
  EXPECT_EQ(snapshot_path(imaged, Args{"quorWebCam", "--camera", "porch"}, env),
            fs::path("/srv/front-latest.png"));
  // This function gets a name whose slashes have already been replaced; camera_file_name does that
  // step.
  EXPECT_EQ(default_snapshot_path("a_b", xdg), fs::path("/data/quorWebCam/a_b-latest.jpg"));
}

TEST(WebCamLabel, FromTheImageNameWithoutExtensionAndLatest) {
  // The extension goes first, then every trailing "-latest", so "front-latest-latest.png" gives
  // "front". Plain "latest" has no dash in front and stays. Only the last extension is cut, and a
  // leading dot does not start one. A closing slash is passed over to reach "dir", while "..", the
  // root and a name with a byte that is not UTF-8 give an empty label.
  const std::pair<const char*, const char*> cases[] = {
      {"/c/front-latest.jpg", "front"},
      {"front-latest-latest.png", "front"},
      {"/c/latest.jpg", "latest"},
      {"/c/-latest.jpg", ""},
      {"/c/.hidden", ".hidden"},
      {"/c/a.b.c.jpg", "a.b.c"},
      {"/c/noext-latest", "noext"},
      {"/c/dir/", "dir"},
      {"/c/..", ""},
      {"/", ""},
      {"/c/\xff-latest.jpg", ""},
  };
  for (const auto& [image, label] : cases) {
    WebCamConfig config;
    config.image = image;
    EXPECT_EQ(display_label(config, Args{"quorWebCam"}), label) << image;
  }
  WebCamConfig labelled;
  labelled.image = "/c/front-latest.jpg";
  labelled.label = "Door";
  EXPECT_EQ(display_label(labelled, Args{"quorWebCam", "--camera", "porch"}), "Door");
  // An empty label still counts as set, so neither the camera nor the image name takes its place.
  labelled.label = "";
  EXPECT_EQ(display_label(labelled, Args{"quorWebCam", "--camera", "porch"}), "");
  EXPECT_EQ(display_label(WebCamConfig{}, Args{"quorWebCam"}), "");
}

TEST(WebCamLoader, WarnsOnlyWhenTheFileWasNamed) {
  test::TempDir dir;
  const auto& table = webcam_settings();
  // The environment is passed in by hand, so the lookups use the temporary folder and not the real
  // home.
  const PathEnv env{.home = dir.path().string(), .xdg_config_home = {}, .xdg_data_home = {}};
  const std::string camera_file = (dir.path() / ".config/quorWebCam/porch.config").string();
  const std::string missing = (dir.path() / "nope.conf").string();
  struct Case {
    Args args;
    std::string warning;
  };
  // The second member is the path the warning must name, empty for silence. A missing usual file
  // is normal, and "--camera" without a value names nothing, so both stay quiet.
  const Case cases[] = {
      {{}, ""},
      {{"--camera"}, ""},
      {{"--camera", "porch"}, camera_file},
      {{"--config", missing}, missing},
  };
  for (const Case& c : cases) {
    Args args{"quorWebCam"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ::testing::internal::CaptureStderr();
    const WebCamConfig got = settings::load(table, args, env);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.size, 96u);
    EXPECT_EQ(said, c.warning.empty() ? ""
                                      : "quorWebCam: warning: config file " + c.warning +
                                            " not found, using defaults\n")
        << ::testing::PrintToString(args);
  }
  // A file that is there says what is wrong with it instead of "not found".
  const std::string folder = (dir.path() / "folder.conf").string();
  std::filesystem::create_directories(folder);
  // The first line is good, but one invalid byte spoils the whole file: the size expected below is
  // 96, not 128.
  dir.write(".config/quorWebCam/porch.config", "size = 128\n\xff\n");
  const std::pair<Args, std::string> present[] = {
      {{"quorWebCam", "--camera", "porch"}, "config file " + camera_file + " is not valid UTF-8"},
      {{"quorWebCam", "--config", folder},
       "cannot read config file " + folder + ": not a regular file"},
  };
  for (const auto& [args, problem] : present) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(settings::load(table, args, env).size, 96u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quorWebCam: warning: " + problem + ", using defaults\n");
  }
  dir.write(".config/quorWebCam/porch.config", "size = 128\nquiet = true\n");
  ::testing::internal::CaptureStderr();
  // Once the same file is readable its values count, and nothing is said.
  EXPECT_EQ(settings::load(table, Args{"quorWebCam", "--camera", "porch"}, env).size, 128u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(WebCamWizard, EightQuestionsWithTheirHints) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  {
    // One line per question. A stale age of 0 is accepted, 2000 is out of range for the size, and
    // the blank line is the viewer's.
    test::PipedTerminal t("~/cam.jpg\nrtsp://x/1\nPorch\n0\n2000\n\nvlc\ny\n");
    WebCamConfig config;
    settings::run_configure_wizard(table_finding("imv", "mpv"), config, t.terminal);
    // The answers are not echoed into this output, so the complaint about the size follows
    // directly after its prompt.
    EXPECT_EQ(t.output(),
              "quorWebCam: interactive configuration\n\n"
              "Snapshot image to watch: "
              "Live stream URL: "
              "Display label: "
              "Stale after (seconds) [600]: "
              "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
              "Image viewer (left-click) [auto: imv]: "
              "Video player (right-click) [auto: mpv]: "
              "Run in the background? [y/N]: ");
    EXPECT_EQ(config.image, std::string(home) + "/cam.jpg");
    EXPECT_EQ(config.url, "rtsp://x/1");
    EXPECT_EQ(config.label, "Porch");
    EXPECT_EQ(config.stale_after, 0u);
    EXPECT_EQ(config.size, 96u);
    EXPECT_EQ(config.viewer, std::nullopt) << "an empty answer keeps detection";
    EXPECT_EQ(config.player, "vlc");
    EXPECT_TRUE(config.background);
    const std::string text = render(webcam_settings(), config);
    // The sample in the template stays "feh" although "imv" was detected: a detected program is
    // only a hint and is not saved.
    EXPECT_NE(text.find("\n# viewer = feh\n"), std::string::npos);
  }
  {
    // Set values are shown; empty and unusable answers keep every one.
    test::PipedTerminal t("\n\n\nsoon\nbig\n\n\nn\n");
    WebCamConfig config;
    config.image = "/c.jpg";
    config.url = "u";
    config.label = "l";
    config.viewer = "feh";
    config.background = true;
    // With nothing detected, the unset player has no hint at all, while the viewer shows its set
    // value.
    settings::run_configure_wizard(table_finding(std::nullopt, std::nullopt), config, t.terminal);
    const std::string out = t.output();
    EXPECT_NE(out.find("Snapshot image to watch [/c.jpg]: Live stream URL [u]: Display label [l]: "
                       "Stale after (seconds) [600]: Window size (64-1024) [96]: "
                       "Image viewer (left-click) [feh]: Video player (right-click): "
                       "Run in the background? [Y/n]: "),
              std::string::npos)
        << out;
    EXPECT_EQ(config.stale_after, 600u);
    EXPECT_FALSE(config.background);
    // The answer "n" turned a set flag back to its default, so the key is written as a comment
    // again.
    EXPECT_NE(render(webcam_settings(), config).find("\n# background = false\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace quor::webcam
