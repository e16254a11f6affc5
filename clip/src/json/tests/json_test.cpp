/*
 * Checks the JSON reader and writer by feeding literal texts to parse and comparing the result
 * with an exact string, so a change of wording, column or number format shows up as a failure. The
 * reader tests mostly go through error_text, which turns success and failure alike into one
 * comparable string. The rest look into the parsed Value directly, or drive a Reader by hand for
 * the check-only walk. The writer test also feeds its output back to the reader, which ties the
 * two halves together. The tests share no state, so they can run in any order.
 */
#include "clip/src/json/json.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quor::clip::json {
namespace {

// Folds both outcomes into one string: a success comes back as "parsed: " plus the compact text,
// so a text that should have been refused fails the comparison and shows what was read instead.
std::string error_text(std::string_view text, ParseOptions options = {}) {
  auto v = parse(text, options);
  if (v) return "parsed: " + serialize(*v);
  return v.error().text();
}

// Every syntax message with its position. The column is that of the byte the
// reader looked at last (the offending byte), or the number of bytes on the
// line when the text ended first.
TEST(JsonReader, SyntaxErrorsAndPositions) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Columns count bytes from 1. In {"a":1 "b":2} the value 1 is byte 6 and the blank byte 7, so
  // the quote found where a comma was due is column 8. When the text ends first the column is the
  // number of bytes read, as with [1 and column 2.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "invalid unicode code point at line 1 column 13"},
      {R"("\udc00")", "invalid unicode code point at line 1 column 7"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\x80\"", "invalid unicode code point at line 1 column 2"},      // overlong NUL
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},  // surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"},  // cut short
      {"{\n\"a\":\n}", "expected value at line 3 column 1"},
      {"[\n1,\n  2 x]", "expected `,` or `]` at line 3 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.text), c.error) << "input: " << c.text;
}

TEST(JsonReader, ValuesKeepTheirExactKind) {
  struct Case {
    std::string_view text;
    std::string_view written;  // compact re-serialisation
  };
  const Case cases[] = {
      {"18446744073709551615", "18446744073709551615"},    // u64 max stays exact
      {"18446744073709551616", "1.8446744073709552e+19"},  // past u64: a double
      {"-9223372036854775808", "-9223372036854775808"},
      {"-0", "0"},
      {"1.5", "1.5"},
      {" [ true , false , null ] ", "[true,false,null]"},
      {R"({ "b" : 1 , "a" : [ ] , "c" : { } })", R"({"b":1,"a":[],"c":{}})"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\u20AC\ud83d\ude00")", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\"\xc3\xa9\xf0\x9f\x98\x80\x7f\"", "\"\xc3\xa9\xf0\x9f\x98\x80\x7f\""},
      {R"("\u0000")", R"("\u0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.text), "parsed: " + std::string(c.written));

  auto big = parse("18446744073709551615");
  // as_u64 goes through std::get, which throws on another kind, so the kind is asserted before the
  // value is read.
  ASSERT_TRUE(big && big->is_u64());
  EXPECT_EQ(big->as_u64(), 18446744073709551615u);
  auto neg = parse("-1");
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->kind(), Kind::signed_integer);
  // A fraction or an exponent makes the number floating even when its value is whole, so 4.0 and
  // 1e2 are not integers.
  EXPECT_EQ(parse("4.0")->kind(), Kind::floating);
  EXPECT_EQ(parse("1e2")->kind(), Kind::floating);
  EXPECT_EQ(parse("1e-400")->as_double(), 0.0);  // underflow is zero, not an error
}

TEST(JsonReader, DuplicateKeyPolicies) {
  // The second "a" closes its quote at byte 16, which is the column the reject policy reports.
  // Under keep_last the repeated key takes the new value but stays in its first place, so a:3 is
  // written before b:2.
  const std::string_view text = R"({"a":1,"b":2,"a":3})";
  EXPECT_EQ(error_text(text, {DuplicateKeys::keep_last}), R"(parsed: {"a":3,"b":2})");
  EXPECT_EQ(error_text(text, {DuplicateKeys::keep_all}), R"(parsed: {"a":1,"b":2,"a":3})");
  EXPECT_EQ(error_text(text, {DuplicateKeys::reject}), "duplicate field `a` at line 1 column 16");
  // Nested objects follow the same policy, and the duplicate check is per object.
  EXPECT_EQ(error_text(R"({"a":{"a":1},"b":{"a":2}})", {DuplicateKeys::reject}),
            R"(parsed: {"a":{"a":1},"b":{"a":2}})");

  // Past the size where the reader indexes keys, the rules are the same.
  std::string many = "{";
  // Each of the forty members ends in a comma, so the text is only complete once the repeated k7
  // is added. That makes 41 members in the text with 40 distinct keys.
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += "\"k7\":\"last\"}";
  auto v = parse(many);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_object().size(), 40u);
  // The repeat replaces the number 7 by a string, so the lookup shows which value won. Finding k39
  // as well shows that the members after k7 kept their own values.
  EXPECT_EQ(v->find("k7")->as_string(), "last");
  EXPECT_EQ(v->find("k39")->as_u64(), 39u);
  EXPECT_FALSE(parse(many, {DuplicateKeys::reject}));
  EXPECT_EQ(parse(many, {DuplicateKeys::keep_all})->as_object().size(), 41u);
}

