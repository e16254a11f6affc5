// The layout list: specs, default labels (full Unicode upper-casing), the
// table with label lists of any length, `setxkbmap -query` output and the
// match that appends an unknown layout, the switch's argument vector, and a
// setxkbmap that hangs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "keyboard/layouts.hpp"
#include "runtime/tests/scoped_env.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::keyboard {
namespace {

// The logger's name is the prefix of the stderr lines that the hang test compares byte for byte.
const Logger kLog{"quorKeyboardLayout"};

TEST(LayoutSpec, Parse) {
  struct Case {
    std::string_view spec;
    std::string layout;
    std::optional<std::string> variant;
  };
  // Text is trimmed first, then split at the parentheses, and both parts are trimmed again, so "
  // us ( dvorak )  " gives us and dvorak. A blank pair means no variant, not an empty one. An
  // unclosed "(" stays part of the layout, and text after the closing ")" is dropped. The last row
  // shows that trimming covers Unicode spaces too.
  const Case cases[] = {
      {"us", "us", std::nullopt},
      {"  us ( dvorak )  ", "us", "dvorak"},
      {"us()", "us", std::nullopt},
      {"us( )", "us", std::nullopt},
      {"us(dvorak", "us(dvorak", std::nullopt},
      {"(dvorak)", "", "dvorak"},
      {"de(nodeadkeys)x", "de", "nodeadkeys"},
      // The first ")" before the first "(": no variant, the whole text.
      {"us)x(y", "us)x(y", std::nullopt},
      {"us)x(y)", "us)x(y)", std::nullopt},
      {"", "", std::nullopt},
      {"\u00a0fr\u3000", "fr", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    const auto parsed = parse_layout_spec(c.spec);
    EXPECT_EQ(parsed.layout, c.layout);
    EXPECT_EQ(parsed.variant, c.variant);
  }
}

TEST(LayoutSpec, CommaListAndSpecText) {
  // Five pieces lie between the commas; the two blank ones are dropped and the other three
  // trimmed.
  EXPECT_EQ(split_comma_list(" us, , de ,,us(dvorak) "),
            (std::vector<std::string>{"us", "de", "us(dvorak)"}));
  EXPECT_TRUE(split_comma_list(" , ,").empty());
  // The entry's middle string is its label, which never reaches the spec text.
  EXPECT_EQ(layout_spec_text({"us", "DVK", "dvorak"}), "us(dvorak)");
  EXPECT_EQ(layout_spec_text({"de", "DE", std::nullopt}), "de");
}

TEST(LayoutLabel, Defaults) {
  struct Case {
    std::string layout;
    std::optional<std::string> variant;
    std::string label;
  };
  // A variant, when there is one, decides the label whatever the layout is. Known names match by
  // exact case, so "Dvorak" misses DVK and falls back to its first three characters, DVO. The cut
  // comes before the upper-casing: "ßéöx" becomes "ßéö" and then the four characters SSÉÖ. A
  // layout without a variant is upper-cased whole.
  const Case cases[] = {
      {"us", std::nullopt, "US"},
      {"de", std::nullopt, "DE"},
      {"us", "dvorak", "DVK"},
      {"fr", "dvorak", "DVK"},
      {"us", "norman", "NRM"},
      {"us", "colemak", "CMK"},
      {"us", "workman", "WKM"},
      {"us", "colemak_dh", "CDH"},
      {"us", "Dvorak", "DVO"},
      {"de", "nodeadkeys", "NOD"},
      {"us", "intl", "INT"},
      {"us", "x", "X"},
      {"", std::nullopt, ""},
      // Characters, not bytes; full upper-casing lengthens ß.
      {"de", "ßéöx", "SSÉÖ"},
      {"straße", std::nullopt, "STRASSE"},
      {"ru", "фыв", "ФЫВ"},
      {"gr", "ﬁx", "FIX"},
      {"xx", "ǆŉab", "ǄʼNA"},
      {"xx", "ΐ", "\u0399\u0308\u0301"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout + "/" + c.variant.value_or("-"));
    EXPECT_EQ(default_layout_label(c.layout, c.variant), c.label);
  }
}

TEST(LayoutTable, LabelsByPosition) {
  // The blank second label still takes up its position: fr falls back to FR and "Deutsch" stays
  // with de.
  const auto table = build_layout_table({"us", "fr", "de"}, {"US", "", "Deutsch"});
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].label, "US");
  EXPECT_EQ(table[1].label, "FR");
  EXPECT_EQ(table[2].label, "Deutsch");
  // Longer label lists are cut, shorter ones leave defaults.
  EXPECT_EQ(build_layout_table({"us"}, {"a", "b", "c"}).at(0).label, "a");
  const auto short_labels = build_layout_table({"us", "us(dvorak)"}, {"mine"});
  EXPECT_EQ(short_labels.at(1).label, "DVK");
  EXPECT_EQ(layout_display_names(built_in_layouts()),
            (std::vector<std::string>{"us [US]", "us(dvorak) [DVK]"}));
}

