#pragma once
// The settings kit: one table per program drives loading the settings file,
// the command-line overrides, the annotated template of --write-config, the
// --configure wizard and the start-up steps around them.
//
// A program declares its record (deriving from DockConfig for a dockapp) and
// one Table:
//
//   struct SunConfig : quor::DockConfig {
//     std::optional<std::string> label, data_file;
//   };
//
//   const quor::settings::Table<SunConfig>& sun_table() {
//     using namespace quor::settings;
//     static const Table<SunConfig> table = [] {
//       Table<SunConfig> t;
//       t.program = "quorSun";
//       t.keys = common_keys<SunConfig>({  // size, font, theme, ... quiet
//           .after_theme = {text_key<SunConfig>("label", &SunConfig::label, "# label =", {...})},
//           .background_line = "# background = true",
//           ...
//       });
//       t.options = common_options<SunConfig>();
//       t.options.push_back(text_option<SunConfig>("--label", &SunConfig::label));
//       t.wizard = {ask_size<SunConfig>(), ask_font<SunConfig>(), ...};
//       t.usage = {...};
//       return t;
//     }();
//     return table;
//   }
//
//   // called by main() through quor::run_main (cli.hpp)
//   quor::Result<void> run(const std::vector<std::string>& args) {
//     SunConfig config = quor::settings::start(sun_table(), args);  // may exit
//     quor::set_data_file_override(config.data_file);  // the data dockapps
//     quor::Logger log{"quorSun"};
//     log.follow(config);
//     if (config.background) quor::daemonize(log, config.quiet);
//     quor::check_data_daemon(log, "quorData not running -- start quorData ...");
//     ... font, window, quor::install_sighup_handler(), loop ...
//     // at every reload (SIGHUP, default middle click), through reload_config
//     // of dock_loop.hpp: write_if_missing, reload, the logger's flags
//   }
//
// Fields are named by member pointers, also of the DockConfig base
// (&SunConfig::label, &SunConfig::size), or by a callable returning a
// reference (click_field). A key whose value is a path uses path_key ("~/"
// expanded). Every key the program loads should have a template line, so a
// rewrite by --write-config or --configure never drops a user's setting.
//
// Variations between programs are data in the table: key texts and order,
// the template layout (Table::layout for files that group keys), which
// options skip their value in the option check, the wizard steps, the exit
// status when no settings path exists, and hooks for keys that follow a
// pattern (webcamN, commandN) or need work after the last line.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/cli.hpp"
#include "runtime/dock_config.hpp"
#include "runtime/error.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/paths.hpp"
#include "runtime/process.hpp"
#include "runtime/utf8.hpp"

namespace quor::settings {

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Plain helpers shared by all tables.

// Splits settings text into (key, value) pairs by the file rules: lines at
// '\n' with a trailing '\r' dropped, trimmed; empty lines and lines starting
// with '#' skipped; split at the first '='; key and value trimmed; lines
// without '=' skipped. Calls `apply` in file order.
void for_each_setting(
    std::string_view text,
    const std::function<void(std::string_view key, std::string_view value)>& apply);

// The shortest plain decimal that reads back to the same double, never with
// an exponent: 40.5 -> "40.5", 40.0 -> "40", -0.0 -> "-0".
std::string format_double(double value);

// True for "y", "Y", "yes" and "YES".
bool is_yes(std::string_view answer);

// "Y/n" when the value is true, "y/N" otherwise.
std::string_view yes_no_hint(bool value);

// The terminal the wizard and the overwrite question talk to: prompts to
// `out_fd`, answers from `in_fd`. Tests pass pipes.
struct Terminal {
  int in_fd = 0;
  int out_fd = 2;
  // The automatic font shown in the font prompt (fc_match_first over the
  // program's font queries). Tests replace it.
  std::function<std::optional<std::string>()> detect_font;

  // Writes the prompt without a line end, reads one line, trims it; end of
  // input or a read error gives "".
  std::string prompt_line(std::string_view prompt) const;
  // Writes one line (with its line end).
  void say(std::string_view line) const;
};

// The standard terminal: fd 0 and 2, fc-match with these queries for the
// font.
Terminal process_terminal(std::span<const std::string_view> font_queries = kMonospaceQuery);

// ---------------------------------------------------------------------------
// Key descriptors.

template <typename C>
struct Key {
  // The key in the file, and other names that mean the same key.
  std::string name;
  std::vector<std::string> aliases;
  // Applies a trimmed file value; returns false when the value is rejected
  // (the previous value then stays).
  std::function<bool(C&, std::string_view)> load;
  // The value written on a live line, or absent when the line is written
  // commented (the value is the default, or the key is unset).
  std::function<std::optional<std::string>(const C&)> live;
  // The line written when `live` gives nothing ("# size = 96").
  std::string commented;
  // The comment lines above the key line in the default layout.
  Lines comments;

