/*
 * Pins down, byte for byte, what is printed for a reply. The line builders come first, then
 * render_response, which uses them for list and contexts. In plain mode the command decides which
 * member of the reply is shown and whether it goes to out or err; in JSON mode the reply is
 * encoded again and the command makes no difference. Control characters are replaced in listed
 * previews, while get passes its value through unchanged.
 */
#include "clip/src/bin/quorClipCtrl/output.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quor::clip::ctrl {
namespace {

TEST(CtrlOutput, ListLines) {
  // The summary holds id, preview, size and ts; ts is not printed. The number is right-aligned in
  // three columns and the size in six.
  EXPECT_EQ(item_line(1, {"a1", "hello", 5, 0}), "  1  a1       5B  hello\n");
  // Wider than its column: printed whole, the rest moves right.
  EXPECT_EQ(item_line(2, {"b2", "x", 1234567, 0}), "  2  b2  1234567B  x\n");
  // 1000 outgrows the number column and is printed whole. An empty preview leaves the two
  // separating blanks at the end of the line.
  EXPECT_EQ(item_line(1000, {"c3", "", 0, 0}), "1000  c3       0B  \n");
}

TEST(CtrlOutput, ContextLines) {
  // The summary holds name, item count, maximum, persist and active. In the accented case below,
  // four characters get 20 blanks where the seven of "regular" get 17, so the counts line up; by
  // bytes it would be 19.
  EXPECT_EQ(context_line({"regular", 3, 100, true, true}),
            "*  regular                 3/100   persist=yes\n");
  EXPECT_EQ(context_line({"scratch", 0, 20, false, false}),
            "   scratch                 0/20    persist=no\n");
  // Widths count characters, not bytes; nothing is cut.
  EXPECT_EQ(context_line({"caf\u00e9", 1, 2, false, false}),
            "   caf\u00e9" + std::string(20, ' ') + "1/2     persist=no\n");
  // Even an overlong name keeps one blank before the counts, and the counts keep two after them,
  // so the fields stay apart.
  EXPECT_EQ(context_line({"a-very-long-context-name", 12345, 123456, true, false}),
            "   a-very-long-context-name 12345/123456  persist=yes\n");
}

// Previews are whatever was copied: an escape sequence in a copied text must
// not reach the terminal that lists the history.
TEST(CtrlOutput, ListShowsControlCharactersAsReplacements) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Matching works on characters, not bytes. U+009B takes two bytes and becomes one replacement,
  // while the ellipsis contains the byte 0x80 and must stay whole. U+00A0 is the first character
  // past C1 and is kept. The literal after \x7f is split because the escape would otherwise
  // swallow the b as a hex digit.
  const Case cases[] = {
      {"\x1b]0;owned\x07", "\uFFFD]0;owned\uFFFD"},
      {"a\x7f"
       "b",
       "a\uFFFDb"},
      {"\u009b31m", "\uFFFD31m"},
      {"\r\b", "\uFFFD\uFFFD"},
      {"caf\u00e9 \u2026 \u00a0\u00bf", "caf\u00e9 \u2026 \u00a0\u00bf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.in), c.out);
    EXPECT_EQ(item_line(1, {"id", c.in, 1, 0}), "  1  id       1B  " + c.out + "\n");
  }
}

TEST(CtrlOutput, PlainOutputPerCommand) {
  const Response items{
      .ok = true,
      .items = std::vector<ItemSummary>{{"a1", "hello", 5, 1}, {"b2", "x", 1234567, 2}}};
  const Response contexts{.ok = true,
                          .contexts = std::vector<ContextSummary>{
                              {"regular", 3, 100, true, true}, {"scratch", 0, 20, false, false}}};
  struct Case {
    std::string command;
    Response response;
    std::string out;
    std::string err;
  };
  // A member missing from the reply prints nothing and is no error. current ends its line, but get
  // adds no line break, so "abc" stays three bytes and can be piped on exactly. The head in a
  // paste or push reply is not shown.
  const Case cases[] = {
      {"current", {.ok = true, .active = "regular"}, "regular\n", ""},
      {"current", {.ok = true}, "", ""},
      {"switch", {.ok = true, .active = "work"}, "", "active context: work\n"},
      {"switch", {.ok = true}, "", ""},
      {"get", {.ok = true, .value = "abc"}, "abc", ""},
      {"get", {.ok = true, .value = "line\n"}, "line\n", ""},
      {"get", {.ok = true, .value = "\x1b[2J"}, "\x1b[2J", ""},  // get writes the exact bytes
      {"get", {.ok = true}, "", ""},
      {"list", items, "  1  a1       5B  hello\n  2  b2  1234567B  x\n", ""},
      {"list", {.ok = true, .items = std::vector<ItemSummary>{}}, "", ""},
      {"list", {.ok = true}, "", ""},
      {"contexts", contexts,
       "*  regular                 3/100   persist=yes\n"
       "   scratch                 0/20    persist=no\n",
       ""},
      {"contexts", {.ok = true}, "", ""},
      {"paste", {.ok = true, .head = "0badcafe"}, "", ""},
      {"clear", {.ok = true}, "", ""},
      {"push", {.ok = true, .head = "0badcafe"}, "", ""},
      {"reload", {.ok = true}, "", ""},
      {"quit", {.ok = true}, "", ""},
  };
  for (const auto& c : cases) {
    const Printed printed = render_response(c.command, c.response, false);
    EXPECT_EQ(printed.out, c.out) << c.command;
    EXPECT_EQ(printed.err, c.err) << c.command;
  }
}

TEST(CtrlOutput, JsonRepeatsTheReplyWhateverTheCommand) {
  struct Case {
    std::string command;
    std::string reply;  // as the daemon sent it
    std::string out;
  };
  const Case cases[] = {
      {"paste", R"({"ok":true})", "{\"ok\":true}\n"},
      {"list", R"({"ok":true,"items":[]})", "{\"ok\":true,\"items\":[]}\n"},
      {"switch", R"({"ok":true,"active":"w"})", "{\"ok\":true,\"active\":\"w\"}\n"},
      // Unknown members are dropped, nulls left out, the order is the daemon's.
      {"list",
       R"({"items":[{"ts":9,"size":5,"preview":"h\u0007","id":"a1","x":1}],"extra":{"a":[1]},)"
       R"("error":null,"ok":true})",
       "{\"ok\":true,\"items\":[{\"id\":\"a1\",\"preview\":\"h\\u0007\",\"size\":5,\"ts\":9}]}\n"},
      {"contexts",
       R"({"ok":true,"contexts":[{"name":"r","item_count":1,"max_items":2,"persist":true,)"
       R"("active":false}],"head":"h","value":"v"})",
       "{\"ok\":true,\"head\":\"h\",\"value\":\"v\",\"contexts\":[{\"name\":\"r\",\"item_count\":"
       "1,\"max_items\":2,\"persist\":true,\"active\":false}]}\n"},
  };
  for (const auto& c : cases) {
    auto response = parse_response(c.reply);
    ASSERT_TRUE(response) << response.error().message;
    const Printed printed = render_response(c.command, *response, true);
    EXPECT_EQ(printed.out, c.out);
    EXPECT_EQ(printed.err, "");
  }
}

}  // namespace
}  // namespace quor::clip::ctrl
