// The requests over a real socket: what each replies, what it does to the
// store, the files and CLIPBOARD, and which events it sends.
#include <string>
#include <vector>

#include "clip/src/ipc_server/tests/server_fixture.hpp"
#include "clip/src/store/history.hpp"

namespace quor::clip::test {
namespace {

// Sends JSON requests to a running server and compares the replies with what they leave behind:
// recorded clipboard calls, history and state files, log lines and events. Tests start from this
// configuration, whose first section, work, is the active context until a switch. A subscriber
// opened after the setup requests sees just the later events and returns them one at a time in
// order, so an unexpected event shows up as a mismatch on the next read. Ids are handed out from
// one counter shared by the contexts, which is why expected ids depend on the pushes made before.
constexpr std::string_view kConfig =
    "[work]\n"
    "persist = true\n"
    "[notes]\n"
    "max_items = 10\n"
    "[secret]\n"
    "persist = true\n"
    "auto_wipe = switch_away\n";

// The value goes into the JSON as it is, without escaping. A caller that wants a newline or a tab
// in the text has to write the JSON escape itself, in a raw string.
std::string push(std::string_view context, std::string_view value) {
  return fmt::format(R"({{"op":"push","context":"{}","value":"{}"}})", context, value);
}

// The five target names offered when a push goes to the active context. Compare stored_set, which
// has fewer: the two must not be swapped in expectations.
TargetData text_set(const std::string& text) {
  TargetData data;
  for (const char* name :
       {"STRING", "TEXT", "UTF8_STRING", "text/plain", "text/plain;charset=utf-8"})
    data.emplace(name, text);
  return data;
}

// The two targets an item keeps in the history, and so what a paste or a switch can serve later.
// An item's size counts both copies of the text, so "hello" is reported as 10.
TargetData stored_set(const std::string& text) {
  return {{"UTF8_STRING", text}, {"text/plain;charset=utf-8", text}};
}

// A history file holds one item per line, so counting newlines counts the items. A last line
// without its newline would not be counted.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Starts a new server before each test, so ids begin at 00000001 again and work is active.
class Dispatch : public ServerTest {
 protected:
  void SetUp() override { start(ServerOptions(std::string(kConfig))); }
};

TEST_F(Dispatch, QueriesOfAnEmptyAndAFilledContext) {
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"work"})");
  EXPECT_EQ(ask(R"({"op":"get"})"), R"({"ok":true})");
  EXPECT_EQ(ask(R"({"op":"list"})"), R"({"ok":true,"items":[]})");

  // Five pushes in all, with ids 00000001 to 00000005, so a limit of 3 below leaves out the two
  // oldest.
  for (int i = 1; i <= 4; ++i) ask(push("notes", "n" + std::to_string(i)));
  ask(push("notes", R"(  line one\n\tline two  )"));
  // The value comes back with its outer blanks, newline and tab intact; trimming and flattening
  // happen in the preview alone.
  EXPECT_EQ(ask(R"({"op":"get","context":"notes"})"),
            R"({"ok":true,"value":"  line one\n\tline two  "})");
  // The text is 2 + 8 + 1 + 1 + 8 + 2 = 22 bytes, and its two stored copies make the size 44. In
  // the preview the newline and the tab each become a space, hence the two blanks in the middle.
  // The times are read from the store because they are set when the push arrives.
  EXPECT_EQ(ask(R"({"op":"list","context":"notes","limit":3})"),
            R"({"ok":true,"items":[)"
            R"({"id":"00000005","preview":"line one  line two","size":44,"ts":)" +
                std::to_string(shared->store.store.contexts[1].history[0].ts) +
                R"(},{"id":"00000004","preview":"n4","size":4,"ts":)" +
                std::to_string(shared->store.store.contexts[1].history[1].ts) +
                R"(},{"id":"00000003","preview":"n3","size":4,"ts":)" +
                std::to_string(shared->store.store.contexts[1].history[2].ts) + "}]}");
  // A limit of 0 is a real limit and gives an empty list, while null counts as no limit and
  // reaches back to the oldest item.
  EXPECT_EQ(ask(R"({"op":"list","context":"notes","limit":0})"), R"({"ok":true,"items":[]})");
  EXPECT_EQ(
      ask(R"({"op":"list","context":"notes","limit":null})").find("00000001") != std::string::npos,
      true);
  EXPECT_EQ(ask(R"({"op":"contexts"})"),
            R"({"ok":true,"contexts":[)"
            R"({"name":"work","item_count":0,"max_items":100,"persist":true,"active":true},)"
            R"({"name":"notes","item_count":5,"max_items":10,"persist":false,"active":false},)"
            R"({"name":"secret","item_count":0,"max_items":100,"persist":true,"active":false}]})");
}

