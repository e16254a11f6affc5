/*
 * Lays out and draws the alert popup and maps clicks on it to its buttons. alert_height() and
 * draw_alert_popup() both run the text from alert_text() through wrap_text(), so the buffer must
 * be kAlertWidth wide for the height to match the drawn lines. The buttons hang from the bottom
 * edge, so drawing and hit testing must use the same height.
 */
#include "timer/alert.hpp"

#include <fmt/format.h>

#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quor::timer {

namespace {

constexpr float kLinePx = 18;

}  // namespace

std::vector<std::string> wrap_text(const Font& font, std::string_view text, float max_width) {
  std::vector<std::string> lines;
  std::string current;
  for (const std::string_view word : split_white_space(text)) {
    std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
    if (text_width(font, candidate, kLinePx) <= max_width) {
      current = std::move(candidate);
      continue;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    // A moved-from string has no promised content, so it is emptied before reuse.
    current.clear();
    if (text_width(font, word, kLinePx) <= max_width) {
      current = std::string(word);
      continue;
    }
    std::string piece;
    for (std::size_t i = 0; i < word.size();) {
      const std::size_t at = i;
      next_code_point(word, i);
      const std::string_view ch = word.substr(at, i - at);
      std::string longer = piece + std::string(ch);
      // A piece takes at least one character even if that alone is too wide, so no empty line is
      // pushed.
      if (!piece.empty() && text_width(font, longer, kLinePx) > max_width) {
        lines.push_back(std::move(piece));
        piece = std::string(ch);
      } else {
        piece = std::move(longer);
      }
    }
    // The tail of a broken word stays open, and the next word may join its line.
    current = std::move(piece);
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::string alert_text(const TimerSpec& spec) {
  return split_white_space(spec.message).empty() ? std::string("Timer complete") : spec.message;
}

std::uint16_t alert_height(const Font& font, const TimerSpec& spec) {
  const std::size_t lines = wrap_text(font, alert_text(spec), kAlertWidth - 32).size();
  // Capped so the popup stays within what X can size.
  const std::size_t shown = std::min<std::size_t>(std::max<std::size_t>(lines, 1), 1000);
  // Two lines give 240; the cap gives 188 + 26 * 1000 = 26188, which fits 16 bits.
  return static_cast<std::uint16_t>(188 + 26 * shown);
}

// Takes no playing state: the first button reports StopSound even while it reads "(silent)". The
// columns 304 to 313 between the buttons hit nothing.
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
  // The loop leaves y one step below the last message line, so both detail lines move down with
  // the message.
  draw_timer_text(buffer, font, "Timer: " + spec.label, dim, 14, 16, y + 8);
  draw_timer_text(buffer, font, fmt::format("Level: {}", importance_label(spec.importance)), dim,
                  14, 16, y + 30);
  draw_button(buffer, font, stop_sound_rect(height), playing ? "Stop Sound" : "(silent)", playing,
              main, dim);
  draw_button(buffer, font, dismiss_rect(height), "Dismiss", true, main, dim);
}

}  // namespace quor::timer
