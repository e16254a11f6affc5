/*
 * Pins down the wire format byte for byte: what the writers emit, what the three readers accept,
 * and the exact text and position of their errors. Most tests walk a table of literal lines, and
 * the writer tables are also fed back through the readers, so that both sides are held to the same
 * literal. Small helpers turn a reader's result into one string, which lets successes and errors
 * be compared in the same way. The tests share only these helpers and two constant lists of names;
 * the last one runs the same lines through all three readers.
 */
#include "clip/src/protocol/protocol.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quor::clip {
namespace {

// The tail of every "unknown variant" message about `op`. It is spelled out in the order of
// kOpNames rather than built from that array, so a new, renamed or reordered op has to be entered
// here by hand as well.
constexpr std::string_view kOpList =
    "one of `switch`, `current`, `contexts`, `list`, `get`, `paste`, `clear`, `push`, "
    "`subscribe`, `reload`, `quit`";
// The counterpart for the event stream, in the order of kEventNames.
constexpr std::string_view kEventList = "one of `copy`, `switch`, `evict`, `wipe`, `reloaded`";

// A line that parses unexpectedly comes back as "parsed " and its encoded form. The failing
// comparison then shows what was read, and `error()` is not called on a result that has no error.
std::string request_error(std::string_view line) {
  auto r = parse_request(line);
  return r ? "parsed " + encode_request(*r) : r.error().message;
}

// The re-serialized reply makes a success comparable too: the array line `[true]` comes back as
// `parsed {"ok":true}`, a text that one case of the last test expects.
std::string response_error(std::string_view line) {
  auto r = parse_response(line);
  return r ? "parsed " + serialize_response(*r) : r.error().message;
}

// The prefix tells which alternative of ServerLine was chosen. Writing the value out again
// normalizes it, since member order, unknown members and nulls disappear:
// `{"ok":true,"items":null,"active":null}` becomes `response {"ok":true}`. The tables can
// therefore state a decoded result as plain text.
std::string server_line_error(std::string_view line) {
  auto r = parse_server_line(line);
  if (!r) return r.error().message;
  if (auto* e = std::get_if<Event>(&*r)) return "event " + serialize_event(*e);
  return "response " + serialize_response(std::get<Response>(*r));
}

// --- writing ---------------------------------------------------------------

TEST(ProtocolWriter, ResponsesKeepMemberOrderAndLeaveAbsentMembersOut) {
  // Members not named in the braces stay `nullopt`, and that is what keeps them out of the line.
  // `ok` has to be set each time, because its default is false.
  Response switched{.ok = true, .active = "regular"};
  Response current{.ok = true, .active = "regular", .head = "last copied\n\"text\""};
  Response got{.ok = true, .value = "v"};
  Response pushed{.ok = true, .head = "0badcafe"};
  Response listed{.ok = true,
                  .items = std::vector<ItemSummary>{{"0badcafe", "hello \u2026", 12, 1700000000},
                                                    {"deadbeef", "tab\there", 0, 0}}};
  // An empty vector is not the same as an absent one: this reply has to be written with
  // `"items":[]`, while leaving the member unset drops the key.
  Response empty_list{.ok = true, .items = std::vector<ItemSummary>{}};
  Response contexts{.ok = true,
                    .contexts = std::vector<ContextSummary>{{"regular", 3, 100, true, true},
                                                            {"se\"cret", 0, 5, false, false}}};
  // Every member at once shows the fixed order.
  Response all{.ok = false,
               .error = "e",
               .code = "c",
               .active = "a",
               .head = "h",
               .value = "v",
               .items = std::vector<ItemSummary>{},
               .contexts = std::vector<ContextSummary>{}};
  struct Case {
    Response response;
    std::string_view line;
  };
  const Case cases[] = {
      {Response{.ok = true}, R"({"ok":true})"},
      {switched, R"({"ok":true,"active":"regular"})"},
      {current, R"({"ok":true,"active":"regular","head":"last copied\n\"text\""})"},
      {got, R"({"ok":true,"value":"v"})"},
      {pushed, R"({"ok":true,"head":"0badcafe"})"},
      {listed,
       "{\"ok\":true,\"items\":[{\"id\":\"0badcafe\",\"preview\":\"hello \u2026\",\"size\":12,"
       "\"ts\":1700000000},{\"id\":\"deadbeef\",\"preview\":\"tab\\there\",\"size\":0,\"ts\":0}]}"},
      {empty_list, R"({"ok":true,"items":[]})"},
      {contexts,
       R"({"ok":true,"contexts":[{"name":"regular","item_count":3,"max_items":100,"persist":true,)"
       R"("active":true},{"name":"se\"cret","item_count":0,"max_items":5,"persist":false,"active":false}]})"},
      {Response::failure("work", kNoSuchContext),
       R"({"ok":false,"error":"work","code":"no_such_context"})"},
      {Response::failure("9", kNoSuchItem), R"({"ok":false,"error":"9","code":"no_such_item"})"},
      {Response::failure("expected value at line 1 column 1", kBadRequest),
       R"({"ok":false,"error":"expected value at line 1 column 1","code":"bad_request"})"},
      {Response::failure("BadWindow", kX11Error),
       R"({"ok":false,"error":"BadWindow","code":"x11_error"})"},
      {all,
       R"({"ok":false,"error":"e","code":"c","active":"a","head":"h","value":"v","items":[],"contexts":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_response(c.response), c.line);
    // Both client readers give back what was written.
    auto back = parse_response(c.line);
    // ASSERT leaves the test at once, which the dereference on the next line depends on. The
    // streamed message is evaluated only when the check fails, so `error()` is not called on a
    // success.
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c.response) << c.line;
    auto streamed = parse_server_line(c.line);
    ASSERT_TRUE(streamed) << streamed.error().message;
    // `std::get` throws if the line was taken for an Event, so this also checks that an object
    // with `ok` and no `event` key is classed as a reply.
    EXPECT_EQ(std::get<Response>(*streamed), c.response) << c.line;
  }
}