  // "name = value" or the commented line.
  std::string line(const C& config) const {
    if (auto value = live(config)) return name + " = " + *value;
    return commented;
  }
};

// Reaches a field of C: a member pointer (of C or of a base such as
// DockConfig) or a callable taking C& and returning a reference.
template <typename C, typename T>
using Field = std::function<T&(C&)>;

template <typename C, typename T, typename Owner>
requires std::is_base_of_v<Owner, C> Field<C, T> field(T Owner::*member) {
  return [member](C& c) -> T& { return static_cast<Owner&>(c).*member; };
}

namespace detail {
template <typename C, typename T>
const T& get(const Field<C, T>& f, const C& c) {
  return f(const_cast<C&>(c));
}
// The number when the text is one within [min, max] (never NaN).
inline std::optional<double> double_within(std::string_view text, double min, double max) {
  auto d = parse_double(text);
  if (!d || !(*d >= min && *d <= max)) return std::nullopt;
  return d;
}
}  // namespace detail

// One of a few words (temp_display, source): `parse` gives the value or
// nothing (rejected); live when the value differs from `fallback`.
template <typename C, typename T>
Key<C> choice_key(std::string name, Field<C, T> f,
                  std::function<std::optional<T>(std::string_view)> parse,
                  std::function<std::string(const T&)> format, T fallback, std::string commented,
                  Lines comments) {
  Key<C> k;
  k.name = std::move(name);
  k.load = [f, parse](C& c, std::string_view v) {
    auto t = parse(v);
    if (!t) return false;
    f(c) = *t;
    return true;
  };
  k.live = [f, format, fallback](const C& c) -> std::optional<std::string> {
    const T& t = detail::get(f, c);
    if (t == fallback) return std::nullopt;
    return format(t);
  };
  k.commented = std::move(commented);
  k.comments = std::move(comments);
  return k;
}

// An unsigned number (digits, optional '+') taken when min <= n <= max.
// Live when it differs from `fallback`; commented "# name = fallback".
template <typename C>
Key<C> unsigned_key(std::string name, Field<C, std::uint64_t> f, std::uint64_t min,
                    std::uint64_t max, std::uint64_t fallback, Lines comments,
                    std::optional<std::string> commented = std::nullopt) {
  if (!commented) commented = "# " + name + " = " + std::to_string(fallback);
  return choice_key<C, std::uint64_t>(
      std::move(name), std::move(f),
      [min, max](std::string_view v) -> std::optional<std::uint64_t> {
        auto n = parse_unsigned(v);
        if (!n || *n < min || *n > max) return std::nullopt;
        return n;
      },
      [](const std::uint64_t& n) { return std::to_string(n); }, fallback, std::move(*commented),
      std::move(comments));
}

// `size`: 64 to 1024, default 96.
template <typename C>
requires std::is_base_of_v<DockConfig, C> Key<C> size_key(Lines comments) {
  return unsigned_key<C>("size", field<C>(&DockConfig::size), kMinSize, kMaxSize, 96,
                         std::move(comments));
}

// Optional text: an empty value is rejected, anything else stored as it is
// (a '#' inside included). `transform` (expand_tilde for paths) is applied
// to accepted values.
template <typename C>
Key<C> text_key(std::string name, Field<C, std::optional<std::string>> f, std::string commented,
                Lines comments, std::function<std::string(std::string_view)> transform = {}) {
  Key<C> k;
  k.name = std::move(name);
  k.load = [f, transform](C& c, std::string_view v) {
    if (v.empty()) return false;
    f(c) = transform ? transform(v) : std::string(v);
    return true;
  };
  k.live = [f](const C& c) { return detail::get(f, c); };
  k.commented = std::move(commented);
  k.comments = std::move(comments);
  return k;
}

// A path whose leading "~/" becomes HOME (expand_tilde).
template <typename C>
Key<C> path_key(std::string name, Field<C, std::optional<std::string>> f, std::string commented,
                Lines comments) {
  return text_key<C>(std::move(name), std::move(f), std::move(commented), std::move(comments),
                     [](std::string_view v) { return expand_tilde(v); });
}

// A boolean: true exactly for "true", false for any other value. Live
// "name = true" when true; `commented` is the line written when false
// ("# background = false", or "# background = true" in some programs).
template <typename C>
Key<C> bool_key(std::string name, Field<C, bool> f, std::string commented, Lines comments) {
  Key<C> k;
  k.name = std::move(name);
  k.load = [f](C& c, std::string_view v) {
    f(c) = v == "true";
    return true;
  };
  k.live = [f](const C& c) -> std::optional<std::string> {
    if (detail::get(f, c)) return std::string("true");
    return std::nullopt;
  };
  k.commented = std::move(commented);
  k.comments = std::move(comments);
  return k;
}

namespace detail {
// A colour the file set under the zenburn theme: written commented, even at
// its default, the theme rule would recolour it at the next load.
template <typename C>
bool kept_from_theme(const C& c, const Field<C, bool>& from_file) {
  if constexpr (std::is_base_of_v<DockConfig, C>) {
    const auto& d = static_cast<const DockConfig&>(c);
    return from_file && get(from_file, c) && d.theme && is_zenburn(*d.theme);
  } else {
    return false;
  }
}
}  // namespace detail

// A colour by parse_color; an accepted value also sets `from_file` (the
// theme rule of the file then leaves this colour alone). Live when any
// channel differs from `fallback`, or when the file set it under the
// zenburn theme (which would recolour a commented default).
template <typename C>
Key<C> color_key(std::string name, Field<C, Rgb> f, Field<C, bool> from_file, Rgb fallback,
                 Lines comments, std::string_view separator = ", ") {
  Key<C> k;
  k.name = name;
  k.load = [f, from_file](C& c, std::string_view v) {
    auto rgb = parse_color(v);
    if (!rgb) return false;
    f(c) = *rgb;
    if (from_file) from_file(c) = true;
    return true;
  };
  std::string sep(separator);
  k.live = [f, from_file, fallback, sep](const C& c) -> std::optional<std::string> {
    const Rgb v = detail::get(f, c);
    if (v == fallback && !detail::kept_from_theme(c, from_file)) return std::nullopt;
    return format_color(v, sep);
  };
  k.commented = "# " + name + " = " + format_color(fallback, separator);
  k.comments = std::move(comments);
  return k;
}

// `color` and `dim_color` of DockConfig.
template <typename C>
requires std::is_base_of_v<DockConfig, C> Key<C> main_color_key(Lines comments,
                                                                std::string_view separator = ", ") {
  return color_key<C>("color", field<C>(&DockConfig::color), field<C>(&DockConfig::color_from_file),
                      kDefaultColor, std::move(comments), separator);
}
template <typename C>
requires std::is_base_of_v<DockConfig, C> Key<C> dim_color_key(Lines comments,
                                                               std::string_view separator = ", ") {
  return color_key<C>("dim_color", field<C>(&DockConfig::dim_color),
                      field<C>(&DockConfig::dim_color_from_file), kDefaultDimColor,
                      std::move(comments), separator);
}

// An optional value read by `parse` (nothing: rejected) and written live
// whenever it is set (quorCalClock's timezone, quorPager's highlight_color).
template <typename C, typename T>
Key<C> optional_key(std::string name, Field<C, std::optional<T>> f,
                    std::function<std::optional<T>(std::string_view)> parse,
                    std::function<std::string(const T&)> format, std::string commented,
                    Lines comments) {
  Key<C> k;
  k.name = std::move(name);
  k.load = [f, parse](C& c, std::string_view v) {
    auto t = parse(v);
    if (!t) return false;
    f(c) = std::move(*t);
    return true;
  };
  k.live = [f, format](const C& c) -> std::optional<std::string> {
    const auto& t = detail::get(f, c);
    if (!t) return std::nullopt;
    return format(*t);
  };
  k.commented = std::move(commented);
  k.comments = std::move(comments);
  return k;
}

// An optional finite double within [min, max]: NaN, infinities and values
// out of range are rejected like any unparsable text. Written in the
// shortest plain decimal.
template <typename C>
Key<C> float_key(std::string name, Field<C, std::optional<double>> f, double min, double max,
                 std::string commented, Lines comments) {
  return optional_key<C, double>(
      std::move(name), std::move(f),
      [min, max](std::string_view v) { return detail::double_within(v, min, max); },
      [](const double& d) { return format_double(d); }, std::move(commented), std::move(comments));
}

// A finite double within [min, max] that always has a value (quorNetwork's
// max_speed): live when it differs from `fallback`; commented
// "# name = fallback" in the shortest plain decimal.
template <typename C>
Key<C> float_key(std::string name, Field<C, double> f, double min, double max, double fallback,
                 Lines comments) {
  std::string commented = "# " + name + " = " + format_double(fallback);
  return choice_key<C, double>(
      std::move(name), std::move(f),
      [min, max](std::string_view v) { return detail::double_within(v, min, max); },
      [](const double& d) { return format_double(d); }, fallback, std::move(commented),
      std::move(comments));
}

// The shared text keys of DockConfig.
template <typename C>
requires std::is_base_of_v<DockConfig, C> Key<C> font_key(
    Lines comments, std::string commented = "# font = /path/to/font.ttf") {
  return text_key<C>("font", field<C>(&DockConfig::font), std::move(commented),
                     std::move(comments));
}
template <typename C>
requires std::is_base_of_v<DockConfig, C> Key<C> theme_key(Lines comments,
                                                           std::string commented = "# theme =") {
  return text_key<C>("theme", field<C>(&DockConfig::theme), std::move(commented),
                     std::move(comments));
}
// button 1, 2 or 3: left_click, middle_click, right_click.
template <typename C>
requires std::is_base_of_v<DockConfig, C> Field<C, std::optional<std::string>> click_field(
    int button) {
  return [button](C& c) -> std::optional<std::string>& {
    auto& clicks = static_cast<DockConfig&>(c).clicks;
    return button == 1 ? clicks.left_click : button == 2 ? clicks.middle_click : clicks.right_click;
  };
}
template <typename C>
requires std::is_base_of_v<DockConfig, C> Key<C> click_key(int button, Lines comments) {
  static constexpr const char* kNames[] = {"left_click", "middle_click", "right_click"};
  const std::string name = kNames[(button - 1) % 3];
  return text_key<C>(name, click_field<C>(button), "# " + name + " =", std::move(comments));
}

// The eleven keys every dockapp's table holds (size, font, theme, color,
// dim_color, the three clicks, background, verbose, quiet), their comment
// texts, and where the program's own keys stand among them. The members are
// declared in the order the keys are written, so a table's designated
// initialisers read like its file; a text left out is the wording most
// programs use.
template <typename C>
struct CommonKeys {
  // False for tables whose layout writes the comments (every text empty).
  bool with_comments = true;
  std::vector<Key<C>> first = {};  // the program's own keys before `size`
  Lines size = {"# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)"};
  std::uint64_t min_size = kMinSize;
  std::vector<Key<C>> after_size = {};
  // quorPics has no font and no theme key.
  bool font_and_theme = true;
  Lines font = {"# Font file path (leave commented for auto-detect via fontconfig)"};
  // The line written while no font is set.
  std::string font_line = "# font = /path/to/font.ttf";
  std::vector<Key<C>> after_font = {};
  Lines theme = {"# Color theme: zenburn"};
  std::vector<Key<C>> after_theme = {};
  // quorPics has no colours; quorMatrix names its own colour keys.
  bool colors = true;
  Lines color = {"# Main color (R, G, B)"};
  Lines dim_color = {"# Dim color (R, G, B)"};
  // Between the three numbers of a written colour ("0,255,0" with ",").
  std::string_view color_separator = ", ";
  std::vector<Key<C>> after_colors = {};
  // quorPowerControl has no left_click key: its left button always locks.
  bool left_click_key = true;
  Lines left_click = {"# Left click command"};
  Lines middle_click = {"# Middle click command (default: reload config)"};
  Lines right_click = {"# Right click command"};
  // right_click before middle_click (quorPowerControl).
  bool right_click_first = false;
  // The line written while background is false.
  std::string background_line = "# background = false";
  Lines background = {"# Run in the background"};
  Lines verbose = {"# Show extra informational messages"};
  Lines quiet = {"# Suppress all non-error output"};
  // background after verbose and quiet instead of before them.
  bool background_last = false;
};

// The font comment of a program that draws the user's text: there is no
// fallback font, so `text` ("the label") in CJK needs a font that has it.
inline Lines cjk_font_comments(std::string_view text) {
  return {"# Font file path (leave commented for auto-detect via fontconfig)",
          "# No fallback font: Japanese/CJK text in " + std::string(text) + " needs a CJK-capable",
          "# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf"};
}

// The keys of a table in file order: the common eleven with the program's
// own keys at their places.
template <typename C>
requires std::is_base_of_v<DockConfig, C> std::vector<Key<C>> common_keys(CommonKeys<C> rows) {
  if (!rows.with_comments) {
    for (Lines* text :
         {&rows.size, &rows.font, &rows.theme, &rows.color, &rows.dim_color, &rows.left_click,
          &rows.middle_click, &rows.right_click, &rows.background, &rows.verbose, &rows.quiet})
      text->clear();
  }
  std::vector<Key<C>> keys = std::move(rows.first);
  const auto append = [&keys](std::vector<Key<C>>& own) {
    keys.insert(keys.end(), std::make_move_iterator(own.begin()),
                std::make_move_iterator(own.end()));
  };
  keys.push_back(unsigned_key<C>("size", field<C>(&DockConfig::size), rows.min_size, kMaxSize, 96,
                                 std::move(rows.size)));
  append(rows.after_size);
  if (rows.font_and_theme)
    keys.push_back(font_key<C>(std::move(rows.font), std::move(rows.font_line)));
  append(rows.after_font);
  if (rows.font_and_theme) keys.push_back(theme_key<C>(std::move(rows.theme)));
  append(rows.after_theme);
  if (rows.colors) {
    keys.push_back(main_color_key<C>(std::move(rows.color), rows.color_separator));
    keys.push_back(dim_color_key<C>(std::move(rows.dim_color), rows.color_separator));
  }
  append(rows.after_colors);
  if (rows.left_click_key) keys.push_back(click_key<C>(1, std::move(rows.left_click)));
  Key<C> middle = click_key<C>(2, std::move(rows.middle_click));
  Key<C> right = click_key<C>(3, std::move(rows.right_click));
  if (rows.right_click_first) std::swap(middle, right);
  keys.push_back(std::move(middle));
  keys.push_back(std::move(right));
  Key<C> background = bool_key<C>("background", field<C>(&DockConfig::background),
                                  std::move(rows.background_line), std::move(rows.background));
  if (!rows.background_last) keys.push_back(background);
  keys.push_back(bool_key<C>("verbose", field<C>(&DockConfig::verbose), "# verbose = false",
                             std::move(rows.verbose)));
  keys.push_back(
      bool_key<C>("quiet", field<C>(&DockConfig::quiet), "# quiet = false", std::move(rows.quiet)));
  if (rows.background_last) keys.push_back(std::move(background));
  return keys;
}

// `data_file` of the dockapps that read quorData's data.json, with the same
// texts in each. Every table that reads --data-file keeps this block: a
// rewrite by --write-config or --configure would otherwise drop the user's
// setting.
template <typename C>
Key<C> data_file_key(Field<C, std::optional<std::string>> f) {
  return path_key<C>(
      "data_file", std::move(f), "# data_file = ~/.local/share/quorData/data.json",
      {"# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);",
       "# --data-file on the command line wins over it"});
}

// ---------------------------------------------------------------------------
// Command-line options.

template <typename C>
struct Option {
  std::string name;          // "--size"
  bool takes_value = false;  // the next argument is its value
  // Applies the value (flags get ""); absent for options that are read
  // elsewhere (--config, --dock, --help, --write-config, --data-file).
  std::function<void(C&, std::string_view)> apply;
  // The option check examines the argument after it anyway (quorMail's
  // optional "--write-config [PATH]": "--write-config --frob" is refused).
  bool value_checked = false;
};

// A flag that only switches a boolean on (--background, --verbose, --quiet).
template <typename C>
Option<C> flag_option(std::string name, Field<C, bool> f) {
  return Option<C>{std::move(name), false, [f](C& c, std::string_view) { f(c) = true; }};
}
// An option that is recognised but applied elsewhere.
template <typename C>
Option<C> plain_option(std::string name, bool takes_value) {
  return Option<C>{std::move(name), takes_value, {}};
}
// A text replaced by the value, even an empty one (--font, --label).
template <typename C>
Option<C> text_option(std::string name, Field<C, std::optional<std::string>> f) {
  return Option<C>{std::move(name), true, [f](C& c, std::string_view v) { f(c) = std::string(v); }};
}
// An unsigned number within [min, max]; anything else is ignored.
template <typename C>
Option<C> unsigned_option(std::string name, Field<C, std::uint64_t> f, std::uint64_t min,
                          std::uint64_t max) {
  return Option<C>{std::move(name), true, [f, min, max](C& c, std::string_view v) {
                     auto n = parse_unsigned(v);
                     if (n && *n >= min && *n <= max) f(c) = *n;
                   }};
}
// A finite double within [min, max]; anything else is ignored.
template <typename C>
Option<C> float_option(std::string name, Field<C, std::optional<double>> f, double min,
                       double max) {
  return Option<C>{std::move(name), true, [f, min, max](C& c, std::string_view v) {
                     if (auto d = detail::double_within(v, min, max)) f(c) = *d;
                   }};
}
template <typename C>
Option<C> float_option(std::string name, Field<C, double> f, double min, double max) {
  return Option<C>{std::move(name), true, [f, min, max](C& c, std::string_view v) {
                     if (auto d = detail::double_within(v, min, max)) f(c) = *d;
                   }};
}
// --theme: replaces `theme` (even with an empty value); zenburn also sets
// both colours, over colours from the file.
template <typename C>
requires std::is_base_of_v<DockConfig, C> Option<C> theme_option() {
  return Option<C>{"--theme", true, [](C& c, std::string_view v) {
                     auto& d = static_cast<DockConfig&>(c);
                     d.theme = std::string(v);
                     if (is_zenburn(v)) {
                       d.color = kZenburnColor;
                       d.dim_color = kZenburnDimColor;
                     }
                   }};
}

// The eleven common dockapp options: --size, --font, --theme, --background,
// --verbose, --quiet (overrides) and --write-config, --configure, --config,
// --dock, --help (read elsewhere).
template <typename C>
requires std::is_base_of_v<DockConfig, C> std::vector<Option<C>> common_options() {
  return {
      unsigned_option<C>("--size", field<C>(&DockConfig::size), kMinSize, kMaxSize),
      text_option<C>("--font", field<C>(&DockConfig::font)),
      theme_option<C>(),
      flag_option<C>("--background", field<C>(&DockConfig::background)),
      flag_option<C>("--verbose", field<C>(&DockConfig::verbose)),
      flag_option<C>("--quiet", field<C>(&DockConfig::quiet)),
      plain_option<C>("--write-config", true),
      plain_option<C>("--configure", false),
      plain_option<C>("--config", true),
      plain_option<C>("--dock", true),
      plain_option<C>("--help", false),
  };
}

// One of `options` by name, for a program that words a common option its own
// way (quorCalClock's larger minimum --size, the optional --write-config
// path of quorMail and quorMatrix). Ends the program when no option has the
// name: a table is built from the program's own code, never from input.
template <typename C>
Option<C>& option_named(std::vector<Option<C>>& options, std::string_view name) {
  const auto found = std::ranges::find(options, name, &Option<C>::name);
  if (found == options.end()) std::abort();
  return *found;
}

// The common options plus "--interval SECONDS", taken when it reads as an
// unsigned number other than 0 (quorCPU, quorSolarSystem).
template <typename C>
requires std::is_base_of_v<DockConfig, C> std::vector<Option<C>> common_options_with_interval(
    Field<C, std::uint64_t> interval) {
  auto options = common_options<C>();
  options.push_back(unsigned_option<C>("--interval", std::move(interval), 1,
                                       std::numeric_limits<std::uint64_t>::max()));
  return options;
}

// ---------------------------------------------------------------------------
// Template layout and wizard steps.

// One piece of the annotated file: appends lines for the record.
template <typename C>
using TemplateItem = std::function<void(const C&, Lines&)>;

template <typename C>
TemplateItem<C> comment(std::string text) {
  return [text = std::move(text)](const C&, Lines& out) { out.push_back(text); };
}
template <typename C>
TemplateItem<C> blank() {
  return [](const C&, Lines& out) { out.emplace_back(); };
}

template <typename C>
using WizardStep = std::function<void(C&, const Terminal&)>;

// "Window size (64-1024) [{}]: ": a number in range is taken; a number out
// of range prints "  Invalid size, keeping {}"; other text is dropped
// silently, and so is a number above `widest` (a setting read as a 32-bit
// number passes the 32-bit maximum).
template <typename C>
WizardStep<C> ask_unsigned(std::string prompt, Field<C, std::uint64_t> f, std::uint64_t min,
                           std::uint64_t max, std::string invalid = "  Invalid size, keeping {}",
                           std::uint64_t widest = std::numeric_limits<std::uint64_t>::max()) {
  return [=](C& c, const Terminal& t) {
    const auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), f(c)));
    if (answer.empty()) return;
    auto n = parse_unsigned(answer);
    if (!n || *n > widest) return;
    if (*n < min || *n > max) {
      if (!invalid.empty()) t.say(fmt::format(fmt::runtime(invalid), f(c)));
      return;
    }
    f(c) = *n;
  };
}
// "Update interval in seconds [{}]: ": any whole number but 0, which prints
// "  Minimum interval is 1 second, keeping {}" (quorCPU, quorNetwork,
// quorBattery, quorSolarSystem).
template <typename C>
WizardStep<C> ask_interval(Field<C, std::uint64_t> f) {
  return ask_unsigned<C>("Update interval in seconds [{}]: ", std::move(f), 1,
                         std::numeric_limits<std::uint64_t>::max(),
                         "  Minimum interval is 1 second, keeping {}");
}
template <typename C>
requires std::is_base_of_v<DockConfig, C> WizardStep<C> ask_size() {
  return ask_unsigned<C>("Window size (64-1024) [{}]: ", field<C>(&DockConfig::size), kMinSize,
                         kMaxSize);
}

