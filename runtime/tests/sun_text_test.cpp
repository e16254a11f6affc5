/*
 * Runs two text helpers over tables of inputs and expected strings, printing a row's input when
 * its check fails.
 */
#include "runtime/sun_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quor {
namespace {

// Only the first and last characters decide, not whether they pair up: "(a) and (b)" stays as it
// is, while a lone "(" is still wrapped.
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

// Worked row: 06:55 is minute 415 and 05:10 is minute 310, so 310 - 415 + 1440 = 1335 minutes, or
// 22h 15m. Equal times give zero, not a full day.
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
      {" 6:5", "07:05", "--"},  // a text that is no strict time has no minutes
      {"25:99", "07:05", "--"},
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
