/*
 * Checks how a context's history travels between memory and its JSONL file. The line tests pair
 * serialize_item with parse_history_line; the file tests then run load_history on a persisted
 * context, which sets history_path, before appending, rewriting or clearing through it. Memory
 * keeps the newest item at the front while the file lists the oldest first, so expected id lists
 * run opposite to expected file text. A restart is played by loading the same file into a fresh
 * Context. The last tests cover state.json, which names the active context.
 */
#include "clip/src/store/history.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "clip/src/store/tests/temp_dir.hpp"

namespace quor::clip {
namespace {

namespace fs = std::filesystem;
using Payload = TargetPayload;

// Only the settings are filled in here: until load_history succeeds the context has no
// history_path, and added items stay in memory.
Context persisted(std::string name, std::uint64_t max_items = 100) {
  ContextSettings s;
  s.name = std::move(name);
  s.persist = true;
  s.max_items = max_items;
  return Context(s);
}

Item text_item(std::string id, std::uint64_t ts, const std::string& text) {
  return Item{
      std::move(id), ts, "text/plain;charset=utf-8", {{"UTF8_STRING", Payload::text(text)}}};
}

// Front to back, so the newest id comes first.
std::vector<std::string> ids_of(const Context& c) {
  std::vector<std::string> ids;
  for (const Item& item : c.history) ids.push_back(item.id);
  return ids;
}

TEST(HistoryLine, SerializesCompactlyWithFixedOrderAndEscapes) {
  const Item item{"3fa0c21b",
                  1700000000,
                  "text/plain;charset=utf-8",
                  {{"text/plain", Payload::text("a\"b\\c\n\t\x01\x7f/\xc3\xa9")},
                   {"UTF8_STRING", Payload::text("u")},
                   {"TEXT", Payload::text("t")},
                   {"image/png", Payload::binary("iVBO")}}};
  EXPECT_EQ(serialize_item(item),
            "{\"id\":\"3fa0c21b\",\"ts\":1700000000,\"mime\":\"text/plain;charset=utf-8\","
            "\"targets\":{\"TEXT\":{\"text\":\"t\"},\"UTF8_STRING\":{\"text\":\"u\"},"
            "\"image/png\":{\"b64\":\"iVBO\"},"
            "\"text/plain\":{\"text\":\"a\\\"b\\\\c\\n\\t\\u0001\x7f/\xc3\xa9\"}}}");
  // An item without targets still writes an empty object rather than leaving the key out.
  EXPECT_EQ(serialize_item(Item{"x", 0, "m", {}}),
            "{\"id\":\"x\",\"ts\":0,\"mime\":\"m\",\"targets\":{}}");
  EXPECT_EQ(parse_history_line(serialize_item(item)), item);
}

TEST(HistoryLine, ReadsEveryAcceptedFormAndRefusesTheRest) {
  // What a line with a string "body" and no "targets" turns into: the same text under two target
  // names.
  const Item legacy{
      "L",
      5,
      "text/plain;charset=utf-8",
      {{"UTF8_STRING", Payload::text("old")}, {"text/plain;charset=utf-8", Payload::text("old")}}};
  // When a target has both forms, a string "text" wins over "b64", but a "text" of another type is
  // passed over and "b64" is used. "targets" likewise beats "body", even when empty. A timestamp
  // must be plain digits within 64 bits: 18446744073709551615 is read, one more is refused, and so
  // is 1e3 although it is a whole number. The array form takes three or four elements.
  const struct {
    const char* line;
    std::optional<Item> item;
  } cases[] = {
      {R"({"id":"a","ts":1,"mime":"m","targets":{"T":{"text":"x"}}})",
       Item{"a", 1, "m", {{"T", Payload::text("x")}}}},
      {R"(  {"mime":"m","ts":1,"id":"a","extra":[1,2]}  )", Item{"a", 1, "m", {}}},
      {R"({"id":"a","ts":1,"mime":"m","targets":null})", Item{"a", 1, "m", {}}},
      {R"({"id":"a","ts":18446744073709551615,"mime":"m"})",
       Item{"a", 18446744073709551615ull, "m", {}}},
      {R"({"id":"a","ts":1,"mime":"m","targets":{"T":{"text":"x","b64":"QQ=="}}})",
       Item{"a", 1, "m", {{"T", Payload::text("x")}}}},
      {R"({"id":"a","ts":1,"mime":"m","targets":{"T":{"b64":"QQ==","text":7}}})",
       Item{"a", 1, "m", {{"T", Payload::binary("QQ==")}}}},
      {R"({"id":"L","ts":5,"mime":"text/plain;charset=utf-8","body":"old"})", legacy},
      {R"({"id":"L","ts":5,"mime":"m","body":"old","targets":{}})", Item{"L", 5, "m", {}}},
      {R"(["a",1,"m"])", Item{"a", 1, "m", {}}},
      {R"(["a",1,"m",{"T":{"b64":"QQ=="}}])", Item{"a", 1, "m", {{"T", Payload::binary("QQ==")}}}},
      {R"(["a",1])", std::nullopt},
      {R"(["a",1,"m",{},5])", std::nullopt},
      {R"({"id":"a","ts":-1,"mime":"m"})", std::nullopt},
      {R"({"id":"a","ts":1.5,"mime":"m"})", std::nullopt},
      {R"({"id":"a","ts":1e3,"mime":"m"})", std::nullopt},
      {R"({"id":"a","ts":18446744073709551616,"mime":"m"})", std::nullopt},
      {R"({"id":"a","ts":"1","mime":"m"})", std::nullopt},
      {R"({"id":7,"ts":1,"mime":"m"})", std::nullopt},
      {R"({"ts":1,"mime":"m"})", std::nullopt},
      {R"({"id":"a","ts":1})", std::nullopt},
      {R"({"id":"a","ts":1,"mime":"m","targets":[]})", std::nullopt},
      {R"({"id":"a","ts":1,"mime":"m","targets":{"T":{"data":"x"}}})", std::nullopt},
      {R"({"id":"a","ts":1,"mime":"m","targets":{"T":"x"}})", std::nullopt},
      {R"({"id":"a","ts":1,"mime":"m","body":5})", Item{"a", 1, "m", {}}},
      {R"({"id":"a","ts":1,"mime":"m"} x)", std::nullopt},
      {R"("just a string")", std::nullopt},
      {"{\"id\":\"a\",", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_history_line(c.line), c.item) << c.line;
}

class HistoryFiles : public testing::TempDirTest {
 protected:
  std::string state() const { return path("state"); }
  // Repeats the on-disk layout by hand, so a change of directory or extension in the code under
  // test fails here.
  std::string file_of(const std::string& name) const {
    return path("state/contexts/" + name + ".jsonl");
  }
};

TEST_F(HistoryFiles, MessyFileLoadsToTheExactList) {
  // Fourteen lines, blank ones included. Seven ids should come out: the lines with a negative
  // timestamp, invalid UTF-8, plain prose or a leading byte order mark are dropped without
  // stopping the load, and "dup" appears twice to show which line wins.
  const std::string messy =
      "{\"id\":\"old1\",\"ts\":1,\"mime\":\"m\",\"targets\":{}}\n"
      "\n"
      "   \t \n"
      "{\"id\":\"crlf\",\"ts\":2,\"mime\":\"m\",\"targets\":{\"T\":{\"text\":\"c\"}}}\r\n"
      "not json at all\n"
      "{\"id\":\"neg\",\"ts\":-4,\"mime\":\"m\"}\n"
      "{\"id\":\"body\",\"ts\":3,\"mime\":\"text/plain;charset=utf-8\",\"body\":\"legacy\"}\n"
      "{\"id\":\"bad-\xff-utf8\",\"ts\":4,\"mime\":\"m\"}\n"
      "[\"arr\",5,\"m\",{\"T\":{\"b64\":\"QQ==\"}}]\n"
      "{\"id\":\"dup\",\"ts\":6,\"mime\":\"m\",\"targets\":{\"T\":{\"text\":\"first\"}}}\n"
      "{\"id\":\"mid\",\"ts\":7,\"mime\":\"m\"}\n"
      "{\"id\":\"dup\",\"ts\":8,\"mime\":\"m\",\"targets\":{\"T\":{\"text\":\"moved\"}}}\n"
      "\xef\xbb\xbf{\"id\":\"bom\",\"ts\":9,\"mime\":\"m\"}\n"
      "{\"id\":\"last\",\"ts\":10,\"mime\":\"m\"}";  // no final line feed
  spit(file_of("work"), messy);

  Context wide = persisted("work", 100);
  ASSERT_TRUE(load_history(wide, state()));
  // "dup" takes the place of its later line, between "last" and "mid", not that of its first.
  EXPECT_EQ(ids_of(wide),
            (std::vector<std::string>{"last", "dup", "mid", "arr", "body", "crlf", "old1"}));
  EXPECT_EQ(slurp(file_of("work")), messy);  // a file within the limit is left as it is
  EXPECT_EQ(wide.history_path, file_of("work"));

  // 14 lines are more than twice 5: the file keeps only what was loaded.
  Context c = persisted("work", 5);
  ASSERT_TRUE(load_history(c, state()));
  // The limit keeps the five newest, so "crlf" and "old1" fall off the old end.
  EXPECT_EQ(ids_of(c), (std::vector<std::string>{"last", "dup", "mid", "arr", "body"}));
  // Timestamp 8 and the text "moved" show that the content, too, comes from the later of the two
  // "dup" lines.
  EXPECT_EQ(c.history[1].ts, 8u);
  EXPECT_EQ(c.history[1].targets.at("T"), Payload::text("moved"));
  EXPECT_EQ(c.history[3].targets.at("T"), Payload::binary("QQ=="));
  EXPECT_EQ(c.history[4].targets.at("text/plain;charset=utf-8"), Payload::text("legacy"));
  // The limit of 100 matters: with 5 again, older lines still in the file would go unnoticed.
  // Getting the same five ids proves the file was really shortened.
  Context again = persisted("work", 100);
  ASSERT_TRUE(load_history(again, state()));
  EXPECT_EQ(ids_of(again), ids_of(c));
  EXPECT_EQ(again.history, c.history);
}

TEST_F(HistoryFiles, LongLinesAcrossReadBuffers) {
  // Each line is longer than 50,000 bytes, so a reader that takes the file in smaller blocks has
  // to join the pieces of one line before parsing it.
  const std::string big(50000, 'q');
  std::string file;
  for (int i = 0; i < 3; ++i)
    file += serialize_item(text_item("i" + std::to_string(i), 1, big)) + "\n";
  spit(file_of("work"), file);
  Context c = persisted("work");
  ASSERT_TRUE(load_history(c, state()));
  ASSERT_EQ(c.history.size(), 3u);
  EXPECT_EQ(c.history[0].targets.at("UTF8_STRING").data, big);
}

TEST_F(HistoryFiles, AnAppendAfterAnUnfinishedLastLineStartsALineOfItsOwn) {
  const std::string whole = serialize_item(text_item("kept", 1, "kept")) + "\n";
  const std::string last = serialize_item(text_item("last", 2, "last"));
  struct Case {
    const char* what;
    std::string file;
    std::string after_load;
    std::vector<std::string> ids_after_restart;
  };
  // What decides is whether the unfinished tail is a readable item. The first 20 bytes of `last`
  // are {"id":"last","ts":2, which cannot be parsed, so they go; the full text of `last` lacks
  // just its line feed and stays. The second case stops after the first byte of a two-byte
  // character, so the tail is not even valid UTF-8.
  const Case cases[] = {
      // A daemon killed in the middle of an append: the piece is cut away.
      {"cut off", whole + last.substr(0, 20), whole, {"new", "kept"}},
      {"cut off in a character", whole + "{\"id\":\"x\xc3", whole, {"new", "kept"}},
      // Written by hand without a final line feed: kept, and the new item
      // goes on the next line.
      {"no final line feed", whole + last, whole + last, {"new", "last", "kept"}},
      {"whole lines", whole, whole, {"new", "kept"}},
  };
  for (const Case& c : cases) {
    spit(file_of("work"), c.file);
    Context loaded = persisted("work");
    ASSERT_TRUE(load_history(loaded, state())) << c.what;
    // Read before anything is appended: the cut happens during the load, and a missing line feed
    // is not yet supplied at this point.
    EXPECT_EQ(slurp(file_of("work")), c.after_load) << c.what;
    ASSERT_TRUE(append_item(loaded, text_item("new", 3, "new"))) << c.what;
    // The appended item is checked through a fresh load because append_item writes to the file and
    // not to `loaded.history`. Were the new text glued to an unfinished line, that joined line
    // would be unreadable and both items would be lost.
    Context restarted = persisted("work");
    ASSERT_TRUE(load_history(restarted, state())) << c.what;
    EXPECT_EQ(ids_of(restarted), c.ids_after_restart) << c.what;
    EXPECT_TRUE(slurp(file_of("work")).ends_with("}\n")) << c.what;
  }
}

TEST_F(HistoryFiles, CreatesPrivateDirectoriesAndFiles) {
  // Neither "deep" nor anything below it exists yet, so one load has to create the whole chain and
  // the empty history file, each with its private mode.
  Context c = persisted("work");
  ASSERT_TRUE(load_history(c, path("deep/state")));
  EXPECT_EQ(mode_of(path("deep")), 0700u);
  EXPECT_EQ(mode_of(path("deep/state")), 0700u);
  EXPECT_EQ(mode_of(path("deep/state/contexts")), 0700u);
  EXPECT_EQ(mode_of(path("deep/state/contexts/work.jsonl")), 0600u);

  // A file left world-readable by an older version is narrowed.
  spit(file_of("open"), "");
  // Set explicitly, because the mode of a newly written file depends on the umask and might
  // already be narrow.
  fs::permissions(file_of("open"), fs::perms(0644));
  Context o = persisted("open");
  ASSERT_TRUE(load_history(o, state()));
  EXPECT_EQ(mode_of(file_of("open")), 0600u);

  ASSERT_TRUE(save_state_file(state(), "work"));
  EXPECT_EQ(mode_of(path("state/state.json")), 0600u);
}

TEST_F(HistoryFiles, UnsafeNamesNeverBecomeFiles) {
  // The last name needs its length given: built from the bare literal, the string would end at the
  // zero byte and become "n", an acceptable name.
  for (const std::string& name : std::vector<std::string>{"../escape", "a/b", ".hidden", ".", "..",
                                                          std::string("n\0ul", 4)}) {
    Context c = persisted(name);
    EXPECT_FALSE(load_history(c, state())) << name;
    EXPECT_FALSE(c.history_path) << name;
    // Adding after the refused load must work in memory alone; without a history_path there is no
    // file to save to.
    add_item(c, {{"UTF8_STRING", Payload::text("secret")}}, "m", 1 << 20, 1, [] { return 1u; });
  }
  EXPECT_FALSE(fs::exists(path("escape.jsonl")));
  // Not even the state directory appears, so the name is refused before anything is created.
  EXPECT_FALSE(fs::exists(path("state")));
  // The rule is not limited to ASCII letters: a hyphen, a space and an accented letter are all
  // accepted.
  EXPECT_TRUE(is_safe_context_name("work-1 é"));
  EXPECT_FALSE(is_safe_context_name(""));
}

TEST_F(HistoryFiles, SymlinkedHistoryIsNotFollowed) {
  spit(path("elsewhere"), "{\"id\":\"x\",\"ts\":1,\"mime\":\"m\"}\n");
  // Made by hand, since the link must be in place before the first load.
  fs::create_directories(path("state/contexts"));
  fs::create_symlink(path("elsewhere"), file_of("work"));
  Context c = persisted("work");
  EXPECT_FALSE(load_history(c, state()));
  EXPECT_TRUE(c.history.empty());
  EXPECT_FALSE(c.history_path);
  add_item(c, {{"UTF8_STRING", Payload::text("secret")}}, "m", 1 << 20, 1, [] { return 1u; });
  // The link's target was neither read into the history nor appended to by the add above.
  EXPECT_EQ(slurp(path("elsewhere")), "{\"id\":\"x\",\"ts\":1,\"mime\":\"m\"}\n");
}

TEST_F(HistoryFiles, ContextWithoutPersistCreatesNothing) {
  spit(file_of("plain"), "{\"id\":\"x\",\"ts\":1,\"mime\":\"m\"}\n");
  ContextSettings s;
  s.name = "plain";
  Context c(s);
  // Having nothing to load counts as success, so a false result can be kept for real failures. The
  // file already there is ignored.
  ASSERT_TRUE(load_history(c, state()));
  EXPECT_TRUE(c.history.empty());
  EXPECT_FALSE(c.history_path);
  // Both calls must leave the file alone: the rewrite reports success without writing, and
  // clearing must not truncate a file this context does not own.
  ASSERT_TRUE(rewrite_history(c));
  clear_history(c);
  EXPECT_EQ(slurp(file_of("plain")), "{\"id\":\"x\",\"ts\":1,\"mime\":\"m\"}\n");
}

TEST_F(HistoryFiles, AppendsRewritesAndReopens) {
  Context c = persisted("work", 3);
  ASSERT_TRUE(load_history(c, state()));
  // The counter sits behind a shared pointer, so copies of the IdSource continue one sequence, and
  // the lambda can increment it without being mutable.
  const IdSource ids = [n = std::make_shared<std::uint32_t>(0)] { return ++*n; };
  for (const char* t : {"a", "b", "c", "d"})
    add_item(c, {{"UTF8_STRING", Payload::text(t)}}, "m", 1 << 20, 1, ids);
  // By now the limit of 3 has dropped "a" and memory holds d, c, b. The equal text moves b to the
  // front with id 00000002 and the new time 2. That makes five file lines, not past twice the
  // limit (6), so no rewrite happens yet.
  add_item(c, {{"UTF8_STRING", Payload::text("b")}}, "m", 1 << 20, 2, ids);  // dedup: b again
  // Appends keep every line, the dropped "a" and both lines of "b" included.
  EXPECT_EQ(slurp(file_of("work")),
            "{\"id\":\"00000001\",\"ts\":1,\"mime\":\"m\",\"targets\":{\"UTF8_STRING\":{\"text\":"
            "\"a\"}}}\n"
            "{\"id\":\"00000002\",\"ts\":1,\"mime\":\"m\",\"targets\":{\"UTF8_STRING\":{\"text\":"
            "\"b\"}}}\n"
            "{\"id\":\"00000003\",\"ts\":1,\"mime\":\"m\",\"targets\":{\"UTF8_STRING\":{\"text\":"
            "\"c\"}}}\n"
            "{\"id\":\"00000004\",\"ts\":1,\"mime\":\"m\",\"targets\":{\"UTF8_STRING\":{\"text\":"
            "\"d\"}}}\n"
            "{\"id\":\"00000002\",\"ts\":2,\"mime\":\"m\",\"targets\":{\"UTF8_STRING\":{\"text\":"
            "\"b\"}}}\n");

  // After a restart the moved item shows once, at the head.
  Context again = persisted("work", 3);
  ASSERT_TRUE(load_history(again, state()));
  // Read from the end of the file: b with time 2, d, c. The older line of b is a duplicate and "a"
  // lies beyond the limit.
  EXPECT_EQ(ids_of(again), (std::vector<std::string>{"00000002", "00000004", "00000003"}));

  ASSERT_TRUE(rewrite_history(c));
  // Oldest first, the reverse of memory, so that a later load puts b back at the head.
  const std::string rewritten =
      "{\"id\":\"00000003\",\"ts\":1,\"mime\":\"m\",\"targets\":{\"UTF8_STRING\":{\"text\":\"c\"}}}"
      "\n"
      "{\"id\":\"00000004\",\"ts\":1,\"mime\":\"m\",\"targets\":{\"UTF8_STRING\":{\"text\":\"d\"}}}"
      "\n"
      "{\"id\":\"00000002\",\"ts\":2,\"mime\":\"m\",\"targets\":{\"UTF8_STRING\":{\"text\":\"b\"}}}"
      "\n";
  EXPECT_EQ(slurp(file_of("work")), rewritten);
  EXPECT_EQ(mode_of(file_of("work")), 0600u);

  // The handle follows the new file.
  ASSERT_TRUE(append_item(c, Item{"n", 3, "m", {}}));
  // Had the handle stayed on the replaced file, this line would have gone there and be missing
  // here.
  EXPECT_EQ(slurp(file_of("work")),
            rewritten + "{\"id\":\"n\",\"ts\":3,\"mime\":\"m\",\"targets\":{}}\n");

  // A handle lost by a failed reopen is opened again at the next append.
  c.history_file.reset();
  ASSERT_TRUE(append_item(c, Item{"r", 4, "m", {}}));
  EXPECT_TRUE(
      slurp(file_of("work")).ends_with("{\"id\":\"r\",\"ts\":4,\"mime\":\"m\",\"targets\":{}}\n"));
  for (const auto& entry : fs::directory_iterator(path("state/contexts")))
    EXPECT_EQ(entry.path().filename(), "work.jsonl");  // no temporary left behind
}

TEST_F(HistoryFiles, FailedRewriteLeavesTheFileAndHandle) {
  Context c = persisted("work");
  ASSERT_TRUE(load_history(c, state()));
  ASSERT_TRUE(append_item(c, text_item("a", 1, "a")));
  const std::string before = slurp(file_of("work"));
  // Memory now holds an item the file lacks, so a rewrite that went through by mistake would
  // change the file and be noticed below.
  c.history.push_front(text_item("b", 2, "b"));
  const std::string real_path = *c.history_path;
  // A parent that is a regular file: the temporary file cannot be made.
  spit(path("blocker"), "");
  c.history_path = path("blocker/work.jsonl");
  EXPECT_FALSE(rewrite_history(c));
  // The open handle survives the failure, leaving later appends a file to go to.
  EXPECT_TRUE(c.history_file);
  c.history_path = real_path;
  EXPECT_EQ(slurp(file_of("work")), before);
}

TEST_F(HistoryFiles, ClearEmptiesHistoryAndFile) {
  Context c = persisted("work");
  ASSERT_TRUE(load_history(c, state()));
  // append_item does not touch the history, so the test puts the item in both places itself.
  c.history.push_front(text_item("a", 1, "a"));
  ASSERT_TRUE(append_item(c, c.history.front()));
  clear_history(c);
  EXPECT_TRUE(c.history.empty());
  // The file is emptied but still exists.
  EXPECT_EQ(slurp(file_of("work")), "");
  // Shows that the handle still works after clearing and that the new line starts at the beginning
  // of the file.
  ASSERT_TRUE(append_item(c, text_item("b", 2, "b")));
  EXPECT_EQ(slurp(file_of("work")), serialize_item(text_item("b", 2, "b")) + "\n");
}

TEST_F(HistoryFiles, FindItemTakesTheNewestMatch) {
  Context c = persisted("work");
  // Set directly, because add_item keeps ids unique and would not produce two items called "x".
  c.history = {text_item("x", 3, "new"), text_item("y", 2, "y"), text_item("x", 1, "old")};
  ASSERT_NE(find_item(c, "x"), nullptr);
  EXPECT_EQ(find_item(c, "x")->ts, 3u);
  EXPECT_EQ(find_item(c, "z"), nullptr);
  EXPECT_EQ(find_item(c, "X"), nullptr);
}

TEST_F(HistoryFiles, StateFileRoundTripsAndFallsBackToTheFirstContext) {
  std::vector<Context> contexts;
  // "regular" appears at index 1 and again at 3; the lookup below must give 1.
  for (const char* name : {"scratch", "regular", "secret", "regular"})
    contexts.emplace_back(ContextSettings{name, {}, 10, false, true, AutoWipe::None});

  EXPECT_EQ(read_state_file(state(), contexts), 0u);  // no file
  ASSERT_TRUE(save_state_file(state(), "regular"));
  EXPECT_EQ(slurp(path("state/state.json")), "{\"active\":\"regular\"}");
  EXPECT_EQ(read_state_file(state(), contexts), 1u);
  // Saving does not check the name against the known contexts, and quotes and line feeds in it are
  // escaped so the file stays valid JSON.
  ASSERT_TRUE(save_state_file(state(), "say \"hi\"\n"));
  EXPECT_EQ(slurp(path("state/state.json")), "{\"active\":\"say \\\"hi\\\"\\n\"}");

  // Whatever cannot be used, be it an unknown name, different capitals, a wrong type or broken
  // JSON, gives index 0. Index 2 is "secret", so a fallback cannot pass for a match.
  const std::pair<const char*, std::size_t> cases[] = {
      {R"({"active":"secret"})", 2},
      {R"( {"other":1,"active":"secret"} )", 2},
      {R"({"active":"gone"})", 0},
      {R"({"active":"Secret"})", 0},
      {R"(["secret"])", 0},
      {R"({"active":7})", 0},
      {R"({"active":"secret")", 0},
      {"\xff", 0},
      {"", 0},
  };
  for (const auto& [text, index] : cases) {
    spit(path("state/state.json"), text);
    EXPECT_EQ(read_state_file(state(), contexts), index) << text;
  }
}

TEST_F(HistoryFiles, LoadStorePicksTheSavedContext) {
  DaemonConfig config;
  config.contexts = default_contexts();
  spit(file_of("regular"), serialize_item(text_item("r1", 9, "kept")) + "\n");
  // A decoy: a readable file under the name of a context that does not persist.
  spit(file_of("scratch"), serialize_item(text_item("s1", 9, "ignored")) + "\n");
  ASSERT_TRUE(save_state_file(state(), "secret"));
  Store store = build_store(config, state(), [] { return 1u; });
  load_store(store);
  // The saved name, not the default 0 from build_store, decides the active context.
  EXPECT_EQ(store.active, 2u);
  EXPECT_TRUE(store.contexts[0].history.empty());  // scratch does not persist
  ASSERT_EQ(store.contexts[1].history.size(), 1u);
  EXPECT_EQ(store.contexts[1].history.front().id, "r1");
}

}  // namespace
}  // namespace quor::clip
