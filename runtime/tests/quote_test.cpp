// The one quoting rule of error lines and protocol descriptions.
#include <gtest/gtest.h>

#include <string>

#include "runtime/quote.hpp"

namespace quor {
namespace {

TEST(QuoteText, EscapesOnlyQuotesBackslashesAndControlBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain 'text'", R"("plain 'text'")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1b\x1f", R"("\u{1}\u{1b}\u{1f}")"},
      {"\x7f", R"("\u{7f}")"},
      {" ~", R"(" ~")"},
      // UTF-8 stays readable; bytes that are not UTF-8 pass as they are.
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xff\x80", "\"\xff\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_text(c.text), c.expected) << c.expected;
  }
  std::string out = "string ";
  append_quoted(out, "x");
  EXPECT_EQ(out, R"(string "x")");
}

}  // namespace
}  // namespace quor
