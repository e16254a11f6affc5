// Serving CLIPBOARD from the served set: TARGETS, TIMESTAMP, stored names,
// INCR sends and the bounds on what requestors can make the engine hold.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "clip/src/x11clip/tests/engine_fixture.hpp"
#include "clip/src/x11clip/tests/pattern.hpp"

namespace quor::clip::test {
namespace {

// Publishes values with serve_targets on an engine whose loop runs on another thread, then reads
// them back through separate xclip and clip_peer processes, so answers pass through the X server
// as for real clients. clip_peer reports on its stdout how a value arrived and can write the bytes
// to a file in the fixture's temporary directory, which slurp reads back for an exact comparison.
// Requestors that stall on purpose keep incremental sends open, and the engine's outgoing count
// and bytes then show what it holds for them. Tests that change the engine's limits do so before
// start(), while no loop is running.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Serving : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // setup would carry on without an engine.
    if (HasFatalFailure()) return;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quor-clip-serving-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    EngineTest::TearDown();
    // With an error code remove_all reports a failure instead of throwing, so a directory that
    // can't be deleted doesn't fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  RunResult xclip_out(const std::string& target) {
    return run(kXclip, {.args = {"-selection", "clipboard", "-o", "-t", target}}, 20s);
  }
  // Runs clip_peer to its end. Its stdout is the report the tests compare: DIRECT with type and
  // size, INCR-START followed by the chunk sizes, or REFUSED.
  RunResult request(std::vector<std::string> args) {
    args.insert(args.begin(), "request");
    return run(clip_peer(), {.args = std::move(args)}, 20s);
  }
  // In an INCR transfer the requestor deletes the property to ask for the next chunk. With
  // --no-delete that never happens, so the send stays open in the engine. Callers hold on to the
  // returned Program while they look at the counters.
  std::unique_ptr<Program> stalled_requestor(const std::string& target,
                                             std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"request", target, "--no-delete"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Program>(clip_peer(), ProgramOptions{.args = std::move(args)});
  }
  std::filesystem::path dir;
};

TEST_F(Serving, TargetsListsTargetsTimestampThenNamesInByteOrder) {
  start();
  // The names are given out of order on purpose. In byte order capitals come before small letters,
  // so STRING and UTF8_STRING precede a and text/plain.
  ASSERT_TRUE(serve_targets(
      *engine, {{"text/plain", "x"}, {"UTF8_STRING", "x"}, {"a", "y"}, {"STRING", "z"}}));
  RunResult targets = xclip_out("TARGETS");
  ASSERT_EQ(targets.status, kSuccess) << targets.err;
  EXPECT_EQ(targets.out, "TARGETS\nTIMESTAMP\nSTRING\nUTF8_STRING\na\ntext/plain\n");

  // Serving an empty set still leaves an owner that answers: the two built-in targets remain.
  ASSERT_TRUE(serve_targets(*engine, {}));
  EXPECT_EQ(xclip_out("TARGETS").out, "TARGETS\nTIMESTAMP\n");
}

struct SizeCase {
  const char* label;
  std::size_t size;
  // What clip_peer must print, without the final newline; the incremental case spans two lines.
  std::string report;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }
};

