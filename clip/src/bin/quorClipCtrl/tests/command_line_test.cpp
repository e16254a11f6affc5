/*
 * Checks how an argument vector turns into a request line, without a daemon or a child process.
 * Most tests go through outcome(), which parses the words, builds the request and folds the result
 * into one string: the encoded JSON, or the error text behind "message: ". Standard input is a
 * callback there, so a test can supply it, make it fail or see whether it was asked for. The real
 * reader, read_input, is tried over a pipe fed by a second thread.
 */
#include "clip/src/bin/quorClipCtrl/command_line.hpp"

#include <unistd.h>

#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quor::clip::ctrl {
namespace {

// The program name goes in front, as main receives it. The parser keeps it, so the command is the
// second entry of ClientArgs::words.
std::vector<std::string> argv_of(std::initializer_list<std::string> words) {
  std::vector<std::string> args{"quorClipCtrl"};
  args.insert(args.end(), words);
  return args;
}

// The request line a command sends, or the message it ends with.
std::string outcome(std::initializer_list<std::string> words, std::string stdin_text = "",
                    bool* stdin_read = nullptr) {
  const auto args = argv_of(words);
  const ClientArgs client = parse_client_args(args, "/s");
  auto request = build_request(client, [&]() -> Result<std::string> {
    if (stdin_read) *stdin_read = true;
    // The text "<error>" makes the callback fail as a broken read would; build_request then puts
    // "stdin: " before the message.
    if (stdin_text == "<error>") return fail("Input/output error (os error 5)");
    return stdin_text;
  });
  // A request line begins with "{", so the prefix keeps an error from passing for one.
  return request ? encode_request(*request) : "message: " + request.error().message;
}

TEST(CtrlCommandLine, CommandsBecomeRequests) {
  struct Case {
    // An initializer_list doesn't own its strings. Their arrays live as long as the cases array
    // below; a Case copied out of this scope would dangle.
    std::initializer_list<std::string> words;
    std::string expected;
  };
  // Surplus words are dropped, and a context that was not given travels as null. The last --limit
  // wins, so 3 and then +7 send 7. The spelling --limit=5 is no option and ends up as the context.
  // push joins its words with one space and keeps the blanks inside them: "a  b" and "c" give "a
  // b c". The paste argument stays a string even when it looks like a position.
  const Case cases[] = {
      {{"current"}, R"({"op":"current"})"},
      {{"switch", "work", "extra"}, R"({"op":"switch","context":"work"})"},
      {{"switch"}, "message: usage: switch <context>"},
      {{"contexts"}, R"({"op":"contexts"})"},
      {{"list"}, R"({"op":"list","context":null,"limit":null})"},
      {{"list", "--limit", "5", "regular"}, R"({"op":"list","context":"regular","limit":5})"},
      {{"list", "regular", "--limit", "5"}, R"({"op":"list","context":"regular","limit":5})"},
      {{"--limit", "3", "list", "--limit", "+7"}, R"({"op":"list","context":null,"limit":7})"},
      {{"list", "--limit", "0"}, R"({"op":"list","context":null,"limit":0})"},
      {{"list", "regular", "--limit"}, R"({"op":"list","context":"regular","limit":null})"},
      {{"list", "--limit", "18446744073709551615"},
       R"({"op":"list","context":null,"limit":18446744073709551615})"},
      {{"list", "--limit=5"}, R"({"op":"list","context":"--limit=5","limit":null})"},
      {{"get"}, R"({"op":"get","context":null})"},
      {{"get", "secret"}, R"({"op":"get","context":"secret"})"},
      {{"paste", "regular"}, "message: usage: paste <context> <id|N>"},
      {{"paste"}, "message: usage: paste <context> <id|N>"},
      {{"paste", "regular", "2"}, R"({"op":"paste","context":"regular","id":"2"})"},
      {{"paste", "regular", "0badcafe"}, R"({"op":"paste","context":"regular","id":"0badcafe"})"},
      {{"clear"}, "message: usage: clear <context>"},
      {{"clear", "scratch"}, R"({"op":"clear","context":"scratch"})"},
      {{"push"}, "message: usage: push <context> [text...]"},
      {{"push", "regular", "a  b", "c"}, R"({"op":"push","context":"regular","value":"a  b c"})"},
      {{"push", "regular", ""}, R"({"op":"push","context":"regular","value":""})"},
      {{"reload"}, R"({"op":"reload"})"},
      {{"quit"}, R"({"op":"quit"})"},
      {{"subscribe"}, "message: unknown command: subscribe"},
      {{"Current"}, "message: unknown command: Current"},
      {{"-h"}, "message: unknown command: -h"},
      // Options anywhere; their values are never words.
      {{"--socket", "/x", "--json", "get", "--socket"}, R"({"op":"get","context":null})"},
      // Names travel as JSON strings, escaped.
      {{"switch", "q\"b\\s\tc\x01/\u00e9"},
       R"({"op":"switch","context":"q\"b\\s\tc\u0001/)"
       "\u00e9\"}"},
  };
  for (const auto& c : cases) {
    std::string words;
    // The brackets show in a failure where a word starts and ends, even an empty one.
    for (const auto& w : c.words) words += "[" + w + "]";
    EXPECT_EQ(outcome(c.words), c.expected) << words;
  }
}

// A --limit whose value is not a number used to vanish without a word; it
// is a usage error now, whatever the command. A trailing --limit, with no
// value at all, is still ignored.
TEST(CtrlCommandLine, LimitWithAnInvalidNumberIsAUsageError) {
  struct Case {
    std::initializer_list<std::string> words;
    std::string expected;
  };
  // A later bad value is not covered by an earlier good one: 5 and then x fails. get fails too,
  // although its request carries no limit.
  const Case cases[] = {
      {{"list", "--limit", "five", "regular"},
       "message: invalid --limit value 'five': expected an unsigned number"},
      {{"list", "--limit", "-7"},
       "message: invalid --limit value '-7': expected an unsigned number"},
      {{"list", "--limit", "+"}, "message: invalid --limit value '+': expected an unsigned number"},
      {{"list", "--limit", "18446744073709551616"},
       "message: invalid --limit value '18446744073709551616': expected an unsigned number"},
      {{"list", "--limit", "5", "--limit", "x"},
       "message: invalid --limit value 'x': expected an unsigned number"},
      {{"get", "--limit", ""}, "message: invalid --limit value '': expected an unsigned number"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.words), c.expected);

  // The consumed value is not an option: --json stays off.
  const auto args = argv_of({"list", "--limit", "--json"});
  const ClientArgs client = parse_client_args(args, "/s");
  EXPECT_FALSE(client.json);
  // A bad value leaves limit empty, just as a missing option does. limit_error is what tells the
  // two apart.
  EXPECT_FALSE(client.limit);
  EXPECT_TRUE(client.limit_error);
}

TEST(CtrlCommandLine, LimitNumbers) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  // One leading plus and leading zeros are accepted, and 007 is decimal 7. Blanks, signs beyond
  // that plus, exponents and hex are refused. The largest value is 2^64 - 1; one more gives no
  // value instead of wrapping round to 0.
  const Case cases[] = {
      {"5", 5},
      {"+7", 7},
      {"007", 7},
      {"0", 0},
      {"", {}},
      {"+", {}},
      {"-7", {}},
      {"++7", {}},
      {" 7", {}},
      {"7 ", {}},
      {"1e3", {}},
      {"0x10", {}},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_limit(c.text), c.value) << c.text;
}

