#include "runtime/sun_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quor {
namespace {

TEST(ParseHhmm, Cases) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> minutes;
  };
  const Case cases[] = {
      {"06:55", 415},
      {"00:00", 0},
      {"23:59", 1439},
      // Blanks around each part are trimmed.
      {"  6 : 05  ", 365},
      {"\t17:18\r\n", 1038},
      // No range check: the service's text is only compared.
      {"25:99", 1599},
      {"7:5", 425},
      {"+7:-5", 415},
      {"-1:30", -30},
      // Not two parts.
      {"6", std::nullopt},
      {"12:30:00", std::nullopt},
      {"06:55:00", std::nullopt},
      {"", std::nullopt},
      // A part that is not a number.
      {"a:b", std::nullopt},
      {":30", std::nullopt},
      {"12:", std::nullopt},
      {"1 2:30", std::nullopt},
      {"12:3x", std::nullopt},
      {"+:30", std::nullopt},
      {"+-1:30", std::nullopt},
      {"0x1:30", std::nullopt},
      // A part or the total beyond 32 bits is no time.
      {"2147483648:00", std::nullopt},
      {"2147483647:00", std::nullopt},
      {"0:2147483647", 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hhmm(c.text), c.minutes) << "'" << c.text << "'";
  }
}

TEST(FormatLabel, WrapsUnlessAlreadyInParentheses) {
  struct Case {
    std::string_view label;
    std::string_view drawn;
  };
  const Case cases[] = {
      {"Home", "(Home)"},   {"(Garden)", "(Garden)"},
      {"", "()"},           {"(", "(()"},
      {")", "())"},         {"()", "()"},
      {"(open", "((open)"}, {"close)", "(close))"},
      {"東京", "(東京)"},   {"(a) and (b)", "(a) and (b)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_label(c.label), c.drawn) << "'" << c.label << "'";
  }
}

TEST(DayLength, FromRiseToSet) {
  struct Case {
    std::optional<std::string> rise;
    std::optional<std::string> set;
    std::string_view text;
  };
  const Case cases[] = {
      {"06:55", "17:18", "10h 23m"},
      // Set before rise: across midnight.
      {"06:55", "05:10", "22h 15m"},
      {"22:00", "02:30", "4h 30m"},
      {"06:55", "06:55", "0h 00m"},
      {"00:00", "23:59", "23h 59m"},
      {" 6:5", "7:05", "1h 00m"},  // parse_hhmm's leniency
      {std::nullopt, "17:18", "--"},
      {"06:55", std::nullopt, "--"},
      {"06:55", "late", "--"},
      {"0655", "17:18", "--"},
      {"06:55", "17:18:00", "--"},
  };
  for (const auto& c : cases) {
    SunRecord sun;
    sun.rise = c.rise;
    sun.set = c.set;
    EXPECT_EQ(day_length_text(sun), c.text) << c.rise.value_or("-") << " " << c.set.value_or("-");
  }
}

}  // namespace
}  // namespace quor
