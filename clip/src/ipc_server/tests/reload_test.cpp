// `reload`: contexts merged by name, history files opened and closed as
// persist changes, and a configuration file that cannot be read keeps the
// running configuration.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "clip/src/ipc_server/dispatch.hpp"
#include "clip/src/ipc_server/tests/server_fixture.hpp"
#include "clip/src/store/history.hpp"

namespace quor::clip::test {
namespace {

// Checks how a reload replaces the configuration under a live store: contexts are matched by name,
// keep their items and follow the order of the new file. Most tests rewrite the configuration
// file, send the reload request and then look at replies, events and history files; the last calls
// apply_reload on a store directly, without a server. A reload that fails must leave contexts and
// subscribers undisturbed, whereas a missing file is a valid reload to the defaults.
std::string push(std::string_view context, std::string_view value) {
  return fmt::format(R"({{"op":"push","context":"{}","value":"{}"}})", context, value);
}

// Leaves the other fields at their defaults, so a context made this way has the default item
// limit.
ContextSettings settings(std::string name, bool persist = false) {
  ContextSettings s;
  s.name = std::move(name);
  s.persist = persist;
  return s;
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Has no SetUp: each test calls start itself, because the configuration, and in one case a history
// file, must be in place first.
class Reload : public ServerTest {};

TEST_F(Reload, ContextsFollowTheNewFileAndKeepTheirHistoriesByName) {
  start(ServerOptions("[a]\n[b]\nmax_items = 5\n[c]\n"));
  for (int i = 1; i <= 4; ++i) ask(push("b", "b" + std::to_string(i)));
  ask(push("a", "a1"));
  // Makes a context other than the first active, so that keeping it active after the reload cannot
  // be confused with falling back to the first one.
  ASSERT_EQ(ask(R"({"op":"switch","context":"b"})"), R"({"ok":true,"active":"b","head":"b4"})");
  auto sub = subscriber();

  dir.write("config", "[c]\n[b]\nmax_items = 2\n[new]\n");
  EXPECT_EQ(ask(R"({"op":"reload"})"), R"({"ok":true})");
  // The four items of b are cut to two by the new limit, yet the first event is the reload itself:
  // no evict event for b1 or b2 comes before it.
  EXPECT_EQ(sub->line(), R"({"event":"reloaded"})");
  EXPECT_EQ(ask(R"({"op":"contexts"})"),
            R"({"ok":true,"contexts":[)"
            R"({"name":"c","item_count":0,"max_items":100,"persist":false,"active":false},)"
            R"({"name":"b","item_count":2,"max_items":2,"persist":false,"active":true},)"
            R"({"name":"new","item_count":0,"max_items":100,"persist":false,"active":false}]})");
  // The newest items survive the shorter limit.
  EXPECT_EQ(ask(R"({"op":"get"})"), R"({"ok":true,"value":"b4"})");

  // The active context gone: the first one becomes active.
  dir.write("config", "[new]\n[c]\n");
  EXPECT_EQ(ask(R"({"op":"reload"})"), R"({"ok":true})");
  // The reply has no head because new is empty; b4 went with its context.
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"new"})");
}

TEST_F(Reload, AFileThatCannotBeReadKeepsTheRunningConfiguration) {
  start(ServerOptions("[mine]\n"));
  ask(push("mine", "keep me"));
  auto sub = subscriber();
  const std::string before = ask(R"({"op":"contexts"})");

  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // The byte \xc3 opens a two-byte UTF-8 sequence that never gets its second byte. In the second
  // case the remove finds nothing, as the loop has already cleared the path, and
  // std::filesystem::remove then returns false without throwing.
  const Case cases[] = {
      {"half-written, not UTF-8", [&] { dir.write("config", "[mi\xc3"); }},
      {"a directory in its place",
       [&] {
         std::filesystem::remove(config_file());
         std::filesystem::create_directory(config_file());
       }},
  };
  for (const Case& c : cases) {
    // The path may hold a file or a directory, depending on what came before, and remove_all
    // clears either.
    std::filesystem::remove_all(config_file());
    c.make();
    const std::string reply = ask(R"({"op":"reload"})");
    // The start and the end are compared separately because the reason in between differs from
    // case to case.
    EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":"cannot read the configuration: )"))
        << c.what << ": " << reply;
    EXPECT_TRUE(reply.ends_with(R"(","code":"config_error"})")) << reply;
    EXPECT_EQ(ask(R"({"op":"contexts"})"), before) << c.what;
  }
  // Neither failed reload may announce itself. This also leaves the stream empty for the event
  // read at the end.
  EXPECT_TRUE(sub->silent());

