#include "clip/src/client/exchange.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "clip/src/client/tests/stand_in_daemon.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::clip {
namespace {

using namespace std::chrono_literals;
using test::StandInDaemon;

// Reads until the client hangs up, so a handler can stay silent for as long
// as the client waits.
void wait_for_hangup(int fd) {
  char buffer[256];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

// Keeps the connection open without reading a byte until the client hangs
// up, as a daemon stuck elsewhere would.
void hold_unread(int fd) {
  pollfd p{.fd = fd, .events = POLLRDHUP, .revents = 0};
  (void)::poll(&p, 1, 20000);
}

std::string outcome(const Result<Response>& r) {
  return r ? "reply " + serialize_response(*r) : r.error().message;
}

TEST(ClipExchange, RepliesAndTheirFailures) {
  struct Case {
    std::string name;
    StandInDaemon::Handler handler;
    ReadLimits limits;
    std::string expected;
    std::chrono::milliseconds deadline_in{0};  // from the start of the case
  };
  const auto answer = StandInDaemon::answer;
  const Case cases[] = {
      {"plain reply",
       answer("{\"ok\":true,\"active\":\"regular\"}\n"),
       {},
       R"(reply {"ok":true,"active":"regular"})"},
      {"blanks around the reply", answer(" \t{\"ok\":false}\r\n"), {}, R"(reply {"ok":false})"},
      {"no newline before the end", answer("{\"ok\":true}"), {}, R"(reply {"ok":true})"},
      {"closed without a word", answer(""), {}, "daemon closed the connection"},
      {"blank line", answer("   \n"), {}, "EOF while parsing a value at line 1 column 0"},
      {"two objects on one line",
       answer("{\"ok\":true}{\"ok\":true}\nnever read\n"),
       {},
       "trailing characters at line 1 column 12"},
      {"no ok member", answer("{\"value\":\"x\"}\n"), {}, "missing field `ok` at line 1 column 13"},
      {"bytes that are not UTF-8",
       answer("{\"ok\":true,\"value\":\"\xff\"}\n"),
       {},
       "read: stream did not contain valid UTF-8"},
      {"line over the cap",
       answer(std::string(40, ' ') + "{\"ok\":true}\n"),
       {.max_line = 16},
       "read: line longer than 16 bytes"},
      {"long line over the cap",
       answer(std::string(100000, ' ') + "{\"ok\":true}\n"),
       {.max_line = 50000},
       "read: line longer than 50000 bytes"},
      {"line exactly at the cap",
       answer("{\"ok\":true}\n"),
       {.max_line = 12},
       R"(reply {"ok":true})"},
      {"silence",
       [](StandInDaemon& d, int fd) { d.read_request(fd), wait_for_hangup(fd); },
       {.idle = 100ms},
       "read: Resource temporarily unavailable (os error 11)"},
      {"a reply that trickles in",
       [](StandInDaemon& d, int fd) {
         d.read_request(fd);
         // One byte at a time, never a newline, until the client hangs up.
         for (;;) {
           if (::send(fd, " ", 1, MSG_NOSIGNAL) != 1) return;
           std::this_thread::sleep_for(20ms);
         }
       },
       {.idle = 2s},
       "read: no complete line before the deadline",
       300ms},
  };
  quor::test::TempDir dir("clip-exchange");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInDaemon daemon((dir.path() / fmt::format("{}.sock", n++)).string(), c.handler);
    auto connection = connect_daemon(daemon.path());
    ASSERT_TRUE(connection) << connection.error().text;
    ReadLimits limits = c.limits;
    if (c.deadline_in.count() > 0)
      limits.deadline = std::chrono::steady_clock::now() + c.deadline_in;
    const Request request = request::List{.context = "regular", .limit = 5};
    EXPECT_EQ(outcome(exchange_request(*connection, request, limits)), c.expected);
    connection->writer.reset();
  }
}

TEST(ClipExchange, WritesOneLineAndReadsNothingMore) {
  quor::test::TempDir dir("clip-exchange");
  StandInDaemon daemon((dir.path() / "d.sock").string(), StandInDaemon::answer("{\"ok\":true}\n"));
  auto connection = connect_daemon(daemon.path());
  ASSERT_TRUE(connection);
  const Request request = request::Push{.context = "a\"b", .value = "x\ty\u0001\n"};
  ASSERT_TRUE(exchange_request(*connection, request));
  ASSERT_EQ(daemon.requests().size(), 1u);
  EXPECT_EQ(daemon.requests()[0],
            "{\"op\":\"push\",\"context\":\"a\\\"b\",\"value\":\"x\\ty\\u0001\\n\"}\n");
}

// The receive time-out of the socket itself, as the dock sets it, without
// the reader's own idle limit.
TEST(ClipExchange, ReceiveTimeoutOfTheSocketEndsTheWait) {
  quor::test::TempDir dir("clip-exchange");
  StandInDaemon daemon((dir.path() / "d.sock").string(), [](StandInDaemon& d, int fd) {
    d.read_request(fd);
    wait_for_hangup(fd);
  });
  auto connection = connect_daemon(daemon.path());
  ASSERT_TRUE(connection);
  ASSERT_TRUE(set_receive_timeout(*connection, 100ms));
  EXPECT_EQ(outcome(exchange_request(*connection, request::Current{})),
            "read: Resource temporarily unavailable (os error 11)");
  connection->writer.reset();
}

// What follows a reply stays in the reader: the dock reads the event stream
// on the connection of its subscribe request. A short reply comes in the
// reader's first read, a long one in many.
TEST(ClipExchange, BytesAfterTheReplyStayForTheNextRead) {
  quor::test::TempDir dir("clip-exchange");
  for (const std::size_t length : {std::size_t{0}, std::size_t{300000}}) {
    SCOPED_TRACE(length);
    const std::string reply =
        length ? "{\"ok\":true,\"value\":\"" + std::string(length, 'v') + "\"}" : "{\"ok\":true}";
    StandInDaemon daemon((dir.path() / fmt::format("d{}.sock", length)).string(),
                         StandInDaemon::answer(reply + "\n{\"event\":\"wipe\",\"context\":\"c\"}\n"
                                                       "{\"ok\":true,\"active\":\"x\"}"));
    auto connection = connect_daemon(daemon.path());
    ASSERT_TRUE(connection);
    EXPECT_EQ(outcome(exchange_request(*connection, request::Subscribe{})), "reply " + reply);
    auto event = connection->reader.read_line();
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, "{\"event\":\"wipe\",\"context\":\"c\"}\n");
    auto last = connection->reader.read_line();
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, "{\"ok\":true,\"active\":\"x\"}");
    auto end = connection->reader.read_line();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, "");
  }
}

