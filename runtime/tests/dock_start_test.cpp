// A dockapp's start-up against a real server: the order of the program's own
// steps, of the lines said and of the SIGHUP handler, and where a failure
// stops it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dock_start.hpp"
#include "runtime/tests/scoped_env.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor {
namespace {

using test::ScopedEnv;

bool sighup_handled() {
  struct sigaction now {};
  ::sigaction(SIGHUP, nullptr, &now);
  return now.sa_handler == on_sighup;
}

void default_sighup() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGHUP, &action, nullptr);
}

DockConfig test_config() {
  DockConfig config;
  config.size = 64;
  config.font = kTestFontPath;  // no fc-match
  return config;
}

// Every hook of the program records its name and fails when it is `fail_at`;
// the running line records whether SIGHUP is already handled.
DockappStart recording_start(std::vector<std::string>& steps, std::string_view fail_at = {}) {
  const auto step = [&steps, fail_at](std::string_view name) -> Result<void> {
    steps.emplace_back(name);
    if (name == fail_at) return fail("{} failed", name);
    return {};
  };
  return {.instance = "quortest",
          .class_name = "quorTest",
          .after_background = [=] { return step("after_background"); },
          .while_connecting = [=] { return step("while_connecting"); },
          .after_font = [=] { return step("after_font"); },
          .before_window = [=](XConnection&) { return step("before_window"); },
          .before_running = [=](XConnection&, const DockWindow&) { return step("before_running"); },
          .running_text =
              [&steps] {
                steps.emplace_back(sighup_handled() ? "running, SIGHUP handled" : "running");
                return std::string("running (the test)");
              }};
}

class DockStart : public testing::Test {
 protected:
  void SetUp() override { default_sighup(); }
  void TearDown() override { default_sighup(); }
  ScopedEnv display_{"DISPLAY", test::x_server().display()};
  std::vector<std::string> args_{"quorTest"};
};

TEST_F(DockStart, StepsRunInOrderWithSighupHandledBeforeTheRunningLineAndThePopupLast) {
  Logger log{"quorTest"};
  std::vector<std::string> steps;
  DockappStart start = recording_start(steps);
  start.popup = [&steps](const Font&) {
    steps.emplace_back("popup");
    return PopupSpec{.width = 40, .height = 20};
  };
  testing::internal::CaptureStderr();
  auto app = start_dockapp(log, test_config(), args_, start);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ(steps, (std::vector<std::string>{"after_background", "while_connecting", "after_font",
                                             "before_window", "before_running",
                                             "running, SIGHUP handled", "popup"}));
  EXPECT_EQ(said,
            fmt::format("quorTest: using font {}\nquorTest: running (the test)\n", kTestFontPath));
  EXPECT_TRUE(app->font);
  EXPECT_EQ(app->dock.size, 64u);
  test::XClient client;
  EXPECT_TRUE(client.viewable(app->dock.window));
  const auto wm_class = client.wm_class(app->dock.window);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quortest");
  // The popup is made hidden, named after the program.
  ASSERT_TRUE(app->popup);
  EXPECT_FALSE(client.viewable(app->popup->window));
  EXPECT_EQ(client.string_property(app->popup->window, "WM_NAME"), "quorTest");
}

// A failed step ends start-up with its error: nothing after it runs, no
// running line is said and SIGHUP keeps its default action.
TEST_F(DockStart, AFailedStepEndsStartUp) {
  const std::string_view hooks[] = {"after_background", "while_connecting", "after_font",
                                    "before_window", "before_running"};
  for (std::size_t failing = 0; failing < std::size(hooks); ++failing) {
    SCOPED_TRACE(hooks[failing]);
    Logger log{"quorTest"};
    DockConfig quiet = test_config();
    quiet.quiet = true;
    std::vector<std::string> steps;
    auto app = start_dockapp(log, quiet, args_, recording_start(steps, hooks[failing]));
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message, fmt::format("{} failed", hooks[failing]));
    EXPECT_EQ(steps, std::vector<std::string>(hooks, hooks + failing + 1));
    EXPECT_FALSE(sighup_handled());
  }
}

// The connection's failure comes after the font and the program's steps
// that need no server, and before those that do; quorMoon's running line
// comes before it.
TEST_F(DockStart, NoServerIsReportedAfterTheFont) {
  const ScopedEnv no_display{"DISPLAY", ":65000"};
  for (const bool running_first : {false, true}) {
    SCOPED_TRACE(running_first ? "running line first" : "running line last");
    Logger log{"quorTest"};
    std::vector<std::string> steps;
    DockappStart start = recording_start(steps);
    start.running_before_window = running_first;
    testing::internal::CaptureStderr();
    auto app = start_dockapp(log, test_config(), args_, start);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(app);
    std::vector<std::string> expected{"after_background", "while_connecting", "after_font"};
    if (running_first) expected.emplace_back("running");
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(said.ends_with("quorTest: running (the test)\n"), running_first) << said;
  }
}

// quorData's hint goes where its place was marked: before the font's lines,
// or after them (quorMoon); the lines after it wait for pidof's answer, which
// the loop takes once the first frame is out.
TEST_F(DockStart, TheDataHintKeepsItsPlaceUntilTheFirstFrame) {
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "quor-no-pidof";
  std::filesystem::create_directories(empty);
  const ScopedEnv path{"PATH", empty.string()};  // pidof cannot be found
  for (const bool after_font : {false, true}) {
    SCOPED_TRACE(after_font ? "after the font" : "before the font");
    Logger log{"quorTest"};
    DockappStart start{
        .instance = "quortest",
        .class_name = "quorTest",
        .data_daemon = DataDaemonHint{.hint = "no quorData", .after_font = after_font}};
    testing::internal::CaptureStderr();
    auto app = start_dockapp(log, test_config(), args_, start);
    ASSERT_TRUE(app) << app.error().message;
    DockHooks hooks;
    hooks.redraw = [](DockLoop&, PixelBuffer&) -> Result<void> { return {}; };
    hooks.next_due = [](DockLoop&, due::Moment now) { return now; };
    hooks.after_first_frame = [&log](DockLoop& loop) {
      log.info("first frame");
      loop.stop();
    };
    const auto ended =
        dock_event_loop(*app, log, std::move(hooks), {.exit_message = ExitMessage::never});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << ended.error().message;
    const std::string font_line = fmt::format("quorTest: using font {}\n", kTestFontPath);
    EXPECT_EQ(said, (after_font ? font_line + "quorTest: no quorData\n"
                                : "quorTest: no quorData\n" + font_line) +
                        "quorTest: running (64x64)\nquorTest: first frame\n");
  }
}

}  // namespace
}  // namespace quor
