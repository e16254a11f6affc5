#include "mail/settings.hpp"

#include <limits>

#include "runtime/utf8.hpp"

namespace quor::mail {

const std::array<ProbedCommand, 9> kMailClients = {{
    {"thunderbird", "thunderbird"},
    {"evolution", "evolution"},
    {"geary", "geary"},
    {"claws-mail", "claws-mail"},
    {"sylpheed", "sylpheed"},
    {"kmail", "kmail"},
    {"mutt", "xterm -e mutt", "xterm"},
    {"neomutt", "xterm -e neomutt", "xterm"},
    {"alpine", "xterm -e alpine", "xterm"},
}};

const std::array<ProbedCommand, 9> kComposeCommands = {{
    {"thunderbird", "thunderbird -compose"},
    {"evolution", "evolution mailto:"},
    {"geary", "geary mailto:"},
    {"claws-mail", "claws-mail --compose"},
    {"sylpheed", "sylpheed --compose"},
    {"kmail", "kmail --composer"},
    {"xdg-email", "xdg-email"},
    {"mutt", "xterm -e mutt", "xterm"},
    {"neomutt", "xterm -e neomutt", "xterm"},
}};

namespace {

using settings::Lines;
using settings::Table;
using C = MailConfig;

constexpr std::string_view kUsage[] = {
    "quorMail - Mail notification dockapp for the Fluxbox slit",
    "",
    "Usage: quorMail [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --maildir PATH         Override first mail directory",
    "  --interval SECONDS     Poll interval (minimum 5)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background           Run in background",
    "  --verbose              Show extra diagnostic output",
    "  --quiet                Suppress informational messages",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorMail/config)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --help                 Show this help message",
    "",
    "Behavior:",
    "  Left click             Open mail client",
    "  Middle click           Refresh mail count (or run custom command)",
    "  Right click            Compose new email",
    "",
    "Mail directories are auto-detected in order:",
    "  $MAILDIR > ~/Maildir > ~/Mail > ~/.maildir > ~/.mail > /var/mail/$USER",
    "",
    "Unread count: recursively finds all new/ directories and counts files.",
    "",
    "Commands are resolved in order: CLI flag > config file > auto-detect.",
    "Auto-detect probes for: thunderbird, evolution, geary, claws-mail,",
    "  sylpheed, kmail, mutt, neomutt, alpine, xdg-email.",
    "",
    "The font is a single file with no fallback; characters it lacks are",
    "drawn as boxes. Japanese/CJK text in mailbox labels needs a CJK-capable font,",
    "e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf",
    "  or /usr/share/fonts/droid/DroidSansFallback.ttf",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorMail/config",
    "",
    "Config options:",
    "  maildir1 = ~/Mail                      First mail directory",
    "  label1 = Mail                          Label for first directory",
    "  maildir2 =                             Second mail directory",
    "  label2 =                               Label for second directory",
    "  maildir3 =                             Third mail directory",
    "  label3 =                               Label for third directory",
    "  interval = 30                          Check interval in seconds",
    "  size = 96                              Window size (64-1024)",
    "  font = /path/to/font.ttf               Font file path",
    "  color = 0, 255, 0                      Main color (R, G, B)",
    "  dim_color = 0, 200, 0                  Dim color (R, G, B)",
    "  theme = zenburn                        Color theme",
    "  left_click = thunderbird                Open mail client",
    "  middle_click =                         Middle click command",
    "  right_click = thunderbird -compose      Compose new email",
    "  verbose = true                          Show extra diagnostic output",
    "  quiet = true                            Suppress informational messages",
    "  background = true                       Run in background",
};

// maildir1..3 and label1..3.
bool numbered_key(C& c, std::string_view key, std::string_view value) {
  for (std::size_t n = 1; n <= kMaxDirs; ++n) {
    const std::string digit = std::to_string(n);
    if (key == "maildir" + digit) {
      if (!value.empty()) c.file_dirs[n - 1] = expand_home(value);
      return true;
    }
    if (key == "label" + digit) {
      if (!value.empty()) c.file_labels[n - 1] = std::string(value);
      return true;
    }
  }
  return false;
}

// A gap leaves no empty row; a label without its directory is dropped.
void build_dirs(C& c) {
  c.dirs.clear();
  for (std::size_t i = 0; i < kMaxDirs; ++i) {
    if (!c.file_dirs[i]) continue;
    MailDir dir = mail_dir(*c.file_dirs[i]);
    if (c.file_labels[i]) dir.label = *c.file_labels[i];
    c.dirs.push_back(std::move(dir));
  }
  c.file_dirs = {};
  c.file_labels = {};
}

// --maildir replaces the first directory, label and all.
settings::Option<C> maildir_option() {
  return {"--maildir", true, [](C& c, std::string_view v) {
            MailDir dir = mail_dir(expand_home(v));
            if (c.dirs.empty())
              c.dirs.push_back(std::move(dir));
            else
              c.dirs.front() = std::move(dir);
          }};
}

void dir_lines(const C& c, Lines& out) {
  const auto home = PathEnv::from_process().home;
  for (std::size_t i = 0; i < kMaxDirs; ++i) {
    const std::size_t n = i + 1;
    if (i < c.dirs.size()) {
      const MailDir& dir = c.dirs[i];
      out.push_back(fmt::format("maildir{} = {}", n, shorten_home(dir.path, home)));
      // A last component such as " old" labels its directory as it is, but
      // a value line would lose the blank. Without the line the loader
      // takes that same component again.
      if (dir.label != trim(dir.label) && dir.label == default_mail_label(dir.path))
        out.push_back(fmt::format("# label{} =", n));
      else
        out.push_back(fmt::format("label{} = {}", n, dir.label));
    } else {
      out.push_back(fmt::format("# maildir{} =", n));
      out.push_back(fmt::format("# label{} =", n));
    }
  }
}

// The key line of a key of the table, looked up when the file is written.
settings::TemplateItem<C> line_of(std::string name) {
  return [name](const C& c, Lines& out) { out.push_back(mail_settings().find(name)->line(c)); };
}

// Directories for N = 1, 2, 3; an empty answer ends the questions (except
// that the first takes the detected directory into an empty list).
settings::WizardStep<C> ask_dirs() {
  return [](C& c, const settings::Terminal& t) {
    t.say("Mail directory configuration (up to 3):");
    const auto detected = detect_mail_dir();
    if (!detected.empty()) t.say(fmt::format("  Auto-detected: {}", detected.front().path));
    for (std::size_t i = 0; i < kMaxDirs; ++i) {
      std::string hint;
      if (i < c.dirs.size())
        hint = " [" + c.dirs[i].path + "]";
      else if (i == 0 && !detected.empty())
        hint = " [auto: " + detected.front().path + "]";
      const auto answer = t.prompt_line(fmt::format("Mail directory {}{}: ", i + 1, hint));
      if (answer.empty()) {
        if (i == 0 && c.dirs.empty() && !detected.empty()) {
          c.dirs.push_back(detected.front());
          continue;
        }
        return;
      }
      // Refused here rather than when the file is written, which would
      // lose every answer.
      if (!is_valid_utf8(answer)) {
        t.say("  A directory name that is not valid UTF-8 cannot be kept, keeping current");
        continue;
      }
      MailDir dir = mail_dir(expand_home(answer));
      auto label = t.prompt_line(fmt::format("  Label for dir {} [{}]: ", i + 1, dir.label));
      if (!label.empty()) dir.label = std::move(label);
      if (i < c.dirs.size())
        c.dirs[i] = std::move(dir);
      else
        c.dirs.push_back(std::move(dir));
    }
  };
}

Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorMail";
  t.keys = common_keys<C>({
      .with_comments = false,
      .first = {unsigned_key<C>("interval", &C::interval, kMinInterval,
                                std::numeric_limits<std::uint64_t>::max(), 30, {})},
      .background_line = "# background = true",
      .background_last = true,
  });
  t.other_key = numbered_key;
  t.after_load = build_dirs;