// A request larger than the socket buffers, to a daemon that stops reading:
// the limits end the write as they end the wait for a reply.
TEST(ClipExchange, DaemonThatStopsReadingEndsTheWrite) {
  struct Case {
    std::string name;
    ReadLimits limits;
    std::chrono::milliseconds deadline_in;
    std::string expected;
  };
  const Case cases[] = {
      {"idle wait", {.idle = 100ms}, 0ms, "write: Resource temporarily unavailable (os error 11)"},
      {"deadline first", {.idle = 5s}, 300ms, "write: request not sent before the deadline"},
  };
  quor::test::TempDir dir("clip-exchange");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInDaemon daemon((dir.path() / fmt::format("{}.sock", n++)).string(),
                         [](StandInDaemon&, int fd) { hold_unread(fd); });
    auto connection = connect_daemon(daemon.path());
    ASSERT_TRUE(connection) << connection.error().text;
    ReadLimits limits = c.limits;
    if (c.deadline_in.count() > 0)
      limits.deadline = std::chrono::steady_clock::now() + c.deadline_in;
    const Request request = request::Push{.context = "c", .value = std::string(8 << 20, 'v')};
    EXPECT_EQ(outcome(exchange_request(*connection, request, limits)), c.expected);
  }
}

// A daemon at its client limit hangs up before reading: the request meets
// the closed socket (an error text, not SIGPIPE ending this process), or a
// small one waits unread and the connection is reset.
TEST(ClipExchange, ADaemonThatHangsUpUnreadRefusedTheConnection) {
  quor::test::TempDir dir("clip-exchange");
  for (const std::size_t size : {std::size_t{8} << 20, std::size_t{10}}) {
    SCOPED_TRACE(size);
    StandInDaemon daemon((dir.path() / "d.sock").string(), [](StandInDaemon&, int) {});
    auto connection = connect_daemon(daemon.path());
    ASSERT_TRUE(connection);
    const Request request = request::Push{.context = "c", .value = std::string(size, 'v')};
    auto reply = exchange_request(*connection, request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "quorClip refused the connection (too many clients)");
  }
}

}  // namespace
}  // namespace quor::clip
