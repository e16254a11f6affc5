/*
 * Holds the settings kit's plain functions: splitting settings text into pairs, checking lines
 * before they are written, asking on the terminal, and reading and replacing the file. The
 * templates in the header call them in two flows: reading runs read_settings_file and then
 * for_each_setting, while writing runs write_target, path_exists, confirm_overwrite,
 * check_lines_read_back and write_settings_text. The splitter and the check must agree on trimming
 * and line breaks, or a file could be written that loads differently.
 */
#include "runtime/settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include "runtime/files.hpp"
#include "runtime/process.hpp"

namespace quor::settings {

// Both views point into `text`, so `apply` must copy whatever it keeps.
void for_each_setting(
    std::string_view text,
    const std::function<void(std::string_view key, std::string_view value)>& apply) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // npos + 1 wraps to 0, so without this case a last line lacking '\n' would be handed out
    // forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Later '=' signs stay in the value: "left_click = a=b" gives "left_click" and "a=b".
    apply(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
}

namespace {

// The key a written line is for, commented or not; empty for a comment.
std::string_view key_of_line(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view key = trim(line.substr(0, eq));
  // "# size = 96" gives "size", so an error can name the key of a commented line too.
  if (key.starts_with('#')) key = trim(key.substr(1));
  return key;
}

}  // namespace

Result<void> check_lines_read_back(const Lines& lines) {
  for (const std::string& line : lines) {
    std::string_view why;
    if (!is_valid_utf8(line)) {
      why = "its value is not valid UTF-8";
    } else if (line.find('\n') != std::string::npos) {
      why = "its value holds a line break";
    } else if (!line.starts_with('#')) {
      if (const auto eq = line.find('='); eq != std::string::npos) {
        std::string_view value = std::string_view(line).substr(eq + 1);
        // Drops only the one space Key::line puts after '='; "label =  x" leaves " x", which
        // trimming would change, so it is refused.
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (trim(value) != value) why = "its value begins or ends with white space";
      }
    }
    if (why.empty()) continue;
    // The view points into the temporary substr, so it must be turned into a string within this
    // one statement.
    const std::string key = utf8_lossy(key_of_line(line.substr(0, line.find('\n'))));
    if (key.empty()) return fail("cannot keep a comment line in the settings file: {}", why);
    return fail("cannot keep {} in the settings file: {}", key, why);
  }
  return {};
}

std::string format_double(double value) {
  // Shortest round-trip in fixed notation; 1e308 needs 309 digits.
  char buffer[400];
  // Tiny values are the longest: 5e-324 takes 326 characters, still within the buffer.
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return fmt::format("{}", value);
  return std::string(buffer, end);
}

bool is_yes(std::string_view answer) {
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

std::string_view yes_no_hint(bool value) {
  return value ? "Y/n" : "y/N";
}

std::string Terminal::prompt_line(std::string_view prompt) const {
  write_all(out_fd, prompt);
  // Byte by byte, so nothing past this answer is taken from the input: the
  // next question reads the next line.
  std::string line;
  while (true) {
    char c;
    const ssize_t n = ::read(in_fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    // Text before the end of input still counts as an answer, even without '\n'.
    if (n == 0 || c == '\n') break;
    // Bytes past 64 KiB are read but dropped, so an overlong line cannot spill into the next
    // question.
    if (line.size() < 64 * 1024) line.push_back(c);
  }
  return std::string(trim(line));
}

void Terminal::say(std::string_view line) const {
  std::string whole(line);
  whole.push_back('\n');
  write_all(out_fd, whole);
}

Terminal process_terminal(std::span<const std::string_view> font_queries) {
  Terminal t;
  // Copies the views, not their characters: the query texts must outlive the Terminal.
  std::vector<std::string_view> queries(font_queries.begin(), font_queries.end());
  t.detect_font = [queries] { return fc_match_first(queries); };
  return t;
}

Result<std::string> read_settings_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) {
    std::error_code ec;
    // status follows links, so a dangling one is reported as not found.
    if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found)
      return fail("config file {} not found", path.string());
    // read_file's text already names the file: "{path}: {reason}".
    return fail("cannot read config file {}", text.error().message);
  }
  if (!is_valid_utf8(*text)) return fail("config file {} is not valid UTF-8", path.string());
  return std::move(*text);
}

std::optional<std::string> read_settings_text(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  auto text = read_settings_file(*path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<void> write_settings_text(const std::filesystem::path& path, std::string_view text) {
  return replace_file_atomically(path, text);
}

std::optional<std::filesystem::path> write_target(
    std::span<const std::string> args, const std::optional<std::filesystem::path>& settings,
    bool expand_tilde_in_target) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--write-config") continue;
    // "--write-config --quiet" falls through to the settings path.
    if (i + 1 < args.size() && !args[i + 1].starts_with("--"))
      return std::filesystem::path(expand_tilde_in_target ? expand_tilde(args[i + 1])
                                                          : args[i + 1]);
    break;
  }
  return settings;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  // Any lstat failure gives false, so write_config_file then asks nothing before trying to write.
  return ::lstat(path.c_str(), &st) == 0;
}

bool confirm_overwrite(const Terminal& terminal, const std::filesystem::path& path) {
  // A closed input answers "", which counts as no and keeps the existing file.
  return is_yes(terminal.prompt_line(
      fmt::format("Config already exists at {}. Overwrite? [y/N] ", path.string())));
}

}  // namespace quor::settings