  t.layout = {
      comment<C>("# quorMail configuration"),
      comment<C>("# See: quorMail --help"),
      blank<C>(),
      comment<C>("# Mail directories to monitor (up to 3, ~ expands to $HOME)"),
      dir_lines,
      blank<C>(),
      comment<C>("# Check interval in seconds (minimum 5)"),
      line_of("interval"),
      blank<C>(),
      comment<C>("# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)"),
      line_of("size"),
      blank<C>(),
      comment<C>("# Font file path (leave commented for auto-detect via fontconfig)"),
      comment<C>("# No fallback font: Japanese/CJK text in mailbox labels needs a CJK-capable"),
      comment<C>("# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf"),
      line_of("font"),
      blank<C>(),
      comment<C>("# Color theme: zenburn"),
      line_of("theme"),
      blank<C>(),
      comment<C>("# Main color (R, G, B)"),
      line_of("color"),
      blank<C>(),
      comment<C>("# Dim color (R, G, B)"),
      line_of("dim_color"),
      blank<C>(),
      comment<C>("# Left click: open mail client"),
      [](const C& c, Lines& out) { settings::detected_command_lines(c.found_clients, out); },
      comment<C>("# left_click = xdg-open https://mail.google.com/"),
      comment<C>("# left_click = xdg-open https://outlook.live.com/mail/"),
      comment<C>("# left_click = xterm -e mutt"),
      line_of("left_click"),
      blank<C>(),
      comment<C>("# Middle click command (default: reload config)"),
      line_of("middle_click"),
      blank<C>(),
      comment<C>("# Right click: compose new email"),
      [](const C& c, Lines& out) { settings::detected_command_lines(c.found_compose, out); },
      line_of("right_click"),
      blank<C>(),
      comment<C>("# Show extra diagnostic output"),
      line_of("verbose"),
      blank<C>(),
      comment<C>("# Suppress informational messages"),
      line_of("quiet"),
      blank<C>(),
      comment<C>("# Run in the background"),
      line_of("background"),
  };

