// The wizard's shared questions (size, interval, font, colours, clicks,
// background) over piped answers: what each one prints, what it takes and
// what it keeps. A program's own wizard test shows these are wired in and
// covers only its own questions.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/settings.hpp"
#include "runtime/tests/piped_terminal.hpp"

namespace quor::settings {
namespace {

// Adds one key of its own to the common ones, so the same config type serves the shared questions
// and ask_interval. The default of 2 is the number the interval prompts and notes below show.
struct IntervalConfig : DockConfig {
  std::uint64_t interval = 2;
};
using C = IntervalConfig;
using Steps = std::vector<WizardStep<C>>;

// The largest value the interval field can hold, 18446744073709551615. The "largest" interval case
// types this number out to check that the top of the range is taken without wrapping or being
// refused.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// One piped conversation and its expected result. Cases are filled in by position, so the field
// order matters: one that needs auto_font must also pass a before, even an empty one, while the
// last two fields can be left off.
struct StepCase {
  std::string name;
  Steps steps;
  // One line for each question, in the order the steps ask. An empty string means the input ends
  // at once, which differs from "\n", an empty answer.
  std::string answers;
  // The whole expected output, compared exactly. The typed answers are not part of it, so a second
  // prompt or a note follows directly after the first prompt's trailing space.
  std::string said;
  std::function<void(const C&)> check;
  std::function<void(C&)> before = [](C&) {};
  std::optional<std::string> auto_font = std::nullopt;
};

// Plays each case against a fresh terminal and a fresh config, so nothing carries over from one
// case to the next.
void run_cases(const std::vector<StepCase>& cases) {
  for (const StepCase& c : cases) {
    // PrintToString escapes the newlines, so a failing case names its answers on a single line.
    SCOPED_TRACE(c.name + ": " + ::testing::PrintToString(c.answers));
    test::PipedTerminal piped(c.answers, c.auto_font);
    C config;
    // Has to run ahead of the steps, because the prompts show the current values and refused
    // answers fall back to them.
    c.before(config);
    // The steps share one terminal, so each reads on from where the one before it stopped.
    for (const auto& step : c.steps) step(config, piped.terminal);
    EXPECT_EQ(piped.output(), c.said);
    c.check(config);
  }
}

TEST(WizardSteps, SizeTakesTheRangeNotesNumbersOutsideDropsWords) {
  // Builds the check for a case. The wanted value is captured by copy because the returned lambda
  // runs later, inside run_cases, after this call's argument is gone.
  const auto size_is = [](std::uint64_t want) {
    return [want](const C& c) { EXPECT_EQ(c.size, want); };
  };
  const std::string prompt = "Window size (64-1024) [96]: ";
  const std::string note = "  Invalid size, keeping 96\n";
  // Both ends of the range are taken: 64 and 1024 pass, while 50 and 2000 get the note. Text that
  // is no number gets no note, and neither does a run of digits too long for 64 bits, so that one
  // behaves like a word and not like 5000.
  run_cases({
      {"in range", {ask_size<C>()}, "128\n", prompt, size_is(128)},
      {"a sign", {ask_size<C>()}, "+128\n", prompt, size_is(128)},
      {"lowest", {ask_size<C>()}, "64\n", prompt, size_is(64)},
      {"highest", {ask_size<C>()}, "1024\n", prompt, size_is(1024)},
      {"below", {ask_size<C>()}, "50\n", prompt + note, size_is(96)},
      {"above", {ask_size<C>()}, "2000\n", prompt + note, size_is(96)},
      {"far above", {ask_size<C>()}, "5000\n", prompt + note, size_is(96)},
      {"a word", {ask_size<C>()}, "abc\n", prompt, size_is(96)},
      {"big", {ask_size<C>()}, "big\n", prompt, size_is(96)},
      {"past 64 bits", {ask_size<C>()}, "99999999999999999999999\n", prompt, size_is(96)},
      {"a lone sign", {ask_size<C>()}, "-\n", prompt, size_is(96)},
      {"end of input", {ask_size<C>()}, "", prompt, size_is(96)},
      {"current value",
       {ask_size<C>()},
       "abc\n",
       "Window size (64-1024) [128]: ",
       size_is(128),
       [](C& c) { c.size = 128; }},
  });
}

TEST(WizardSteps, IntervalTakesAnyWholeNumberButZero) {
  const auto interval_is = [](std::uint64_t want) {
    return [want](const C& c) { EXPECT_EQ(c.interval, want); };
  };
  // Makes a new one-step list for each case. The member pointer tells the step which field to show
  // and fill, since the interval is not one of the common keys.
  const auto ask = [] { return Steps{ask_interval<C>(&C::interval)}; };
  const std::string prompt = "Update interval in seconds [2]: ";
  // Only zero earns the note. "-3" and "2.5" are dropped whole and silently: the first does not
  // wrap to a huge number and the second is not cut to 2, which its own expected value could not
  // tell apart from the default.
  run_cases({
      {"zero", ask(), "0\n", prompt + "  Minimum interval is 1 second, keeping 2\n",
       interval_is(2)},
      {"one", ask(), "1\n", prompt, interval_is(1)},
      {"a number", ask(), "7\n", prompt, interval_is(7)},
      {"a sign", ask(), "+7\n", prompt, interval_is(7)},
      {"largest", ask(), "18446744073709551615\n", prompt, interval_is(kMax)},
      {"a word", ask(), "soon\n", prompt, interval_is(2)},
      {"hourly", ask(), "hourly\n", prompt, interval_is(2)},
      {"negative", ask(), "-3\n", prompt, interval_is(2)},
      {"a fraction", ask(), "2.5\n", prompt, interval_is(2)},
      {"end of input", ask(), "", prompt, interval_is(2)},
      {"current value", ask(), "0\n",
       "Update interval in seconds [3600]:   Minimum interval is 1 second, keeping 3600\n",
       interval_is(3600), [](C& c) { c.interval = 3600; }},
  });
}

TEST(WizardSteps, FontShowsTheSetOrDetectedFont) {
  const auto font_is = [](std::optional<std::string> want) {
    return [want](const C& c) { EXPECT_EQ(c.font, want); };
  };
  // Stands for a font already in the config, which the prompt shows in plain brackets without the
  // "auto:" mark.
  const auto set = [](C& c) { c.font = "/cur.ttf"; };
  const std::string detected = "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: ";
  // A detected font is only displayed. Pressing Enter leaves the field unset instead of storing
  // /auto/mono.ttf, and an empty detection prints the same prompt as none at all. A font already
  // set hides the detected one.
  run_cases({
      {"detected, kept",
       {ask_font<C>()},
       "\n",
       detected,
       font_is(std::nullopt),
       [](C&) {},
       "/auto/mono.ttf"},
      {"detected, answered",
       {ask_font<C>()},
       "/my/font.ttf\n",
       detected,
       font_is("/my/font.ttf"),
       [](C&) {},
       "/auto/mono.ttf"},
      {"nothing detected",
       {ask_font<C>()},
       "",
       "Font path (Enter for auto-detect): ",
       font_is(std::nullopt)},
      {"an empty detection",
       {ask_font<C>()},
       "",
       "Font path (Enter for auto-detect): ",
       font_is(std::nullopt),
       [](C&) {},
       ""},
      {"set font before detection",
       {ask_font<C>()},
       "",
       "Font path (Enter for auto-detect) [/cur.ttf]: ",
       font_is("/cur.ttf"),
       set,
       "/auto/mono.ttf"},
      {"set font replaced",
       {ask_font<C>()},
       "/g.ttf\n",
       "Font path (Enter for auto-detect) [/cur.ttf]: ",
       font_is("/g.ttf"),
       set},
  });
}

TEST(WizardSteps, ColoursTakeThreeNumbersAndNoteOrDropTheRest) {
  const auto colors_are = [](Rgb color, Rgb dim) {
    return [color, dim](const C& c) {
      EXPECT_EQ(c.color, color);
      EXPECT_EQ(c.dim_color, dim);
    };
  };
  const std::string main = "Main color R,G,B [0, 255, 0]: ";
  const std::string dim = "Dim color R,G,B [0, 200, 0]: ";
  const std::string note = "  Invalid color, keeping current\n";
  // Short names for the starting colours, which a refused or empty answer must leave in place.
  const Rgb g = kDefaultColor;
  const Rgb d = kDefaultDimColor;
  // A refused answer is not asked again: after "red", the next line already answers the dim
  // question. A triple counts as a whole, so "1, 2, 300" changes no channel. An empty line keeps
  // the colour without a note. A note passed in carries no newline, yet the output has one, and an
  // empty note prints nothing.
  run_cases({
      {"both taken",
       {ask_colors<C>()},
       "1,2,3\n 4, 5, 6 \n",
       main + dim,
       colors_are({1, 2, 3}, {4, 5, 6})},
      {"two numbers noted",
       {ask_colors<C>()},
       "1,2\n4, 5, 6\n",
       main + note + dim,
       colors_are(g, {4, 5, 6})},
      {"a word noted",
       {ask_colors<C>()},
       "red\n1,2,3\n",
       main + note + dim,
       colors_are(g, {1, 2, 3})},
      {"out of range noted",
       {ask_colors<C>()},
       "\n1, 2, 300\n",
       main + dim + note,
       colors_are(g, d)},
      {"the same note given",
       {ask_colors<C>("  Invalid color, keeping current")},
       "10, 20\n",
       main + note + dim,
       colors_are(g, d)},
      {"dropped silently",
       {ask_colors<C>("")},
       "10, 20\n1,2,3\n",
       main + dim,
       colors_are(g, {1, 2, 3})},
      {"current values",
       {ask_colors<C>()},
       "",
       "Main color R,G,B [1, 2, 3]: Dim color R,G,B [220, 193, 153]: ",
       colors_are({1, 2, 3}, kZenburnColor),
       [](C& c) {
         c.color = {1, 2, 3};
         c.dim_color = kZenburnColor;
       }},
  });
}

TEST(WizardSteps, ClicksAreTakenAsTypedKeptWhenEmptyAndUnsetByNone) {
  using Opt = std::optional<std::string>;
  // An unset command is nullopt, not an empty string, so the checks can tell a command that was
  // removed from one that is blank.
  const auto clicks_are = [](Opt left, Opt middle, Opt right) {
    return [=](const C& c) {
      EXPECT_EQ(c.clicks.left_click, left);
      EXPECT_EQ(c.clicks.middle_click, middle);
      EXPECT_EQ(c.clicks.right_click, right);
    };
  };
  const auto middle_set = [](C& c) { c.clicks.middle_click = "kept"; };
  // An empty line keeps what is there, set or unset. The hint stands in only where no command is
  // set, so "kept" shows in brackets with or without it. In the single question, {} marks where
  // the current command goes and 3 picks the right button. Quotes, pipes and backticks are stored
  // exactly as typed.
  run_cases({
      {"with a hint for unset commands",
       {ask_clicks<C>(" [none]")},
       "htop\n\nnone\n",
       "Left click command [none]: Middle click command [kept]: Right click command [none]: ",
       clicks_are("htop", "kept", std::nullopt),
       middle_set},
      // A command answered "none" would run a program of that name on every
      // click instead of the button's default.
      {"none unsets a set command",
       {ask_clicks<C>()},
       "\nnone\n",
       "Left click command: Middle click command [kept]: Right click command: ",
       clicks_are(std::nullopt, std::nullopt, std::nullopt),
       middle_set},
      {"one click question alone",
       {ask_click<C>("Right click command (default: next image){}: ", 3)},
       "none\n",
       "Right click command (default: next image) [xv]: ",
       clicks_are(std::nullopt, std::nullopt, std::nullopt),
       [](C& c) { c.clicks.right_click = "xv"; }},
      {"without a hint",
       {ask_clicks<C>()},
       "xterm\n\necho \"$X\" | sh; `id`\n",
       "Left click command: Middle click command [kept]: Right click command: ",
       clicks_are("xterm", "kept", "echo \"$X\" | sh; `id`"),
       middle_set},
      {"a set command replaced",
       {ask_clicks<C>()},
       "\nxcalc\n",
       "Left click command: Middle click command [kept]: Right click command: ",
       clicks_are(std::nullopt, "xcalc", std::nullopt),
       middle_set},
  });
}

TEST(WizardSteps, BackgroundIsYesOnlyForYAndYes) {
  struct Case {
    std::string answer;
    bool before, after;
  };
  // Each answer that counts as yes starts from false, and each that counts as no starts from true,
  // so a step that changed nothing would fail. Spaces around the word are ignored, but only y, Y,
  // yes and YES match: "Yes" turns the setting off. An empty line or the end of input keeps either
  // value.
  const Case cases[] = {
      {"y\n", false, true},   {"Y\n", false, true},     {"yes\n", false, true},
      {"YES\n", false, true}, {" yes \n", false, true}, {"Yes\n", true, false},
      {"yEs\n", true, false}, {"true\n", true, false},  {"n\n", true, false},
      {"no\n", true, false},  {"\n", true, true},       {"", true, true},
      {"\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answer) + (c.before ? " from true" : " from false"));
    test::PipedTerminal piped(c.answer);
    C config;
    config.background = c.before;
    ask_background<C>()(config, piped.terminal);
    // The capital letter in the prompt marks the value that Enter keeps.
    EXPECT_EQ(piped.output(),
              std::string("Run in the background? [") + (c.before ? "Y/n" : "y/N") + "]: ");
    EXPECT_EQ(config.background, c.after);
  }
}

// The questions of a dockapp that asks only for the common keys, in their
// order; an unset click shows the hint it is given.
TEST(WizardSteps, DockappTranscript) {
  // The loop variable is a std::string because the expected text below joins it to string literals
  // with +.
  for (const std::string hint : {"", " [none]"}) {
    SCOPED_TRACE(hint);
    // The answers are the size, three empty lines for the font and both colours, then the left
    // click. Input ends there, so the last three questions are still printed but change nothing.
    test::PipedTerminal piped("128\n\n\n\nxterm\n", "/auto/mono.ttf");
    C config;
    for (const auto& step : dockapp_wizard<C>(hint)) step(config, piped.terminal);
    EXPECT_EQ(piped.output(),
              "Window size (64-1024) [96]: "
              "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
              "Main color R,G,B [0, 255, 0]: "
              "Dim color R,G,B [0, 200, 0]: "
              "Left click command" +
                  hint +
                  ": "
                  "Middle click command" +
                  hint +
                  ": "
                  "Right click command" +
                  hint +
                  ": "
                  "Run in the background? [y/N]: ");
    EXPECT_EQ(config.size, 128u);
    EXPECT_EQ(config.clicks.left_click, "xterm");
    // Though the prompt offered a detected font, the empty answer must not write it into the
    // config.
    EXPECT_FALSE(config.font);
  }
}

// The questions of a dockapp whose own key is the interval, in their order,
// under the program's header.
TEST(WizardSteps, IntervalDockappTranscript) {
  // One table serves all the runs below. Its program name goes into the header line, and its
  // wizard list sets the questions and their order.
  Table<C> table;
  table.program = "quorDemo";
  table.wizard = interval_dockapp_wizard<C>(&C::interval);
  struct Case {
    std::string answers;
    std::function<void(C&)> before;
    std::string said;
    std::function<void(const C&)> check;
  };
  // The first case answers all nine questions, mixing refused and accepted values. A refused one
  // uses up its line, so "1,2" leaves the main colour alone and "4, 5, 6" goes to the dim colour.
  const Case cases[] = {
      {"0\n50\n/my/font.ttf\n1,2\n4, 5, 6\nhtop\n\nnone\nYES\n",
       [](C& c) { c.clicks.middle_click = "kept"; },
       "quorDemo: interactive configuration\n"
       "\n"
       "Update interval in seconds [2]:   Minimum interval is 1 second, keeping 2\n"
       "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
       "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
       "Main color R,G,B [0, 255, 0]:   Invalid color, keeping current\n"
       "Dim color R,G,B [0, 200, 0]: "
       "Left click command [none]: "
       "Middle click command [kept]: "
       "Right click command [none]: "
       "Run in the background? [y/N]: ",
       [](const C& c) {
         EXPECT_EQ(c.interval, 2u);
         EXPECT_EQ(c.size, 96u);
         EXPECT_EQ(c.font, "/my/font.ttf");
         EXPECT_EQ(c.color, kDefaultColor);
         EXPECT_EQ(c.dim_color, (Rgb{4, 5, 6}));
         EXPECT_EQ(c.clicks.left_click, "htop");
         EXPECT_EQ(c.clicks.middle_click, "kept");
         EXPECT_FALSE(c.clicks.right_click);
         EXPECT_TRUE(c.background);
         // The palette follows the colours the wizard chose.
         EXPECT_EQ(c.palette.dim, (Rgb{4, 5, 6}).packed());
       }},
      // Words are dropped silently; the set font shows; "Yes" is no.
      {"hourly\nbig\n\n\n\n\n\n\nYes\n",
       [](C& c) {
         c.font = "/my/font.ttf";
         c.background = true;
       },
       "quorDemo: interactive configuration\n"
       "\n"
       "Update interval in seconds [2]: "
       "Window size (64-1024) [96]: "
       "Font path (Enter for auto-detect) [/my/font.ttf]: "
       "Main color R,G,B [0, 255, 0]: "
       "Dim color R,G,B [0, 200, 0]: "
       "Left click command [none]: "
       "Middle click command [none]: "
       "Right click command [none]: "
       "Run in the background? [Y/n]: ",
       [](const C& c) {
         EXPECT_EQ(c.interval, 2u);
         EXPECT_EQ(c.size, 96u);
         EXPECT_EQ(c.font, "/my/font.ttf");
         // Starts as true, so this shows that "Yes" is read as a no and not merely ignored.
         EXPECT_FALSE(c.background);
       }},
      // End of input after two answers keeps the rest.
      {"7\n128\n", [](C& c) { c.background = true; }, "",
       [](const C& c) {
         EXPECT_EQ(c.interval, 7u);
         EXPECT_EQ(c.size, 128u);
         EXPECT_FALSE(c.font);
         // Set to true beforehand and never answered, so it would turn false if the end of input
         // were taken as a no.
         EXPECT_TRUE(c.background);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    test::PipedTerminal piped(c.answers, "/auto/mono.ttf");
    C config;
    c.before(config);
    run_configure_wizard(table, config, piped.terminal);
    // An empty expected text means the case checks only the resulting config, not the output.
    if (!c.said.empty()) {
      EXPECT_EQ(piped.output(), c.said);
    }
    c.check(config);
  }

  // Changed only after the loop, since the transcripts above expect the header.
  table.wizard_header = false;
  test::PipedTerminal piped("");
  C config;
  run_configure_wizard(table, config, piped.terminal);
  // Checking the start is enough: with the header off, neither the program line nor its blank line
  // may come before the first question. The full output is printed on failure.
  EXPECT_TRUE(piped.output().starts_with("Update interval in seconds [2]: ")) << piped.output();
}

}  // namespace
}  // namespace quor::settings