class ServedSize : public Serving, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ServedSize, ValueComesBackByteExact) {
  const SizeCase& c = GetParam();
  start();
  const std::string value = pattern_bytes(c.size, 3);
  ASSERT_TRUE(serve_targets(*engine, {{"application/x-quor", value}}));
  const std::string out = (dir / "value").string();
  RunResult r = request({"application/x-quor", "--out", out});
  ASSERT_EQ(r.status, kSuccess) << r.out << r.err;
  EXPECT_EQ(r.out, c.report + "\n");
  const std::string got = slurp(out);
  EXPECT_EQ(got.size(), value.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary values, some 200 KB
  // each, on a mismatch.
  EXPECT_TRUE(got == value) << "bytes differ";
  // xclip, a requestor we did not write, reads the same bytes.
  RunResult x = xclip_out("application/x-quor");
  EXPECT_EQ(x.status, kSuccess) << x.err;
  EXPECT_TRUE(x.out == value) << "xclip read " << x.out.size() << " bytes";
  // The loop finishes its bookkeeping on its own thread, possibly after the requestor has exited,
  // so the count is polled rather than read once.
  EXPECT_TRUE(wait_until([&] { return engine->outgoing_count() == 0; }));
}

// The last two sizes sit on either side of the limit: 204800 bytes still fit one property, one
// more byte switches to INCR. Then 3 * 65536 = 196608 leaves a chunk of 8193, and a chunk of
// length zero ends the transfer.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ServedSize,
    ::testing::Values(SizeCase{"small", 5, "DIRECT application/x-quor 5"},
                      SizeCase{"one_property", 204800, "DIRECT application/x-quor 204800"},
                      SizeCase{"incr", 204801, "INCR-START\nINCR 65536 65536 65536 8193 0"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Serving, TimestampIsTheOwnershipTime) {
  start();
  ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", "x"}}));
  const std::string out = (dir / "ts").string();
  RunResult r = request({"TIMESTAMP", "--out", out});
  ASSERT_EQ(r.out, "DIRECT INTEGER 4\n") << r.err;
  std::uint32_t ts = 0;
  std::string bytes = slurp(out);
  ASSERT_EQ(bytes.size(), 4u);
  std::memcpy(&ts, bytes.data(), 4);
  // The loop is still running, so the engine's field is read under its state mutex.
  std::lock_guard lock(engine->state);
  EXPECT_EQ(ts, engine->ownership_time);
  // Zero is CurrentTime in X, a placeholder and not a real server time.
  EXPECT_NE(ts, 0u);
}

TEST_F(Serving, OnlyStoredNamesAreAnswered) {
  start();
  ASSERT_TRUE(serve_targets(*engine, {{"text/plain;charset=utf-8", "only this"}}));
  // No conversion between text targets, and MULTIPLE is not supported.
  EXPECT_EQ(request({"UTF8_STRING"}).out, "REFUSED\n");
  EXPECT_EQ(request({"MULTIPLE"}).out, "REFUSED\n");
  EXPECT_EQ(xclip_out("text/plain;charset=utf-8").out, "only this");
}

TEST_F(Serving, PropertyNoneIsAnsweredOnTheTargetsName) {
  start();
  ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", "legacy"}}));
  const std::string out = (dir / "v").string();
  // Obsolete clients may send None as the property; by the ICCCM the owner then stores the reply
  // under the target's own atom, where clip_peer looks for it.
  RunResult r = request({"UTF8_STRING", "--property-none", "--out", out});
  EXPECT_EQ(r.out, "DIRECT UTF8_STRING 6\n") << r.err;
  EXPECT_EQ(slurp(out), "legacy");
}

TEST_F(Serving, TwoRequestorsGetIndependentIncrSends) {
  start();
  const std::string value = pattern_bytes(300000, 5);
  ASSERT_TRUE(serve_targets(*engine, {{"application/x-quor", value}}));
  const std::string out1 = (dir / "1").string(), out2 = (dir / "2").string();
  // Both requestors are started before either is waited for, so their sends can overlap. At 300000
  // bytes the value is above the one-property limit, and each send has to keep its own position in
  // it.
  Program a(clip_peer(), {.args = {"request", "application/x-quor", "--out", out1}});
  Program b(clip_peer(), {.args = {"request", "application/x-quor", "--out", out2}});
  ASSERT_EQ(a.wait_exit(20s), kSuccess) << a.stderr_text();
  ASSERT_EQ(b.wait_exit(20s), kSuccess) << b.stderr_text();
  EXPECT_TRUE(slurp(out1) == value);
  EXPECT_TRUE(slurp(out2) == value);
  EXPECT_TRUE(wait_until([&] { return engine->outgoing_count() == 0; }));
}

TEST_F(Serving, StalledRequestorIsDroppedAfterTheTimeout) {
  // Shortened so that the drop comes within the 5 s allowed below.
  engine->limits.outgoing_timeout = 1s;
  start();
  const std::string value = pattern_bytes(300000, 9);
  ASSERT_TRUE(serve_targets(*engine, {{"application/x-quor", value}}));
  auto stalled = stalled_requestor("application/x-quor");
  ASSERT_TRUE(stalled->wait_for_stdout("INCR-START")) << stalled->stderr_text();
  EXPECT_EQ(engine->outgoing_count(), 1u);
  // The whole value counts as held, however little of it the requestor has taken.
  EXPECT_EQ(engine->outgoing_bytes(), value.size());
  ASSERT_TRUE(wait_until([&] { return engine->outgoing_count() == 0; }, 5s));
  EXPECT_EQ(engine->outgoing_bytes(), 0u);
  // The engine still serves others.
  EXPECT_TRUE(xclip_out("application/x-quor").out == value);
}

TEST_F(Serving, TransferEndsWithTheRequestorsWindow) {
  start();  // default time-out: 10 s, far longer than this test waits
  ASSERT_TRUE(serve_targets(*engine, {{"application/x-quor", pattern_bytes(300000)}}));
  auto stalled = stalled_requestor("application/x-quor");
  ASSERT_TRUE(stalled->wait_for_stdout("INCR-START")) << stalled->stderr_text();
  ASSERT_EQ(engine->outgoing_count(), 1u);
  // Ending the process closes its X connection, and the server destroys its windows with it. The 3
  // s wait is well below the 10 s time-out, so the time-out can't be what ends the transfer.
  stalled->stop();
  EXPECT_TRUE(wait_until([&] { return engine->outgoing_count() == 0; }, 3s));
}

TEST_F(Serving, SameRequestorAskingAgainReplacesItsTransfer) {
  start();
  ASSERT_TRUE(serve_targets(*engine, {{"application/x-quor", pattern_bytes(300000)}}));
  auto stalled = stalled_requestor("application/x-quor", {"--again"});
  ASSERT_TRUE(wait_until([&] {
    const std::string out = stalled->stdout_text();
    return out.find("INCR-START\nINCR-START") != std::string::npos;
  })) << stalled->stdout_text()
      << stalled->stderr_text();
  // Leaves time for a wrongly kept first transfer to show up: two would count 2 and, if the value
  // were counted twice, 600000 bytes.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(engine->outgoing_count(), 1u);
  EXPECT_EQ(engine->outgoing_bytes(), 300000u);
}

struct CapCase {
  const char* label;
  std::size_t max_transfers;
  std::uint64_t max_bytes;
  friend void PrintTo(const CapCase& c, std::ostream* os) { *os << c.label; }
};

class OutgoingCap : public Serving, public ::testing::WithParamInterface<CapCase> {};

// Two stalled sends fill the engine up to one of its limits, and the third request must be refused
// without disturbing them.
TEST_P(OutgoingCap, RequestPastTheCapIsRefused) {
  engine->limits.max_outgoing_transfers = GetParam().max_transfers;
  engine->limits.max_outgoing_bytes = GetParam().max_bytes;
  start();
  // A new item before each requestor: every stalled send keeps its own value.
  std::vector<std::unique_ptr<Program>> stalled;
  for (std::uint32_t i = 0; i < 2; ++i) {
    // The seed i makes the values differ, so the sends can't share one and their sizes add up.
    ASSERT_TRUE(serve_targets(*engine, {{"application/x-quor", pattern_bytes(300000, i)}}));
    stalled.push_back(stalled_requestor("application/x-quor"));
    ASSERT_TRUE(stalled.back()->wait_for_stdout("INCR-START")) << stalled.back()->stderr_text();
  }
  ASSERT_TRUE(serve_targets(*engine, {{"application/x-quor", pattern_bytes(300000, 2)}}));
  RunResult third = request({"application/x-quor"});
  EXPECT_EQ(third.out, "REFUSED\n");
  EXPECT_EQ(engine->outgoing_count(), 2u);
  // Small values need no transfer and are still served.
  ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", "small"}}));
  EXPECT_EQ(xclip_out("UTF8_STRING").out, "small");
}

TEST_F(Serving, RequestorsOfOneValueShareIt) {
  // Room for one value of 300000 bytes but not for two. Three sends can be open together only if
  // the shared value is counted once, not as 900000.
  engine->limits.max_outgoing_bytes = 400000;
  start();
  ASSERT_TRUE(serve_targets(*engine, {{"application/x-quor", pattern_bytes(300000)}}));
  std::vector<std::unique_ptr<Program>> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(stalled_requestor("application/x-quor"));
    ASSERT_TRUE(stalled.back()->wait_for_stdout("INCR-START")) << stalled.back()->stderr_text();
  }
  EXPECT_EQ(engine->outgoing_count(), 3u);
}

// In the first case the third send exceeds the limit of 2 transfers. In the second 64 transfers
// are allowed, but 2 * 300000 = 600000 bytes fit under 700000 and a third value would make 900000.
INSTANTIATE_TEST_SUITE_P(Limits, OutgoingCap,
                         ::testing::Values(CapCase{"transfer_count", 2, 4 * kCaptureLimit},
                                           CapCase{"bytes_held", 64, 700000}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Serving, ServeRightAfterAReleaseTakesTheSelection) {
  start();
  // Each round has its own text, so an answer left over from an earlier round is noticed.
  for (int i = 0; i < 5; ++i) {
    const std::string value = fmt::format("round {}", i);
    ASSERT_TRUE(release_clipboard(*engine));
    // No time for the loop to see the release's notification.
    ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", value}}));
    EXPECT_EQ(xclip_out("UTF8_STRING").out, value);
  }
  // TIMESTAMP then tells the time the server gave the ownership.
  const std::string out = (dir / "ts").string();
  ASSERT_EQ(request({"TIMESTAMP", "--out", out}).out, "DIRECT INTEGER 4\n");
  const std::string bytes = slurp(out);
  ASSERT_EQ(bytes.size(), 4u);
  std::uint32_t ts = 0;
  std::memcpy(&ts, bytes.data(), 4);
  EXPECT_NE(ts, 0u);
  std::lock_guard lock(engine->state);
  EXPECT_EQ(ts, engine->ownership_time);
}

TEST_F(Serving, SeveralThreadsServeWhileTheLoopAnswers) {
  start();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::jthread> pasters;
  for (int t = 0; t < 4; ++t) {
    pasters.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        if (!serve_targets(*engine, {{"UTF8_STRING", fmt::format("paste {} {}", t, i)}})) {
          failures.fetch_add(1);
        }
        // Rounds 0, 3, 6 and so on release right after serving, which mixes both calls across the
        // four threads.
        if (i % 3 == 0 && !release_clipboard(*engine)) failures.fetch_add(1);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // "paste T I": one whole value, never a mix of two.
  auto whole = [](const std::string& v) {
    // The shortest valid text, "paste 0 0", has 9 characters. Checking the size first keeps the
    // indexing in range: 6 is the thread's digit, 7 a space, and from 8 on only digits may follow,
    // as in "paste 2 17".
    if (v.size() < 9 || !v.starts_with("paste ") || v[6] < '0' || v[6] > '3' || v[7] != ' ') {
      return false;
    }
    return v.find_first_not_of("0123456789", 8) == std::string::npos;
  };
  for (int k = 0; k < 15; ++k) {
    RunResult r = xclip_out("UTF8_STRING");
    // Between a release and the next serve there is nothing to paste.
    if (r.status == kSuccess) {
      EXPECT_TRUE(whole(r.out)) << r.out;
    }
  }
  // The flag must be set before clear(): destroying a jthread joins it, and these lambdas take no
  // stop token, so they end only through the flag. After the join the failure count is final and
  // no paster can replace the last value.
  stop = true;
  pasters.clear();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_TRUE(serve_targets(*engine, {{"UTF8_STRING", "the last one"}}));
  EXPECT_EQ(xclip_out("UTF8_STRING").out, "the last one");
}

TEST_F(Serving, ReleaseLeavesClipboardWithoutOwner) {
  start();
  Program xclip(kXclip, {.args = {"-quiet", "-selection", "clipboard", "-i"},
                         .stdin_text = "someone else's"});
  ASSERT_TRUE(sink.wait_count(1));
  // The sink has the copy before the engine serves it: release what is
  // served, not what is about to be.
  ASSERT_TRUE(wait_until([&] { return !engine->served_copy().empty(); }));
  ASSERT_TRUE(release_clipboard(*engine));
  // A separate connection asks the server itself who owns the selection, instead of relying on the
  // engine's view. The null name makes xcb use DISPLAY, which the fixture has set.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  EXPECT_TRUE(wait_until([&] {
    // Atoms are the same for all clients of a server, so the engine's atom is valid on this
    // connection too. The reply is null on an error and otherwise belongs to the caller, who frees
    // it.
    auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, engine->atoms.CLIPBOARD),
                                            nullptr);
    bool none = r != nullptr && r->owner == XCB_WINDOW_NONE;
    std::free(r);
    return none;
  }));
  xcb_disconnect(c);
  EXPECT_TRUE(engine->served_copy().empty());
  EXPECT_EQ(xclip.wait_exit(5s), kSuccess) << "xclip exits once it lost the selection";
}

}  // namespace
}  // namespace quor::clip::test