// The daemon writes its text and list replies without building a Response:
// the bytes must be those of the Response it stands for.
TEST(ProtocolWriter, DirectRepliesMatchTheResponseTheyStandFor) {
  const std::string big(70000, '\x01');
  const struct {
    // TextReply holds views and owns no text. What they refer to, here string literals and `big`,
    // has to outlive the table; a view of a temporary string would dangle before the loop runs.
    TextReply direct;
    Response response;
  } texts[] = {
      {{}, Response{.ok = true}},
      {{.active = "regular"}, Response{.ok = true, .active = "regular"}},
      {{.active = "se\"cret", .head = "last\ncopied"},
       Response{.ok = true, .active = "se\"cret", .head = "last\ncopied"}},
      {{.value = big}, Response{.ok = true, .value = big}},
      {{.active = "a", .head = "h", .value = "v"},
       Response{.ok = true, .active = "a", .head = "h", .value = "v"}},
  };
  for (const auto& c : texts) {
    std::string out;
    serialize_text_reply(c.direct, out);
    EXPECT_EQ(out, serialize_response(c.response));
  }

  const std::vector<ItemSummary> items = {{"0badcafe", "hello \u2026", 12, 1700000000},
                                          {"deadbeef", "tab\there", 0, 0}};
  // The bound is inclusive, so the rounds cover no record, one and two. With n = 0 the head and
  // tail meet directly and must give `{"ok":true,"items":[]}`.
  for (std::size_t n = 0; n <= items.size(); ++n) {
    std::string out(kItemsReplyHead);
    for (std::size_t i = 0; i < n; ++i) {
      // serialize_item_summary adds the record alone, so the separator is the caller's task. It
      // goes before each record except the first, which leaves no comma ahead of the tail.
      if (i) out += ',';
      serialize_item_summary(items[i], out);
    }
    out += kItemsReplyTail;
    EXPECT_EQ(
        out, serialize_response(Response{
                 .ok = true, .items = std::vector<ItemSummary>(items.begin(), items.begin() + n)}));
  }
}

