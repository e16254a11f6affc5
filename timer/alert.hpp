#pragma once
// The alert popup without X: its message wrapped to the popup's width, its
// height, where its two buttons are, and its drawing into a buffer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "timer/face.hpp"
#include "timer/timer.hpp"

namespace quor::timer {

inline constexpr std::uint16_t kAlertWidth = 440;

// Words at white space (ASCII and Unicode), lines as full as fit
// `max_width` at 18 px; a word wider than a line is broken by characters.
// No line for a text of white space only.
std::vector<std::string> wrap_text(const Font& font, std::string_view text, float max_width);

// The message when it holds more than white space, else "Timer complete".
std::string alert_text(const TimerSpec& spec);
// 188 + 26 per message line (at least one).
std::uint16_t alert_height(const Font& font, const TimerSpec& spec);

inline Rect stop_sound_rect(std::uint16_t height) {
  return {194, height - 50, 110, 34};
}
inline Rect dismiss_rect(std::uint16_t height) {
  return {314, height - 50, 110, 34};
}

enum class AlertHit : std::uint8_t { Nothing, StopSound, Dismiss };
AlertHit alert_popup_hit(std::uint16_t height, std::int32_t x, std::int32_t y);

// The whole popup into its buffer; `playing` makes "Stop Sound" active,
// else the first button reads "(silent)".
void draw_alert_popup(PixelBuffer& buffer, const Font& font, const TimerSpec& spec, bool playing,
                      std::uint32_t main, std::uint32_t dim);

}  // namespace quor::timer