TEST_F(Dispatch, UnknownContextsAreReportedByTheirName) {
  // Each pair holds a request and the name expected in the error. Names match exactly, so a
  // capital letter or a trailing blank makes another name, and an empty name is not taken as the
  // active context. The quoted name stays in its escaped form because it is compared with raw
  // JSON.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"op":"get","context":"nope"})", "nope"},
      {R"({"op":"list","context":"Work"})", "Work"},
      {R"({"op":"paste","context":"a\"b","id":"1"})", R"(a\"b)"},
      {R"({"op":"clear","context":""})", ""},
      {push("elsewhere", "x"), "elsewhere"},
      {R"({"op":"switch","context":"work "})", "work "},
  };
  for (const auto& [request, name] : cases)
    EXPECT_EQ(ask(request), R"({"ok":false,"error":")" + name + R"(","code":"no_such_context"})")
        << request;
  EXPECT_TRUE(clipboard.calls().empty());
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"work"})");
}

TEST_F(Dispatch, PushToTheActiveContextServesTheWholeTextAndAnnouncesIt) {
  auto sub = subscriber();
  EXPECT_EQ(ask(push("work", "hello")), R"({"ok":true,"head":"00000001"})");
  // Reads the copy event at once, so that the next read further down can be satisfied by nothing
  // but the second push.
  EXPECT_EQ(sub->line(),
            R"({"event":"copy","context":"work","id":"00000001","preview":"hello","size":10})");
  // The whole list is compared, so one push must lead to exactly one clipboard call.
  EXPECT_EQ(clipboard.calls(), std::vector<ClipboardCall>{Served(text_set("hello"))});
  // Persisted: one history line, read back as the same item.
  const std::string file = slurp(history_file("work"));
  ASSERT_EQ(line_count(file), 1u);
  const auto item = parse_history_line(file);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "00000001");
  // The file holds the two stored targets, not the five that were served.
  EXPECT_EQ(item_data(*item), stored_set("hello"));
  // The same text again keeps its id (deduplication) and is announced again.
  EXPECT_EQ(ask(push("work", "hello")), R"({"ok":true,"head":"00000001"})");
  EXPECT_TRUE(sub->line());
}

TEST_F(Dispatch, APushThatCannotBeSavedIsKeptAndSaidOnce) {
  {
    // A history file that can no longer be opened stands for a full disk.
    std::lock_guard lock(shared->store.lock);
    Context& work = shared->store.store.contexts[0];
    // Dropping the open file makes the next save open the path again, and that fails because a
    // directory now stands there. With the old handle left in place, writes would still reach the
    // removed file. The block ends before the first request so that the store lock is free for the
    // server.
    work.history_file.reset();
    std::filesystem::remove(history_file("work"));
    std::filesystem::create_directory(history_file("work"));
  }
  EXPECT_EQ(ask(push("work", "a")), R"({"ok":true,"head":"00000001"})");
  EXPECT_EQ(ask(push("work", "b")), R"({"ok":true,"head":"00000002"})");
  const auto log = log_lines();
  // Both pushes fail to save, yet one line is expected: the second failure in a row is not logged
  // again.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.starts_with("quorClip: cannot save to history: ");
                          }),
            1)
      << ::testing::PrintToString(log);
  EXPECT_EQ(ask(R"({"op":"get"})"), R"({"ok":true,"value":"b"})");
}

TEST_F(Dispatch, PushToAnotherContextLeavesClipboardAlone) {
  auto sub = subscriber();
  EXPECT_EQ(ask(push("secret", "pw")), R"({"ok":true,"head":"00000001"})");
  EXPECT_EQ(sub->line(),
            R"({"event":"copy","context":"secret","id":"00000001","preview":"pw","size":4})");
  // The history file and the subscribers do learn of the push, but CLIPBOARD keeps serving the
  // active context.
  EXPECT_TRUE(clipboard.calls().empty());
  EXPECT_EQ(line_count(slurp(history_file("secret"))), 1u);
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"work"})");
}