TEST(ProtocolWriter, EventsStartWithTheirKind) {
  struct Case {
    Event event;
    std::string_view line;
  };
  const Case cases[] = {
      {event::Copy{"regular", "0badcafe", "hi", 2},
       R"({"event":"copy","context":"regular","id":"0badcafe","preview":"hi","size":2})"},
      {event::Switch{"regular", "secret"}, R"({"event":"switch","from":"regular","to":"secret"})"},
      {event::Evict{"regular", "0badcafe", "ttl"},
       R"({"event":"evict","context":"regular","id":"0badcafe","reason":"ttl"})"},
      {event::Evict{"secret", "deadbeef", "auto_wipe"},
       R"({"event":"evict","context":"secret","id":"deadbeef","reason":"auto_wipe"})"},
      {event::Wipe{"secret"}, R"({"event":"wipe","context":"secret"})"},
      {event::Reloaded{}, R"({"event":"reloaded"})"},
      {event::Wipe{"line\nbreak\x01"}, R"({"event":"wipe","context":"line\nbreak\u0001"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_event(c.event), c.line);
    auto back = parse_server_line(c.line);
    ASSERT_TRUE(back) << back.error().message;
    // The stream reader must choose the Event alternative and then the right kind within it.
    // Equality of the variant compares the index first, so two kinds with equal fields would still
    // differ.
    EXPECT_EQ(std::get<Event>(*back), c.event);
  }
}

TEST(ProtocolWriter, RequestsWriteAbsentOptionalFieldsAsNull) {
  struct Case {
    Request request;
    std::string_view line;
  };
  // A limit of 0 and an absent limit are different requests, written as `0` and `null`; treating 0
  // as unset would turn "no items" into "every item". When editing the escaped case, note that a
  // C++ hex escape takes in every hex digit after it: `\x01` is followed by `/` here, and a letter
  // from a to f in that place would become part of the number.
  const Case cases[] = {
      {request::Subscribe{}, R"({"op":"subscribe"})"},
      {request::Current{}, R"({"op":"current"})"},
      {request::Contexts{}, R"({"op":"contexts"})"},
      {request::List{std::nullopt, 64}, R"({"op":"list","context":null,"limit":64})"},
      {request::List{}, R"({"op":"list","context":null,"limit":null})"},
      {request::List{"work", 0}, R"({"op":"list","context":"work","limit":0})"},
      {request::Get{}, R"({"op":"get","context":null})"},
      {request::Get{"work"}, R"({"op":"get","context":"work"})"},
      {request::Switch{"regular"}, R"({"op":"switch","context":"regular"})"},
      // Quote, backslash, tab and U+0001 escaped; "/" and an accented letter not.
      {request::Switch{"a\"b\\c\td\x01/\xc3\xa9"},
       "{\"op\":\"switch\",\"context\":\"a\\\"b\\\\c\\td\\u0001/\xc3\xa9\"}"},
      {request::Paste{"regular", "0badcafe"},
       R"({"op":"paste","context":"regular","id":"0badcafe"})"},
      {request::Clear{"regular"}, R"({"op":"clear","context":"regular"})"},
      {request::Push{"regular", "two\nlines"},
       R"({"op":"push","context":"regular","value":"two\nlines"})"},
      {request::Reload{}, R"({"op":"reload"})"},
      {request::Quit{}, R"({"op":"quit"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_request(c.request), c.line);
    // The daemon's reader takes back every request the clients write.
    auto back = parse_request(c.line);
    ASSERT_TRUE(back) << back.error().message;
    // For `List{}` and `Get{}` this shows that a written `null` is read back as an absent field,
    // so the writer's explicit nulls and a missing member mean the same to the daemon.
    EXPECT_EQ(*back, c.request) << c.line;
  }
}

// --- the daemon's request reader ---------------------------------------------

TEST(RequestReader, AcceptsMembersInAnyOrderAndIgnoresOthers) {
  struct Case {
    std::string_view line;
    Request request;
  };
  const Case cases[] = {
      {R"({"context":"regular","op":"switch"})", request::Switch{"regular"}},
      {R"({"op":"current","context":"regular"})", request::Current{}},
      {R"({"op":"contexts","limit":-5,"value":{"x":[1]}})", request::Contexts{}},
      {R"({"op":"list","context":null,"limit":null})", request::List{}},
      {R"({"op":"list"})", request::List{}},
      {R"({"op":"list","limit":0})", request::List{std::nullopt, 0}},
      {R"({"limit":18446744073709551615,"op":"list","context":"w"})",
       request::List{"w", 18446744073709551615u}},
      {R"({"op":"get","id":7})", request::Get{}},
      {R"({"id":"+2","context":"c","op":"paste","extra":null})", request::Paste{"c", "+2"}},
      {R"({"op":"clear","context":"secret","limit":"x"})", request::Clear{"secret"}},
      {R"({"value":"v","op":"push","context":"c"})", request::Push{"c", "v"}},
      {R"({"op":"subscribe","context":[]})", request::Subscribe{}},
      {R"({"op":"reload","op2":"quit"})", request::Reload{}},
      {" \t{ \"op\" : \"quit\" } \r\n", request::Quit{}},
      {R"({"op":"sw\u0069tch","context":"\u00e9"})", request::Switch{"\xc3\xa9"}},
      // Repeats of members that are not fields of the op do not matter.
      {R"({"op":"current","context":"a","context":"b","x":1,"x":2})", request::Current{}},
  };
  for (const auto& c : cases) {
    // The rows with blanks around the object and after its tokens go through the same call: the
    // reader takes the line as it is, and nothing here trims it first.
    auto r = parse_request(c.line);
    ASSERT_TRUE(r) << c.line << ": " << r.error().message;
    EXPECT_EQ(*r, c.request) << c.line;
  }
}

// Every error of the request reader. Syntax errors and errors about `op`
// carry the position; errors about the op's fields do not.
TEST(RequestReader, ErrorTextsAndPositions) {
  // Both members own their text because some lines and messages are put together with `+`. Views
  // of those temporaries would dangle as soon as the table was built.
  struct Case {
    std::string line;
    std::string error;
  };
  const std::string nope = "unknown variant `nope`, expected " + std::string(kOpList);
  // Columns count bytes from 1. A scalar of the wrong kind or value is placed at its last byte: in
  // `{"op":"nope"}` the string fills columns 7 to 12, so the error names 12. A wrong array or
  // object is placed at its opening bracket, column 7 in `{"op":["switch"]}`. A repeated key is
  // placed at its closing quote, and a missing `op` at the closing brace. At the end of the text
  // the column is the number of bytes read, hence 0 for an empty line.
  const Case cases[] = {
      // syntax
      {"", "EOF while parsing a value at line 1 column 0"},
      {"hello", "expected value at line 1 column 1"},
      {R"({"op":"current")", "EOF while parsing an object at line 1 column 15"},
      {R"({"op":"curr)", "EOF while parsing a string at line 1 column 11"},
      {R"({op:"current"})", "key must be a string at line 1 column 2"},
      {R"({"op":"current" "x":1})", "expected `,` or `}` at line 1 column 17"},
      {R"({"op":"current"} x)", "trailing characters at line 1 column 18"},
      {R"({"op":"current"}{"op":"current"})", "trailing characters at line 1 column 17"},
      {R"({"op":"switch",})", "trailing comma at line 1 column 16"},
      {R"({"op":"current","x":[1,{"y":nul}]})", "expected ident at line 1 column 32"},
      {R"({"op":"current","x":"\q"})", "invalid escape at line 1 column 23"},
      {R"({"op":"push","context":"c","value":"\ud83d"})",
       "lone leading surrogate in hex escape at line 1 column 43"},
      {"{\"op\":\"push\",\"context\":\"c\",\"value\":\"\xff\"}",
       "invalid unicode code point at line 1 column 37"},
      {R"({"op":"current","x":)" + std::string(200, '['),
       "recursion limit exceeded at line 1 column 148"},
      // not an object
      {"[]", "invalid type: sequence, expected internally tagged enum Request at line 1 column 1"},
      {R"(["switch","regular"])",
       "invalid type: sequence, expected internally tagged enum Request at line 1 column 1"},
      {"5",
       "invalid type: integer `5`, expected internally tagged enum Request at line 1 column 1"},
      {"null", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
      {R"("op")",
       "invalid type: string \"op\", expected internally tagged enum Request at line 1 column 4"},
      // op
      {R"({"context":"x"})", "missing field `op` at line 1 column 15"},
      {"{}", "missing field `op` at line 1 column 2"},
      {R"({"op":"current","op":"current"})", "duplicate field `op` at line 1 column 20"},
      {R"({"op":"nope"})", nope + " at line 1 column 12"},
      {R"({"op":"nope","context":)", nope + " at line 1 column 12"},
      {R"({"op":"Switch","context":"regular"})",
       "unknown variant `Switch`, expected " + std::string(kOpList) + " at line 1 column 14"},
      {R"({"op":""})",
       "unknown variant ``, expected " + std::string(kOpList) + " at line 1 column 8"},
      {R"({"op":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 7"},
      {R"({"op":null})", "invalid type: null, expected variant identifier at line 1 column 10"},
      {R"({"op":["switch"]})",
       "invalid type: sequence, expected variant identifier at line 1 column 7"},
      {R"({"op":{}})", "invalid type: map, expected variant identifier at line 1 column 7"},
      // fields
      {R"({"op":"switch"})", "missing field `context`"},
      {R"({"op":"paste","id":"1"})", "missing field `context`"},
      {R"({"op":"paste","context":"c"})", "missing field `id`"},
      {R"({"op":"push","context":"c"})", "missing field `value`"},
      {R"({"op":"clear"})", "missing field `context`"},
      {R"({"op":"switch","context":"regular","context":"secret"})", "duplicate field `context`"},
      {R"({"op":"list","context":null,"context":"a"})", "duplicate field `context`"},
      {R"({"op":"list","limit":1,"limit":2})", "duplicate field `limit`"},
      {R"({"op":"paste","context":"regular","id":3})",
       "invalid type: integer `3`, expected a string"},
      {R"({"op":"switch","context":null})", "invalid type: null, expected a string"},
      {R"({"op":"clear","context":{"a":1}})", "invalid type: map, expected a string"},
      {R"({"op":"push","context":"c","value":[]})", "invalid type: sequence, expected a string"},
      {R"({"op":"get","context":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"op":"list","limit":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"op":"list","limit":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"op":"list","limit":4e0})", "invalid type: floating point `4.0`, expected u64"},
      {R"({"op":"list","limit":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"op":"list","limit":-1})", "invalid value: integer `-1`, expected u64"},
      // Repeats and wrong kinds come in member order, before missing fields.
      {R"({"op":"paste","id":3,"context":"a","context":"b"})",
       "invalid type: integer `3`, expected a string"},
      {R"({"op":"push","context":"a","context":"b"})", "duplicate field `context`"},
      // Field errors come before what follows the object.
      {R"({"op":"switch"} trailing)", "missing field `context`"},
  };
  // The table also fixes which error wins. A bad `op` is reported as soon as it is read, even if
  // the rest is cut off, as in `{"op":"nope","context":`. Syntax errors inside the object beat
  // errors about fields: `{"op":"switch",}` gives "trailing comma", not the missing `context`.
  // Field errors in turn beat text after the object.
  for (const auto& c : cases) EXPECT_EQ(request_error(c.line), c.error) << "line: " << c.line;
}

TEST(RequestReader, HostileLinesGiveErrorsNotCrashes) {
  // 10 000 nested arrays in an ignored member, in the op and at the top.
  const std::string deep(10000, '[');
  // The prefix is 20 bytes long, so column 148 is the 128th bracket. The reader stops there, far
  // short of the 10 000 levels, and an ignored member counts towards the limit like any other.
  EXPECT_EQ(request_error(R"({"op":"current","x":)" + deep),
            "recursion limit exceeded at line 1 column 148");
  // Here the kind is already wrong at the first bracket, in column 7, so the reader refuses the
  // array without descending and the depth limit does not come into play.
  EXPECT_EQ(request_error(R"({"op":)" + deep),
            "invalid type: sequence, expected variant identifier at line 1 column 7");
  // The same holds at the top level: the first byte rules out an object.
  EXPECT_EQ(request_error(deep),
            "invalid type: sequence, expected internally tagged enum Request at line 1 column 1");
  // An 8 KiB and a 100 MB value are read in one pass.
  for (std::size_t size : {std::size_t{8} << 10, std::size_t{100} << 20}) {
    // The sizes are 8192 and 104857600 bytes. In the larger round the line and the parsed copy of
    // its value exist together, so the test needs over 200 MB for a moment.
    std::string line = R"({"op":"push","context":"c","value":")";
    line.append(size, 'x');
    line += "\"}";
    auto r = parse_request(line);
    // Nothing is streamed here, unlike in the other tests, so a failure does not print a line of
    // 100 MB.
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<request::Push>(*r).value.size(), size);
  }
  // A thousand nines exceed the range of a double, which makes this a syntax error with a
  // position. That differs from 2^64, which still fits a double and is refused later as a floating
  // point value, without a position. The prefix has 21 bytes, so column 1021 is the last digit.
  std::string huge_number = R"({"op":"list","limit":)" + std::string(1000, '9') + "}";
  EXPECT_EQ(request_error(huge_number), "number out of range at line 1 column 1021");
}

// --- the client's reply reader -------------------------------------------------

TEST(ResponseReader, ObjectAndArrayForms) {
  // The expected values for both layouts of a record. The array form lists them in exactly this
  // field order.
  const ItemSummary item{"0badcafe", "hi", 2, 1700000000};
  const ContextSummary context{"regular", 1, 100, true, true};
  struct Case {
    std::string_view line;
    Response response;
  };
  // The second line ends in `\xc2\xa0`, a no-break space in UTF-8, which trimming only ASCII
  // blanks would leave behind. In the array form the places are `ok`, `error`, `code`, `active`,
  // `head`, `value`, `items`, `contexts`. Trailing places may be left off, so `[true]` is a whole
  // reply, and a place in the middle is skipped with `null`. The closing `[]` of the long array is
  // the `contexts` place and gives a present, empty list.
  const Case cases[] = {
      {R"({"ok":true})", Response{.ok = true}},
      {" \t{\"ok\":true}\r\n\xc2\xa0", Response{.ok = true}},
      {R"({"ok":true,"items":[]})", Response{.ok = true, .items = std::vector<ItemSummary>{}}},
      {R"({"ok":true,"items":null,"error":null,"head":null})", Response{.ok = true}},
      {R"({"x":{"y":[1,{"z":null}]},"ok":true,"z":-1.5})", Response{.ok = true}},
      {R"({"items":[{"ts":1700000000,"size":2,"extra":[1],"preview":"hi","id":"0badcafe"}],"ok":true})",
       Response{.ok = true, .items = std::vector{item}}},
      {R"({"ok":true,"items":[["0badcafe","hi",2,1700000000]]})",
       Response{.ok = true, .items = std::vector{item}}},
      {R"({"ok":true,"contexts":[["regular",1,100,true,true]]})",
       Response{.ok = true, .contexts = std::vector{context}}},
      {R"({"ok":true,"items":[["a","b",18446744073709551615,0]]})",
       Response{.ok = true,
                .items = std::vector<ItemSummary>{{"a", "b", 18446744073709551615u, 0}}}},
      {"[true]", Response{.ok = true}},
      {"[false,\"work\",\"no_such_context\"]", Response::failure("work", kNoSuchContext)},
      {R"([true,null,null,"regular","h",null,[["0badcafe","hi",2,1700000000]],[]])",
       Response{.ok = true,
                .active = "regular",
                .head = "h",
                .items = std::vector{item},
                .contexts = std::vector<ContextSummary>{}}},
  };
  for (const auto& c : cases) {
    auto r = parse_response(c.line);
    ASSERT_TRUE(r) << c.line << ": " << r.error().message;
    EXPECT_EQ(*r, c.response) << c.line;
  }
}

TEST(ResponseReader, ErrorTextsAndPositions) {
  struct Case {
    std::string_view line;
    std::string_view error;
  };
  // An array that is too short is reported at its closing bracket, one that is too long at the
  // comma after the last place: `[true` and seven times `,null` fill 40 bytes, so the comma before
  // the ninth value is column 41. If several fields of a record are missing, the first in field
  // order is named: `{"name":"a"}` lacks four and the error says `item_count`. That error also
  // comes before the unfinished list around the record. `4.0` and `1e2` are refused although their
  // values are whole, because the spelling makes them floating point.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t \r\n", "EOF while parsing a value at line 1 column 0"},
      {R"({"ok":true} {"ok":true})", "trailing characters at line 1 column 13"},
      {R"({"ok":true,"ok":false})", "duplicate field `ok` at line 1 column 15"},
      {R"({"error":null,"error":"x","ok":false})", "duplicate field `error` at line 1 column 21"},
      {R"({"ok":true,"items":[],"items":null})", "duplicate field `items` at line 1 column 29"},
      {R"({"error":"x"})", "missing field `ok` at line 1 column 13"},
      {"{}", "missing field `ok` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Response with 8 elements at line 1 column 2"},
      {R"([true,null,null,null,null,null,null,null,null])",
       "trailing characters at line 1 column 41"},
      {"5", "invalid type: integer `5`, expected struct Response at line 1 column 1"},
      {"null", "invalid type: null, expected struct Response at line 1 column 4"},
      {R"("ok")", "invalid type: string \"ok\", expected struct Response at line 1 column 4"},
      {R"({"ok":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 11"},
      {R"({"ok":null})", "invalid type: null, expected a boolean at line 1 column 10"},
      {"[1]", "invalid type: integer `1`, expected a boolean at line 1 column 2"},
      {R"({"ok":true,"active":5})",
       "invalid type: integer `5`, expected a string at line 1 column 21"},
      {R"({"ok":true,"items":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"({"ok":true,"contexts":"x"})",
       "invalid type: string \"x\", expected a sequence at line 1 column 25"},
      {R"({"ok":true,"items":[5]})",
       "invalid type: integer `5`, expected struct ItemSummary at line 1 column 21"},
      {R"({"ok":true,"items":[["a","b",3]]})",
       "invalid length 3, expected struct ItemSummary with 4 elements at line 1 column 31"},
      {R"({"ok":true,"items":[["a","b",3,4,5]]})", "trailing characters at line 1 column 33"},
      {R"({"ok":true,"items":[{"id":"a","preview":"b","size":-1,"ts":0}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 53"},
      {R"({"ok":true,"items":[{"id":"a","preview":"b","size":4.0,"ts":0}]})",
       "invalid type: floating point `4.0`, expected u64 at line 1 column 54"},
      {R"({"ok":true,"items":[["a","b",18446744073709551616,0]]})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 49"},
      {R"({"ok":true,"items":[["a","b",1e2,0]]})",
       "invalid type: floating point `100.0`, expected u64 at line 1 column 32"},
      {R"({"ok":true,"items":[["a","b",01,0]]})", "invalid number at line 1 column 31"},
      {R"({"ok":true,"items":[{"id":"a","id":"b"}]})", "duplicate field `id` at line 1 column 34"},
      {R"({"ok":true,"items":[{"id":"a","preview":"b","size":1}]})",
       "missing field `ts` at line 1 column 53"},
      {R"({"ok":true,"contexts":[{"name":"a","item_count":1,"max_items":2,"active":true}]})",
       "missing field `persist` at line 1 column 78"},
      {R"({"ok":true,"contexts":[{"item_count":1,"max_items":2,"persist":true}]})",
       "missing field `name` at line 1 column 68"},
      {R"({"ok":true,"contexts":[["a",1,2,"yes",true]]})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 37"},
      {R"({"ok":true,"contexts":[["a",1,2,true]]})",
       "invalid length 4, expected struct ContextSummary with 5 elements at line 1 column 37"},
      {R"({"ok":true,"contexts":[{"name":"a"})", "missing field `item_count` at line 1 column 35"},
      {R"({"ok":true,"contexts":[)", "EOF while parsing a list at line 1 column 23"},
  };
  for (const auto& c : cases) EXPECT_EQ(response_error(c.line), c.error) << "line: " << c.line;
}