// "Font path (Enter for auto-detect){}: " with " [font]", " [auto: path]"
// or nothing; a non-empty answer becomes the font.
template <typename C>
requires std::is_base_of_v<DockConfig, C> WizardStep<C> ask_font(
    std::string prompt = "Font path (Enter for auto-detect){}: ") {
  return [prompt](C& c, const Terminal& t) {
    auto& font = static_cast<DockConfig&>(c).font;
    std::string hint;
    if (font) {
      hint = " [" + *font + "]";
    } else if (t.detect_font) {
      if (auto found = t.detect_font(); found && !found->empty()) hint = " [auto: " + *found + "]";
    }
    auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), hint));
    if (!answer.empty()) font = std::move(answer);
  };
}

// "Main color R,G,B [{}, {}, {}]: ": parse_color or keep; `invalid` is
// printed for an unusable answer (empty: dropped silently, as quorEarth does).
template <typename C>
WizardStep<C> ask_color(std::string prompt, Field<C, Rgb> f, std::string invalid) {
  return [=](C& c, const Terminal& t) {
    const Rgb cur = f(c);
    const auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), cur.r, cur.g, cur.b));
    if (answer.empty()) return;
    if (auto rgb = parse_color(answer)) {
      f(c) = *rgb;
    } else if (!invalid.empty()) {
      t.say(invalid);
    }
  };
}
template <typename C>
requires std::is_base_of_v<DockConfig, C> WizardStep<C> ask_colors(
    std::string invalid = "  Invalid color, keeping current") {
  auto main =
      ask_color<C>("Main color R,G,B [{}, {}, {}]: ", field<C>(&DockConfig::color), invalid);
  auto dim =
      ask_color<C>("Dim color R,G,B [{}, {}, {}]: ", field<C>(&DockConfig::dim_color), invalid);
  return [main, dim](C& c, const Terminal& t) {
    main(c, t);
    dim(c, t);
  };
}

