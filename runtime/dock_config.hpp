#pragma once
// The part of a dockapp's settings record that every dockapp shares, the
// "R, G, B" text form of colours (the type is in palette.hpp), and the click
// commands.
//
// A program's own record derives from DockConfig and adds its keys:
//
//   struct EarthConfig : quor::DockConfig {
//     std::optional<std::string> label;
//     ...
//   };
//
// The settings kit (runtime/settings.hpp) binds table keys to these fields
// through member pointers, so `&DockConfig::size` works for every program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/palette.hpp"

namespace quor {

// "R, G, B": exactly three comma-separated parts, each trimmed, decimal digits
// with one optional leading '+', 0 to 255. Anything else gives no colour.
std::optional<Rgb> parse_color(std::string_view text);

// The text form: "0, 255, 0" with the default separator; a few programs write
// "0,255,0" (pass ",").
std::string format_color(Rgb color, std::string_view separator = ", ");

// True for "zenburn" in any mix of ASCII letter case (exactly seven letters).
bool is_zenburn(std::string_view theme);

// Whether `a` and `b` are equal with the ASCII capitals read as small
// letters; every other byte, UTF-8 included, compares as it is. The letter
// case rule of the words in settings values and answers.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// `text` with its ASCII capitals made small and every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Decimal digits with one optional leading '+', no other character, fitting
// in 64 bits. The common number rule of sizes, intervals and counts.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// Decimal digits with one optional leading '+' or '-', no other character,
// fitting in 32 bits signed ("-0" is 0; "+-5" is nothing).
std::optional<std::int32_t> parse_int32(std::string_view text);

// A decimal floating-point number as the whole text (sign, fraction and
// exponent allowed). Not-a-number and infinities parse here; callers that need
// finite values or a range check them (see settings::float_key).
std::optional<double> parse_double(std::string_view text);

// Space, tab, CR, LF, VT and FF: the blanks of trim and for_each_field.
inline constexpr std::string_view kBlankChars = " \t\r\n\v\f";

// Trims space, tab, CR, LF, VT and FF at both ends.
std::string_view trim(std::string_view text);

// Calls `field` with each run of characters between blanks (kBlankChars), in
// order, until it returns false. The field rule of the kernel's /proc files,
// which hold no other white space; nothing is allocated, so a walk over every
// process costs no more than its reads.
template <typename F>
void for_each_field(std::string_view text, F&& field) {
  std::size_t pos = 0;
  while (true) {
    const auto begin = text.find_first_not_of(kBlankChars, pos);
    if (begin == std::string_view::npos) return;
    const auto end = text.find_first_of(kBlankChars, begin);
    if (!field(text.substr(begin, end == std::string_view::npos ? end : end - begin))) return;
    if (end == std::string_view::npos) return;
    pos = end;
  }
}

// The optional button commands; absent means the program's default action.
struct ClickCommands {
  std::optional<std::string> left_click;
  std::optional<std::string> middle_click;
  std::optional<std::string> right_click;

  // Button 1, 2 or 3; any other button has no command.
  const std::optional<std::string>& for_button(int button) const;
};

// The shared settings of a dockapp, with their defaults.
struct DockConfig {
  std::uint64_t size = 96;  // pixels, 64 to 1024
  std::optional<std::string> font;
  std::optional<std::string> theme;
  Rgb color = kDefaultColor;
  Rgb dim_color = kDefaultDimColor;
  ClickCommands clicks;
  bool background = false;
  bool verbose = false;
  bool quiet = false;

  // Set while loading when a colour line of the file was accepted: the theme
  // rule of the file then leaves that colour alone. Not written anywhere.
  bool color_from_file = false;
  bool dim_color_from_file = false;

  // What faces and popups draw with, resolved from theme, color and
  // dim_color by the settings kit after every load and override. Not a key.
  Palette palette;
};

// The palette of these settings: color and dim_color as they stand (the theme
// rule has already recoloured them), the zenburn bevel for a zenburn theme
// (is_zenburn), else the default bevel.
Palette resolve_palette(const DockConfig& config);

inline constexpr std::uint64_t kMinSize = 64;
inline constexpr std::uint64_t kMaxSize = 1024;

}  // namespace quor