TEST(ResponseReader, ListReadersStartAtTheReadersPosition) {
  // Not one JSON document but two values with a comma between them, read in turn through one
  // reader. Each call has to leave the reader just behind what it consumed, or the next step would
  // start in the wrong place.
  const std::string_view text = R"(  null , [{"id":"a","preview":"b","size":1,"ts":2}])";
  json::Reader reader(text);
  auto absent = deserialize_item_summary(reader);
  ASSERT_TRUE(absent);
  // Two levels are at work: the outer result says that reading succeeded, the inner optional that
  // the value was `null`. A malformed list would fail the outer one.
  EXPECT_FALSE(absent->has_value());
  ASSERT_EQ(reader.peek(), ',');
  // The comma belongs to the caller. The list reader expects a value, so the separator has to be
  // stepped over before the next call; the blank after it may stay.
  reader.advance();
  auto items = deserialize_item_summary(reader);
  ASSERT_TRUE(items && items->has_value());
  EXPECT_EQ((*items)->front(), (ItemSummary{"a", "b", 1, 2}));
  // Succeeds only if the second list was read up to the end of the text, closing bracket included.
  EXPECT_TRUE(reader.finish());

  const std::string_view contexts_text =
      R"([{"name":"a","item_count":1,"max_items":2,"persist":false,"active":true}])";
  json::Reader contexts_reader(contexts_text);
  auto contexts = deserialize_context_summary(contexts_reader);
  ASSERT_TRUE(contexts && contexts->has_value());
  EXPECT_EQ((*contexts)->front(), (ContextSummary{"a", 1, 2, false, true}));
}

