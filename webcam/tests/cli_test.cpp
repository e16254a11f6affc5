// quorWebCam's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, the missing
// snapshot (after the configuration commands, before any fork), and
// --write-config and --configure with the per-camera file, the warning for
// a named file that is not there, and the wizard's detected programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

const std::string kUsage = R"(quorWebCam - Webcam snapshot dockapp for the Fluxbox slit

Usage: quorWebCam [OPTIONS]

Watches a snapshot file written by a capture script and repaints
when it changes. Left-click opens the full-res image, right-click
opens the live stream in a video player. The frame is dimmed and
badged STALE when the snapshot goes older than stale_after.

Options:
  --camera NAME          Use ~/.config/quorWebCam/NAME.config
  --image PATH           Snapshot file to watch
  --url URL              Live stream URL (right-click)
  --label TEXT           Label drawn along the bottom
  --stale-after SECS     Mark stale after this many seconds (default 600)
  --interval SECS        Snapshot re-check interval (default 3)
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Font file (default: fontconfig monospace)
  --viewer CMD           Image viewer for left-click
  --player CMD           Video player for right-click
  --theme THEME          Color theme (e.g. zenburn)
  --background, --bg     Run in background
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --help                 Show this help message

The font is a single file with no fallback; characters it lacks are
drawn as boxes. Japanese/CJK text in the label needs a CJK-capable font,
e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf
  or /usr/share/fonts/droid/DroidSansFallback.ttf

Config: ${XDG_CONFIG_HOME:-~/.config}/quorWebCam/config
        (or NAME.config with --camera NAME)
)";

constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

// Compared with the whole of standard error below, so an extra line before or after it fails the
// test.
const std::string kNoSnapshot =
    "quorWebCam: no snapshot image configured\n"
    "Set image in the config, or use --image PATH / --camera NAME\n";

// The usage is expected on standard error with standard output empty, and asking for help must not
// create a settings file in the fresh home.
TEST(WebCamCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorWebCam", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorWebCam/config"));
}

TEST(WebCamCommandLine, UnknownOptions) {
  // Each row pairs the arguments with the option the program must name. A word with two dashes is
  // checked even where it stands as another option's value, so "--label --bogus" is refused. A
  // single dash passes: in the last row "-x" is skipped and "--color" is reported, because the
  // colour can be set in the file but has no option.
  expect_unknown_options("quorWebCam",
                         {
                             {{"--bogus"}, "--bogus"},
                             {{"--"}, "--"},
                             {{"--label", "--bogus"}, "--bogus"},
                             {{"-x", "--image", "a.jpg", "--color", "1,2,3"}, "--color"},
                         });
}

// Each row leaves the tile without a file to watch in a different way: no arguments, an ignored
// "-x", a camera option without a value, and an empty camera name, which counts as no camera.
TEST(WebCamCommandLine, NoSnapshotEndsInTheForegroundEvenWhenQuiet) {
  const std::vector<std::string> cases[] = {
      {},
      {"-x"},
      {"--camera"},  // the last argument has no value
      {"--camera", "", "--bg", "--quiet"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Home home;
    // The empty image value counts as unset. Asking for the background here as well shows that the
    // snapshot check comes first: the status and the message still reach the caller.
    home.write(".config/quorWebCam/config", "image =\nbackground = true\n");
    const auto r = run("quorWebCam", {.args = args, .home = &home});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, kNoSnapshot);
  }
  // No data home to put a camera's snapshot in.
  const auto r = run("quorWebCam", {.args = {"--camera", "porch", "--config", "/nonexistent"},
                                    .unset_env = {"HOME", "XDG_DATA_HOME"}});
  // The named settings file is missing, which is only a warning: the run goes on with defaults and
  // fails later, at the snapshot check. That fixes the order of the two messages.
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err, "quorWebCam: warning: config file /nonexistent not found, using defaults\n" +
                       kNoSnapshot);
}