// An optional text: prompt with " [current]" or `unset_hint`; a non-empty
// answer replaces it (there is no answer that clears it).
template <typename C>
WizardStep<C> ask_text(std::string prompt, Field<C, std::optional<std::string>> f,
                       std::string unset_hint = "") {
  return [=](C& c, const Terminal& t) {
    auto& value = f(c);
    const std::string hint = value ? " [" + *value + "]" : unset_hint;
    auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), hint));
    if (!answer.empty()) value = std::move(answer);
  };
}
// An optional command whose unset value means "detect one" (a viewer, a
// player): " [current]" when set, else " [auto: found]" with what `detect`
// finds at the moment of asking, else nothing; a non-empty answer replaces it.
template <typename C>
WizardStep<C> ask_detected(std::string prompt, Field<C, std::optional<std::string>> f,
                           std::function<std::optional<std::string>()> detect) {
  return [=](C& c, const Terminal& t) {
    auto& value = f(c);
    std::string hint;
    if (value) {
      hint = " [" + *value + "]";
    } else if (auto found = detect ? detect() : std::nullopt) {
      hint = " [auto: " + *found + "]";
    }
    auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), hint));
    if (!answer.empty()) value = std::move(answer);
  };
}
// The answer that unsets a click command in every wizard, as the " [none]"
// hint of an unset one suggests; stored, it would be run as a command named
// none on every click and the button's default would never come back.
inline constexpr std::string_view kNoClickCommand = "none";
// Stores a click question's answer: "none" unsets, empty keeps, anything
// else is the command.
inline void take_click_answer(std::optional<std::string>& value, std::string answer) {
  if (answer == kNoClickCommand) {
    value.reset();
  } else if (!answer.empty()) {
    value = std::move(answer);
  }
}
// One click command (button 1, 2 or 3): prompt with " [current]" or
// `unset_hint`, the answer taken by take_click_answer.
template <typename C>
requires std::is_base_of_v<DockConfig, C> WizardStep<C> ask_click(std::string prompt, int button,
                                                                  std::string unset_hint = "") {
  const auto f = click_field<C>(button);
  return [=](C& c, const Terminal& t) {
    auto& value = f(c);
    const std::string hint = value ? " [" + *value + "]" : unset_hint;
    take_click_answer(value, t.prompt_line(fmt::format(fmt::runtime(prompt), hint)));
  };
}
// The three click commands with "Left click command{}: " and so on; an
// unset command shows `unset_hint` (" [none]" in several programs).
template <typename C>
requires std::is_base_of_v<DockConfig, C> WizardStep<C> ask_clicks(std::string unset_hint = "") {
  auto left = ask_click<C>("Left click command{}: ", 1, unset_hint);
  auto middle = ask_click<C>("Middle click command{}: ", 2, unset_hint);
  auto right = ask_click<C>("Right click command{}: ", 3, unset_hint);
  return [=](C& c, const Terminal& t) {
    left(c, t);
    middle(c, t);
    right(c, t);
  };
}