// A record reads the same however it is laid out: keys in any order or
// escaped, blanks between tokens, unknown members, a number written another
// way, the array form; alone or after a record as the writers lay it out.
// Both readers agree.
TEST(ResponseReader, RecordsReadTheSameInAnyLayout) {
  // Holds the decoded text: a real tab, bare quotes and the two UTF-8 bytes of the accented
  // letter. The JSON below spells the same text with escapes.
  const ItemSummary a{"0badcafe", "tab\there \"q\" \xc3\xa9", 12, 1700000000};
  const std::string written_a =
      R"({"id":"0badcafe","preview":"tab\there \"q\" \u00e9","size":12,"ts":1700000000})";
  // Each entry departs from `written_a` in one respect, so a failure points to one feature. Only
  // two of them change the outcome: `12.0e0`, which no reader accepts as a counter, and `-0`,
  // which is accepted and reads as 0.
  const std::string_view others[] = {
      R"({ "id":"0badcafe","preview":"tab\there \"q\" \u00e9","size":12,"ts":1700000000})",
      R"({"id":"0badcafe","preview":"tab\there \"q\" \u00e9","size":12,"ts":1700000000 })",
      R"({"id":"0badcafe","preview":"tab\there \"q\" \u00e9","size" :12,"ts":1700000000})",
      R"({"preview":"tab\there \"q\" \u00e9","id":"0badcafe","ts":1700000000,"size":12})",
      R"({"\u0069d":"0badcafe","preview":"tab\there \"q\" \u00e9","size":12,"ts":1700000000})",
      R"({"id":"0badcafe","preview":"tab\there \"q\" \u00e9","size":12,"x":[1,{"y":2}],"ts":1700000000})",
      R"({"id":"0badcafe","preview":"tab\there \"q\" \u00e9","size":12.0e0,"ts":1700000000})",
      R"({"id":"0badcafe","preview":"tab\there \"q\" \u00e9","size":-0,"ts":1700000000})",
      R"(["0badcafe","tab\there \"q\" \u00e9",12,1700000000])",
  };
  for (std::string_view other : others) {
    // The two special entries are recognized by their text, so these search strings must change
    // together with the table.
    const bool float_size = other.find("12.0e0") != std::string_view::npos;
    ItemSummary expected = a;
    if (other.find("-0,") != std::string_view::npos) expected.size = 0;
    for (const std::string& list :
         {"[" + std::string(other) + "]", "[" + written_a + " ," + std::string(other) + "]"}) {
      // The list is wrapped in a whole reply so that both readers can take the same line. In its
      // two-record form there is a blank before the comma, so the gap between records is not in
      // the compact layout either.
      const std::string line = R"({"ok":true,"items":)" + list + "}";
      auto response = parse_response(line);
      auto streamed = parse_server_line(line);
      if (float_size) {
        // Only the refusal is checked at this point; the wording for floating point counters is
        // fixed by the error tables. `continue` is needed because neither result holds a reply to
        // compare.
        EXPECT_FALSE(response) << line;
        EXPECT_FALSE(streamed) << line;
        continue;
      }
      ASSERT_TRUE(response) << line << ": " << response.error().message;
      ASSERT_TRUE(streamed) << line << ": " << streamed.error().message;
      std::vector<ItemSummary> items = {expected};
      // Recognizes the two-record list by its first record, which adds `a` in front of the
      // expected one. This works because no entry of `others` begins with the full text of
      // `written_a`; an identical entry would make the one-record list expect two.
      if (list.starts_with("[" + written_a)) items.insert(items.begin(), a);
      // Compares an optional with a plain vector, which is true only if the member is present and
      // its records are equal, so no separate check for presence is needed.
      EXPECT_EQ(response->items, items) << line;
      EXPECT_EQ(std::get<Response>(*streamed).items, items) << line;
    }
  }

  // The same for the other record kind.
  const std::string contexts =
      R"({"ok":true,"contexts":[{"name":"regular","item_count":3,"max_items":100,"persist":true,"active":false},)"
      R"({"name":"s","active":true,"item_count":0,"max_items":5,"persist":false},)"
      R"({"name":"w","item_count":1,"max_items":2,"persist":false,"active":true}]})";
  // The middle record has `active` moved forward, while its neighbours keep the field order. The
  // reader must cope with the change in both directions, and no value may carry over from one
  // record to the next.
  const std::vector<ContextSummary> expected_contexts = {
      {"regular", 3, 100, true, false}, {"s", 0, 5, false, true}, {"w", 1, 2, false, true}};
  auto read = parse_response(contexts);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->contexts, expected_contexts);
  auto streamed = parse_server_line(contexts);
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_EQ(std::get<Response>(*streamed).contexts, expected_contexts);
}