TEST(LayoutQuery, ParseOutput) {
  struct Case {
    std::string_view name;
    std::string_view output;
    std::optional<LayoutSpec> active;
  };
  // Only the first group counts, so ",dvorak" leaves us without a variant. A later layout line
  // replaces an earlier one, but a blank variant line does not clear "intl". A blank layout line
  // still gives a result, with an empty name; only a missing one gives none. Invalid bytes turn
  // into U+FFFD.
  const Case cases[] = {
      {"plain", "rules:      evdev\nmodel:      pc105\nlayout:     us\n", LayoutSpec{"us", {}}},
      {"variant", "layout:     us\nvariant:    dvorak\n", LayoutSpec{"us", "dvorak"}},
      {"groups", "layout: us,de\nvariant: dvorak,\n", LayoutSpec{"us", "dvorak"}},
      {"second group variant", "layout: us,de\nvariant: ,dvorak\n", LayoutSpec{"us", {}}},
      {"crlf", "layout: fr\r\nvariant: azerty\r\n", LayoutSpec{"fr", "azerty"}},
      {"empty layout", "layout:\n", LayoutSpec{"", {}}},
      {"last layout wins", "layout: us\nlayout: de\n", LayoutSpec{"de", {}}},
      {"empty variant keeps", "variant: intl\nvariant:\nlayout: us", LayoutSpec{"us", "intl"}},
      {"no layout", "rules: evdev\nmodel: pc105\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"binary", "layout: \xff\nvariant: \xc3\n", LayoutSpec{"\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_query_output(c.output), c.active);
  }
}

TEST(LayoutQuery, MatchFirstEntryOrAppend) {
  // us is listed twice, at 0 and 3, and the lower index must win.
  auto layouts = build_layout_table({"us", "us(dvorak)", "de", "us"});
  EXPECT_EQ(match_layout(layouts, {"us", {}}, kLog, true), 0u);
  EXPECT_EQ(match_layout(layouts, {"us", "dvorak"}, kLog, true), 1u);
  EXPECT_EQ(layouts.size(), 4u);

  // An unknown layout lands at the old size, 4, with its default label. Asking again must find
  // that entry instead of adding a second one.
  EXPECT_EQ(match_layout(layouts, {"us", "intl"}, kLog, true), 4u);
  ASSERT_EQ(layouts.size(), 5u);
  EXPECT_EQ(layouts[4], (LayoutEntry{"us", "INT", "intl"}));
  EXPECT_EQ(match_layout(layouts, {"us", "intl"}, kLog, true), 4u);

  EXPECT_EQ(match_layout(layouts, {"", {}}, kLog, true), 5u);
  EXPECT_EQ(layouts[5], (LayoutEntry{"", "", std::nullopt}));
}

TEST(LayoutSwitch, ArgumentVectors) {
  // The label stays out of the command, and the variant is an argument of its own after -variant.
  EXPECT_EQ(switch_command({"us", "DVK", "dvorak"}),
            (std::vector<std::string>{"setxkbmap", "us", "-variant", "dvorak"}));
  EXPECT_EQ(switch_command({"de", "DE", std::nullopt}),
            (std::vector<std::string>{"setxkbmap", "de"}));
  // A leading '-' would be read as one of setxkbmap's options.
  EXPECT_FALSE(switch_command({"-print", "X", std::nullopt}));
  EXPECT_FALSE(switch_command({"us", "X", "-rules"}));
}

// A stand-in setxkbmap on PATH that hangs, fails or answers as told: a
// hung one is cut short and said once until one ends by itself, and a
// query cut short counts as a failed one.
TEST(LayoutQuery, AHungSetxkbmapIsSaidOncePerHang) {
  test::TempDir dir{"quor-kbd-hang"};
  // The script reads its mode from a file beside it on each run, so a step changes its behaviour
  // by writing that file alone. It needs the execute permission to be started through PATH.
  dir.write("setxkbmap", R"sh(#!/bin/sh
case "$(cat "$(dirname "$0")/mode")" in
  hang) sleep 600 ;;
  fail) exit 1 ;;
  *) printf 'rules: evdev\nlayout: de\n' ;;
esac
)sh",
            std::filesystem::perms::owner_all);
  // The directory goes first to hide the real setxkbmap; the rest of PATH stays because the script
  // calls cat, dirname and sleep.
  const test::ScopedEnv path("PATH", dir.path().string() + ":" + ::getenv("PATH"));
  const std::string said = "quorKeyboardLayout: setxkbmap -query timed out\n";
  struct Step {
    std::string_view mode;
    std::size_t index;
    std::string err;
  };
  // The second hang is silent. A failed run ends by itself, so the hang after it is reported
  // again, and so is the one after the answer. A hang or a failure gives index 0, even once de has
  // been found at 2.
  const Step steps[] = {
      {"hang", 0, said}, {"hang", 0, ""},   {"fail", 0, ""},
      {"hang", 0, said}, {"answer", 2, ""}, {"hang", 0, said},
  };
  auto layouts = built_in_layouts();
  // One query object serves all steps, so that what one step leaves behind reaches the next.
  LayoutQuery query;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mode);
    dir.write("mode", step.mode);
    testing::internal::CaptureStderr();
    // Quiet is on throughout, and the time-out is still reported.
    EXPECT_EQ(query.current_layout(layouts, kLog, /*quiet=*/true), step.index);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), step.err);
  }
  // Two built-in entries plus de from the one answer; the hangs and the failure added nothing.
  EXPECT_EQ(layouts.size(), 3u);

  testing::internal::CaptureStderr();
  // The mode is still "hang" from the last step. The switch reports its own time-out although the
  // query has just reported one, and its message lacks "-query".
  EXPECT_FALSE(switch_layout(layouts[2], kLog));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorKeyboardLayout: setxkbmap timed out\n");
}

}  // namespace
}  // namespace quor::keyboard
