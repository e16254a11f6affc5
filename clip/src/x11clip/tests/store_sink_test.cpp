// A capture through the real store: the item lands in the active context and
// in its history file, and a restarted daemon serves it again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "clip/src/store/history.hpp"
#include "clip/src/store/store.hpp"
#include "clip/src/x11clip/store_sink.hpp"
#include "clip/src/x11clip/tests/engine_fixture.hpp"

namespace quor::clip::test {
namespace {

// A file that does not exist yet gives an empty vector, so a test can poll for a line count before
// the first write has created it.
std::vector<std::string> file_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets a state directory of its own. It outlives the stores built on it, so a second
// make_store() in the same test loads what the first one wrote.
class ThroughStore : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so its failure has to
    // be looked up here before going on.
    if (HasFatalFailure()) return;
    char tmpl[] = "/tmp/quor-clip-store-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    state_dir = tmpl;
  }
  void TearDown() override {
    EngineTest::TearDown();
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(state_dir, ec);
  }
  // Builds the store from one fixed configuration and loads what the state directory holds. "work"
  // is listed first and is the one marked persistent; the tests look for their captures in it.
  Store make_store() {
    DaemonConfig config;
    ContextSettings work;
    work.name = "work";
    work.persist = true;
    ContextSettings scratch;
    scratch.name = "scratch";
    config.contexts = {work, scratch};
    Store store = build_store(config, state_dir.string());
    load_store(store);
    return store;
  }
  std::filesystem::path state_dir;
};

TEST_F(ThroughStore, XclipCopyIsStoredInThePersistedHistory) {
  Store store = make_store();
  std::mutex store_lock;
  std::vector<CommitResult> announced;
  // `announced` has no lock of its own, so it is read only after the loop has been joined.
  StoreSink store_sink(
      store, store_lock, true, [this](std::string_view l) { lines.add(l); },
      [&](const CommitResult& r) { announced.push_back(r); });
  start(&store_sink);

  // With -quiet xclip stays in the foreground, so the process started here is the one that owns
  // the selection.
  Program xclip(kXclip,
                {.args = {"-quiet", "-selection", "clipboard", "-i"}, .stdin_text = "persist me"});
  const auto file = state_dir / "contexts" / "work.jsonl";
  ASSERT_TRUE(wait_until([&] { return file_lines(file).size() == 1; })) << xclip.stderr_text();
  // The history line and the third log line need not appear at the same moment, so the loop is
  // stopped only once both are there.
  ASSERT_TRUE(wait_until([&] { return lines.all().size() >= 3; }));
  // The flag is set before the wake-up so that the woken loop finds it.
  shutdown = true;
  engine->wake_loop();
  loop.join();

  auto item = parse_history_line(file_lines(file)[0]);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->mime, "text/plain;charset=utf-8");
  EXPECT_EQ(item->targets, (Targets{{"UTF8_STRING", TargetPayload::text("persist me")}}));

  const auto seen = lines.all();
  ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
  EXPECT_TRUE(seen[0].starts_with("CLIPBOARD owner changed to 0x")) << seen[0];
  EXPECT_EQ(seen[1], "capturing 1 target(s): UTF8_STRING");
  // "persist me" is 10 bytes long, hence the 10B.
  EXPECT_EQ(seen[2], "captured 1 target(s), 10B total into 'work' as " + item->id);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].id, item->id);
  EXPECT_EQ(announced[0].preview, "persist me");
  // After the capture the engine holds the same text for serving.
  EXPECT_EQ(engine->served_copy(), (TargetMap{{"UTF8_STRING", "persist me"}}));
}

TEST_F(ThroughStore, RestartedDaemonServesTheNewestItem) {
  {
    Store store = make_store();
    std::mutex store_lock;
    StoreSink store_sink(store, store_lock, false);
    start(&store_sink);
    Program xclip(kXclip, {.args = {"-quiet", "-selection", "clipboard", "-i"},
                           .stdin_text = "from the last run"});
    ASSERT_TRUE(wait_until([&] { return store.contexts[0].history.size() == 1; }));
    shutdown = true;
    engine->wake_loop();
    loop.join();
    engine.reset();  // the old daemon's connection closes
  }
  // The first run left the flag set; the loop started below needs it clear.
  shutdown = false;
  auto fresh = connect_engine();
  ASSERT_TRUE(fresh) << fresh.error().message;
  engine = *fresh;
  Store store = make_store();
  auto head = head_data(store.active_context());
  ASSERT_TRUE(head);
  // The loaded item is handed to the engine before its loop starts, so the paste below finds it.
  ASSERT_TRUE(serve_targets(*engine, *head));
  start();
  EXPECT_EQ(run(kXclip, {.args = {"-selection", "clipboard", "-o"}}, 10s).out, "from the last run");
}

}  // namespace
}  // namespace quor::clip::test