// Counters up to the largest unsigned 64-bit number and past it, and the
// faults of a number, in the middle of a record and at the end of the text.
TEST(ResponseReader, CountersUpToTheirLimit) {
  // Rows for valid numbers give only the text and the value; the empty `error` left by default is
  // what marks them as valid.
  struct Case {
    std::string_view text;
    std::uint64_t value;
    std::string_view error = {};  // without its position
    std::size_t fault = 0;        // the byte the error names, when not the last
  };
  // The lengths run from one digit to twenty-one, with twenty-digit numbers on both sides of the
  // limit: 18446744073709551615 fits and the next one does not, so counting digits cannot decide
  // it. A number past the limit is reported as a double with only the digits that it needs, hence
  // 18446744073709552000.0. An exponent or a fraction makes a number floating point at any size,
  // so `1E1` is refused though it equals ten.
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"12345678", 12345678},
      {"123456789", 123456789},
      {"1700000000", 1700000000},
      {"1234567890123456", 1234567890123456u},
      {"12345678901234567", 12345678901234567u},
      {"9999999999999999999", 9999999999999999999u},
      {"10000000000000000000", 10000000000000000000u},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0,
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"99999999999999999999", 0,
       "invalid type: floating point `100000000000000000000.0`, expected u64"},
      {"123456789012345678901", 0,
       "invalid type: floating point `123456789012345680000.0`, expected u64"},
      {"00", 0, "invalid number", 2},
      {"012345678", 0, "invalid number", 2},
      {"12345678.5", 0, "invalid type: floating point `12345678.5`, expected u64"},
      {"1234567890123456e0", 0, "invalid type: floating point `1234567890123456.0`, expected u64"},
      {"123456789e1", 0, "invalid type: floating point `1234567890.0`, expected u64"},
      {"1E1", 0, "invalid type: floating point `10.0`, expected u64"},
      {"-12345678", 0, "invalid value: integer `-12345678`, expected u64"},
  };
  // The text goes between the two halves: as `size` with more members and a further reply member
  // after it, as `ts` at the end of an object, and as the last place of the array form. Each
  // number is thus followed by a comma, a brace and a bracket in turn.
  const std::string_view places[][2] = {
      {R"({"ok":true,"items":[{"id":"a","preview":"b","size":)", R"(,"ts":0}],"head":"h"})"},
      {R"({"ok":true,"items":[{"id":"a","preview":"b","size":0,"ts":)", "}]}"},
      {R"({"ok":true,"items":[["a","b",0,)", "]]}"},
  };
  for (const auto& place : places) {
    for (const auto& c : cases) {
      const std::string line = std::string(place[0]) + std::string(c.text) + std::string(place[1]);
      auto response = parse_response(line);
      auto streamed = parse_server_line(line);
      if (c.error.empty()) {
        ASSERT_TRUE(response) << line << ": " << response.error().message;
        ASSERT_TRUE(streamed) << line << ": " << streamed.error().message;
        const auto& item = response->items->front();
        // The length of the tail tells which field was filled: only the first place has one longer
        // than four bytes, and it fills `size`; the two with three bytes fill `ts`. A new place
        // has to keep to this or the wrong field is compared.
        EXPECT_EQ(place[1].size() > 4 ? item.size : item.ts, c.value) << line;
        EXPECT_EQ(std::get<Response>(*streamed), *response) << line;
      } else {
        // The position is that of the number's last byte, or of the byte
        // that cannot follow a leading zero.
        const std::size_t column = place[0].size() + (c.fault ? c.fault : c.text.size());
        // In the first place the prefix has 51 bytes. `1E1` is therefore reported at column 54,
        // its last byte, and `012345678` at column 53, the `1` after the zero, which is why that
        // row sets `fault` to 2 instead of relying on its length of nine.
        EXPECT_EQ(response_error(line),
                  std::string(c.error) + " at line 1 column " + std::to_string(column))
            << line;
        // The stream reader parses the line first and converts the values afterwards. A malformed
        // number fails in the first step, where the position is known; a well-formed one that is
        // no u64 fails in the second and is reported without one.
        if (c.error != "invalid number")
          EXPECT_EQ(server_line_error(line), c.error) << line;
        else
          EXPECT_EQ(server_line_error(line),
                    std::string(c.error) + " at line 1 column " + std::to_string(column))
              << line;
      }
    }
  }
}

