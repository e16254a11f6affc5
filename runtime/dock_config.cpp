/*
 * Turns the text of settings into numbers, colours and words, and works out the palette and click
 * commands from a loaded record. The parsers accept a text only as a whole and give an absent
 * value otherwise; they leave trimming to the caller, except parse_color, which trims its parts
 * and reads them with parse_unsigned. The letter-case functions share one ASCII rule, which also
 * decides whether a theme is zenburn.
 */
#include "runtime/dock_config.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quor {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlankChars);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlankChars);
  // The result is a view into the caller's text, so that text must outlive it. For "  a b " first
  // is 2 and last is 4, giving the three characters "a b".
  return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161 the digit 5 still
    // fits, as it gives exactly the 64-bit maximum, while 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would take a second sign ("+-5").
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  // Held in 64 bits so that "-2147483648" works: its magnitude does not fit in 32 signed bits, but
  // the negated value does.
  std::int64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<double> parse_double(std::string_view text) {
  // A sign of its own is allowed in front; from_chars takes only '-'.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // With the plus removed, from_chars would accept the minus that follows, and "+-5" would be
    // read as -5.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Tested before the range error, since from_chars reports the end of the number even when the
  // value does not fit. "1e999x" is thus refused, while "1e999" goes on to become infinity.
  if (end != text.data() + text.size()) return std::nullopt;
  // Out of range still names a number: huge values become infinity, tiny ones zero.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = text.front() == '-';
    const auto exponent = text.find_first_of("eE");
    // The sign after the exponent letter separates the two cases: "-1e-999" gives -0.0 and
    // "-1e999" gives negative infinity.
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() &&
                      text[exponent + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

std::optional<Rgb> parse_color(std::string_view text) {
  std::uint8_t parts[3];
  int count = 0;
  while (true) {
    const auto comma = text.find(',');
    const auto part = trim(text.substr(0, comma));
    // Stops a fourth part before it is written past the end of parts. A trailing comma, as in
    // "1,2,3,", also ends here, because it starts an empty fourth part.
    if (count == 3) return std::nullopt;
    const auto value = parse_unsigned(part);
    if (!value || *value > 255) return std::nullopt;
    parts[count++] = static_cast<std::uint8_t>(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Reached with fewer than three parts for a text such as "1,2", whose parts are valid but too
  // few.
  if (count != 3) return std::nullopt;
  return Rgb{parts[0], parts[1], parts[2]};
}

std::string format_color(Rgb color, std::string_view separator) {
  return fmt::format("{}{}{}{}{}", color.r, separator, color.g, separator, color.b);
}

namespace {
// Only A to Z change, whatever the locale, so the bytes of a UTF-8 sequence pass through
// untouched.
char small_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  // Equal sizes are also what keeps the loop's index valid for b.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (small_letter(a[i]) != small_letter(b[i])) return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = small_letter(c);
  return out;
}

bool is_zenburn(std::string_view theme) {
  return equals_ascii_nocase(theme, "zenburn");
}

Palette resolve_palette(const DockConfig& config) {
  const bool zenburn = config.theme && is_zenburn(*config.theme);
  return Palette{.color = config.color.packed(),
                 .dim = config.dim_color.packed(),
                 .bevel = zenburn ? kZenburnBevel : kDefaultBevel,
                 .zenburn = zenburn};
}

const std::optional<std::string>& ClickCommands::for_button(int button) const {
  // Static because the function returns a reference: an absent value local to the call would be
  // gone by the time the caller read it.
  static const std::optional<std::string> kNone;
  switch (button) {
    case 1:
      return left_click;
    case 2:
      return middle_click;
    case 3:
      return right_click;
    default:
      return kNone;
  }
}

}  // namespace quor