// An optional finite double within [min, max]; " [current]" or `unset_hint`;
// other answers are dropped (with `invalid` when not empty).
template <typename C>
WizardStep<C> ask_float(std::string prompt, Field<C, std::optional<double>> f, double min,
                        double max, std::string unset_hint, std::string invalid = "") {
  return [=](C& c, const Terminal& t) {
    auto& value = f(c);
    const std::string hint = value ? " [" + format_double(*value) + "]" : unset_hint;
    const auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), hint));
    if (answer.empty()) return;
    auto d = parse_double(answer);
    if (d && *d >= min && *d <= max) {
      value = *d;
    } else if (!invalid.empty()) {
      t.say(invalid);
    }
  };
}

// A numbered menu of detected commands for a click (quorMail's mail client
// and compose command, quorKeyboardLayout's character map):
//   heading, "  1) cmd" ..., "  0) Enter custom command", then
//   "Choose{}: " with " [auto: first]" while unset, else " [current]";
//   empty keeps the value; 1..n takes that command; 0 asks `custom_prompt`
//   (an empty answer keeps); a number above n prints
//   "  Invalid choice, keeping current"; any other text (not a number, a
//   lone sign, a number past 64 bits) is the command itself.
// Nothing detected: `none_prompt`, whose "{}" (if any) is " [current]" when
// set; a non-empty answer is the command.
// With `click` (ask_click_menu), "none" at any of the prompts unsets the
// command instead (take_click_answer).
struct CommandMenuTexts {
  std::string heading;        // "Mail client options (left click):"
  std::string custom_prompt;  // "Enter left click command: "
  std::string none_prompt;    // "Left click command (none detected): "
};
template <typename C>
WizardStep<C> ask_command_menu(Field<C, std::optional<std::string>> f,
                               std::function<std::vector<std::string>()> detect,
                               CommandMenuTexts texts, bool click = false) {
  return [=](C& c, const Terminal& t) {
    auto& value = f(c);
    const auto take = [&](std::string answer) {
      if (click) {
        take_click_answer(value, std::move(answer));
      } else if (!answer.empty()) {
        value = std::move(answer);
      }
    };
    const auto commands = detect();
    if (commands.empty()) {
      take(t.prompt_line(
          fmt::format(fmt::runtime(texts.none_prompt), value ? " [" + *value + "]" : "")));
      return;
    }
    t.say(texts.heading);
    for (std::size_t i = 0; i < commands.size(); ++i)
      t.say(fmt::format("  {}) {}", i + 1, commands[i]));
    t.say("  0) Enter custom command");
    const std::string hint = value ? " [" + *value + "]" : " [auto: " + commands.front() + "]";
    auto answer = t.prompt_line(fmt::format("Choose{}: ", hint));
    if (answer.empty()) return;
    const auto n = parse_unsigned(answer);
    if (!n) {
      take(std::move(answer));
    } else if (*n == 0) {
      take(t.prompt_line(texts.custom_prompt));
    } else if (*n <= commands.size()) {
      value = commands[*n - 1];
    } else {
      t.say("  Invalid choice, keeping current");
    }
  };
}

// ask_command_menu for click command `button` (1, 2 or 3).
template <typename C>
requires std::is_base_of_v<DockConfig, C> WizardStep<C> ask_click_menu(
    int button, std::function<std::vector<std::string>()> detect, CommandMenuTexts texts) {
  return ask_command_menu<C>(click_field<C>(button), std::move(detect), std::move(texts), true);
}