TEST(CtrlCommandLine, WordsAndFlags) {
  const auto args = argv_of({"--json", "list", "--socket", "/tmp/s", "work", "--limit", "2"});
  const ClientArgs client = parse_client_args(args, "/tmp/s");
  EXPECT_EQ(client.words, (std::vector<std::string>{"quorClipCtrl", "list", "work"}));
  EXPECT_TRUE(client.json);
  EXPECT_EQ(client.limit, 2u);
  EXPECT_EQ(client.socket_path, "/tmp/s");

  // Help is found even where the option parser would take the word as the value of --socket. The
  // spelling must be exact, so --help=1 does not count.
  EXPECT_TRUE(wants_help(argv_of({"--socket", "--help"})));
  EXPECT_TRUE(wants_help(argv_of({"list", "--help"})));
  EXPECT_FALSE(wants_help(argv_of({"list", "--help=1"})));
}

TEST(CtrlCommandLine, PushTakesStandardInputOnlyWithoutWords) {
  bool read = false;
  EXPECT_EQ(outcome({"push", "regular"}, "a\n", &read),
            R"({"op":"push","context":"regular","value":"a\n"})");
  EXPECT_TRUE(read);
  // outcome() sets the flag but never clears it, so it is reset before a call whose reading
  // matters.
  read = false;
  EXPECT_EQ(outcome({"push", "regular"}, "", &read),
            R"({"op":"push","context":"regular","value":""})");
  read = false;
  outcome({"push", "regular", "word"}, "ignored", &read);
  EXPECT_FALSE(read);
  EXPECT_EQ(outcome({"push", "regular"}, "<error>"),
            "message: stdin: Input/output error (os error 5)");
  // A usage error is reported before anything is read.
  read = false;
  EXPECT_EQ(outcome({"push", "regular", "--limit", "x"}, "", &read),
            "message: invalid --limit value 'x': expected an unsigned number");
  EXPECT_FALSE(read);
}