  // Only a missing file means the defaults.
  std::filesystem::remove_all(config_file());
  EXPECT_EQ(ask(R"({"op":"reload"})"), R"({"ok":true})");
  // With no file, the default configuration has a context called scratch, and mine is gone along
  // with its item.
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"scratch"})");
  EXPECT_EQ(sub->line(), R"({"event":"reloaded"})");
}

TEST_F(Reload, PersistTurnedOnWritesTheHistoryAndTurnedOffStopsWriting) {
  // An earlier run left a history file for `notes`.
  dir.write("state/contexts/notes.jsonl",
            R"({"id":"0ld00001","ts":5,"mime":"text/plain;charset=utf-8",)"
            R"("targets":{"UTF8_STRING":{"text":"from before"}}})"
            "\n");
  start(ServerOptions("[notes]\n"));
  ask(push("notes", "in memory"));
  // Without persist the old file is left alone: the push adds no line and the earlier one
  // survives.
  EXPECT_EQ(line_count(slurp(history_file("notes"))), 1u);

  dir.write("config", "[notes]\npersist = on\n");
  ASSERT_EQ(ask(R"({"op":"reload"})"), R"({"ok":true})");
  // Memory first (newer), then what the file held; the file holds both.
  EXPECT_EQ(ask(R"({"op":"paste","context":"notes","id":"2"})"), R"({"ok":true})");
  // Position 2 is the older of the two items, so the item from the file was placed behind the one
  // in memory.
  EXPECT_EQ(clipboard.calls().back().targets.at("UTF8_STRING"), "from before");
  EXPECT_EQ(line_count(slurp(history_file("notes"))), 2u);
  ask(push("notes", "appended"));
  // One more line rather than a different count shows that the file stays open for appending after
  // the reload.
  EXPECT_EQ(line_count(slurp(history_file("notes"))), 3u);

  // After a restart the file gives the same history back.
  Context restarted(settings("notes", true));
  ASSERT_TRUE(load_history(restarted, state_dir().string()));
  ASSERT_EQ(restarted.history.size(), 3u);
  EXPECT_EQ(item_text(restarted.history[0]), "appended");
  EXPECT_EQ(item_text(restarted.history[1]), "in memory");
  EXPECT_EQ(item_text(restarted.history[2]), "from before");

  dir.write("config", "[notes]\npersist = off\n");
  ASSERT_EQ(ask(R"({"op":"reload"})"), R"({"ok":true})");
  ask(push("notes", "not written"));
  ask(R"({"op":"clear","context":"notes"})");
  // With persist off, neither the push nor the clear reaches the file. On a persisted context the
  // clear would have emptied it.
  EXPECT_EQ(line_count(slurp(history_file("notes"))), 3u);
}

TEST(ApplyReload, ANewPersistedContextLoadsItsHistory) {
  quor::test::TempDir dir("clip-reload");
  dir.write("contexts/fresh.jsonl", R"({"id":"aaaaaaaa","ts":1,"mime":"text/plain;charset=utf-8",)"
                                    R"("targets":{"UTF8_STRING":{"text":"on disk"}}})"
                                    "\n");
  DaemonConfig first;
  first.contexts = {settings("old")};
  // The store is given its state directory here, and apply_reload gets none, so the new context
  // can be loaded only from the directory the store already has.
  Store store = build_store(first, dir.path().string(), counting_ids());

  DaemonConfig second;
  second.contexts = {settings("fresh", true), settings("old")};
  second.max_item_bytes = 4096;
  apply_reload(store, second);
  ASSERT_EQ(store.contexts.size(), 2u);
  ASSERT_EQ(store.contexts[0].history.size(), 1u);
  EXPECT_EQ(store.contexts[0].history[0].id, "aaaaaaaa");
  EXPECT_TRUE(store.contexts[0].history_path);
  // The index moves from 0 to 1 because fresh now comes first. Keeping the old index would have
  // made fresh active without a switch.
  EXPECT_EQ(store.active, 1u);  // "old" was active and still is
  EXPECT_EQ(store.max_item_bytes, 4096u);
}

}  // namespace
}  // namespace quor::clip::test
