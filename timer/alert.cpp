#include "timer/alert.hpp"

#include <fmt/format.h>

#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quor::timer {

namespace {

constexpr float kLinePx = 18;

// The code point at `i` and its length in bytes; a stray byte counts alone.
std::pair<char32_t, std::size_t> code_point(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80         ? 1
                             : lead >> 5 == 0x6  ? 2
                             : lead >> 4 == 0xE  ? 3
                             : lead >> 3 == 0x1E ? 4
                                                 : 1;
  if (i + length > text.size()) return {lead, 1};
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    const auto [cp, length] = code_point(text, i);
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace

std::vector<std::string> wrap_text(const Font& font, std::string_view text, float max_width) {
  std::vector<std::string> lines;
  std::string current;
  for (const std::string_view word : words_of(text)) {
    std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
    if (text_width(font, candidate, kLinePx) <= max_width) {
      current = std::move(candidate);
      continue;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    current.clear();
    if (text_width(font, word, kLinePx) <= max_width) {
      current = std::string(word);
      continue;
    }
    std::string piece;
    for (std::size_t i = 0; i < word.size();) {
      const std::size_t length = code_point(word, i).second;
      const std::string_view ch = word.substr(i, length);
      std::string longer = piece + std::string(ch);
      if (!piece.empty() && text_width(font, longer, kLinePx) > max_width) {
        lines.push_back(std::move(piece));
        piece = std::string(ch);
      } else {
        piece = std::move(longer);
      }
      i += length;
    }
    current = std::move(piece);
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::string alert_text(const TimerSpec& spec) {
  return words_of(spec.message).empty() ? std::string("Timer complete") : spec.message;
}

std::uint16_t alert_height(const Font& font, const TimerSpec& spec) {
  const std::size_t lines = wrap_text(font, alert_text(spec), kAlertWidth - 32).size();
  // Capped so the popup stays within what X can size.
  const std::size_t shown = std::min<std::size_t>(std::max<std::size_t>(lines, 1), 1000);
  return static_cast<std::uint16_t>(188 + 26 * shown);
}

AlertHit alert_popup_hit(std::uint16_t height, std::int32_t x, std::int32_t y) {
  if (stop_sound_rect(height).contains(x, y)) return AlertHit::StopSound;
  if (dismiss_rect(height).contains(x, y)) return AlertHit::Dismiss;
  return AlertHit::Nothing;
}

void draw_alert_popup(PixelBuffer& buffer, const Font& font, const TimerSpec& spec, bool playing,
                      std::uint32_t main, std::uint32_t dim) {
  buffer.clear();
  const auto width = static_cast<std::int32_t>(buffer.width);
  const auto height = static_cast<std::uint16_t>(buffer.height);
  draw_timer_text(buffer, font, "TIMER COMPLETE", main, 22, 16, 14);
  if (width >= 33)
    for (std::int32_t x = 16; x <= width - 17; ++x) put_pixel(buffer, x, 42, dim);
  const std::string text = alert_text(spec);
  std::vector<std::string> lines = wrap_text(font, text, static_cast<float>(width - 32));
  if (lines.empty()) lines.push_back(text);
  float y = 54;
  for (const auto& line : lines) {
    draw_timer_text(buffer, font, line, main, kLinePx, 16, y);
    y += 26;
  }
  draw_timer_text(buffer, font, "Timer: " + spec.label, dim, 14, 16, y + 8);
  draw_timer_text(buffer, font, fmt::format("Level: {}", importance_label(spec.importance)), dim,
                  14, 16, y + 30);
  draw_button(buffer, font, stop_sound_rect(height), playing ? "Stop Sound" : "(silent)", playing,
              main, dim);
  draw_button(buffer, font, dismiss_rect(height), "Dismiss", true, main, dim);
}

}  // namespace quor::timer
