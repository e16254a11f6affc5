/*
 * Runs the real listener on a thread inside the test process and drives it through blocking,
 * line-based clients. `start` goes from configuration text to store, shared state, claimed socket
 * and listener thread, in that order; `stop` undoes it by requesting shutdown and joining. A
 * client collects received bytes in `pending_` and takes whole lines from there, with one deadline
 * covering all the reads of a call. What the server does to the clipboard and the log is recorded
 * under a mutex, because the test reads it while the server may still be running.
 */
#include "clip/src/ipc_server/tests/server_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "clip/src/ipc_server/dispatch.hpp"
#include "clip/src/store/history.hpp"

namespace quor::clip::test {

ClipboardCall Served(TargetData targets) {
  return {false, std::move(targets)};
}

ClipboardCall Released() {
  return {true, {}};
}

std::ostream& operator<<(std::ostream& out, const ClipboardCall& call) {
  if (call.release) return out << "release";
  out << "serve{";
  for (const auto& [name, bytes] : call.targets) out << name << "=" << bytes << ";";
  return out << "}";
}

// The call is recorded before the failure is looked at, so a serve that was made to fail still
// shows up in `calls()`.
Result<> RecordingClipboard::serve(TargetData targets) {
  std::lock_guard lock(lock_);
  calls_.push_back(Served(std::move(targets)));
  if (failure_) return fail("{}", *failure_);
  return {};
}

Result<> RecordingClipboard::release() {
  std::lock_guard lock(lock_);
  calls_.push_back(Released());
  return {};
}

std::vector<ClipboardCall> RecordingClipboard::calls() {
  std::lock_guard lock(lock_);
  return calls_;
}

// A message makes each later `serve` fail with it until this is called again; `nullopt` lets
// serving succeed.
void RecordingClipboard::fail_serving(std::optional<std::string> message) {
  std::lock_guard lock(lock_);
  failure_ = std::move(message);
}

// The counter sits behind a shared pointer, so copies of the returned function continue one
// sequence instead of each starting again at 1.
IdSource counting_ids() {
  auto next = std::make_shared<std::uint32_t>(0);
  return [next] { return ++*next; };
}

Client::Client(const std::string& path) {
  fd_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most one byte less than the field is copied, which leaves a terminating zero from the
  // zeroed address; a longer path is cut.
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    fd_.reset();
}

void Client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a connection the server has closed gives an error here instead of a
    // SIGPIPE that would end the whole test process.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The deadline is a point in time, so retries after EINTR do not lengthen the wait. With less than
// a millisecond left, `left` is 0 and poll still looks once without waiting.
bool Client::fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_) return false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left < 0) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error, such as a reset connection, counts as the end of the stream too, and `eof_` is
    // never cleared again.
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

// Buffered text is searched before the socket is read: if one read brings "a\nb\n", this call
// returns "a" and the next returns "b" without reading. An unfinished line stays in `pending_`
// after a time-out.
std::optional<std::string> Client::line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string out = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return out;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

std::string Client::ask(std::string_view request) {
  std::string line_text(request);
  line_text += '\n';
  send(line_text);
  return line().value_or("<no reply>");
}

bool Client::closed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    pending_.clear();
    // `fill` returns false for both a time-out and the end of the stream; only `eof_` tells them
    // apart.
    if (!fill(deadline) && !eof_) return false;
  }
  return true;
}

bool Client::silent(std::chrono::milliseconds quiet) {
  const auto deadline = std::chrono::steady_clock::now() + quiet;
  // Bytes that came with an earlier reply and were not taken yet also break the silence.
  if (!pending_.empty()) return false;
  return !fill(deadline) && !eof_;
}

void Client::shut_write() {
  (void)::shutdown(fd_.get(), SHUT_WR);
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

NoFreeDescriptors::NoFreeDescriptors() {
  if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
  rlimit low = saved_;
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  // The limit is one above the highest number allowed: with 9 as the highest open descriptor it
  // becomes 25, so a few opens fill it. Only the soft limit is lowered, which lets the destructor
  // raise it again without privileges.
  low.rlim_cur = static_cast<rlim_t>(highest) + 16;
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
  for (;;) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!fd) break;
    fillers_.push_back(std::move(fd));
  }
}

NoFreeDescriptors::~NoFreeDescriptors() {
  fillers_.clear();
  (void)::setrlimit(RLIMIT_NOFILE, &saved_);
}

void ServerTest::start(ServerOptions options) {
  dir.write("config", options.config_text);
  const std::vector<std::string> args = {"quorClip", "--config", config_file().string()};
  const Environment env{};
  auto config = read_config_for_reload(args, env);
  ASSERT_TRUE(config) << config.error().message;
  Store store = build_store(*config, state_dir().string(), counting_ids());
  load_store(store);

  shared = std::make_unique<DaemonShared>(std::move(store), clipboard, options.limits);
  shared->verbose = options.verbose;
  shared->log = [this](std::string_view line) {
    std::lock_guard lock(log_lock_);
    log_.emplace_back(line);
  };
  // `args` and `env` are captured by value because a reload happens after `start` has returned.
  shared->reload_config = [args, env] { return read_config_for_reload(args, env); };

  auto socket = claim_socket(socket_path());
  ASSERT_TRUE(socket) << socket.error().message;
  // The thread owns the socket but only borrows `*shared`, so it has to be joined before `shared`
  // goes away.
  listener = std::thread(
      [this, s = std::move(*socket)]() mutable { run_listener(std::move(s), *shared); });
}

void ServerTest::stop() {
  // Nothing is joinable when `start` gave up early or a test has already called `stop`, so the
  // call from `TearDown` is then harmless.
  if (!listener.joinable()) return;
  shared->request_shutdown();
  listener.join();
}

std::unique_ptr<Client> ServerTest::subscriber() {
  // Taken before connecting, so that the loop below can see this client's own registration change
  // the count.
  const std::size_t before = shared->subscribers.size();
  auto client = connect();
  EXPECT_EQ(client->ask(R"({"op":"subscribe"})"), R"({"ok":true})");
  // The registration follows the reply; wait until it is in place.
  const auto since = std::chrono::steady_clock::now();
  while (shared->subscribers.size() == before && std::chrono::steady_clock::now() - since < 10s)
    std::this_thread::sleep_for(1ms);
  return client;
}

std::vector<std::string> ServerTest::log_lines() {
  std::lock_guard lock(log_lock_);
  return log_;
}

std::string ServerTest::history_file(const std::string& context) const {
  return (state_dir() / "contexts" / (context + ".jsonl")).string();
}

}  // namespace quor::clip::test