// "Run in the background? [{}]: " with Y/n or y/N; a non-empty answer sets
// true for y/Y/yes/YES and false for anything else.
template <typename C>
WizardStep<C> ask_yes_no(std::string prompt, Field<C, bool> f) {
  return [=](C& c, const Terminal& t) {
    const auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), yes_no_hint(f(c))));
    if (!answer.empty()) f(c) = is_yes(answer);
  };
}
template <typename C>
requires std::is_base_of_v<DockConfig, C> WizardStep<C> ask_background(
    std::string prompt = "Run in the background? [{}]: ") {
  return ask_yes_no<C>(std::move(prompt), field<C>(&DockConfig::background));
}

// The questions of a dockapp that asks only for the common keys (quorSun,
// quorWeather): size, font, colours, clicks (`unset_hint` while unset),
// background.
template <typename C>
requires std::is_base_of_v<DockConfig, C> std::vector<WizardStep<C>> dockapp_wizard(
    std::string unset_hint = "") {
  return {ask_size<C>(), ask_font<C>(), ask_colors<C>("  Invalid color, keeping current"),
          ask_clicks<C>(std::move(unset_hint)), ask_background<C>()};
}

// The questions of a dockapp whose only own key is `interval` (quorCPU,
// quorSolarSystem): interval, then dockapp_wizard's with " [none]" for an
// unset click.
template <typename C>
requires std::is_base_of_v<DockConfig, C> std::vector<WizardStep<C>> interval_dockapp_wizard(
    Field<C, std::uint64_t> interval) {
  auto steps = dockapp_wizard<C>(" [none]");
  steps.insert(steps.begin(), ask_interval<C>(std::move(interval)));
  return steps;
}

// ---------------------------------------------------------------------------
// The table.

template <typename C>
struct Table {
  // The program name: the settings directory, the head of the template, the
  // message prefix of the wizard header and the unknown-option lines.
  std::string program;

  std::vector<Key<C>> keys;
  // Keys that follow a pattern (webcamN, commandN): called for a key that no
  // entry of `keys` names; returns whether it knew the key.
  std::function<bool(C&, std::string_view key, std::string_view value)> other_key;
  // After the last line, before the theme rule (building lists from pattern
  // keys, for example).
  std::function<void(C&)> after_load;
  // The theme rule of the file (zenburn colours unless the file set them);
  // applies to records that derive from DockConfig.
  bool file_theme_rule = true;

  // The annotated file. Empty: the head ("# {program} configuration",
  // "# See: {program} --help"), then one block per key (its comment lines and
  // its key line), blocks separated by one empty line.
  std::vector<TemplateItem<C>> layout;

  std::vector<Option<C>> options;
  // Whether start() rejects unknown options at all (quorClipDock ignores
  // them).
  bool check_options = true;
  // The option check: step over the value of a value option (quorSun and
  // most programs) or test it as an option too (quorEarth).
  bool skip_option_values = false;
  // quorData's check: every argument beginning with "-".
  bool single_dash_options = false;

  std::vector<std::string_view> usage;

  std::vector<WizardStep<C>> wizard;
  // What the wizard's font question asks fc-match, in order (the queries of
  // the program's font search).
  std::vector<std::string_view> font_queries{kMonospaceQuery.begin(), kMonospaceQuery.end()};
  // "{program}: interactive configuration" and an empty line before the
  // questions (quorSystemInfo asks without them).
  bool wizard_header = true;
  // Overrides are applied to what --write-config and --configure write
  // (dockapps); quorData writes the file as loaded.
  bool write_with_overrides = true;
  // Called on the record just before --write-config or --configure writes
  // it (after the wizard): quorMoon looks for astronomy programs to list in
  // the file. Not called when a reload writes a missing file.
  std::function<void(C&)> before_write;
  // Start-up only (not a reload): called after the command-line overrides,
  // before the wizard and the write, and before start() returns (quorMail
  // fills an empty directory list with the one it detects).
  std::function<void(C&)> after_start_overrides;
  // The overrides walk: compare every argument with the value options (a
  // value that reads like an option applies too), or go on after a value
  // (quorTimer, whose --sound fills the slot of the --importance in force at
  // that point of the command line).
  bool skip_override_values = false;
  // "~/" in the path after --write-config becomes HOME (expand_tilde).
  bool expand_write_target = false;
  // After every successful write of the file: --write-config, --configure
  // and a reload that writes a missing file (quorTimer makes its sounds
  // directory).
  std::function<void()> after_write;
  // Exit status when a file must be written and there is no settings path.
  int no_path_status = 101;
  // Without XDG_CONFIG_HOME and HOME: no path, or /tmp (quorClipDock).
  NoHomeFallback no_home = NoHomeFallback::kNone;
  // The settings file's name in the program's directory for a command line
  // (quorWebCam keeps NAME.config per camera); absent: "config". --config
  // still names the whole path.
  std::function<std::string(std::span<const std::string> args)> file_name;
  // Options that name the settings file (--config; quorWebCam's --camera):
  // when one of them is given a value and the file cannot be read, loading
  // says why, also when quiet: "{program}: warning: config file {} not
  // found, using defaults", or "is not valid UTF-8", or "cannot read config
  // file {}: {reason}" (read_settings_file). Empty: a file that cannot be
  // read is passed over silently.
  std::vector<std::string> warn_when_named_by;
  // A failed write under --write-config/--configure: fatal ("Error: ..."), or
  // this line (a fmt text with the error, such as
  // "quordata: failed to write config: {}") and exit status 1.
  std::optional<std::string> write_failure_line;

  const Key<C>* find(std::string_view key) const {
    for (const auto& k : keys) {
      if (k.name == key) return &k;
      for (const auto& a : k.aliases)
        if (a == key) return &k;
    }
    return nullptr;
  }
};

// A program's table, made on first use and kept for the run:
//
//   const settings::Table<SunConfig>& sun_settings() {
//     return settings::made_once<make_table>();
//   }
template <auto make>
const auto& made_once() {
  static const auto table = make();
  return table;
}

// The key line of the named key, for custom layouts. The item holds its own
// copy of the key, so the table may be moved after.
template <typename C>
TemplateItem<C> key_line(const Table<C>& table, std::string_view name) {
  std::optional<Key<C>> key;
  if (const Key<C>* found = table.find(name)) key = *found;
  return [key = std::move(key)](const C& c, Lines& out) {
    if (key) out.push_back(key->line(c));
  };
}

// The named key's comment lines and its line, as the default layout writes
// them.
template <typename C>
TemplateItem<C> key_block(const Table<C>& table, std::string_view name) {
  std::optional<Key<C>> key;
  if (const Key<C>* found = table.find(name)) key = *found;
  return [key = std::move(key)](const C& c, Lines& out) {
    if (!key) return;
    out.insert(out.end(), key->comments.begin(), key->comments.end());
    out.push_back(key->line(c));
  };
}