TEST(WebCamCommandLine, WriteConfigWritesTheSettingsInEffect) {
  Home home;
  auto r = run("quorWebCam", {.args = {"--write-config"}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string path = (home.path() / ".config/quorWebCam/config").string();
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  const std::string defaults = home.read(".config/quorWebCam/config");
  // With nothing set, even the last key is written as a comment showing its default, and image has
  // no live line at all.
  EXPECT_TRUE(defaults.ends_with("\n# quiet = false\n")) << defaults;
  EXPECT_EQ(defaults.find("\nimage ="), std::string::npos);

  // The word after --write-config is taken as the path and is printed as given. It is relative,
  // and reading it back through the home shows that the program ran with the home as its working
  // directory.
  r = run("quorWebCam",
          {.args = {"--write-config", "out.conf", "--quiet", "--stale-after", "0"}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  // This message appears even with --quiet, which here only ends up as a setting in the written
  // file.
  EXPECT_EQ(r.err, "Config written to out.conf\n");
  const std::string out = home.read("out.conf");
  EXPECT_NE(out.find("\nquiet = true\n"), std::string::npos) << out;
  // Zero is a real value for stale_after, so it is written as a live line and not treated as
  // unset.
  EXPECT_NE(out.find("\nstale_after = 0\n"), std::string::npos) << out;

  // A camera's own file; it is not there yet, which the warning says first.
  r = run("quorWebCam",
          {.args = {"--camera", "yard/east", "--write-config", "--size", "128"}, .home = &home});
  // Here --write-config is followed by another option, so no path is taken and the camera's file
  // is the target. Loading comes before writing, so the warning about the missing file precedes
  // the message that it was written. The size given on the command line lands in the file.
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string camera = (home.path() / ".config/quorWebCam/yard_east.config").string();
  EXPECT_EQ(r.err, "quorWebCam: warning: config file " + camera +
                       " not found, using defaults\nConfig written to " + camera + "\n");
  EXPECT_NE(home.read(".config/quorWebCam/yard_east.config").find("\nsize = 128\n"),
            std::string::npos);
}

TEST(WebCamCommandLine, ConfigureShowsTheDetectedProgramsAndWritesTheAnswers) {
  Home home;
  // Stand-ins for the first viewer and player looked for; `which` is real.
  home.write("bin/feh", "#!/bin/sh\nexit 0\n", std::filesystem::perms(0755));
  home.write("bin/mpv", "#!/bin/sh\nexit 0\n", std::filesystem::perms(0755));
  // The eight input lines answer the questions in order: image, stream, label (blank), stale age
  // 900, size 2000, viewer (blank), player, background (blank). Size 2000 is outside 64 to 1024,
  // so 96 stays and the wizard moves on without asking again.
  auto r = run("quorWebCam",
               {.args = {"--configure", "--camera", "porch"},
                .path_prepend = {home.path() / "bin"},
                .home = &home,
                .stdin_text = "~/snap.jpg\nrtsp://cam/1\n\n900\n2000\n\nmpv --no-border\n\n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.err.find("quorWebCam: interactive configuration\n\nSnapshot image to watch: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  Invalid size, keeping 96\nImage viewer (left-click) [auto: feh]: "
                       "Video player (right-click) [auto: mpv]: "),
            std::string::npos)
      << r.err;
  // Live lines hold what was answered, and commented lines are keys left at their default. The
  // image is stored with "~/" already expanded. "# label = Porch" and "# viewer = feh" are the
  // template's fixed samples, not the camera's name or the detected program.
  const std::string text = home.read(".config/quorWebCam/porch.config");
  for (const std::string& line :
       {"\nimage = " + home.path().string() + "/snap.jpg\n", std::string("\nurl = rtsp://cam/1\n"),
        std::string("\n# label = Porch\n"), std::string("\nstale_after = 900\n"),
        std::string("\n# size = 96\n"), std::string("\n# viewer = feh\n"),
        std::string("\nplayer = mpv --no-border\n")})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
}

TEST(WebCamCommandLine, NoSettingsPathEndsWithStatus1) {
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    // Both variables have to go, since either one alone is enough to build a settings path.
    const auto r = run("quorWebCam", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    // Only the end of the output is compared, which leaves room for other text before the message.
    EXPECT_TRUE(r.err.ends_with("Cannot determine config path (HOME not set)\n")) << r.err;
  }
}

}  // namespace
}  // namespace quor::test
