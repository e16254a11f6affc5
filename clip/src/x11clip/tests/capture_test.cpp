// Set-up of the engine and the capture of new CLIPBOARD owners, with xclip and
// clip_peer as the owners.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "clip/src/x11clip/tests/engine_fixture.hpp"
#include "clip/src/x11clip/tests/pattern.hpp"
#include "runtime/tests/scoped_env.hpp"

namespace quor::clip::test {
namespace {

using Clock = std::chrono::steady_clock;

// The prefix stops right after 0x because the window id is only known at run time. Prefix, hex
// digits and kStartingCapture together make up the whole line.
const std::string kOwnerChangedPrefix = "CLIPBOARD owner changed to 0x";
const std::string kStartingCapture = " — starting capture";

TEST(ConnectEngine, WithoutDisplayFailsWithTheClientText) {
  // The lambda ends the scope of the DISPLAY override as soon as connect_engine has returned, so
  // the checks below run outside it.
  auto engine = [] {
    const quor::test::ScopedEnv display("DISPLAY", std::nullopt);
    return connect_engine();
  }();
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().message,
            "$DISPLAY variable not set and no value was provided explicitly");
}

TEST(ConnectEngine, ServerWithoutXfixesIsRefused) {
  // This test needs a server of its own with XFIXES switched off, and it passes that display by
  // name instead of relying on DISPLAY.
  quor::test::XServer bare({.xvfb_args = {"-extension", "XFIXES"}});
  auto engine = connect_engine(bare.display().c_str());
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().message, "xfixes query_version: Unsupported extension");
}

TEST(ConnectEngine, WindowIsUnmappedBareAndTimeIsPrimed) {
  use_x_server();
  auto engine = connect_engine();
  ASSERT_TRUE(engine) << engine.error().message;
  const ClipboardEngine& e = **engine;
  // Zero is CurrentTime in the X protocol, so a nonzero value shows that a real server timestamp
  // was stored.
  EXPECT_NE(e.last_time, 0u) << "the PropertyNotify time was not taken";

  // Window ids are valid across the whole X server, so a second client can inspect the engine's
  // window from outside.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, e.window), nullptr);
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(attrs->map_state, XCB_MAP_STATE_UNMAPPED);
  // xcb returns replies in malloc memory that the caller owns, hence free for each of them.
  std::free(attrs);
  auto* props = xcb_list_properties_reply(c, xcb_list_properties(c, e.window), nullptr);
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->atoms_len, 0) << "no window-manager properties, and the time probe is gone";
  std::free(props);
  auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, e.window), nullptr);
  ASSERT_NE(geo, nullptr);
  EXPECT_EQ(geo->width, 1);
  EXPECT_EQ(geo->height, 1);
  std::free(geo);
  xcb_disconnect(c);
}

// Adds nothing to EngineTest; it only gives these tests their suite name.
class Capture : public EngineTest {};

TEST_F(Capture, XclipTextCopyIsCapturedAndServed) {
  // With -quiet xclip stays in the foreground, so the process held by Program is the one that owns
  // the selection.
  start();
  Program xclip(kXclip, {.args = {"-quiet", "-selection", "clipboard", "-i"},
                         .stdin_text = "hello from xclip"});
  ASSERT_TRUE(sink.wait_count(1)) << xclip.stderr_text();
  const TargetMap expected{{"UTF8_STRING", "hello from xclip"}};
  EXPECT_EQ(sink.captures()[0], expected);
  // The sink gets the capture before the engine serves it, so the served copy has to be polled
  // for.
  EXPECT_TRUE(wait_until([&] { return engine->served_copy() == expected; }));
  EXPECT_EQ(sink.served_calls(), 1);

  const auto seen = lines.all();
  // A fatal check, because the lines below index seen[0] and seen[1].
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(seen[0].starts_with(kOwnerChangedPrefix) && seen[0].ends_with(kStartingCapture))
      << seen[0];
  EXPECT_EQ(seen[1], "capturing 1 target(s): UTF8_STRING");
  EXPECT_FALSE(engine->capturing());
}

