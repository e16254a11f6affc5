// quorClip's socket server under load, over a real Unix socket on this
// machine: request latency on a 1000-item context (on one connection, and
// with a connection per request), 50 clients at once for 10 s, and 20
// subscribers while items arrive. Counters report p50/p99 in microseconds,
// lost replies and events (must be 0) and the growth of the resident set
// after the load (should stay near 0). The round trips include the
// client's own reading and decoding of the reply;
// BM_ListOf1000ItemsWithoutTheSocket is the server's share of a list alone.
// The figure to hold: BM_ListOf1000Items, p99 under 1000 us. Beside it, what
// the machine adds to the tail: BM_BareExchangeOfAListReply is the same
// exchange with nothing behind it (a thread answering at once with a line
// as long as the reply), and BM_ListOf1000ItemsOnOneCore keeps client and
// server on one core. On a virtual machine, waking a thread on an idle
// virtual CPU can take milliseconds; on one core no such wake-up happens.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clip/src/client/connection.hpp"
#include "clip/src/client/exchange.hpp"
#include "clip/src/ipc_server/dispatch.hpp"
#include "clip/src/ipc_server/server.hpp"
#include "clip/src/ipc_server/shared.hpp"
#include "clip/src/ipc_server/socket_setup.hpp"
#include "clip/src/protocol/protocol.hpp"
#include "runtime/files.hpp"

namespace quor::clip {
namespace {

using Clock = std::chrono::steady_clock;

class NullClipboard : public Clipboard {
 public:
  Result<> serve(TargetData) override { return {}; }
  Result<> release() override { return {}; }
};

std::uint64_t resident_kib() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// A blocking client that reads whole lines.
class Conn {
 public:
  explicit Conn(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      fd_.reset();
  }
  // A socket already connected.
  explicit Conn(UniqueFd fd) : fd_(std::move(fd)) {}
  bool ok() const { return static_cast<bool>(fd_); }

