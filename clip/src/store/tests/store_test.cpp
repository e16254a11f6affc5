/*
 * These tests drive the store from raw captured bytes to saved history: encoding, the choice of
 * mime, previews, limits, deduplication, versions and ids, then files on disk. The earlier ones
 * work on a Context in memory and call add_item directly. Those on StoreFiles call build_store and
 * load_store before adding items, and several open a second Store over the same directory to see
 * what the first one left there. Ids come mainly from counting_ids, so the expected order of a
 * history can be written out as literals.
 */
#include "clip/src/store/store.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "clip/src/store/history.hpp"
#include "clip/src/store/tests/temp_dir.hpp"

namespace quor::clip {
namespace {

using Payload = TargetPayload;

// Ids 00000001, 00000002, … in order.
IdSource counting_ids() {
  // The counter sits behind a shared_ptr, so copies of the returned lambda continue one sequence
  // instead of each starting again. A second call to counting_ids does start again at 1.
  auto next = std::make_shared<std::uint32_t>(0);
  return [next] { return ++*next; };
}

// Deduplication is on unless a test turns it off; tests that need equal texts to stay separate
// items pass false.
Context make_context(std::uint64_t max_items = 100, bool dedup = true) {
  ContextSettings s;
  s.name = "work";
  s.max_items = max_items;
  s.dedup = dedup;
  return Context(s);
}

// Both names carry the same text. The second one matters for deduplication: a case further down
// keeps UTF8_STRING equal, gives text/plain;charset=utf-8 in base64 form, and expects no match.
Targets text_targets(const std::string& text) {
  return {{"UTF8_STRING", Payload::text(text)}, {"text/plain;charset=utf-8", Payload::text(text)}};
}

// The order is that of the history, so the newest or most recently refreshed item comes first.
std::vector<std::string> ids_of(const Context& c) {
  std::vector<std::string> ids;
  for (const Item& item : c.history) ids.push_back(item.id);
  return ids;
}

TEST(EncodeTargets, TextOnlyForUtf8WithoutZeroBytes) {
  const Targets targets = encode_targets({
      {"a", "plain"},
      {"b", std::string("nul\0byte", 8)},
      {"c", "\xff\xfe"},
      {"d", ""},
      {"e", "x"},
  });
  EXPECT_EQ(targets.at("a"), Payload::text("plain"));
  // A zero byte forces base64 although the bytes are valid UTF-8. The 8 bytes become 12
  // characters.
  EXPECT_EQ(targets.at("b"), Payload::binary("bnVsAGJ5dGU="));
  EXPECT_EQ(targets.at("c"), Payload::binary("//4="));
  EXPECT_EQ(targets.at("d"), Payload::text(""));
  EXPECT_EQ(targets.at("e"), Payload::text("x"));
  // 0x80 cannot start a UTF-8 character, so the value is binary and its two bytes become four
  // base64 characters, padding included. Kept as text, the size would be 2.
  EXPECT_EQ(encode_targets({{"one", "\x01\x80"}}).at("one").data.size(), 4u);
}

// The cases show the precedence: an image name beats plain text, a file list beats HTML, HTML
// beats UTF-8 text, and with no known name the lowest in byte order wins. The result need not be
// one of the names offered: the x-special names give text/uri-list, and UTF8_STRING gives
// text/plain;charset=utf-8.
TEST(ChooseMime, FirstRuleThatApplies) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"image/png", "text/plain"}, "image/png"},
      {{"image/png", "image/bmp"}, "image/bmp"},
      {{"image/", "TEXT"}, "image/"},
      {{"image", "TEXT"}, "TEXT"},  // too short for an image type
      {{"text/html", "x-special/gnome-copied-files"}, "text/uri-list"},
      {{"x-special/nautilus-clipboard"}, "text/uri-list"},
      {{"text/uri-list", "UTF8_STRING"}, "text/uri-list"},
      {{"text/html", "UTF8_STRING"}, "text/html"},
      {{"UTF8_STRING", "STRING"}, "text/plain;charset=utf-8"},
      {{"text/plain"}, "text/plain;charset=utf-8"},
      {{"STRING"}, "STRING"},
      {{"b-other", "a-other"}, "a-other"},
      {{"Z", "a"}, "Z"},  // byte order: upper case first
  };
  for (const auto& [names, mime] : cases) {
    TargetData data;
    // Each target holds the same byte, so only the names can decide the outcome.
    for (const auto& n : names) data.emplace(n, "x");
    EXPECT_EQ(choose_mime(data), mime) << names.front();
  }
}

