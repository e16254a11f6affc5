/*
 * Assembles the settings table of the keyboard dockapp from shared building blocks and a few
 * closures of its own that read or fill a KeyboardConfig. While the config file loads, its two
 * layout values are kept as plain text; resolve_layouts then builds the layout table from both,
 * since labels pair with layouts by position and either line may come first. The command-line
 * option and the wizard step skip that stage and build the table at once. Before a file is
 * written, a hook fills in the built-in layouts and the character maps found, which the template
 * items then print.
 */
#include "keyboard/settings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "runtime/process.hpp"
#include "runtime/utf8.hpp"

namespace quor::keyboard {

namespace {

using settings::Lines;
using settings::Table;
using settings::TemplateItem;
using settings::Terminal;
using settings::WizardStep;
using C = KeyboardConfig;

// The command-line test holds its own copy of this text and compares the whole output, so a change
// here must be repeated there. Entries carry no line break; the empty ones come out as blank
// lines.
constexpr std::string_view kUsage[] = {
    "quorKeyboardLayout - Keyboard layout dockapp for the Fluxbox slit",
    "",
    "Usage: quorKeyboardLayout [OPTIONS]",
    "",
    "Options:",
    "  --layouts LIST         Comma-separated layout specs to cycle through",
    "                         Default: us, us(dvorak) + auto-detected current",
    "                         Examples: us, us(dvorak), de, fr, us(colemak)",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --background           Run in background (fork to daemon)",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress informational messages",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorKeyboardLayout/config)",
    "  --help                 Show this help message",
    "",
    "Behavior:",
    "  Left click       Cycle to next keyboard layout",
    "  Right click      Open character map (gucharmap, kcharselect, etc.)",
    "  Middle click     Run middle_click command (if configured)",
    "",
    "The font is a single file with no fallback; characters it lacks are",
    "drawn as boxes. Japanese/CJK text in layout labels needs a CJK-capable font,",
    "e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf",
    "  or /usr/share/fonts/droid/DroidSansFallback.ttf",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorKeyboardLayout/config",
};

// The separator goes in front of an item once something has been written, so "us" and "de" give
// "us, de" and an empty list gives an empty string.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Writes each entry in the form that split_comma_list and build_layout_table take in, so the
// wizard's prompt and the written file show text that can be entered again.
std::string spec_list(const std::vector<LayoutEntry>& layouts) {
  std::vector<std::string> specs;
  for (const auto& e : layouts) specs.push_back(layout_spec_text(e));
  return join(specs);
}

// The raw `layouts` or `labels` value, kept until the last line is read.
settings::Key<C> raw_key(std::string name, std::optional<std::string> C::*field) {
  settings::Key<C> k;
  k.name = std::move(name);
  // An empty value returns false and leaves the field as it was, so a field that is set holds some
  // text. A second call replaces the text of the first.
  k.load = [field](C& c, std::string_view v) {
    if (v.empty()) return false;
    c.*field = std::string(v);
    return true;
  };
  // The key itself offers no live value: layouts_line and labels_line write these two settings
  // from the resolved table instead.
  k.live = [](const C&) -> std::optional<std::string> { return std::nullopt; };
  return k;
}

// Labels: split at every ',', items trimmed, empty items kept (they mean
// the default label of their layout).
std::vector<std::string> split_labels(std::string_view text) {
  std::vector<std::string> labels;
  // "US, , RU" gives "US", "" and "RU", so RU stays with the third layout; dropping the empty item
  // would move it to the second.
  for (const std::string_view item : split_at(text, ',')) labels.emplace_back(trim_space(item));
  return labels;
}

void resolve_layouts(C& c) {
  // Without a `layouts` value the table stays as it is, and a `labels` value alone has no effect,
  // as there is no list to pair it with.
  if (!c.layouts_text) return;
  const auto labels = c.labels_text ? split_labels(*c.labels_text) : std::vector<std::string>{};
  c.layouts = build_layout_table(split_comma_list(*c.layouts_text), labels);
}

// An empty list gives a commented example, so reading the file back leaves `layouts` unset. On the
// way to a written file, before_write has already replaced an empty list with the built-in one.
TemplateItem<C> layouts_line() {
  return [](const C& c, Lines& out) {
    if (c.layouts.empty())
      out.push_back("# layouts = us, us(dvorak)");
    else
      out.push_back("layouts = " + spec_list(c.layouts));
  };
}

// A live line when some label is the user's own, so that a rewrite keeps
// it; otherwise the labels in a comment.
TemplateItem<C> labels_line() {
  return [](const C& c, Lines& out) {
    if (c.layouts.empty()) {
      out.push_back("# labels = US, DVK");
      return;
    }
    std::vector<std::string> labels;
    bool custom = false;
    // Default labels are collected too, because the line is matched to the layouts by position.
    // For de and fr with their defaults the result is "# labels = DE, FR"; renaming the second to
    // AZ gives "labels = DE, AZ".
    for (const auto& e : c.layouts) {
      labels.push_back(e.label);
      custom = custom || e.label != default_layout_label(e.layout, e.variant);
    }
    out.push_back((custom ? "labels = " : "# labels = ") + join(labels));
  };
}

TemplateItem<C> detected_charmap_lines() {
  return [](const C& c, Lines& out) {
    // With nothing found the heading is left out as well, so no empty list is printed above the
    // right_click line.
    if (c.detected_charmaps.empty()) return;
    out.push_back("# Character map programs detected on this system:");
    for (const auto& name : c.detected_charmaps) out.push_back("#   " + name);
  };
}

// Replaces the whole table and passes no labels, so labels from an earlier table do not carry over
// and the new entries get their defaults.
settings::Option<C> layouts_option() {
  return {"--layouts", true,
          [](C& c, std::string_view v) { c.layouts = build_layout_table(split_comma_list(v)); }};
}

WizardStep<C> ask_layouts() {
  return [](C& c, const Terminal& t) {
    // With no layouts set, the prompt shows an example, but pressing Enter does not store it: the
    // list stays empty until before_write fills it. A typed answer rebuilds the table with default
    // labels.
    const std::string current = c.layouts.empty() ? "us, us(dvorak)" : spec_list(c.layouts);
    const auto answer = t.prompt_line(fmt::format("Layouts (comma-separated) [{}]: ", current));
    if (!answer.empty()) c.layouts = build_layout_table(split_comma_list(answer));
  };
}

}  // namespace

