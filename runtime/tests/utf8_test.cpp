// UTF-8 well-formedness, lossy decoding, code points and Unicode white space.
#include "runtime/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quor {
namespace {

using namespace std::string_view_literals;

TEST(Utf8, WellFormedOnly) {
  for (std::string_view good :
       {""sv, "plain \xe2\x80\x94 \xf0\x9f\x8c\x8d"sv, "\xc3\xa9 \xf0\x9f\x98\x80"sv,
        "\xef\xbf\xbf"sv, "\xf4\x8f\xbf\xbf"sv})
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  const std::string_view bad[] = {
      "\xff",              // never a lead byte
      "\xc0\xaf",          // overlong
      "\xe0\x80\xaf",      // overlong three-byte form
      "\xe2\x80",          // cut short
      "\xe2\x82",          //
      "\xed\xa0\x80",      // high surrogate
      "\xed\xb0\x80",      // low surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xf5\x80\x80\x80",  //
      "a\x80",             // stray continuation byte
  };
  for (std::string_view b : bad) EXPECT_FALSE(is_valid_utf8(b)) << b.size();
  // The same after and before runs of ASCII of every length around a word.
  for (std::size_t before = 0; before <= 17; ++before) {
    const std::string lead(before, 'a');
    for (std::string_view b : bad)
      EXPECT_FALSE(is_valid_utf8(lead + std::string(b) + "bcdefghij")) << before;
    EXPECT_TRUE(is_valid_utf8(lead + "\xc3\xa9" + lead)) << before;
  }
}

TEST(Utf8, LossyReplacesEachBrokenSequenceOnce) {
  const std::string r(kReplacementCharacter);
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"text/plain", "text/plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},  // cut short at the end
      {"\xE2\x82"
       "x",
       r + "x"},                            // a cut-off sequence is one character
      {"\xC0\xAF", r + r},                  // overlong forms are never valid
      {"\xED\xA0\x80", r + r + r},          // nor are surrogates
      {"\xF4\x90\x80\x80", r + r + r + r},  // nor values past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
  }
}

TEST(Utf8, CodePointsRoundTripAndBrokenBytesDecodeAsReplacement) {
  for (char32_t cp : {U'\0', U'A', U'\u00e9', U'\u20ac', U'\uffff', U'\U0001F30D', U'\U0010FFFF'}) {
    std::string text;
    append_utf8(text, cp);
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(text, pos), cp);
    EXPECT_EQ(pos, text.size());
  }
  const std::string broken = "\xE2\x82x";
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(broken, pos), U'\uFFFD');
  EXPECT_EQ(pos, 1u);  // one byte at a time, so the next character is not lost
  EXPECT_EQ(next_code_point(broken, pos), U'\uFFFD');
  EXPECT_EQ(next_code_point(broken, pos), U'x');
}

TEST(Utf8, TrimTakesUnicodeWhiteSpaceOnly) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"  {\"op\":\"current\"}\r\n", "{\"op\":\"current\"}"},
      {"\t\r\n\v\fa\x0b", "a"},
      {"\t\v\f x \xc2\x85", "x"},                      // NEL
      {"\xc2\xa0\xe3\x80\x80x y\xe2\x80\xa8", "x y"},  // NBSP, ideographic space, LS
      {"\u3000\u00a0\u2028x\u205f\u0085", "x"},
      {"\u1680\u2000\u200a\u2029\u202fx", "x"},
      {"\u200bx", "\u200bx"},              // ZERO WIDTH SPACE is not White_Space
      {"a\xe2\x80\x8b", "a\xe2\x80\x8b"},  //
      {" \n\r ", ""},
      {"", ""},
      {"\xc3\xa9", "\xc3\xa9"},
      {" \xff ", "\xff"},          // a broken byte is kept, not taken for space
      {"\xa0x\xa0", "\xa0x\xa0"},  // a stray continuation byte is no NBSP
  };
  for (const auto& c : cases) EXPECT_EQ(trim_space(c.in), c.out) << c.in;
  EXPECT_EQ(white_space_length("\u3000x"), 3u);
  EXPECT_EQ(white_space_length("\tx"), 1u);
  EXPECT_EQ(white_space_length("x "), 0u);
  EXPECT_EQ(white_space_length(""), 0u);
}

TEST(Utf8, WordsBetweenRunsOfWhiteSpace) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space(""), Words{});
  EXPECT_EQ(split_white_space(" \t\u3000\n"), Words{});
  EXPECT_EQ(split_white_space("  tea\u00a0 is\u2003ready "), (Words{"tea", "is", "ready"}));
  // A lone byte is a character of its own, never white space.
  EXPECT_EQ(split_white_space("a\x85"
                              "b \xa0"),
            (Words{"a\x85"
                   "b",
                   "\xa0"}));
}

TEST(Utf8, PartsBetweenSeparatorsKeepTheEmptyOnes) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split_at("", ','), Parts{""});
  EXPECT_EQ(split_at(",", ','), (Parts{"", ""}));
  EXPECT_EQ(split_at(" a ,,b\u00e9", ','), (Parts{" a ", "", "b\u00e9"}));
  EXPECT_EQ(split_at("1:2:", ':'), (Parts{"1", "2", ""}));
}

TEST(Utf8, PrefixEndsOnACharacterBoundary) {
  const std::string euro = "ab\xe2\x82\xac";  // a, b, then a 3-byte character
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {9, 5},
  };
  for (const auto& [max, expected] : cases)
    EXPECT_EQ(utf8_prefix_length(euro, max), expected) << max;
}

}  // namespace
}  // namespace quor
