// Taking CLIPBOARD over when its owner goes, and keeping the daemon
// responsive while an owner is stalled.
#include <gtest/gtest.h>

#include <signal.h>

#include "clip/src/x11clip/tests/engine_fixture.hpp"

namespace quor::clip::test {
namespace {

using Clock = std::chrono::steady_clock;

class Ownership : public EngineTest {
 protected:
  static RunResult paste(const std::string& target = "UTF8_STRING") {
    return run(kXclip, {.args = {"-selection", "clipboard", "-o", "-t", target}}, 10s);
  }
};

TEST_F(Ownership, CopySurvivesTheProgramItCameFrom) {
  start();
  Program xclip(kXclip, {.args = {"-quiet", "-selection", "clipboard", "-i"},
                         .stdin_text = "survives its owner"});
  ASSERT_TRUE(sink.wait_count(1)) << xclip.stderr_text();
  xclip.stop();
  ASSERT_TRUE(lines.wait("previous CLIPBOARD owner exited — taking ownership"));
  EXPECT_EQ(paste().out, "survives its owner");
  RunResult targets = paste("TARGETS");
  EXPECT_EQ(targets.out, "TARGETS\nTIMESTAMP\nUTF8_STRING\n");
  std::lock_guard lock(engine->state);
  EXPECT_TRUE(engine->owned);
}

TEST_F(Ownership, XselCopyIsPastedByXselAfterItExits) {
  start();
  Program owner(kXsel,
                {.args = {"--clipboard", "--input", "--nodetach"}, .stdin_text = "xsel to xsel"});
  ASSERT_TRUE(sink.wait_count(1)) << owner.stderr_text();
  owner.stop();
  ASSERT_TRUE(lines.wait("previous CLIPBOARD owner exited — taking ownership"));
  EXPECT_EQ(run(kXsel, {.args = {"--clipboard", "--output"}}, 10s).out, "xsel to xsel");
}

TEST_F(Ownership, OwnerExitingMidCaptureKeepsWhatWasReceived) {
  start();
  // The copy before: a takeover that ignored the running capture would serve it.
  ASSERT_TRUE(serve_targets(*engine, {{"a", "the copy before"}}));
  auto owner =
      start_peer({"--value", "a=the new copy", "--value", "b=never sent", "--exit-on", "b"});
  ASSERT_TRUE(lines.wait("previous CLIPBOARD owner exited — taking ownership"));
  EXPECT_EQ(paste("a").out, "the new copy");
  EXPECT_NE(paste("b").status, kSuccess) << "b was never received";
  // Long enough for a capture of our own data to have been stored.
  std::this_thread::sleep_for(2500ms);
  ASSERT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.captures()[0], (TargetMap{{"a", "the new copy"}}));
  EXPECT_FALSE(lines.has_containing("watchdog"));
}

TEST_F(Ownership, DaemonNeverCapturesItsOwnData) {
  start();
  // The owner answers TARGETS late, after a paste made the daemon the owner:
  // the conversion of "a" then reaches the daemon itself.
  auto owner = start_peer({"--value", "a=the owner's", "--delay", "300"});
  ASSERT_TRUE(wait_until([&] { return engine->capturing(); }));
  ASSERT_TRUE(serve_targets(*engine, {{"a", "pasted"}}));
  ASSERT_TRUE(lines.wait("capturing 1 target(s): a")) << ::testing::PrintToString(lines.all());
  ASSERT_TRUE(lines.wait("target a refused, skipping"));
  ASSERT_TRUE(wait_until([&] { return !engine->capturing(); }));
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(paste("a").out, "pasted");
}

TEST_F(Ownership, APasteWhileACaptureRunsIsNotUndoneByIt) {
  start();
  auto owner = start_peer({"--value", "a=copied", "--value", "b=never", "--silent", "b"});
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(engine->state);
    return engine->capture && engine->capture->received.count("a") == 1;
  }));
  // The daemon takes CLIPBOARD for a paste while it still waits for "b".
  ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", "pasted"}}));
  ASSERT_TRUE(lines.wait("capture watchdog fired; finalizing with partial data", 5s));
  // The copy made before the paste is kept, but the paste stays on CLIPBOARD.
  ASSERT_TRUE(sink.wait_count(1));
  EXPECT_EQ(sink.captures()[0], (TargetMap{{"a", "copied"}}));
  EXPECT_EQ(sink.served_calls(), 1);
  EXPECT_EQ(engine->served_copy(), (TargetMap{{"UTF8_STRING", "pasted"}}));
  EXPECT_EQ(paste().out, "pasted");
}

TEST_F(Ownership, ServedSetOutlivesALostSelection) {
  start();
  ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", "kept"}}));
  // A new owner whose data cannot be captured; when it goes, ours comes back.
  auto owner = start_peer({"--value", "UTF8_STRING=x", "--refuse-targets"});
  ASSERT_TRUE(
      lines.wait(fmt::format("lost CLIPBOARD ownership (cleared by 0x{:x})", engine->window)))
      << ::testing::PrintToString(lines.all());
  ASSERT_TRUE(lines.wait("source refused TARGETS — no capture"));
  owner->stop();
  ASSERT_TRUE(lines.wait("previous CLIPBOARD owner exited — taking ownership"));
  EXPECT_EQ(paste().out, "kept");
}

TEST_F(Ownership, NothingToServeLeavesTheSelectionAlone) {
  start();
  auto owner = start_peer({"--value", "UTF8_STRING=x", "--refuse-targets"});
  ASSERT_TRUE(lines.wait("source refused TARGETS — no capture"));
  owner->stop();
  ASSERT_TRUE(lines.wait("previous CLIPBOARD owner exited (nothing to serve)"));
  EXPECT_FALSE(lines.has_containing("taking ownership"));
}

TEST_F(Ownership, StoppedOwnerNeverBlocksServing) {
  // The capture stalls for 8 s: a paste that waited for it would end after
  // the watchdog, one served meanwhile before, however busy the machine.
  engine->limits.capture_watchdog = 8s;
  start();
  auto owner = start_peer({"--value", "UTF8_STRING=from the stopped owner", "--stop"});
  ASSERT_TRUE(wait_until([&] { return engine->capturing(); }));
  // A paste through the daemon while the capture waits on the stopped owner.
  ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", "pasted meanwhile"}}));
  RunResult pasted = paste();
  EXPECT_EQ(pasted.out, "pasted meanwhile");
  EXPECT_FALSE(lines.has("capture watchdog fired; finalizing with partial data"))
      << "the paste waited for the stalled capture";
  ASSERT_TRUE(lines.wait("capture watchdog fired; finalizing with partial data", 15s));
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(paste().out, "pasted meanwhile");
  owner->signal(SIGCONT);
  EXPECT_EQ(owner->wait_exit(5s), kSuccess) << "the owner lost the selection and exits";
}

}  // namespace
}  // namespace quor::clip::test