// A preferred name counts only when its payload is text. In the second case
// text/plain;charset=utf-8 is base64, so TEXT supplies "t". Without a preferred name the first
// text payload in name order is used: aaa is binary, so mmm wins over zzz.
TEST(ItemText, PreferredTargetsThenAnyTextInNameOrder) {
  const struct {
    Targets targets;
    std::optional<std::string> text;
  } cases[] = {
      {{{"STRING", Payload::text("s")}, {"UTF8_STRING", Payload::text("u")}}, "u"},
      {{{"text/plain;charset=utf-8", Payload::binary("QQ==")}, {"TEXT", Payload::text("t")}}, "t"},
      {{{"text/plain", Payload::text("p")}, {"STRING", Payload::text("s")}}, "p"},
      {{{"zzz", Payload::text("z")}, {"aaa", Payload::binary("QQ==")}, {"mmm", Payload::text("m")}},
       "m"},
      {{{"image/png", Payload::binary("QQ==")}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const Item item{"id", 0, "m", c.targets};
    const auto text = item_text(item);
    // The text is copied into a std::string so that both branches have the same optional type as
    // the expected value.
    EXPECT_EQ(text ? std::optional<std::string>(std::string(*text)) : std::nullopt, c.text);
  }
}

TEST(ItemPreview, FoldsTrimsAndCuts) {
  const std::string eighty(80, 'x');
  // 81 characters take 162 bytes here, which shows that the preview limit of 80 counts characters
  // and not bytes.
  const std::string wide_81 = [] {
    std::string s;
    for (int i = 0; i < 81; ++i) s += "\xc3\xa9";  // é, two bytes each
    return s;
  }();
  // The cut keeps 79 characters, 158 bytes, and the ellipsis takes the 80th place.
  const std::string wide_79 = wide_81.substr(0, 79 * 2);
  // Tab, CR and LF each turn into one space, so "b\r\nc" gets two. Text that is absent, empty or
  // blank falls back to a label in brackets, and the label says image only for a mime with the
  // slash: plain "image" is labelled binary.
  const struct {
    std::string mime;
    std::optional<std::string> text;
    std::string preview;
  } cases[] = {
      {"text/plain;charset=utf-8", "  a\tb\r\nc  ", "a b  c"},
      {"text/plain;charset=utf-8", eighty, eighty},
      {"text/plain;charset=utf-8", eighty + "y", std::string(79, 'x') + "\u2026"},
      {"text/plain;charset=utf-8", wide_81, wide_79 + "\u2026"},
      {"text/plain;charset=utf-8", "\u3000 lead\x0b", "lead"},
      {"text/plain;charset=utf-8", "bell\x07", "bell\x07"},  // other controls stay
      {"text/plain;charset=utf-8", " \t\n", "[binary text/plain;charset=utf-8]"},
      {"image/png", std::nullopt, "[image image/png]"},
      {"image", std::nullopt, "[binary image]"},
      {"application/pdf", "", "[binary application/pdf]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        item_preview(c.mime, c.text ? std::optional<std::string_view>(*c.text) : std::nullopt),
        c.preview)
        << c.preview;
  }
}

// The three-byte character would end at byte 1025, one past the limit of 1024, so it is dropped
// whole and 1022 bytes remain.
TEST(AddItem, SizeLimitCutsTextOnCharacterBoundaries) {
  // 1022 ASCII bytes, then a 3-byte character that crosses byte 1024.
  const std::string crossing = std::string(1022, 'a') + "\xe2\x82\xac" + std::string(975, 'b');
  ASSERT_EQ(crossing.size(), 2000u);
  Context c = make_context(100, false);
  add_item(c,
           {{"UTF8_STRING", Payload::text(crossing)},
            {"text/plain", Payload::text(std::string(2000, 'z'))}},
           "text/plain;charset=utf-8", 1024, 10, counting_ids());
  const Item& item = c.history.front();
  EXPECT_EQ(item.targets.at("UTF8_STRING").data, std::string(1022, 'a'));
  // The two texts still add up to 2046 bytes after the cut, so the limit bounds each text and not
  // their sum.
  EXPECT_EQ(item.targets.at("text/plain").data, std::string(1024, 'z'));  // each cut alone
}

TEST(AddItem, SizeLimitDropsBase64TargetsInNameOrderFirst) {
  // Both lengths are multiples of 3, so there is no padding and three quarters of the base64
  // length is exact: 1600 characters count as 1200, and 400 as 300. All four targets together come
  // to 1200 + 300 + 1200 + 500 = 3200, which is over 2100.
  const std::string b64_1200 = base64_encode(std::string(1200, 'q'));  // payload size 1200
  const std::string b64_300 = base64_encode(std::string(300, 'q'));
  Context c = make_context(100, false);
  add_item(c,
           {{"a/first", Payload::binary(b64_1200)},
            {"b/second", Payload::binary(b64_300)},
            {"c/third", Payload::binary(b64_1200)},
            {"text", Payload::text(std::string(500, 't'))}},
           "a/first", 2100, 10, counting_ids());
  // Dropping a/first (1200) leaves 2000 <= 2100: nothing else goes, no text is cut.
  const Targets& kept = c.history.front().targets;
  EXPECT_FALSE(kept.contains("a/first"));
  EXPECT_TRUE(kept.contains("b/second"));
  EXPECT_TRUE(kept.contains("c/third"));
  EXPECT_EQ(kept.at("text").data.size(), 500u);

  // Here dropping the binary target is not enough: 1800 falls to 1500, still above 1024, so the
  // text is cut as well.
  Context d = make_context(100, false);
  add_item(d,
           {{"a/bin", Payload::binary(b64_300)}, {"text", Payload::text(std::string(1500, 't'))}},
           "a/bin", 1024, 10, counting_ids());
  EXPECT_FALSE(d.history.front().targets.contains("a/bin"));
  EXPECT_EQ(d.history.front().targets.at("text").data.size(), 1024u);
}

TEST(AddItem, DedupMovesTheMatchingItemToTheHead) {
  Context c = make_context();
  // One source is shared by the calls, so the ids run on from item to item.
  const IdSource ids = counting_ids();
  add_item(c, text_targets("one"), "m", 1 << 20, 100, ids);
  add_item(c, text_targets("two"), "m", 1 << 20, 101, ids);
  add_item(c, text_targets("three"), "m", 1 << 20, 102, ids);
  ASSERT_EQ(ids_of(c), (std::vector<std::string>{"00000003", "00000002", "00000001"}));

  // The match rests on the text, not on the full set of targets or the mime: an extra TEXT entry
  // and another mime still find the first item.
  Targets again = text_targets("one");
  again.emplace("TEXT", Payload::text("one"));
  // add_item returns the id of the item it refreshed. That item keeps its id but takes the new
  // time, mime and targets, and the other two keep their order behind it.
  EXPECT_EQ(add_item(c, again, "text/x", 1 << 20, 200, ids), "00000001");
  EXPECT_EQ(ids_of(c), (std::vector<std::string>{"00000001", "00000003", "00000002"}));
  EXPECT_EQ(c.history.front().ts, 200u);
  EXPECT_EQ(c.history.front().mime, "text/x");
  EXPECT_TRUE(c.history.front().targets.contains("TEXT"));
}

TEST(AddItem, WhenDedupDoesNotApply) {
  const struct {
    const char* label;
    bool dedup;
    Targets second;
  } cases[] = {
      {"dedup off", false, text_targets("same")},
      {"plain target in base64 form",
       true,
       {{"text/plain;charset=utf-8", Payload::binary(base64_encode("same"))},
        {"UTF8_STRING", Payload::text("same")}}},
      {"image only", true, {{"image/png", Payload::binary("c2FtZQ==")}}},
  };
  for (const auto& c : cases) {
    Context context = make_context(100, c.dedup);
    const IdSource ids = counting_ids();
    // The image case needs the same image stored first, or the two items would differ anyway and
    // prove nothing. The label is wrapped in std::string so that characters are compared and not
    // pointers.
    if (std::string(c.label) == "image only")
      add_item(context, c.second, "image/png", 1 << 20, 1, ids);
    else
      add_item(context, text_targets("same"), "m", 1 << 20, 1, ids);
    add_item(context, c.second, "m", 1 << 20, 2, ids);
    EXPECT_EQ(context.history.size(), 2u) << c.label;
    EXPECT_NE(context.history[0].id, context.history[1].id) << c.label;
  }
}

// The third item exceeds the limit of 2, so the one at the tail, 00000001, goes.
TEST(AddItem, MaxItemsDropsTheOldest) {
  Context c = make_context(2);
  const IdSource ids = counting_ids();
  for (const char* t : {"a", "b", "c"}) add_item(c, text_targets(t), "m", 1 << 20, 1, ids);
  EXPECT_EQ(ids_of(c), (std::vector<std::string>{"00000003", "00000002"}));
}

TEST(AddItem, IdsStayUniqueWhenTheSourceRepeats) {
  Context c = make_context(50, false);
  // A source that repeats one value forces a collision on each add after the first. Deduplication
  // is off and the limit is 50, so all 20 items stay and can be compared.
  const IdSource stuck = [] { return 0xabcdef00u; };
  for (int i = 0; i < 20; ++i) add_item(c, text_targets("x"), "m", 1 << 20, 5, stuck);
  const auto ids = ids_of(c);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  // The last entry is the oldest item. Nothing held the drawn id yet, so it was used unchanged.
  EXPECT_EQ(ids.back(), "abcdef00");
}

// Positions match ids_of: index 0 is the head of the history.
std::vector<std::uint64_t> versions_of(const Context& c) {
  std::vector<std::uint64_t> versions;
  for (const Item& item : c.history) versions.push_back(item.version);
  return versions;
}

// What the server keeps under an item's version must be worked out again
// whenever the store takes an item in or changes one; nothing else may
// change a version.
TEST(ItemVersion, NewForEveryItemTakenInOrChanged) {
  // The limit of 3 is chosen so that the fourth text, added at the end, pushes one item out.
  Context c = make_context(3);
  const IdSource ids = counting_ids();
  add_item(c, text_targets("a"), "m", 1 << 20, 100, ids);
  add_item(c, text_targets("b"), "m", 1 << 20, 101, ids);
  const auto before = versions_of(c);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_NE(before[0], 0u);
  EXPECT_NE(before[1], 0u);
  EXPECT_NE(before[0], before[1]);

  // A refresh by deduplication keeps the id and takes a new version.
  add_item(c, text_targets("a"), "text/html", 1 << 20, 102, ids);
  const auto refreshed = versions_of(c);
  EXPECT_EQ(ids_of(c), (std::vector<std::string>{"00000001", "00000002"}));
  // The refresh swapped the two places: b moved from index 0 to 1 with its version unchanged. The
  // item at the head is a, whose new version must differ from its old one and be higher than b's.
  EXPECT_EQ(refreshed[1], before[0]);
  EXPECT_NE(refreshed[0], before[1]);
  EXPECT_GT(refreshed[0], before[0]);

  // Items the store leaves alone keep theirs.
  add_item(c, text_targets("c"), "m", 1 << 20, 103, ids);
  add_item(c, text_targets("d"), "m", 1 << 20, 104, ids);
  // Adding c and d pushes b out and leaves d, c, a, so a now stands at index 2 with the version
  // its refresh gave it.
  EXPECT_EQ(versions_of(c)[2], refreshed[0]);
}

TEST(IdSource, FormatAndFallbackWithoutRandomDevice) {
  // Ids are lower-case hex, padded with zeros to eight digits.
  EXPECT_EQ(format_item_id(0x3fa0c21b), "3fa0c21b");
  EXPECT_EQ(format_item_id(0x1), "00000001");

  // No random device: ids drawn in the same second must still differ.
  const IdSource fallback = system_id_source("/nonexistent/urandom");
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 10000; ++i) seen.insert(fallback());
  EXPECT_EQ(seen.size(), 10000u);

  const IdSource random = system_id_source();
  EXPECT_NE(random(), random());
}

// Each test works under path("state"), which does not exist until the store or the test creates
// it.
class StoreFiles : public testing::TempDirTest {};

TEST_F(StoreFiles, ContextWithoutPersistNeverTouchesTheDisk) {
  DaemonConfig config;
  config.contexts = default_contexts();
  config.contexts[1].persist = false;
  Store store = build_store(config, path("state"), counting_ids());
  load_store(store);
  add_item(store.contexts[0], text_targets("a"), "m", 1 << 20, 1, store.next_id);
  // The directory itself must be absent, so neither loading nor adding may create it, even empty.
  EXPECT_FALSE(std::filesystem::exists(path("state")));
}

TEST_F(StoreFiles, ItemsReadFromAHistoryFileHaveVersionsOfTheirOwn) {
  DaemonConfig config;
  config.contexts = default_contexts();
  config.contexts[0].persist = true;
  std::vector<std::uint64_t> saved;
  {
    // The inner scope destroys the first store before a second one opens the same file.
    Store store = build_store(config, path("state"), counting_ids());
    load_store(store);
    add_item(store.contexts[0], text_targets("kept\r\n"), "m", 1 << 20, 11, store.next_id);
    add_item(store.contexts[0], {{"application/pdf", Payload::binary("JVBE")}}, "application/pdf",
             1 << 20, 12, store.next_id);
    saved = versions_of(store.contexts[0]);
  }
  Store again = build_store(config, path("state"), counting_ids());
  load_store(again);
  const auto loaded = versions_of(again.contexts[0]);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_NE(loaded[0], loaded[1]);
  for (const std::uint64_t v : loaded) {
    // Loaded items take new numbers above both earlier ones; the versions they had when saved are
    // not reused.
    EXPECT_GT(v, std::max(saved[0], saved[1]));
  }
}

TEST_F(StoreFiles, CommitStoresIntoTheActiveContext) {
  DaemonConfig config;
  config.contexts = default_contexts();
  Store store = build_store(config, path("state"), counting_ids());
  store.active = 1;

  // A capture without targets prepares nothing, unlike one target with empty data, which is tried
  // at the end.
  EXPECT_FALSE(prepare_capture({}));

  // Capturing takes two steps: prepare_capture works out mime and preview without the store, then
  // commit_capture consumes the result and adds the item.
  auto prepared = prepare_capture({{"UTF8_STRING", " hi\n"}, {"image/png", "\x89PNG"}});
  ASSERT_TRUE(prepared);
  // Mime and preview can come from different targets: the image decides the mime, while the
  // preview is the trimmed text.
  EXPECT_EQ(prepared->mime, "image/png");
  EXPECT_EQ(prepared->preview, "hi");
  const CommitResult result = commit_capture(store, std::move(*prepared), 77);
  EXPECT_EQ(result.context, "regular");
  EXPECT_EQ(result.id, "00000001");
  // The size counts raw bytes, 4 for " hi\n" and 4 for the image. An estimate from base64 would
  // give the image 6.
  EXPECT_EQ(result.size, 8u);
  EXPECT_EQ(capture_message(result),
            "quorClip: captured 2 target(s), 8B total into 'regular' as 00000001");
  ASSERT_EQ(store.contexts[1].history.size(), 1u);
  EXPECT_TRUE(store.contexts[0].history.empty());
  EXPECT_EQ(store.contexts[1].history.front().ts, 77u);

  // head_data returns the captured bytes: base64 is decoded again and the spaces trimmed for the
  // preview are still there.
  const auto served = head_data(store.active_context());
  ASSERT_TRUE(served);
  EXPECT_EQ(*served, (TargetData{{"UTF8_STRING", " hi\n"}, {"image/png", "\x89PNG"}}));
  EXPECT_FALSE(head_data(store.contexts[0]));

  // One target of empty data is still a capture: an empty text.
  auto empty = prepare_capture({{"UTF8_STRING", ""}});
  ASSERT_TRUE(empty);
  commit_capture(store, std::move(*empty), 78);
  EXPECT_EQ(store.contexts[1].history.front().targets.at("UTF8_STRING"), Payload::text(""));
}

// A disk that fills up and frees again: a small tmpfs over the state
// directory where this process may mount one, else a file size limit that
// makes every write past the current size fail.
class FullDisk {
 public:
  explicit FullDisk(std::string dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    // Mounting needs privileges the test process may lack. A failure is no error here; it only
    // selects the file size limit in fill.
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
  }
  // Room is made first so that the size limit does not outlive the object. MNT_DETACH lets the
  // unmount go ahead even if a file there is still open, and the directory can then be removed in
  // TearDown.
  ~FullDisk() {
    make_room();
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }

  // The history file must already exist, because its present size becomes the limit when there is
  // no mount. SIGXFSZ is ignored on that path since its default action would end the process;
  // ignored, the write fails with an error the store can report.
  void fill(const std::string& history_file) {
    if (mounted_) {
      // Each block is flushed so that it reaches the file system at once; the loop ends when a
      // write or flush fails, which means the tmpfs is full.
      std::ofstream filler(dir_ + "/filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) filler.flush();
      return;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    limited_ = true;
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so make_room may raise the soft one
    // again without privileges. The limit holds for the whole process until then.
    limit.rlim_cur = std::filesystem::file_size(history_file);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }

  // May run more than once: the test calls it and the destructor does so again. Removing a missing
  // filler is not an error, and limited_ keeps the old limit from being set twice.
  void make_room() {
    if (mounted_) std::filesystem::remove(dir_ + "/filler");
    if (limited_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    limited_ = false;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  bool limited_ = false;
  // Holds the previous limit and is meaningful only while limited_ is true.
  rlimit saved_{};
};

TEST_F(StoreFiles, AFullDiskLosesNoAcknowledgedItem) {
  DaemonConfig config;
  config.contexts = {ContextSettings{}};
  config.contexts[0].name = "regular";
  config.contexts[0].persist = true;
  // Declared before the stores, so it is destroyed after them, and the mount is in place before
  // anything is written below it.
  FullDisk disk(path("state"));
  const std::string file = path("state/contexts/regular.jsonl");
  {
    Store store = build_store(config, path("state"), counting_ids());
    load_store(store);
    Context& c = store.contexts[0];
    add_item(c, text_targets("before"), "m", 1 << 20, 1, store.next_id);
    EXPECT_FALSE(c.save_error);
    const std::string saved = slurp(file);

    disk.fill(file);
    // A short line might still fit in the unused tail of the file's last page. A text of 8000
    // bytes is longer than a 4096-byte page, so this save has to fail.
    add_item(c, text_targets(std::string(8000, 'a')), "m", 1 << 20, 2, store.next_id);
    ASSERT_TRUE(c.save_error);
    EXPECT_TRUE(c.save_error->starts_with("cannot save to history: ")) << *c.save_error;
    EXPECT_EQ(slurp(file), saved);  // no partial line left behind
    // Cleared by hand so that a second report can be told from the first.
    c.save_error.reset();
    add_item(c, text_targets("still full"), "m", 1 << 20, 3, store.next_id);
    EXPECT_FALSE(c.save_error);  // said once
    // Items that could not be saved still stay in memory.
    EXPECT_EQ(c.history.size(), 3u);

    disk.make_room();
    add_item(c, text_targets("after"), "m", 1 << 20, 4, store.next_id);
    EXPECT_FALSE(c.save_error);
    add_item(c, text_targets("later"), "m", 1 << 20, 5, store.next_id);
  }
  Store again = build_store(config, path("state"), counting_ids());
  load_store(again);
  // 00000002 and 00000003 were added while the disk was full. They are here because the store
  // wrote them once saving worked again, in their proper order.
  EXPECT_EQ(ids_of(again.contexts[0]),
            (std::vector<std::string>{"00000005", "00000004", "00000003", "00000002", "00000001"}));
}

TEST_F(StoreFiles, TheHistoryFileKeepsAtMostTwiceMaxItemsLines) {
  DaemonConfig config;
  config.contexts = {ContextSettings{}};
  config.contexts[0].name = "regular";
  config.contexts[0].persist = true;
  config.contexts[0].max_items = 200;
  const std::string file = path("state/contexts/regular.jsonl");
  // Counts the lines now in the file; the limits below are stated in lines.
  const auto lines = [&] {
    const std::string text = slurp(file);
    return std::count(text.begin(), text.end(), '\n');
  };
  {
    Store store = build_store(config, path("state"), counting_ids());
    load_store(store);
    // With a limit of 200, 3000 adds pass 400 lines many times over, so the file has to be
    // rewritten along the way and not just appended to.
    for (int i = 0; i < 3000; ++i)
      add_item(store.contexts[0], text_targets(fmt::format("secret {}", i)), "m", 1 << 20, 1,
               store.next_id);
    EXPECT_LE(lines(), 400);
    // Text of dropped items must leave the disk too. The quotes make the search match the whole
    // value.
    EXPECT_EQ(slurp(file).find("\"secret 0\""), std::string::npos);
  }
  Store again = build_store(config, path("state"), counting_ids());
  load_store(again);
  ASSERT_EQ(again.contexts[0].history.size(), 200u);
  EXPECT_EQ(again.contexts[0].history.front().id, format_item_id(3000));
  EXPECT_LE(lines(), 400);

  // A file grown past the limit by an older version, or a smaller limit
  // now, is cut down at load.
  config.contexts[0].max_items = 10;
  Store smaller = build_store(config, path("state"), counting_ids());
  load_store(smaller);
  // Loading cuts to max_items itself, 10 lines and not 20; the newest items are the ones kept.
  EXPECT_EQ(lines(), 10);
  EXPECT_EQ(smaller.contexts[0].history.front().id, format_item_id(3000));
}

}  // namespace
}  // namespace quor::clip
