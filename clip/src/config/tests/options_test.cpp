/*
 * Checks the command line from raw arguments to their effect: parse_command_line sorts them into a
 * CommandLine, apply_command_line lays that over settings read from a file, and early_exit turns
 * the cases that stop the daemon into a status and a message. Each stage has its own table of
 * cases, and the later stages take their input from the real parser. The texts users see are
 * compared byte for byte, so rewording one means changing its test as well.
 */
#include "clip/src/config/options.hpp"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>

namespace quor::clip {
namespace {

using Args = std::vector<std::string>;
using Action = CommandLine::Action;

TEST(CommandLine, UsageTextIsExact) {
  // The dash in the first line is spelled as its three UTF-8 bytes. The space after \x94 matters,
  // since a hex escape takes in every hex digit that follows it.
  const std::string expected =
      "quorClip \xe2\x80\x94 context-aware X11 clipboard daemon\n"
      "\n"
      "Usage: quorClip [OPTIONS]\n"
      "\n"
      "Options:\n"
      "  --background, --daemon        Fork to background after setup\n"
      "  --socket PATH                 Override IPC socket path\n"
      "  --config PATH                 Load config from PATH (default:\n"
      "                               $XDG_CONFIG_HOME/quorClipboard/config)\n"
      "  --verbose                     Show extra info on stderr\n"
      "  --quiet                       Suppress all non-error output\n"
      "  --help                        This message\n"
      "\n"
      "Config: ${XDG_CONFIG_HOME:-~/.config}/quorClipboard/config\n"
      "Socket: $XDG_RUNTIME_DIR/quorClip.sock (default)\n";
  EXPECT_EQ(usage_text(), expected);
  // The second column starts at the 33rd character of every option line.
  EXPECT_EQ(std::string(usage_text()).find("Fork") - std::string(usage_text()).find("  --back"),
            32u);
}

// Help wins over a refused option wherever it stands, and among refused options the first is
// reported. The word after "--socket" is still checked as an option, so "-x" is refused there. An
// empty socket path counts only if it is the last one given, which is why a later "/s" makes the
// line runnable again.
TEST(CommandLine, ActionsAndRefusedArguments) {
  const struct {
    Args args;
    Action action;
    const char* offending;
  } cases[] = {
      {{"quorClip"}, Action::Run, ""},
      {{"quorClip", "--colour", "--anything"}, Action::Run, ""},
      {{"quorClip", "-v"}, Action::UnknownOption, "-v"},
      {{"quorClip", "-"}, Action::UnknownOption, "-"},
      {{"quorClip", "--socket", "-x"}, Action::UnknownOption, "-x"},
      {{"quorClip", "value", "-q", "-r"}, Action::UnknownOption, "-q"},
      {{"quorClip", "-v", "--help"}, Action::Help, ""},
      {{"--help"}, Action::Help, ""},  // the program name counts too
      {{"quorClip", "--help=1"}, Action::Run, ""},
      {{"quorClip", "\xff"}, Action::BadArgument, ""},
      {{"quorClip", "--socket", ""}, Action::BadArgument, ""},
      {{"quorClip", "--socket", "", "--socket", "/s"}, Action::Run, ""},
      {{"-quorClip"}, Action::Run, ""},  // the program name is not an option
  };
  for (const auto& c : cases) {
    const CommandLine cli = parse_command_line(c.args);
    EXPECT_EQ(cli.action, c.action) << c.args.back();
    EXPECT_EQ(cli.offending, c.offending) << c.args.back();
  }
  EXPECT_EQ(unknown_option_message("-v"), "quorClip: unknown option '-v'");
}

// The file_ columns are the settings before the command line is applied, the later ones the
// result. Swapping "--verbose" and "--quiet" changes nothing: quiet is applied last in both rows.
// In the final row "--verbose" serves twice, as the socket path and as the flag.
TEST(CommandLine, FlagsAndOverrides) {
  const struct {
    Args args;
    bool file_quiet;
    bool file_verbose;
    bool quiet;
    bool verbose;
    bool background;
    std::optional<std::string> socket;
  } cases[] = {
      {{"q", "--verbose", "--quiet"}, false, false, true, false, false, std::nullopt},
      {{"q", "--quiet", "--verbose"}, false, false, true, false, false, std::nullopt},
      {{"q", "--verbose"}, true, false, true, true, false, std::nullopt},
      {{"q"}, false, true, false, true, false, std::nullopt},
      {{"q", "--daemon"}, false, false, false, false, true, std::nullopt},
      {{"q", "--background"}, false, false, false, false, true, std::nullopt},
      {{"q", "--socket", "/a", "--socket", "/b"}, false, false, false, false, false, "/b"},
      {{"q", "--socket", "/a", "--socket"}, false, false, false, false, false, "/a"},
      {{"q", "--socket"}, false, false, false, false, false, "/from-file"},
      {{"q", "--socket", "--verbose"}, false, false, false, true, false, "--verbose"},
  };
  for (const auto& c : cases) {
    const CommandLine cli = parse_command_line(c.args);
    // Applying is tested only for lines that may run, so a row that is refused by mistake stops
    // here instead of failing on every field.
    ASSERT_EQ(cli.action, Action::Run);
    DaemonConfig config;
    config.quiet = c.file_quiet;
    config.verbose = c.file_verbose;
    config.socket_path = "/from-file";
    apply_command_line(cli, config);
    const std::string label = c.args.back();
    EXPECT_EQ(config.quiet, c.quiet) << label;
    EXPECT_EQ(config.verbose, c.verbose) << label;
    EXPECT_EQ(cli.background, c.background) << label;
    // A "--socket" without a following argument sets nothing: alone it leaves the file's path, and
    // after a complete pair it leaves that pair's path.
    EXPECT_EQ(config.socket_path, c.socket.value_or("/from-file")) << label;
  }
}

// Runs early_exit and returns (status, what it wrote).
std::pair<std::optional<int>, std::string> exit_of(const Args& args) {
  char* buffer = nullptr;
  std::size_t size = 0;
  // The stream collects output in memory that grows as needed, which lets early_exit write to an
  // ordinary FILE without a temporary file.
  std::FILE* err = ::open_memstream(&buffer, &size);
  const auto status = early_exit(parse_command_line(args), err);
  // buffer and size are only dependable after a flush or close, so closing has to come before the
  // copy. The buffer itself outlives the stream and belongs to the caller, hence the free.
  std::fclose(err);
  std::string written(buffer, size);
  std::free(buffer);
  return {status, written};
}

// An empty status means the daemon goes on, and then nothing may be written. Help also goes to the
// error stream but exits with 0, even when a refused option stands before it.
TEST(CommandLine, EarlyExitStatusAndMessage) {
  const struct {
    Args args;
    std::optional<int> status;
    std::string written;
  } cases[] = {
      {{"quorClip", "-v"}, 1, "quorClip: unknown option '-v'\n"},
      {{"quorClip", "-"}, 1, "quorClip: unknown option '-'\n"},
      {{"quorClip", "-x", "--help"}, 0, std::string(usage_text())},
      {{"quorClip", "\xc3"}, 1, "Error: \"an argument is not valid UTF-8\"\n"},
      {{"quorClip", "--socket", ""}, 1, "Error: \"--socket needs a non-empty path\"\n"},
      {{"quorClip", "--anything"}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto [status, written] = exit_of(c.args);
    EXPECT_EQ(status, c.status) << c.args.back();
    EXPECT_EQ(written, c.written) << c.args.back();
  }
}

TEST(CommandLine, ErrorLineQuotesAndEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"X11 setup: no display", R"(Error: "X11 setup: no display")"},
      {"say \"hi\" C:\\x", R"(Error: "say \"hi\" C:\\x")"},
      {"two\nlines\tand\r", R"(Error: "two\nlines\tand\r")"},
      {"bell\x07", R"(Error: "bell\u{7}")"},
      {"caf\xc3\xa9", "Error: \"caf\xc3\xa9\""},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(error_line(message), expected);
}

}  // namespace
}  // namespace quor::clip