// --- the event stream ------------------------------------------------------------

TEST(ServerLineReader, EventsResponsesAndErrors) {
  struct Case {
    std::string_view line;
    std::string error;  // or what was decoded
  };
  // An `event` key decides the kind wherever it stands, and `ok` or `items` beside it are then
  // ignored. Because a repeated key is settled before values are checked, a wrong one does no harm
  // if a later one replaces it: `"items":[5],"items":[]` is an empty list, and
  // `"size":"x","size":1` is 1. A later `null` likewise makes the member absent. The top level has
  // no array form here, unlike in parse_response, and a line that is neither kind is quoted whole
  // in the error.
  const Case cases[] = {
      {R"({"event":"copy","context":"c","id":"i","preview":"p","size":5})",
       R"(event {"event":"copy","context":"c","id":"i","preview":"p","size":5})"},
      {R"({"size":5,"preview":"p","x":[],"id":"i","context":"c","event":"copy"})",
       R"(event {"event":"copy","context":"c","id":"i","preview":"p","size":5})"},
      {R"({"event":"reloaded","context":5,"ok":true})", R"(event {"event":"reloaded"})"},
      {R"({"ok":true,"event":"wipe","context":"s"})", R"(event {"event":"wipe","context":"s"})"},
      // A repeated key keeps its last value on the stream.
      {R"({"ok":true,"ok":false})", R"(response {"ok":false})"},
      {R"({"event":"wipe","context":"a","context":"b"})",
       R"(event {"event":"wipe","context":"b"})"},
      {R"({"ok":true,"items":null,"active":null})", R"(response {"ok":true})"},
      {R"({"ok":true,"items":[{"id":"a","preview":"p","size":1,"ts":2}],"items":[{"id":"b","preview":"q","size":3,"ts":4}]})",
       R"(response {"ok":true,"items":[{"id":"b","preview":"q","size":3,"ts":4}]})"},
      {R"({"ok":true,"items":[{"id":"a","preview":"p","size":1,"ts":2}],"items":null})",
       R"(response {"ok":true})"},
      {R"({"ok":true,"items":[5],"items":[]})", R"(response {"ok":true,"items":[]})"},
      {R"({"ok":true,"items":[{"id":"a","id":"b","preview":"p","size":1,"ts":2}]})",
       R"(response {"ok":true,"items":[{"id":"b","preview":"p","size":1,"ts":2}]})"},
      {R"({"ok":true,"items":[{"id":"a","preview":"p","size":"x","size":1,"ts":2}]})",
       R"(response {"ok":true,"items":[{"id":"a","preview":"p","size":1,"ts":2}]})"},
      {R"({"ok":true,"head":"x","head":null,"ok":false})", R"(response {"ok":false})"},
      {R"({"items":[{"id":"a","preview":"p","size":1,"ts":2}],"ok":true,"event":"wipe","context":"c"})",
       R"(event {"event":"wipe","context":"c"})"},
      {R"({"ok":true,"items":[{"id":"a","preview":"p","size":1,"ts":2},{"id":"b"}]})",
       "missing field `preview`"},
      {R"({"ok":true,"items":[{"id":"a","preview":"p","size":1,"ts":2}]} x)",
       "trailing characters at line 1 column 64"},
      {R"({"event":"paste"})", "unknown variant `paste`, expected " + std::string(kEventList)},
      {R"({"event":"wipe"})", "missing field `context`"},
      {R"({"event":"switch","to":"b"})", "missing field `from`"},
      {R"({"event":"evict","context":"c","id":"i"})", "missing field `reason`"},
      {R"({"event":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"({"event":"copy","context":"c","id":"i","preview":"p","size":"5"})",
       "invalid type: string \"5\", expected u64"},
      {R"({"event":"copy","context":"c","id":"i","preview":"p","size":-5})",
       "invalid value: integer `-5`, expected u64"},
      {R"({"event":"copy","size":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"ok":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"ok":true,"head":1})", "invalid type: integer `1`, expected a string"},
      {R"({"ok":true,"items":5})", "invalid type: integer `5`, expected a sequence"},
      {R"({"ok":true,"items":[["a","b",1,2,3]]})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"ok":true,"items":[["a","b",1]]})",
       "invalid length 3, expected struct ItemSummary with 4 elements"},
      {R"({"ok":true,"items":[true]})",
       "invalid type: boolean `true`, expected struct ItemSummary"},
      {R"({"ok":true,"contexts":[{"name":"a","active":true}]})", "missing field `item_count`"},
      {R"({"ok":true,"contexts":[["a",1,2,true,false]]})",
       R"(response {"ok":true,"contexts":[{"name":"a","item_count":1,"max_items":2,"persist":true,"active":false}]})"},
      {R"({"a":1})", R"(not a response or event: {"a":1})"},
      {"[1,2]", "not a response or event: [1,2]"},
      {R"("event")", R"(not a response or event: "event")"},
      {"{\"ok\":tru", "EOF while parsing a value at line 1 column 9"},
      {"{\"ok\":trux}", "expected ident at line 1 column 10"},
      {"{\"ok\":true", "EOF while parsing an object at line 1 column 10"},
      {"{\"ok\":true}x", "trailing characters at line 1 column 12"},
  };
  // The rows of broken JSON and of text after the object do carry positions, since they fail
  // before any decoding. Too many places in a record also read differently here: "invalid length
  // 5, expected fewer elements in array", where parse_response reports trailing characters.
  for (const auto& c : cases) EXPECT_EQ(server_line_error(c.line), c.error) << "line: " << c.line;
}

