// The alert popup without X: wrapping at 408 px, its height per line count,
// the hit test of its two buttons, and the first button's two faces.
#include "timer/alert.hpp"

#include <gtest/gtest.h>

#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::timer {
namespace {

using namespace std::chrono_literals;

// Both colours are pure green, so the green channel alone tells main (255) from dim (200).
constexpr std::uint32_t kMain = pack_rgb(0, 255, 0), kDim = pack_rgb(0, 200, 0);

TimerSpec with_message(std::string message) {
  return {"5 minute(s) countdown", std::move(message), "5", 300s,
          TimerMode::Countdown,    Importance::Low};
}

TEST(TimerAlert, Wrapping) {
  const Font& font = test_font();
  EXPECT_TRUE(wrap_text(font, "", 408).empty());
  // White space alone, the wide U+3000 included, gives no line at all, not one empty line.
  EXPECT_TRUE(wrap_text(font, " \t\u3000\n", 408).empty());
  EXPECT_EQ(wrap_text(font, "  tea\u00a0 is   ready ", 408),
            (std::vector<std::string>{"tea is ready"}));
  // Lines as full as they can be, each within the width.
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  const auto lines = wrap_text(font, words, 120);
  // Makes sure the loop below has line breaks to check.
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(text_width(font, lines[i], 18), 120) << lines[i];
    if (i + 1 < lines.size()) {
      const std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
      // The first word of the next line would not have fitted on this one, which shows that no
      // line was broken early.
      EXPECT_GT(text_width(font, lines[i] + " " + next_word, 18), 120);
    }
  }
  // A word wider than a line is broken by characters, each piece full.
  const std::string wide(100, 'W');
  const auto pieces = wrap_text(font, "a " + wide + " b", 408);
  ASSERT_GE(pieces.size(), 4u);
  EXPECT_EQ(pieces.front(), "a");
  std::string joined;
  // Leaves out the first piece, "a", and the last, which also holds the "b"; the pieces between
  // are made of W alone.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    EXPECT_LE(text_width(font, pieces[i], 18), 408);
    joined += pieces[i];
  }
  EXPECT_GT(text_width(font, pieces[1] + "W", 18), 408);
  // Putting the pieces together again shows that no character was lost or doubled at a break.
  EXPECT_EQ(joined + pieces.back().substr(0, pieces.back().find(' ')), wide);
  EXPECT_TRUE(pieces.back().ends_with(" b"));
}

TEST(TimerAlert, HeightAndButtons) {
  const Font& font = test_font();
  EXPECT_EQ(alert_text(with_message("  ")), "Timer complete");
  // An empty message is still one line high, for the "Timer complete" shown in its place.
  EXPECT_EQ(alert_height(font, with_message("")), 214);
  EXPECT_EQ(alert_height(font, with_message("tea")), 214);
  const std::string three =
      std::string(30, 'x') + " " + std::string(30, 'y') + " " + std::string(30, 'z');
  ASSERT_EQ(wrap_text(font, three, 408).size(), 3u);
  // Two lines more than the 214 of a single line, at 26 px each: 214 + 52.
  EXPECT_EQ(alert_height(font, with_message(three)), 266);
  // The buttons keep their distance from the bottom edge: 266 - 216 is 50, as is 214 - 164.
  EXPECT_EQ(stop_sound_rect(266).y, 216);
  struct Case {
    int x, y;
    AlertHit hit;
  };
  // Tries the edge pixels: Stop Sound covers x 194 to 303 and Dismiss 314 to 423, both y 164 to
  // 197. 304, 193, 198 and 163 are the first pixels outside.
  for (const Case c : {Case{194, 164, AlertHit::StopSound}, Case{303, 197, AlertHit::StopSound},
                       Case{304, 180, AlertHit::Nothing}, Case{314, 164, AlertHit::Dismiss},
                       Case{423, 197, AlertHit::Dismiss}, Case{423, 198, AlertHit::Nothing},
                       Case{193, 170, AlertHit::Nothing}, Case{300, 163, AlertHit::Nothing}})
    EXPECT_EQ(alert_popup_hit(214, c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(TimerAlert, Drawing) {
  const Font& font = test_font();
  const TimerSpec spec = with_message("");
  PixelBuffer playing(kAlertWidth, 214, true);
  draw_alert_popup(playing, font, spec, true, kMain, kDim);
  EXPECT_EQ(playing.pixel_at(16, 42), kDim);
  EXPECT_EQ(playing.pixel_at(423, 42), kDim);
  // The rule under the title ends at 423, so the next pixel is still clear.
  EXPECT_EQ(playing.pixel_at(424, 42), 0u);
  EXPECT_EQ(playing.pixel_at(194, 164), kMain);
  // One pixel in from the corner lies inside the outline, so it shows the fill: 51 is a fifth of
  // 255.
  EXPECT_EQ(playing.pixel_at(195, 165), pack_rgb(0, 51, 0));  // active
  EXPECT_EQ(playing.pixel_at(315, 165), pack_rgb(0, 51, 0));
  PixelBuffer silent(kAlertWidth, 214, true);
  draw_alert_popup(silent, font, spec, false, kMain, kDim);
  EXPECT_EQ(silent.pixel_at(195, 165), 0u);  // "(silent)": no fill
  EXPECT_EQ(silent.pixel_at(194, 164), kMain);
  // Dismiss keeps its fill when no sound plays; only the first button loses it.
  EXPECT_EQ(silent.pixel_at(315, 165), pack_rgb(0, 51, 0));
  // The Timer and Level lines are dim, at 88 and 110 with one line.
  int dim_rows = 0;
  // Counts lit pixels, to prove that text is there; without this the brightness check below would
  // pass on an empty area.
  for (int y = 88; y < 128; ++y)
    for (int x = 16; x < 150; ++x) dim_rows += green_of(silent.pixel_at(x, y)) > 0;
  EXPECT_GT(dim_rows, 0);
  // Nothing here is brighter than the dim colour, so neither line was drawn in main.
  for (int y = 86; y < 130; ++y)
    for (int x = 16; x < 180; ++x) ASSERT_LE(green_of(silent.pixel_at(x, y)), 200) << x << "," << y;
}

}  // namespace
}  // namespace quor::timer