TEST(JsonReader, NestingIsLimitedWithoutDeepRecursion) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 128 is kMaxDepth itself: the limit is inclusive, and the first refused bracket is the 129th.
  EXPECT_TRUE(parse(nested(128)));
  EXPECT_EQ(error_text(nested(129)), "recursion limit exceeded at line 1 column 129");
  // None of these brackets is closed, yet the error is the depth limit at column 129 and not an
  // EOF: the reader stops at the bracket that goes too deep and never gets to the end.
  EXPECT_EQ(error_text(std::string(10000, '[')), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  // Each level is five bytes long, so the 129th brace stands at 128 * 5 + 1 = 641.
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  EXPECT_EQ(error_text(objects), "recursion limit exceeded at line 1 column 641");
  // Reader keeps only a view of its text, so the string needs a name and must outlive the reader;
  // a temporary passed to the constructor would be gone before skip_value runs.
  const std::string too_deep = nested(129);
  Reader skipping(too_deep);
  // Checking without keeping a value obeys the same depth limit as parse.
  EXPECT_FALSE(skipping.skip_value());
}

TEST(JsonReader, LargeInputIsReadInOnePass) {
  // A single 100 MB string line, then the same length of digits: one value
  // each, no quadratic work, no copies beyond the kept string.
  std::string text(100u << 20, 'x');
  // The quotes overwrite the first and last x, so the text stays 104857600 bytes long and the
  // string inside is two bytes shorter.
  text.front() = '"';
  text.back() = '"';
  auto v = parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string().size(), text.size() - 2);
  std::string digits(100u << 20, '7');
  // An integer too long for 64 bits is read as a double, and this one is infinite. The column is
  // that of the last digit, so the whole run is taken before the error is raised.
  EXPECT_EQ(error_text(digits), "number out of range at line 1 column 104857600");
}

// Strings are scanned a block of bytes at a time, and decoded from their
// first escape on: a special byte must read the same wherever it falls in a
// block, before or after an escape, in a value or a key, with plain bytes
// after it or the end of the text close by.
TEST(JsonReader, StringsReadTheSameWhereverTheirSpecialBytesFall) {
  struct Piece {
    std::string_view raw;      // as it stands between the quotes
    std::string_view decoded;  // or, with `error` set, nothing
    std::string_view error = {};
    std::size_t fault = 0;  // offset in `raw` of the byte the error names
  };
  constexpr std::string_view kControl =
      "control character (\\u0000-\\u001F) found while parsing a string";
  // For malformed UTF-8 the fault is the first byte of the bad sequence, not the byte that broke
  // it: \xc3 followed by z faults at 0. For a bad escape it is the byte after the backslash, hence
  // 1 for \q.
  const Piece pieces[] = {
      {R"(\")", "\""},
      {R"(\t\\)", "\t\\"},
      {R"(\u20ac)", "\xe2\x82\xac"},
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xc3\xa9\xd0\xaf\xc3\xa9", "\xc3\xa9\xd0\xaf\xc3\xa9"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\x7f", "\x7f"},
      {"\x01", {}, kControl, 0},
      {"\xc3\xa9\x1f", {}, kControl, 2},
      {"\xc3z", {}, "invalid unicode code point", 0},
      {"\xc3\xa9\xc3", {}, "invalid unicode code point", 2},
      {"\xc0\x80", {}, "invalid unicode code point", 0},
      {"\xc1\xbf", {}, "invalid unicode code point", 0},
      {"\x80", {}, "invalid unicode code point", 0},
      {"\xc3\xa9\xa9", {}, "invalid unicode code point", 2},
      {"\xed\xa0\x80", {}, "invalid unicode code point", 0},
      {"\xc3\xa9\xf8", {}, "invalid unicode code point", 2},
      {R"(\q)", {}, "invalid escape", 1},
  };
  // Before the piece: nothing, or an escape that starts decoding.
  struct Lead {
    std::string_view raw;
    std::string_view decoded;
  };
  // The escape takes two bytes of text but decodes to one, so a column counted in decoded bytes
  // would be off by one in the second round.
  const Lead leads[] = {{"", ""}, {R"(\n)", "\n"}};
  for (const auto& piece : pieces) {
    for (const auto& lead : leads) {
      // 35 successive paddings put the piece at every offset of any block of up to 32 bytes, and
      // across its end.
      for (std::size_t before = 0; before <= 34; ++before) {
        // With 0 the closing quote follows the piece directly, so a sequence that is cut short
        // meets the quote instead of a plain byte.
        for (std::size_t after : {0, 1, 20}) {
          const std::string body = std::string(lead.raw) + std::string(before, 'a') +
                                   std::string(piece.raw) + std::string(after, 'b');
          const std::string as_value = "\"" + body + "\"";
          const std::string as_key = "{\"" + body + "\":1}";
          const std::string where = "piece " + testing::PrintToString(std::string(piece.raw)) +
                                    " lead " + std::string(lead.raw) + " before " +
                                    std::to_string(before) + " after " + std::to_string(after);
          if (piece.error.empty()) {
            const std::string decoded = std::string(lead.decoded) + std::string(before, 'a') +
                                        std::string(piece.decoded) + std::string(after, 'b');
            auto value = parse(as_value);
            // The assertion has to stop the test here, since the next line dereferences the
            // result. The streamed error() is evaluated only when the assertion fails, which is
            // the only time an error exists.
            ASSERT_TRUE(value) << where << ": " << value.error().text();
            EXPECT_EQ(value->as_string(), decoded) << where;
            auto key = parse(as_key);
            ASSERT_TRUE(key) << where << ": " << key.error().text();
            ASSERT_EQ(key->as_object().size(), 1u) << where;
            EXPECT_EQ(key->as_object().front().first, decoded) << where;
          } else {
            // One for the opening quote, then the raw bytes before the fault, then one because
            // columns start at 1. With lead \n, three a's and a fault at 2 this gives 1 + 2 + 3 +
            // 2 + 1 = 9. The key form has a brace in front as well, so its column is 10.
            const std::size_t column = 1 + lead.raw.size() + before + piece.fault + 1;
            const std::string message = std::string(piece.error) + " at line 1 column ";
            EXPECT_EQ(error_text(as_value), message + std::to_string(column)) << where;
            EXPECT_EQ(error_text(as_key), message + std::to_string(column + 1)) << where;
          }
        }
      }
    }
  }
}