std::vector<std::string> detect_charmaps() {
  std::vector<std::string> found;
  // The order of kCharmapPrograms carries through to the comment lines and to the numbers of the
  // wizard's menu, so reordering it changes what a given answer picks.
  for (const auto name : kCharmapPrograms)
    if (command_exists(name)) found.emplace_back(name);
  return found;
}

Table<C> make_keyboard_settings(CharmapDetector detect) {
  using namespace settings;
  Table<C> t;
  t.program = "quorKeyboardLayout";
  // The keys are set before `layout`, whose line() items look them up by name.
  t.keys = common_keys<C>({
      .with_comments = false,
      .first = {raw_key("layouts", &C::layouts_text), raw_key("labels", &C::labels_text)},
      .background_line = "# background = true",
  });
  t.after_load = resolve_layouts;

  // Each item holds its own copy of the key, so it stays valid after the local `t` is gone; the
  // reference to `t` is used just while the table is built. The name must belong to a key set
  // above, as the result of find is dereferenced at once.
  const auto line = [&t](std::string_view name) -> TemplateItem<C> {
    return [key = *t.find(name)](const C& c, Lines& out) { out.push_back(key.line(c)); };
  };
  // The items print in this order. The command-line test matches the stretch from `layouts` to
  // `labels`, and the character-map block down to right_click, as exact text.
  t.layout = {
      comment<C>("# quorKeyboardLayout configuration"),
      comment<C>("# See: quorKeyboardLayout --help"),
      blank<C>(),
      comment<C>("# Keyboard layouts to cycle through"),
      comment<C>("# Format: layout, layout(variant), ..."),
      layouts_line(),
      blank<C>(),
      comment<C>("# Custom display labels (comma-separated, matching layouts order)"),
      labels_line(),
      blank<C>(),
      comment<C>("# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)"),
      line("size"),
      blank<C>(),
      comment<C>("# Font file path (leave commented for auto-detect via fontconfig)"),
      comment<C>("# No fallback font: Japanese/CJK text in layout labels needs a CJK-capable"),
      comment<C>("# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf"),
      line("font"),
      blank<C>(),
      comment<C>("# Color theme: zenburn"),
      line("theme"),
      blank<C>(),
      comment<C>("# Main color (R, G, B)"),
      line("color"),
      blank<C>(),
      comment<C>("# Dim color (R, G, B)"),
      line("dim_color"),
      blank<C>(),
      comment<C>("# Left click command (default: cycle layouts)"),
      line("left_click"),
      blank<C>(),
      comment<C>("# Middle click command (default: reload config)"),
      line("middle_click"),
      blank<C>(),
      comment<C>("# Right click command (default: open character map)"),
      detected_charmap_lines(),
      line("right_click"),
      blank<C>(),
      comment<C>("# Run in the background"),
      line("background"),
      blank<C>(),
      comment<C>("# Show extra informational messages"),
      line("verbose"),
      blank<C>(),
      comment<C>("# Suppress informational messages (does not suppress errors)"),
      line("quiet"),
  };

  t.options = common_options<C>();
  t.options.push_back(layouts_option());
  t.no_path_status = 1;
  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // The steps ask in this order, and the wizard test feeds its answers by line, so a step added or
  // moved here shifts every later answer there. The numbers 3 and 2 are the mouse buttons, right
  // and middle.
  t.wizard = {
      ask_layouts(),
      ask_size<C>(),
      ask_font<C>(),
      ask_colors<C>(),
      ask_click_menu<C>(3, detect,
                        {.heading = "Right click command options:",
                         .custom_prompt = "Enter right click command: ",
                         .none_prompt = "Right click command{}: "}),
      ask_click<C>("Middle click command{}: ", 2),
      ask_background<C>(),
  };
  // What --write-config and the wizard write: the built-in list when none is
  // set, and the programs found now in the right-click comments.
  t.before_write = [detect](C& c) {
    // Fills an empty list and nothing else, so layouts from the file, the option or the wizard are
    // kept.
    if (c.layouts.empty()) c.layouts = built_in_layouts();
    c.detected_charmaps = detect();
  };
  return t;
}

const Table<C>& keyboard_settings() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for the
  // rest of the run.
  static const Table<C> table = make_keyboard_settings([] { return detect_charmaps(); });
  return table;
}

}  // namespace quor::keyboard