TEST_F(Dispatch, PasteByPositionOrId) {
  // Ten pushes use up ids 1 to 9 and a, so the items in notes get ids containing a letter. These
  // cannot be mistaken for positions.
  for (int i = 0; i < 10; ++i) ask(push("work", "w" + std::to_string(i)));
  for (const char* text : {"one", "two", "three"}) ask(push("notes", text));
  // work ends with 0000000a; notes: 0000000d three, 0000000c two, 0000000b one
  struct Case {
    std::string id;
    std::string served;  // empty: no_such_item
  };
  // Positions count from 1 at the newest item. "00000002" is also the id of w1 in work, but being
  // all digits it is read as position 2. The last number is 2^64 + 1: if it wrapped around in 64
  // bits it would become 1 and wrongly serve "three".
  const Case cases[] = {
      {"1", "three"},      {"+2", "two"},
      {"3", "one"},        {"0000000c", "two"},
      {"0000000b", "one"}, {"00000002", "two"},  // digits only: a position, not an id
      {"0000000a", ""},                          // an id of another context
      {"0", ""},           {"4", ""},
      {"-1", ""},          {"", ""},
      {" 1", ""},          {"18446744073709551617", ""},
  };
  for (const Case& c : cases) {
    // Counts the calls first, since the pushes to work have already made some. A refused paste
    // must add none and a successful one exactly one.
    const auto before = clipboard.calls().size();
    const std::string reply = ask(R"({"op":"paste","context":"notes","id":")" + c.id + "\"}");
    if (c.served.empty()) {
      EXPECT_EQ(reply, R"({"ok":false,"error":")" + c.id + R"(","code":"no_such_item"})");
      EXPECT_EQ(clipboard.calls().size(), before) << c.id;
    } else {
      EXPECT_EQ(reply, R"({"ok":true})") << c.id;
      ASSERT_EQ(clipboard.calls().size(), before + 1) << c.id;
      EXPECT_EQ(clipboard.calls().back(), Served(stored_set(c.served))) << c.id;
    }
  }
  // Pasting from another context changes neither the active context nor
  // the order of the history.
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"work","head":"w9"})");
  // "three" is still the head although "one" and "two" were pasted after it, so a paste does not
  // move an item to the front.
  EXPECT_EQ(ask(R"({"op":"get","context":"notes"})"), R"({"ok":true,"value":"three"})");
}

TEST_F(Dispatch, PasteReportsWhenClipboardCannotBeTaken) {
  ask(push("notes", "x"));
  // Set after the push, which goes to an inactive context and does not touch the clipboard. The
  // text given here comes back as the error of the reply.
  clipboard.fail_serving("connection lost");
  EXPECT_EQ(ask(R"({"op":"paste","context":"notes","id":"1"})"),
            R"({"ok":false,"error":"connection lost","code":"x11_error"})");
}

TEST_F(Dispatch, ClearEmptiesTheContextAndItsFileAndReleasesOnlyTheActiveOne) {
  ask(push("work", "a"));
  ask(push("secret", "b"));
  auto sub = subscriber();
  // The push to work has already served CLIPBOARD, so the test compares counts instead of
  // expecting an empty list.
  const auto before = clipboard.calls().size();

  EXPECT_EQ(ask(R"({"op":"clear","context":"secret"})"), R"({"ok":true})");
  EXPECT_EQ(sub->line(), R"({"event":"wipe","context":"secret"})");
  EXPECT_EQ(clipboard.calls().size(), before);
  EXPECT_EQ(slurp(history_file("secret")), "");

  EXPECT_EQ(ask(R"({"op":"clear","context":"work"})"), R"({"ok":true})");
  EXPECT_EQ(sub->line(), R"({"event":"wipe","context":"work"})");
  // Work is active, so its text must stop being offered; clearing secret above made no such call.
  EXPECT_EQ(clipboard.calls().back(), Released());
  EXPECT_EQ(slurp(history_file("work")), "");
  EXPECT_EQ(ask(R"({"op":"get"})"), R"({"ok":true})");

  // Already empty: still a wipe.
  EXPECT_EQ(ask(R"({"op":"clear","context":"notes"})"), R"({"ok":true})");
  EXPECT_EQ(sub->line(), R"({"event":"wipe","context":"notes"})");
  const auto log = log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "quorClip: cleared context 'secret'"), log.end());
}