// The default layout (head, then each key's comments and line, blocks one
// empty line apart), except that the three click lines stand together in
// one block. Keys named in `unwritten` are loaded but get no line
// (quorSystemInfo's verbose and quiet).
template <typename C>
std::vector<TemplateItem<C>> layout_with_clicks_together(
    const Table<C>& table, const std::vector<std::string_view>& unwritten = {}) {
  std::vector<TemplateItem<C>> layout = {comment<C>("# " + table.program + " configuration"),
                                         comment<C>("# See: " + table.program + " --help")};
  for (const Key<C>& key : table.keys) {
    if (std::ranges::find(unwritten, key.name) != unwritten.end()) continue;
    if (key.name != "middle_click" && key.name != "right_click") layout.push_back(blank<C>());
    layout.push_back([key](const C& c, Lines& out) {
      out.insert(out.end(), key.comments.begin(), key.comments.end());
      out.push_back(key.line(c));
    });
  }
  return layout;
}

// The table of a dockapp whose only own key is `interval` (quorCPU,
// quorSolarSystem): the common keys of `keys` (the interval key among its
// `first`), the three click lines together under the left click's comments
// (the right click has none of its own), the common options with
// --interval, exit status 1 when no settings path can be found, and
// interval_dockapp_wizard.
template <typename C>
requires std::is_base_of_v<DockConfig, C> Table<C> interval_dockapp_table(
    std::string program, std::span<const std::string_view> usage, Field<C, std::uint64_t> interval,
    CommonKeys<C> keys) {
  Table<C> t;
  t.program = std::move(program);
  keys.right_click.clear();
  t.keys = common_keys<C>(std::move(keys));
  t.layout = layout_with_clicks_together(t);
  t.options = common_options_with_interval<C>(interval);
  t.usage.assign(usage.begin(), usage.end());
  t.no_path_status = 1;
  t.wizard = interval_dockapp_wizard<C>(std::move(interval));
  return t;
}

// The default layout (head, then each key's comments and line, blocks one
// empty line apart), with `extra` adding lines for a key between its
// comments and its line (the programs found on this system for a click).
template <typename C>
std::vector<TemplateItem<C>> layout_with_lines_after_comments(
    const Table<C>& table, std::function<void(const C&, std::string_view key, Lines&)> extra) {
  std::vector<TemplateItem<C>> layout = {comment<C>("# " + table.program + " configuration"),
                                         comment<C>("# See: " + table.program + " --help")};
  for (const Key<C>& key : table.keys) {
    layout.push_back(blank<C>());
    layout.push_back([key, extra](const C& c, Lines& out) {
      out.insert(out.end(), key.comments.begin(), key.comments.end());
      extra(c, key.name, out);
      out.push_back(key.line(c));
    });
  }
  return layout;
}

// "# Auto-detected options on this system:" and one "#   command" line per
// command found; nothing when none was.
inline void detected_command_lines(std::span<const std::string> found, Lines& out) {
  if (found.empty()) return;
  out.push_back("# Auto-detected options on this system:");
  for (const auto& command : found) out.push_back("#   " + command);
}

// ---------------------------------------------------------------------------
// Operations.

namespace detail {
// The palette follows every change of theme or colours: the end of a load,
// of the overrides and of the wizard all call this.
template <typename C>
void resolve_palette_of(C& config) {
  if constexpr (std::is_base_of_v<DockConfig, C>) {
    auto& d = static_cast<DockConfig&>(config);
    d.palette = resolve_palette(d);
  }
}
}  // namespace detail

// Applies settings text (already known to be valid text) over `config`.
template <typename C>
void apply_text(const Table<C>& table, C& config, std::string_view text) {
  for_each_setting(text, [&](std::string_view key, std::string_view value) {
    if (const Key<C>* k = table.find(key)) {
      k->load(config, value);
    } else if (table.other_key) {
      table.other_key(config, key, value);
    }
  });
  if (table.after_load) table.after_load(config);
  if constexpr (std::is_base_of_v<DockConfig, C>) {
    auto& d = static_cast<DockConfig&>(config);
    if (table.file_theme_rule && d.theme && is_zenburn(*d.theme)) {
      if (!d.color_from_file) d.color = kZenburnColor;
      if (!d.dim_color_from_file) d.dim_color = kZenburnDimColor;
    }
  }
  detail::resolve_palette_of(config);
}

// A settings file as text, or what is wrong with it, in the words of the
// warning load_named_file gives: "config file {} not found", "config file {}
// is not valid UTF-8", or "cannot read config file {}: {}" with the reason
// (unreadable, not a regular file, too large).
Result<std::string> read_settings_file(const std::filesystem::path& path);
// The same without the reason: absent also when there is no path.
std::optional<std::string> read_settings_text(const std::optional<std::filesystem::path>& path);

// The settings from text (pure): defaults, then the lines, then the rules
// after the last line.
template <typename C>
C parse(const Table<C>& table, std::string_view text) {
  C config{};
  if (!is_valid_utf8(text)) return config;
  apply_text(table, config, text);
  return config;
}

// The settings file at `path`, or the defaults; never fails, says nothing.
template <typename C>
C load_file(const Table<C>& table, const std::optional<std::filesystem::path>& path) {
  C config{};
  if (auto text = read_settings_text(path)) apply_text(table, config, *text);
  return config;
}

// The program's settings path for this command line.
template <typename C>
std::optional<std::filesystem::path> settings_path(const Table<C>& table,
                                                   std::span<const std::string> args,
                                                   const PathEnv& env = PathEnv::from_process()) {
  if (table.file_name)
    return config_path(table.program, args, env, table.no_home, table.file_name(args));
  return config_path(table.program, args, env, table.no_home);
}

// The settings file of this command line, or the defaults; never fails.
// When the file cannot be read and an option of `warn_when_named_by` named
// it, says why.
template <typename C>
C load_named_file(const Table<C>& table, std::span<const std::string> args,
                  const PathEnv& env = PathEnv::from_process()) {
  const auto path = settings_path(table, args, env);
  C config{};
  if (!path) return config;
  auto text = read_settings_file(*path);
  if (text) {
    apply_text(table, config, *text);
  } else if (std::ranges::any_of(table.warn_when_named_by, [&](const std::string& o) {
               return arg_value(args, o).has_value();
             })) {
    Logger(table.program).always("warning: {}, using defaults", text.error().message);
  }
  return config;
}

// The command-line overrides: the flags anywhere, then every argument but
// the last compared with the value options, the next argument its value (a
// later occurrence wins). Values are compared too unless the table skips
// them (skip_override_values).
template <typename C>
void apply_overrides(const Table<C>& table, C& config, std::span<const std::string> args) {
  for (const auto& o : table.options)
    if (!o.takes_value && o.apply && has_arg(args, o.name)) o.apply(config, "");
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    for (const auto& o : table.options) {
      if (!o.takes_value || args[i] != o.name) continue;
      if (o.apply) o.apply(config, args[i + 1]);
      if (table.skip_override_values) ++i;
      break;
    }
  }
  detail::resolve_palette_of(config);
}

// Load and overrides: what start-up and every reload do.
template <typename C>
C load(const Table<C>& table, std::span<const std::string> args,
       const PathEnv& env = PathEnv::from_process()) {
  C config = load_named_file(table, args, env);
  apply_overrides(table, config, args);
  return config;
}
template <typename C>
C reload(const Table<C>& table, std::span<const std::string> args) {
  return load(table, args);
}

