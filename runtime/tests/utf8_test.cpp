#include "runtime/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

TEST(Utf8, TrimSpaceUsesUnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n\v\fa\x0b", "a"},
      {"\u3000\u00a0\u2028x\u205f\u0085", "x"},
      {"\u200bx", "\u200bx"},  // ZERO WIDTH SPACE is not White_Space
      {"   ", ""},
      {"", ""},
      {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(trim_space(text), expected) << text;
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