// Long strings with escapes all through them outgrow any first guess of
// room; a string read after them starts afresh.
TEST(JsonReader, LongEscapedStringsDecodeWhole) {
  // raw and decoded grow in step, one as the text spells the string and the other as the reader
  // must return it; a change to one branch below needs its counterpart in the other.
  std::string raw;
  std::string decoded;
  for (int i = 0; i < 20000; ++i) {
    raw += "chunk ";
    decoded += "chunk ";
    switch (i % 4) {
      case 0:
        raw += "\\\"";
        decoded += "\"";
        break;
      case 1:
        raw += "\\u00e9";
        decoded += "\xc3\xa9";
        break;
      case 2:
        raw += "\xe2\x82\xac";
        decoded += "\xe2\x82\xac";
        break;
      default:
        raw += "\\ud83d\\ude00\\n";
        decoded += "\xf0\x9f\x98\x80\n";
    }
  }
  // The cut at 29 falls on a piece boundary: the first three rounds take 8 + 12 + 9 raw bytes and
  // decode to 7 + 8 + 9 = 24. Cutting elsewhere could split an escape or a character and make the
  // text invalid.
  auto v = parse("[\"" + raw + "\",\"" + raw + "\",\"x\\ty\",\"" + raw.substr(0, 29) + "\"]");
  ASSERT_TRUE(v) << v.error().text();
  const auto& a = v->as_array();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].as_string(), decoded);
  EXPECT_EQ(a[1].as_string(), decoded);
  // A short string after two very long ones would show any bytes left over from decoding them.
  EXPECT_EQ(a[2].as_string(), "x\ty");
  EXPECT_EQ(a[3].as_string(), decoded.substr(0, 24));
}

TEST(JsonReader, DescribesValuesInTheReadersWords) {
  struct Case {
    std::string_view text;
    std::string_view words;
  };
  // Floats are spelled without an exponent and always with a fraction, so 1e20 gets all its zeros
  // and a final .0. Arrays and objects are named by kind only, without their contents.
  const Case cases[] = {
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"1.5", "floating point `1.5`"},
      {"4.0", "floating point `4.0`"},
      {"1e20", "floating point `100000000000000000000.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"1.5e-7", "floating point `0.00000015`"},
      {"-2e-3", "floating point `-0.002`"},
      {"true", "boolean `true`"},
      {"null", "null"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(describe(*v), c.words) << c.text;
  }
}

TEST(JsonWriter, EscapesExactlyTheControlsQuoteAndBackslash) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The row with a NUL byte passes its length, 4, because a view built from the bare literal would
  // end at the NUL and be empty.
  const Case cases[] = {
      {"", R"("")"},
      {"plain / text", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"\x7f\xc3\xa9\xe2\x82\xac", "\"\x7f\xc3\xa9\xe2\x82\xac\""},
  };
  for (const auto& c : cases) {
    // append_string adds to what the buffer holds, so each row needs a fresh one.
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // What the writer produces, the reader takes back unchanged.
    auto back = parse(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->as_string(), c.in);
  }
  std::string n;
  // The two numbers and the comma go into one buffer, which shows that append_u64 keeps the text
  // already there. The values are the extremes: a lone 0, which must still give one digit, and the
  // twenty digits that kU64Room allows for.
  append_u64(n, 0);
  n += ',';
  append_u64(n, 18446744073709551615u);
  EXPECT_EQ(n, "0,18446744073709551615");
}

}  // namespace
}  // namespace quor::clip::json