TEST_F(Capture, XselOffersAreFilteredByTheExcludedNames) {
  start();
  // xsel offers TIMESTAMP, MULTIPLE, TARGETS, DELETE and INCR beside its text.
  Program xsel(kXsel,
               {.args = {"--clipboard", "--input", "--nodetach"}, .stdin_text = "from xsel"});
  ASSERT_TRUE(sink.wait_count(1)) << xsel.stderr_text();
  // The five names listed above are dropped from the eight offered, which leaves the three text
  // targets in the order xsel gave them.
  EXPECT_TRUE(lines.has("capturing 3 target(s): TEXT, UTF8_STRING, STRING"))
      << ::testing::PrintToString(lines.all());
  EXPECT_EQ(
      sink.captures()[0],
      (TargetMap{{"STRING", "from xsel"}, {"TEXT", "from xsel"}, {"UTF8_STRING", "from xsel"}}));
}

TEST_F(Capture, OwnerLinesNameTheWindowAndListTargetsInOfferOrder) {
  start();
  auto peer =
      start_peer({"--value", "text/plain=p", "--value", "UTF8_STRING=u", "--value", "STRING=s"});
  ASSERT_TRUE(sink.wait_count(1));
  // The peer reports its window as 0x and hex digits, and kOwnerChangedPrefix already ends in 0x.
  // substr(2) therefore turns 0x400001 into 400001 before the parts are joined.
  EXPECT_EQ(lines.all().at(0),
            kOwnerChangedPrefix + ready_window(*peer).substr(2) + kStartingCapture);
  // The peer lists its targets in argument order, so this line is what tests the order; the
  // captured map below is compared as a whole.
  EXPECT_TRUE(lines.has("capturing 3 target(s): text/plain, UTF8_STRING, STRING"));
  const TargetMap expected{{"STRING", "s"}, {"UTF8_STRING", "u"}, {"text/plain", "p"}};
  EXPECT_EQ(sink.captures()[0], expected);
}

// One transfer size and owner. The expected path is part of the case, so a value that arrives
// whole but by the wrong method still fails.
struct IncrCase {
  const char* label;
  bool xclip;  // else clip_peer with the chunk size below
  std::size_t size;
  // Zero in the xclip rows, where it is not read.
  std::size_t chunk;
  bool incr;  // xclip chooses for itself whether a value needs INCR
  // Makes gtest print the label in place of the raw bytes of the struct.
  friend void PrintTo(const IncrCase& c, std::ostream* os) { *os << c.label; }
};

class IncrReceive : public EngineTest, public ::testing::WithParamInterface<IncrCase> {};