TEST_F(Dispatch, SwitchAwayFromAnAutoWipeContextEvictsNewestFirstThenWipesThenSwitches) {
  // Secret has to be active first, because the wipe is tied to leaving it. Its three pushes then
  // get ids 1 to 3, and the push to work supplies the head that the switch back will serve.
  ASSERT_EQ(ask(R"({"op":"switch","context":"secret"})"), R"({"ok":true,"active":"secret"})");
  for (const char* text : {"s1", "s2", "s3"}) ask(push("secret", text));
  ask(push("work", "w"));
  auto sub = subscriber();

  EXPECT_EQ(ask(R"({"op":"switch","context":"work"})"),
            R"({"ok":true,"active":"work","head":"w"})");
  // The order is part of the contract: evictions from the newest id down, then one wipe, then the
  // switch. A client that sees the switch event has already been told that the old items are gone.
  const std::vector<std::string> expected = {
      R"({"event":"evict","context":"secret","id":"00000003","reason":"auto_wipe"})",
      R"({"event":"evict","context":"secret","id":"00000002","reason":"auto_wipe"})",
      R"({"event":"evict","context":"secret","id":"00000001","reason":"auto_wipe"})",
      R"({"event":"wipe","context":"secret"})",
      R"({"event":"switch","from":"secret","to":"work"})",
  };
  for (const std::string& event : expected) EXPECT_EQ(sub->line(), event);
  EXPECT_EQ(clipboard.calls().back(), Served(stored_set("w")));
  EXPECT_EQ(slurp(history_file("secret")), "");
  EXPECT_EQ(slurp(state_dir() / "state.json"), R"({"active":"work"})");
  const auto log = log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "quorClip: auto_wipe on 'secret' dropped 3 item(s)"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "quorClip: switched secret -> work"), log.end());

  // Away from it again while it is empty: the switch alone, and an empty
  // context to switch to gives up CLIPBOARD.
  ASSERT_EQ(ask(R"({"op":"switch","context":"secret"})"), R"({"ok":true,"active":"secret"})");
  // This is the very next event after the first switch to work, so entering secret causes no
  // eviction or wipe. The same reading below shows that leaving it empty sends none either.
  EXPECT_EQ(sub->line(), R"({"event":"switch","from":"work","to":"secret"})");
  EXPECT_EQ(clipboard.calls().back(), Released());
  ASSERT_EQ(ask(R"({"op":"switch","context":"notes"})"), R"({"ok":true,"active":"notes"})");
  EXPECT_EQ(sub->line(), R"({"event":"switch","from":"secret","to":"notes"})");
}

TEST_F(Dispatch, SwitchToTheActiveContextServesItsHeadAgainWithoutWiping) {
  ASSERT_EQ(ask(R"({"op":"switch","context":"secret"})"), R"({"ok":true,"active":"secret"})");
  ask(push("secret", "kept"));
  // Removes the file written by the first switch, so finding it again below proves that a switch
  // to the same context saves the state too.
  std::filesystem::remove(state_dir() / "state.json");
  auto sub = subscriber();
  EXPECT_EQ(ask(R"({"op":"switch","context":"secret"})"),
            R"({"ok":true,"active":"secret","head":"kept"})");
  EXPECT_EQ(sub->line(), R"({"event":"switch","from":"secret","to":"secret"})");
  EXPECT_EQ(clipboard.calls().back(), Served(stored_set("kept")));
  EXPECT_EQ(slurp(state_dir() / "state.json"), R"({"active":"secret"})");
  // Secret has auto_wipe, so the item would be gone if a switch from a context to itself counted
  // as leaving it.
  EXPECT_EQ(ask(R"({"op":"get"})"), R"({"ok":true,"value":"kept"})");
}

}  // namespace
}  // namespace quor::clip::test