  bool send(std::string_view line) {
    while (!line.empty()) {
      const ssize_t n = ::send(fd_.get(), line.data(), line.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      line.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // False at the end of the stream or after `timeout` without a line.
  bool line(std::string& out, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        out.assign(pending_, 0, nl);
        pending_.erase(0, nl + 1);
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[65536];
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  bool ask(std::string_view request, std::string& reply) { return send(request) && line(reply); }

 private:
  UniqueFd fd_;
  std::string pending_;
};

// The server in this process with one context of `items` items.
class Server {
 public:
  explicit Server(std::size_t items) {
    limit_allocator_arenas();  // as quorClip does
    char pattern[] = "/tmp/clip-server-bench-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    DaemonConfig config;
    ContextSettings work;
    work.name = "work";
    work.max_items = 100000;
    config.contexts = {work};
    Store store = build_store(config, dir_ + "/state");
    for (std::size_t i = 0; i < items; ++i) {
      const std::string text = "item " + std::to_string(i) + " " + std::string(60, 'x');
      add_item(store.contexts[0],
               {{"UTF8_STRING", TargetPayload::text(text)},
                {"text/plain;charset=utf-8", TargetPayload::text(text)}},
               "text/plain;charset=utf-8", store.max_item_bytes, 1700000000 + i, store.next_id);
    }
    shared_ = std::make_unique<DaemonShared>(std::move(store), clipboard_);
    shared_->log = [](std::string_view) {};
    path_ = dir_ + "/quorClip.sock";
    auto socket = claim_socket(path_);
    if (!socket) std::abort();
    listener_ = std::thread(
        [this, s = std::move(*socket)]() mutable { run_listener(std::move(s), *shared_); });
  }
  ~Server() {
    shared_->request_shutdown();
    listener_.join();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& path() const { return path_; }
  DaemonShared& shared() { return *shared_; }

 private:
  std::string dir_;
  std::string path_;
  NullClipboard clipboard_;
  std::unique_ptr<DaemonShared> shared_;
  std::thread listener_;
};

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// The calling thread, and every thread it starts while this lives, on the
// core it runs on now; the thread's own set of cores again at the end.
class OneCore {
 public:
  OneCore() {
    pinned_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    pinned_ = pinned_ && ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCore() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// One request after another on one connection, as the clients ask:
// exchange_request writes the line, then reads the reply line and decodes it,
// with quorClipCtrl's limits (an idle wait and a deadline).
void latency(benchmark::State& state, const Request& request) {
  Server server(1000);
  auto connection = connect_daemon(server.path(), ConnectOptions{});
  if (!connection) {
    state.SkipWithError("cannot connect");
    return;
  }
  std::string line;
  Conn probe(server.path());
  probe.ask(encode_request(request) + "\n", line);
  std::vector<double> micros;
  std::int64_t lost = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const ReadLimits limits{.idle = std::chrono::seconds(10),
                            .deadline = start + std::chrono::seconds(10)};
    auto reply = exchange_request(*connection, request, limits);
    if (!reply || !reply->ok) ++lost;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    benchmark::DoNotOptimize(reply);
  }
  report_percentiles(state, micros);
  state.counters["lost_replies"] = static_cast<double>(lost);
  state.counters["reply_bytes"] = static_cast<double>(line.size());
}

void BM_ListOf1000Items(benchmark::State& state) {
  latency(state, request::List{"work", std::nullopt});
}
BENCHMARK(BM_ListOf1000Items)->Unit(benchmark::kMicrosecond);

void BM_ListOf1000ItemsOnOneCore(benchmark::State& state) {
  const OneCore pinned;  // before the server, whose threads inherit it
  latency(state, request::List{"work", std::nullopt});
}
BENCHMARK(BM_ListOf1000ItemsOnOneCore)->Unit(benchmark::kMicrosecond);

// The list's exchange with nothing behind it: over a socket pair, a thread
// answers every request line at once with a line as long as the list reply,
// which the client reads whole as a blocking client does.
void BM_BareExchangeOfAListReply(benchmark::State& state) {
  std::string reply;
  {
    Server server(1000);
    Conn(server.path()).ask(encode_request(request::List{"work", std::nullopt}) + "\n", reply);
  }
  int ends[2];
  if (reply.empty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    state.SkipWithError("no reply to copy, or no socket pair");
    return;
  }
  const UniqueFd answering(ends[1]);
  const std::string answer = reply + "\n";
  std::thread answerer([&] {
    char request[256];
    while (::read(answering.get(), request, sizeof request) > 0)
      if (!write_all(answering.get(), answer)) return;
  });
  Conn conn{UniqueFd(ends[0])};
  std::vector<double> micros;
  std::int64_t lost = 0;
  std::string line;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!conn.ask("{}\n", line) || line.size() != reply.size()) ++lost;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  conn = Conn(UniqueFd());  // the answerer reads the end of the stream
  answerer.join();
  report_percentiles(state, micros);
  state.counters["lost_replies"] = static_cast<double>(lost);
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_BareExchangeOfAListReply)->Unit(benchmark::kMicrosecond);

void BM_GetOnA1000ItemContext(benchmark::State& state) {
  latency(state, request::Get{"work"});
}
BENCHMARK(BM_GetOnA1000ItemContext)->Unit(benchmark::kMicrosecond);

// A connection per request, as quorClipCtrl makes: connect, `get`, close.
void BM_ConnectGetAndClose(benchmark::State& state) {
  Server server(1000);
  std::string reply;
  std::vector<double> micros;
  std::int64_t lost = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Conn conn(server.path());
    if (!conn.ok() || !conn.ask("{\"op\":\"get\",\"context\":\"work\"}\n", reply)) ++lost;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  report_percentiles(state, micros);
  state.counters["lost_replies"] = static_cast<double>(lost);
}
BENCHMARK(BM_ConnectGetAndClose)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The same list without the socket: what the server itself spends.
void BM_ListOf1000ItemsWithoutTheSocket(benchmark::State& state) {
  Server server(1000);
  std::string reply;
  for (auto _ : state) {
    (void)dispatch_request(request::List{"work", std::nullopt}, server.shared(), reply);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ListOf1000ItemsWithoutTheSocket)->Unit(benchmark::kMicrosecond);

// 50 clients asking at once for 10 s (at most 200000 requests each), each
// request checked for its reply. A shorter round first brings every pool
// (thread stacks, allocator arenas) to its working size, so that what the
// main round leaves behind shows as growth.
struct LoadRound {
  std::int64_t answered = 0;
  std::int64_t lost = 0;
  std::vector<double> micros;
};

LoadRound fifty_clients(Server& server, std::chrono::seconds duration) {
  constexpr int kClients = 50;
  constexpr int kMaxPerClient = 200000;
  std::atomic<std::int64_t> answered{0};
  std::atomic<std::int64_t> lost{0};
  std::vector<std::vector<double>> micros(kClients);
  const auto until = Clock::now() + duration;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Conn conn(server.path());
      std::string reply;
      const char* requests[] = {"{\"op\":\"get\"}\n", "{\"op\":\"current\"}\n",
                                "{\"op\":\"list\",\"limit\":20}\n", "{\"op\":\"contexts\"}\n"};
      for (int i = 0; i < kMaxPerClient && Clock::now() < until; ++i) {
        const auto start = Clock::now();
        if (!conn.ask(requests[i % 4], reply) || !reply.starts_with("{\"ok\":true")) {
          ++lost;
          return;
        }
        micros[c].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ++answered;
      }
    });
  }
  for (auto& t : clients) t.join();
  LoadRound round{answered.load(), lost.load(), {}};
  for (auto& m : micros) round.micros.insert(round.micros.end(), m.begin(), m.end());
  return round;
}

// Resident set once freed memory went back to the system and the server
// has collected its finished client threads.
std::uint64_t settled_resident_kib(Server& server) {
  const auto since = Clock::now();
  while (Clock::now() - since < std::chrono::seconds(2)) {
    Conn probe(server.path());  // the listener collects finished threads on accept
    std::string reply;
    probe.ask("{\"op\":\"current\"}\n", reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::malloc_trim(0);
  return resident_kib();
}

void BM_FiftyClientsForTenSeconds(benchmark::State& state) {
  Server server(1000);
  (void)fifty_clients(server, std::chrono::seconds(2));
  const std::uint64_t rss_before = settled_resident_kib(server);
  LoadRound round;
  for (auto _ : state) round = fifty_clients(server, std::chrono::seconds(10));
  report_percentiles(state, round.micros);
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(round.answered), benchmark::Counter::kIsRate);
  state.counters["lost_replies"] = static_cast<double>(round.lost);
  round = {};
  state.counters["rss_growth_kib"] =
      static_cast<double>(settled_resident_kib(server)) - static_cast<double>(rss_before);
}
BENCHMARK(BM_FiftyClientsForTenSeconds)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 20 subscribers while 2000 items are pushed: every subscriber must see
// every copy event. p50/p99 are the push's own round trip (its reply comes
// once the event went out to every subscriber); event_p50/p99 run from the
// push's request to the event line read whole by each subscriber.
void BM_TwentySubscribersWhileItemsArrive(benchmark::State& state) {
  constexpr int kSubscribers = 20;
  constexpr int kItems = 2000;
  Server server(0);
  std::int64_t lost_events = 0;
  std::vector<double> micros;
  std::vector<double> event_micros;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Conn>> subs;
    std::string reply;
    for (int i = 0; i < kSubscribers; ++i) {
      subs.push_back(std::make_unique<Conn>(server.path()));
      subs.back()->ask("{\"op\":\"subscribe\"}\n", reply);
    }
    while (server.shared().subscribers.size() < static_cast<std::size_t>(kSubscribers))
      std::this_thread::yield();
    std::vector<Clock::time_point> sent(kItems);
    std::vector<std::vector<Clock::time_point>> seen(kSubscribers);
    std::vector<std::thread> readers;
    std::atomic<std::int64_t> received{0};
    for (int s = 0; s < kSubscribers; ++s) {
      seen[s].reserve(kItems);
      readers.emplace_back([&, s, conn = subs[s].get()] {
        std::string line;
        for (int i = 0; i < kItems && conn->line(line); ++i) {
          seen[s].push_back(Clock::now());
          ++received;
        }
      });
    }
    Conn pusher(server.path());
    for (int i = 0; i < kItems; ++i) {
      const auto start = Clock::now();
      sent[i] = start;
      pusher.ask(
          "{\"op\":\"push\",\"context\":\"work\",\"value\":\"v" + std::to_string(i) + "\"}\n",
          reply);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    for (auto& t : readers) t.join();
    lost_events += static_cast<std::int64_t>(kSubscribers) * kItems - received.load();
    for (const auto& times : seen)
      for (std::size_t i = 0; i < times.size(); ++i)
        event_micros.push_back(
            std::chrono::duration<double, std::micro>(times[i] - sent[i]).count());
  }
  report_percentiles(state, micros);
  if (!event_micros.empty()) {
    std::sort(event_micros.begin(), event_micros.end());
    state.counters["event_p50_us"] = event_micros[event_micros.size() / 2];
    state.counters["event_p99_us"] = event_micros[event_micros.size() * 99 / 100];
  }
  state.counters["lost_events"] = static_cast<double>(lost_events);
}
BENCHMARK(BM_TwentySubscribersWhileItemsArrive)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quor::clip