TEST_P(IncrReceive, ValueArrivesWhole) {
  const IncrCase& c = GetParam();
  start();
  // Seed 7 is also passed to the peer, which builds the same bytes itself. Only the size and seed
  // travel on its command line, as in UTF8_STRING=5000:7.
  const std::string value = pattern_text(c.size, 7);
  // Declared outside the branches so that the owner process lives until the checks are done; a
  // selection is lost when its owner exits.
  std::unique_ptr<Program> owner;
  if (c.xclip) {
    owner = std::make_unique<Program>(
        kXclip,
        ProgramOptions{.args = {"-quiet", "-selection", "clipboard", "-i"}, .stdin_text = value});
  } else {
    owner = start_peer({"--pattern", "UTF8_STRING=" + std::to_string(c.size) + ":7", "--incr-chunk",
                        std::to_string(c.chunk)});
  }
  ASSERT_TRUE(sink.wait_count(1, 60s)) << owner->stderr_text();
  const auto captured = sink.captures()[0];
  ASSERT_EQ(captured.count("UTF8_STRING"), 1u);
  EXPECT_EQ(captured.at("UTF8_STRING").size(), value.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print up to ten million bytes.
  EXPECT_TRUE(captured.at("UTF8_STRING") == value) << "bytes differ";
  // Checked in both directions: the 300000-byte xclip value must arrive without INCR, the other
  // rows must use it.
  EXPECT_EQ(lines.has("INCR receive starting"), c.incr);
}

// The peer sends min(chunk, rest) each time and ends with an empty chunk. 5000 bytes in chunks of
// 999 are five full chunks (4995 bytes), one of 5 bytes and the empty one; 300 bytes in chunks of
// 1 take 300 chunks and the empty one.
INSTANTIATE_TEST_SUITE_P(Sizes, IncrReceive,
                         ::testing::Values(IncrCase{"xclip_300000", true, 300000, 0, false},
                                           IncrCase{"xclip_10000000", true, 10000000, 0, true},
                                           IncrCase{"peer_300000", false, 300000, 65536, true},
                                           IncrCase{"peer_odd_chunks", false, 5000, 999, true},
                                           IncrCase{"peer_one_byte_chunks", false, 300, 1, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The peer sends chunks of 4 MiB. Sixteen of them make exactly 67108864 bytes, which is still
// within the limit, and the seventeenth carries the single byte that passes it.
TEST_F(Capture, IncrPastTheCapDiscardsTheWholeCapture) {
  start();
  // "a" is converted first and stored; "b" then passes 64 MiB.
  auto peer = start_peer({"--value", "a=kept until the overflow", "--pattern",
                          "b=" + std::to_string(kCaptureLimit + 1), "--incr-chunk", "4194304"},
                         60s);
  // 64 MiB through the X server: minutes on a busy machine.
  ASSERT_TRUE(lines.wait("INCR receive exceeded 67108864 bytes — aborting capture", 180s));
  // The line is said just before the capture ends, on the engine's thread.
  EXPECT_TRUE(wait_until([&] { return !engine->capturing(); }));
  // Nothing signals that a store did not happen, so the test leaves time for a late one before it
  // counts.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink.count(), 0u);
  // The finished value of "a" must go too: an overflow drops the whole capture, unlike the
  // watchdog, which keeps completed targets.
  EXPECT_TRUE(engine->served_copy().empty());
}

struct WatchdogCase {
  const char* label;
  std::vector<std::string> peer_args;
  std::size_t stored;  // captures expected
  // Compared only when stored is above zero.
  TargetMap partial;
  friend void PrintTo(const WatchdogCase& c, std::ostream* os) { *os << c.label; }
};

class Watchdog : public EngineTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(Watchdog, StalledOwnerIsCutOffAfterTwoSeconds) {
  const WatchdogCase& c = GetParam();
  start();
  auto peer = start_peer(c.peer_args);
  // The clock starts after start_peer returns, which may be slightly later than the engine noticed
  // the owner. The lower bound therefore sits 100 ms under two seconds.
  const auto owned_at = Clock::now();
  // The wait is longer than the 4 s bound below, so a late watchdog fails on its timing and a
  // missing one fails here.
  ASSERT_TRUE(lines.wait("capture watchdog fired; finalizing with partial data", 10s));
  const auto waited = Clock::now() - owned_at;
  EXPECT_GE(waited, 1900ms);
  EXPECT_LE(waited, 4s);
  EXPECT_TRUE(wait_until([&] { return !engine->capturing(); }));
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(sink.count(), c.stored);
  if (c.stored > 0) {
    EXPECT_EQ(sink.captures()[0], c.partial);
  }
}

// A capture is stored only if at least one target was completed. In incr_stalls_midway "a" is a
// single byte, so its first chunk holds all of it and the empty end chunk still follows. "b" stops
// after 4096 of 100000 bytes, and those bytes must not appear in the result.
INSTANTIATE_TEST_SUITE_P(
    Owners, Watchdog,
    ::testing::Values(
        WatchdogCase{"no_answer_at_all", {"--value", "a=1", "--silent", "TARGETS"}, 0, {}},
        WatchdogCase{"targets_then_nothing", {"--value", "a=1", "--silent", "a"}, 0, {}},
        WatchdogCase{"second_target_stalls",
                     {"--value", "a=1", "--value", "b=2", "--silent", "b"},
                     1,
                     {{"a", "1"}}},
        WatchdogCase{
            "incr_stalls_midway",
            {"--value", "a=1", "--pattern", "b=100000", "--incr-chunk", "4096", "--incr-stall"},
            1,
            {{"a", "1"}}}),
    [](const auto& info) { return std::string(info.param.label); });

struct OutcomeCase {
  const char* label;
  std::vector<std::string> peer_args;
  // A line the engine must say during the capture; the test waits for it before looking at the
  // result.
  std::string line;
  TargetMap stored;  // empty: nothing stored
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.label; }
};

class CaptureOutcome : public EngineTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CaptureOutcome, LineAndStoredTargets) {
  const OutcomeCase& c = GetParam();
  start();
  auto peer = start_peer(c.peer_args);
  // The line has to come first: capturing() is also false before a capture has begun, so polling
  // it alone could pass too early.
  ASSERT_TRUE(lines.wait(c.line)) << ::testing::PrintToString(lines.all());
  ASSERT_TRUE(wait_until([&] { return !engine->capturing(); }, 5s));
  // A map with one empty value is not an empty map, so the case that expects {"a", ""} takes the
  // other branch and does require a capture.
  if (c.stored.empty()) {
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sink.count(), 0u);
  } else {
    ASSERT_TRUE(sink.wait_count(1));
    EXPECT_EQ(sink.captures()[0], c.stored);
  }
}

// Excluded names are matched whole and by case: "targets" and "TARGETSX" are kept while "NULL" is
// dropped, so three offered values give two captured targets. A refused target is left out of the
// result, but an empty value stays in it with no bytes.
INSTANTIATE_TEST_SUITE_P(Owners, CaptureOutcome,
                         ::testing::Values(OutcomeCase{"targets_refused",
                                                       {"--value", "a=1", "--refuse-targets"},
                                                       "source refused TARGETS — no capture",
                                                       {}},
                                           OutcomeCase{"one_target_refused",
                                                       {"--value", "a=1", "--value", "b=2",
                                                        "--refuse", "a"},
                                                       "target a refused, skipping",
                                                       {{"b", "2"}}},
                                           OutcomeCase{"excluded_names_only",
                                                       {"--value", "SAVE_TARGETS=x", "--value",
                                                        "MULTIPLE=y", "--value", "TIMESTAMP=z"},
                                                       "no capturable targets after blacklist",
                                                       {}},
                                           OutcomeCase{"near_misses_of_excluded_names_are_kept",
                                                       {"--value", "targets=1", "--value",
                                                        "TARGETSX=2", "--value", "NULL=3"},
                                                       "capturing 2 target(s): targets, TARGETSX",
                                                       {{"TARGETSX", "2"}, {"targets", "1"}}},
                                           OutcomeCase{"empty_target_list",
                                                       {"--value", "a=1", "--empty-targets"},
                                                       "source advertised empty TARGETS list",
                                                       {}},
                                           OutcomeCase{"target_list_by_incr",
                                                       {"--value", "a=1", "--targets-incr"},
                                                       "INCR receive starting",
                                                       {}},
                                           OutcomeCase{"empty_value_is_a_target",
                                                       {"--value", "a=", "--value", "b=2"},
                                                       "capturing 2 target(s): a, b",
                                                       {{"a", ""}, {"b", "2"}}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Capture, FailedRequestIsReportedAndTheWatchdogEndsTheCapture) {
  start();
  // GetAtomName fails for the atom that does not exist.
  auto peer = start_peer({"--value", "a=1", "--bogus-atom"});
  ASSERT_TRUE(wait_until([&] {
    return lines.has_containing("recovered from event-handling error: X11 error");
  })) << ::testing::PrintToString(lines.all());
  // The error does not end the capture by itself, so it must still be running here.
  EXPECT_TRUE(engine->capturing()) << "left to the watchdog";
  ASSERT_TRUE(lines.wait("capture watchdog fired; finalizing with partial data", 5s));
  EXPECT_EQ(sink.count(), 0u);
  // The loop goes on: the next owner is captured.
  auto next = start_peer({"--value", "a=next"});
  ASSERT_TRUE(sink.wait_count(1));
  EXPECT_EQ(sink.captures()[0], (TargetMap{{"a", "next"}}));
}

TEST_F(Capture, NoOwnerIsReportedAndNotTakenOver) {
  start();
  auto peer = start_peer({"--value", "UTF8_STRING=held"});
  ASSERT_TRUE(sink.wait_count(1));
  // The peer makes a round trip before it exits, so the server has already dropped the owner when
  // run returns.
  ASSERT_EQ(run(clip_peer(), {.args = {"none"}}).status, kSuccess);
  ASSERT_TRUE(lines.wait("CLIPBOARD has no owner"));
  std::this_thread::sleep_for(300ms);
  // An empty paste shows that the daemon did not step in with the "held" text it had captured.
  EXPECT_EQ(run(kXclip, {.args = {"-selection", "clipboard", "-o"}}, 5s).out, "");
  EXPECT_FALSE(lines.has_containing("taking ownership"));
  EXPECT_FALSE(engine->capturing());
}

TEST_F(Capture, NewOwnerDiscardsTheRunningCapture) {
  start();
  // The peer answers TARGETS but never the request for "a", so this capture is still open when the
  // second owner appears.
  auto first = start_peer({"--value", "a=first", "--silent", "a"});
  ASSERT_TRUE(lines.wait("capturing 1 target(s): a"));
  auto second = start_peer({"--value", "a=second"});
  ASSERT_TRUE(sink.wait_count(1));
  // Past the first capture's watchdog: it must not store anything late.
  std::this_thread::sleep_for(2500ms);
  ASSERT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.captures()[0], (TargetMap{{"a", "second"}}));
  // If the first capture had only been left to time out, its watchdog line would have appeared
  // during the sleep.
  EXPECT_FALSE(lines.has("capture watchdog fired; finalizing with partial data"));
}

TEST_F(Capture, AnAnswerToAnEarlierRequestIsNotTakenForTheOutstandingOne) {
  start();
  // The owner takes CLIPBOARD again when first asked for TARGETS: its answer
  // to the second TARGETS request then arrives while the daemon waits for
  // the text.
  auto peer =
      start_peer({"--value", "UTF8_STRING=the text", "--reown-on-targets", "--delay", "200"});
  // The peer answers one request at a time, 200 ms after taking it up, and retakes CLIPBOARD only
  // once. The bytes are compared below because a wrongly matched answer would put something other
  // than the text under UTF8_STRING.
  ASSERT_TRUE(sink.wait_count(1)) << ::testing::PrintToString(lines.all());
  // Leaves time for a second capture, which would raise the count to 2.
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.captures()[0], (TargetMap{{"UTF8_STRING", "the text"}}));
  EXPECT_FALSE(lines.has("capture watchdog fired; finalizing with partial data"));
}

TEST_F(Capture, OwnOwnershipStartsNoCapture) {
  start();
  ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", "ours"}}));
  // Reading the text back proves that the engine owns CLIPBOARD, so the missing owner line below
  // is not just a matter of timing.
  ASSERT_EQ(run(kXclip, {.args = {"-selection", "clipboard", "-o"}}, 5s).out, "ours");
  EXPECT_FALSE(lines.has_containing(kOwnerChangedPrefix));
  EXPECT_FALSE(engine->capturing());
  EXPECT_EQ(sink.count(), 0u);
}

TEST_F(Capture, QuietEngineSaysNothing) {
  // Set before the thread starts, since the loop is given this flag. The loop is started by hand
  // here in order to pass false as its last argument.
  shutdown = false;
  loop = std::jthread([this] { loop_result = run_event_loop(*engine, sink, shutdown, false); });
  // Refusing "a" takes the engine through a path that otherwise says "target a refused, skipping",
  // so more than the plain capture lines must stay silent.
  auto peer = start_peer({"--value", "a=1", "--refuse", "a", "--value", "b=2"});
  ASSERT_TRUE(sink.wait_count(1));
  EXPECT_TRUE(lines.all().empty()) << ::testing::PrintToString(lines.all());
}

}  // namespace
}  // namespace quor::clip::test