// Input through a real pipe, fed by a thread so that it may exceed the pipe's
// buffer.
Result<std::string> read_from_pipe(const std::string& data, std::size_t max) {
  int fds[2];
  // This can't be an ASSERT, because those return without a value and this function has to return
  // a Result.
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < data.size()) {
      // A write to a pipe may take part of the data, so the next one goes on from done. Closing
      // the write end afterwards is what gives read_input its end of input.
      const ssize_t n = ::write(fds[1], data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  auto result = read_input(fds[0], max);
  ::close(fds[0]);
  // Joined after the read end is closed: a writer still blocked on a full pipe would otherwise
  // never finish.
  writer.join();
  return result;
}

TEST(CtrlCommandLine, StandardInputUpToTheLimitAndNotBeyond) {
  const std::string full(100000, 'x');
  // The limit itself is allowed: 100000 bytes pass, and the 100001st below turns the whole input
  // into an error rather than a shortened text.
  auto exact = read_from_pipe(full, full.size());
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, full);

  auto over = read_from_pipe(full + "y", full.size());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message,
            "input is longer than 100000 bytes, the most push sends; nothing was sent");

  // End of input right away is an empty text, not a failure, so an empty push stays possible.
  auto empty = read_from_pipe("", 10);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");

  // 0xC3 opens a two-byte sequence and "(" can't continue it, so the good bytes before it don't
  // help.
  auto bad = read_from_pipe("ok\xc3(", 10);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");
}

TEST(CtrlCommandLine, UsageTextLayout) {
  const std::string text = usage_text();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "quorClipCtrl \u2014 interact with the quorClip daemon");
  EXPECT_EQ(lines[2], "Usage: quorClipCtrl [OPTIONS] <COMMAND> [ARGS]");
  EXPECT_EQ(lines[9], "        [--json]");
  EXPECT_EQ(lines[21], "Exit codes:  0 ok, 1 protocol/usage error, 2 daemon not running.");
  // Every description starts in column 33.
  for (std::size_t i : {5u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 18u, 19u}) {
    ASSERT_GT(lines[i].size(), 33u) << i;
    EXPECT_EQ(lines[i].substr(30, 2), "  ") << lines[i];
    EXPECT_NE(lines[i][32], ' ') << lines[i];
  }
  for (std::size_t i : {1u, 3u, 16u, 20u}) EXPECT_EQ(lines[i], "") << i;
}

}  // namespace
}  // namespace quor::clip::ctrl