  t.options = common_options<C>();
  option_named(t.options, "--write-config").value_checked = true;  // its PATH is optional
  t.options.push_back(maildir_option());
  t.options.push_back(unsigned_option<C>("--interval", &C::interval, kMinInterval,
                                         std::numeric_limits<std::uint64_t>::max()));
  t.skip_option_values = true;

  t.after_start_overrides = [](C& c) {
    if (c.dirs.empty()) c.dirs = detect_mail_dir();
  };
  t.before_write = [](C& c) {
    c.found_clients = find_commands(kMailClients);
    c.found_compose = find_commands(kComposeCommands);
  };
  t.no_path_status = 1;

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  t.wizard = {
      ask_dirs(),
      ask_unsigned<C>("Check interval in seconds [{}]: ", &C::interval, kMinInterval,
                      std::numeric_limits<std::uint64_t>::max(),
                      "  Minimum interval is 5 seconds, keeping {}"),
      ask_size<C>(),
      ask_font<C>(),
      ask_colors<C>(),
      ask_click_menu<C>(1, [] { return find_commands(kMailClients); },
                        {"Mail client options (left click):", "Enter left click command: ",
                         "Left click command (none detected): "}),
      ask_click_menu<C>(3, [] { return find_commands(kComposeCommands); },
                        {"Compose options (right click):", "Enter right click command: ",
                         "Right click command (none detected): "}),
      ask_click<C>("Middle click command{}: ", 2, " [default: refresh count]"),
      ask_background<C>(),
  };
  return t;
}

}  // namespace

std::string shorten_home(const std::string& path, const std::optional<std::string>& home) {
  if (!home || home->empty()) return path;
  if (path == *home) return "~";
  if (path.starts_with(*home) && path.size() > home->size() && path[home->size()] == '/')
    return "~" + path.substr(home->size());
  return path;
}

const settings::Table<MailConfig>& mail_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::mail