TEST(ServerLineReader, DeepNestingIsAnError) {
  // The prefix has 15 bytes, so column 143 is again the 128th bracket, the same depth at which the
  // request reader stops. The line is refused although `x` is not a member that a reply uses.
  EXPECT_EQ(server_line_error(R"({"ok":true,"x":)" + std::string(10000, '[')),
            "recursion limit exceeded at line 1 column 143");
}

// One line through the three readers: each peer has its own rule for
// repeated keys, and only the one-shot readers report positions.
TEST(Readers, EachPeerAppliesItsOwnDuplicateAndPositionRules) {
  // One input and the expected text of each reader, in the form that its helper above returns.
  struct Case {
    std::string_view line;
    std::string_view request;
    std::string_view response;
    std::string_view server_line;
  };
  const Case cases[] = {
      {R"({"ok":true,"ok":false})", "missing field `op` at line 1 column 22",
       "duplicate field `ok` at line 1 column 15", R"(response {"ok":false})"},
      {R"({"error":null,"error":"x","ok":false})", "missing field `op` at line 1 column 37",
       "duplicate field `error` at line 1 column 21", R"(response {"ok":false,"error":"x"})"},
      {R"({"op":"switch","context":"a","context":"b"})", "duplicate field `context`",
       "missing field `ok` at line 1 column 43",
       R"(not a response or event: {"op":"switch","context":"a","context":"b"})"},
      {R"({"event":"wipe","context":"a","context":"b"})", "missing field `op` at line 1 column 44",
       "missing field `ok` at line 1 column 44", R"(event {"event":"wipe","context":"b"})"},
      {R"({"ok":true} x)", "missing field `op` at line 1 column 11",
       "trailing characters at line 1 column 13", "trailing characters at line 1 column 13"},
      {"[true]",
       "invalid type: sequence, expected internally tagged enum Request at line 1 column 1",
       R"(parsed {"ok":true})", "not a response or event: [true]"},
      {"{\n\"ok\":\n}", "expected value at line 3 column 1", "expected value at line 3 column 1",
       "expected value at line 3 column 1"},
  };
  for (const auto& c : cases) {
    // EXPECT lets all three comparisons run for every row, so a change in one reader shows at once
    // whether the other two still hold to their own rule.
    EXPECT_EQ(request_error(c.line), c.request) << c.line;
    EXPECT_EQ(response_error(c.line), c.response) << c.line;
    EXPECT_EQ(server_line_error(c.line), c.server_line) << c.line;
  }
}

}  // namespace
}  // namespace quor::clip