// The annotated file for a record, line by line.
template <typename C>
Lines render_lines(const Table<C>& table, const C& config) {
  Lines lines;
  if (table.layout.empty()) {
    lines.push_back("# " + table.program + " configuration");
    lines.push_back("# See: " + table.program + " --help");
    for (const auto& k : table.keys) {
      lines.emplace_back();
      for (const auto& c : k.comments) lines.push_back(c);
      lines.push_back(k.line(config));
    }
  } else {
    for (const auto& item : table.layout) item(config, lines);
  }
  return lines;
}

// The annotated file for a record.
template <typename C>
std::string render(const Table<C>& table, const C& config) {
  std::string text;
  for (const auto& l : render_lines(table, config)) {
    text += l;
    text += '\n';
  }
  return text;
}

// Refuses lines that the loader would not read back as they were meant: a
// file with one byte that is not UTF-8 loses every setting at the next load,
// a line break inside a value starts a line of its own, and a value that
// begins or ends with white space is trimmed. The error names the key:
// "cannot keep maildir1 in the settings file: its value is not valid UTF-8".
Result<void> check_lines_read_back(const Lines& lines);

// The annotated file for a record, when the loader reads it back as written.
template <typename C>
Result<std::string> render_for_file(const Table<C>& table, const C& config) {
  const Lines lines = render_lines(table, config);
  if (auto kept = check_lines_read_back(lines); !kept) return std::unexpected(kept.error());
  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += '\n';
  }
  return text;
}

// Writes the annotated file: missing parent directories created, the file
// replaced atomically (its mode kept); when the path is a symbolic link, the
// file it names is replaced and the link stays. What is not a settings file
// (a FIFO, a device, a directory, a dangling link) is refused and left as
// it is: "cannot write {path}: not a regular file".
Result<void> write_settings_text(const std::filesystem::path& path, std::string_view text);

// Writes the annotated file when it reads back as written (render_for_file);
// otherwise nothing is written and the error says which key cannot be kept.
template <typename C>
Result<void> write_template(const Table<C>& table, const std::filesystem::path& path,
                            const C& config) {
  auto text = render_for_file(table, config);
  if (!text) return std::unexpected(text.error());
  return write_settings_text(path, *text);
}

// The OptionSpec of the table's options.
template <typename C>
OptionSpec option_spec(const Table<C>& table) {
  OptionSpec spec;
  for (const auto& o : table.options) {
    spec.names.push_back(o.name);
    if (o.takes_value && !o.value_checked) spec.value_options.push_back(o.name);
  }
  spec.skip_values = table.skip_option_values;
  spec.single_dash = table.single_dash_options;
  return spec;
}

// The target of --write-config/--configure: the argument after the first
// "--write-config" unless it is missing or begins with "--" (an empty
// argument is a path), else the settings path.
std::optional<std::filesystem::path> write_target(
    std::span<const std::string> args, const std::optional<std::filesystem::path>& settings,
    bool expand_tilde_in_target = false);

// True when the path's metadata can be read (a dangling link counts).
bool path_exists(const std::filesystem::path& path);

// "Config already exists at {}. Overwrite? [y/N] ": yes only for y, Y, yes,
// YES.
bool confirm_overwrite(const Terminal& terminal, const std::filesystem::path& path);

// The finishing step of --write-config and --configure, without exiting:
// target, overwrite question, write, "Config written to {}". Returns the
// exit status (0 written or aborted, 101/1 without a path, 1 on a failed
// write, after printing the failure).
template <typename C>
int write_config_file(const Table<C>& table, std::span<const std::string> args, const C& config,
                      const Terminal& terminal, const PathEnv& env = PathEnv::from_process()) {
  const auto target =
      write_target(args, settings_path(table, args, env), table.expand_write_target);
  if (!target) {
    terminal.say("Cannot determine config path (HOME not set)");
    return table.no_path_status;
  }
  if (path_exists(*target) && !confirm_overwrite(terminal, *target)) {
    terminal.say("Aborted.");
    return 0;
  }
  if (auto written = write_template(table, *target, config); !written) {
    if (table.write_failure_line)
      terminal.say(fmt::format(fmt::runtime(*table.write_failure_line), written.error().message));
    else
      terminal.say("Error: " + render_error(written.error()));
    return 1;
  }
  if (table.after_write) table.after_write();
  terminal.say(fmt::format("Config written to {}", target->string()));
  return 0;
}

// --configure: the header line and the table's questions.
template <typename C>
void run_configure_wizard(const Table<C>& table, C& config, const Terminal& terminal) {
  if (table.wizard_header) {
    terminal.say(table.program + ": interactive configuration");
    terminal.say("");
  }
  for (const auto& step : table.wizard) step(config, terminal);
  detail::resolve_palette_of(config);
}

// Start-up up to the loaded settings (SIGPIPE is ignored first):
//   1. "--help" anywhere: the usage text, exit 0;
//   2. the unknown-option check (exit 1);
//   3. "--write-config" or "--configure" anywhere: load (with the overrides
//      unless the table says otherwise), the wizard for --configure, the
//      writing step, exit;
//   4. load the settings and apply the overrides; return them.
// The program goes on with its own steps (data_file_override, daemonize,
// check_data_daemon, font, window).
template <typename C>
C start(const Table<C>& table, std::span<const std::string> args) {
  ignore_sigpipe();
  if (has_arg(args, "--help")) print_usage(table.usage);
  if (table.check_options) validate_options(args, option_spec(table), table.program);
  const bool configure = has_arg(args, "--configure");
  if (configure || has_arg(args, "--write-config")) {
    C config = load_named_file(table, args);
    if (table.write_with_overrides) apply_overrides(table, config, args);
    if (table.after_start_overrides) table.after_start_overrides(config);
    const Terminal terminal = process_terminal(table.font_queries);
    if (configure) run_configure_wizard(table, config, terminal);
    if (table.before_write) table.before_write(config);
    std::exit(write_config_file(table, args, config, terminal));
  }
  C config = load(table, args);
  if (table.after_start_overrides) table.after_start_overrides(config);
  return config;
}

// Writes the settings file from the running record when it is missing (the
// reload of most dockapps): "wrote default config to {}" or "failed to write
// config: {}" with the logger's prefix. quorEarth shows both also when quiet;
// a program whose line `quiet` hides passes false for it. Nothing happens
// when there is no path or the file exists.
template <typename C>
void write_if_missing(const Table<C>& table, std::span<const std::string> args, const C& config,
                      const Logger& log, bool written_shown_when_quiet = true,
                      bool failure_shown_when_quiet = true) {
  const auto path = settings_path(table, args);
  if (!path || path_exists(*path)) return;
  auto written = write_template(table, *path, config);
  if (written && table.after_write) table.after_write();
  if (!written) {
    if (failure_shown_when_quiet)
      log.error("failed to write config: {}", written.error().message);
    else
      log.info("failed to write config: {}", written.error().message);
  } else if (written_shown_when_quiet) {
    log.always("wrote default config to {}", path->string());
  } else {
    log.info("wrote default config to {}", path->string());
  }
}

}  // namespace quor::settings
