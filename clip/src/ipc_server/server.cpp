#include "clip/src/ipc_server/server.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "clip/src/ipc_server/dispatch.hpp"
#include "runtime/files.hpp"
#include "runtime/log.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip {

namespace {

using Clock = std::chrono::steady_clock;

void set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  (void)::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// Reads what is there, else waits until something comes, the end of the
// stream included. A thread blocked in read() on a Unix socket is woken
// each time its peer takes a line off the other direction (the socket
// signals room to write on the same queue), so a connection waiting for
// its next request, or a subscriber's, was woken for every reply or event
// its client read; poll() waits for incoming data alone.
ssize_t read_when_ready(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return n;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

// Reads and drops whatever the client sends until it goes away.
void drain(int fd) {
  char sink[kClientReadBuffer];
  while (read_when_ready(fd, sink, sizeof sink) > 0) {
  }
}

// The uid of the process at the other end of a Unix socket.
std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::nullopt;
  return cred.uid;
}

}  // namespace

void limit_allocator_arenas() {
  (void)::mallopt(M_ARENA_MAX, 1);
}

void log_to_stderr(std::string_view line) {
  std::string out(line);
  out += '\n';
  write_all(2, out);
}

std::uint64_t max_request_line(std::uint64_t max_item_bytes) {
  // A text at the item limit made only of control characters, each written
  // as \u00XX, is six times as long on the line; the rest is room for the
  // request around it.
  constexpr std::uint64_t kEscaped = 6;
  constexpr std::uint64_t kRoom = 65536;
  if (max_item_bytes > (UINT64_MAX - kRoom) / kEscaped) return UINT64_MAX;
  return max_item_bytes * kEscaped + kRoom;
}

// --- writing --------------------------------------------------------------

Result<> ClientWriter::send_all(std::string_view bytes) {
  std::lock_guard lock(lock_);
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("send: {}", os_error_text(errno));
    if (n == 0) return fail("send: nothing was sent");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool ClientWriter::send_within(std::string_view bytes, std::chrono::milliseconds timeout) {
  std::lock_guard lock(lock_);
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_.get(), POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

void ClientWriter::hang_up() {
  (void)::shutdown(fd_.get(), SHUT_RDWR);
}

bool write_event_line(ClientWriter& writer, std::string_view line,
                      std::chrono::milliseconds timeout) {
  return writer.send_within(line, timeout);
}

void Subscribers::add(std::shared_ptr<ClientWriter> writer) {
  std::lock_guard lock(lock_);
  list_.push_back(std::move(writer));
}

void Subscribers::remove(const std::shared_ptr<ClientWriter>& writer) {
  std::lock_guard lock(lock_);
  std::erase(list_, writer);
}

std::size_t Subscribers::size() {
  std::lock_guard lock(lock_);
  return list_.size();
}

void Subscribers::send_line(std::string_view line) {
  std::lock_guard lock(lock_);
  std::erase_if(list_, [&](const std::shared_ptr<ClientWriter>& writer) {
    if (write_event_line(*writer, line, send_timeout_)) return false;
    // Its client thread may still be waiting on the connection; wake it so
    // that the connection really ends.
    writer->hang_up();
    return true;
  });
}

void broadcast_event(Subscribers& subscribers, const Event& event) {
  std::string line = serialize_event(event);
  line += '\n';
  subscribers.send_line(line);
}

// --- reading --------------------------------------------------------------

bool RequestLineReader::fill() {
  if (begin_ == end_) begin_ = end_ = 0;
  const ssize_t n = read_when_ready(fd_, buffer_ + end_, sizeof buffer_ - end_);
  if (n <= 0) return false;
  end_ += static_cast<std::size_t>(n);
  return true;
}

RequestLineReader::Status RequestLineReader::read_line(std::string& line, std::uint64_t max_bytes) {
  line.clear();
  for (;;) {
    if (begin_ == end_ && !fill()) return line.empty() ? Status::End : Status::Line;
    const char* start = buffer_ + begin_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t take = nl ? static_cast<std::size_t>(nl - start) : end_ - begin_;
    if (line.size() + take > max_bytes) return Status::TooLong;
    line.append(start, take);
    begin_ += take;
    if (nl) {
      ++begin_;
      return Status::Line;
    }
  }
}

// --- connections ----------------------------------------------------------

namespace {

// Requests until the connection ends; true when it ended by `subscribe`.
bool serve_requests(RequestLineReader& reader, ClientWriter& writer, DaemonShared& shared) {
  // A connection keeps the room of its replies up to this size: a client
  // that lists a long history again and again then costs no allocation per
  // reply, and one large reply does not stay with the connection.
  constexpr std::size_t kKeptReplyRoom = 256 * 1024;
  std::string line;
  std::string reply;
  for (;;) {
    const std::uint64_t limit = shared.max_line_bytes.load();
    const auto status = reader.read_line(line, limit);
    if (status == RequestLineReader::Status::End) return false;
    if (status == RequestLineReader::Status::TooLong) {
      put_reply_line(
          Response::failure(fmt::format("request line too long (more than {} bytes)", limit),
                            kBadRequest),
          reply);
      (void)writer.send_all(reply);
      return false;
    }
    if (!is_valid_utf8(line)) return false;
    const std::string_view request_text = trim_space(line);
    if (request_text.empty()) continue;

    auto request = parse_request(request_text);
    if (!request) {
      put_reply_line(Response::failure(request.error().message, kBadRequest), reply);
      (void)writer.send_all(reply);
      continue;
    }
    const Dispatched done = dispatch_request(std::move(*request), shared, reply);
    (void)writer.send_all(reply);
    if (reply.capacity() > kKeptReplyRoom) std::string().swap(reply);
    if (done.quit) {
      shared.request_shutdown();
      return false;
    }
    if (done.subscribe) return true;
  }
}

}  // namespace

void serve_client(UniqueFd read_fd, std::shared_ptr<ClientWriter> writer, DaemonShared& shared) {
  RequestLineReader reader(read_fd.get());
  if (serve_requests(reader, *writer, shared)) {
    shared.subscribers.add(writer);
    // The connection carries events now; it ends when the client goes away
    // or when an event cannot be written to it.
    drain(read_fd.get());
    shared.subscribers.remove(writer);
    return;
  }
  // The client sees the end of the stream now, not when the listener next
  // collects this thread.
  writer->hang_up();
}

namespace {

// One accepted connection and the thread serving it.
struct Connection {
  std::shared_ptr<ClientWriter> writer;
  std::atomic<bool> finished{false};
  std::jthread thread;
};

class ConnectionSet {
 public:
  ~ConnectionSet() { close_all(); }

  // Joins the threads that have ended and says how many are still open.
  std::size_t reap() {
    for (auto it = open_.begin(); it != open_.end();) {
      if ((*it)->finished.load()) {
        (*it)->thread.join();
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
    return open_.size();
  }

  enum class Started { yes, no_descriptor, no_thread };

  // Starts the thread for a new connection, which it takes from `fd`. With
  // no descriptor for the connection's reading side, `fd` is left as it is,
  // to be started again once there is one.
  Started start(UniqueFd& fd, DaemonShared& shared) {
    set_blocking(fd.get(), true);
    UniqueFd read_fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!read_fd) {
      if (is_resource_shortage(errno)) return Started::no_descriptor;
      fd.reset();  // closed without a reply
      return Started::yes;
    }
    auto connection = std::make_unique<Connection>();
    connection->writer = std::make_shared<ClientWriter>(std::move(fd));
    Connection* c = connection.get();
    try {
      c->thread = std::jthread([c, &shared, read = std::move(read_fd)]() mutable {
        serve_client(std::move(read), c->writer, shared);
        c->finished = true;
      });
    } catch (const std::system_error&) {
      return Started::no_thread;
    }
    open_.push_back(std::move(connection));
    return Started::yes;
  }

  // Ends every connection, subscribers included, and joins the threads.
  void close_all() {
    for (auto& c : open_) {
      if (auto writer = c->writer) writer->hang_up();
    }
    for (auto& c : open_) c->thread.join();
    open_.clear();
  }

 private:
  std::list<std::unique_ptr<Connection>> open_;
};

}  // namespace

std::optional<ListeningSocket> SocketWatch::take_fresh() {
  if (!has_fresh.load()) return std::nullopt;
  std::lock_guard guard(lock);
  has_fresh.store(false);
  return std::exchange(fresh, std::nullopt);
}

void run_listener(ListeningSocket socket, DaemonShared& shared) {
  set_blocking(socket.fd.get(), false);
  ConnectionSet connections;
  const uid_t self = ::geteuid();
  bool accepting = true;
  // Set while the process is short of descriptors: clients wait in the
  // backlog, and accept is tried again after each wait.
  std::optional<ShortageBackoff> short_of;
  // A connection accepted with no descriptor left for its reading side.
  UniqueFd held;

  // Sleeps until a connection comes (while accepting), a fresh socket or the
  // shutdown; for at most `longest` when given.
  const bool woken = shared.stopping && shared.listener_wake;
  const auto wait = [&](bool for_connections, std::optional<std::chrono::milliseconds> longest) {
    pollfd p[] = {{for_connections ? socket.fd.get() : -1, POLLIN, 0},
                  {fd_of(shared.stopping), POLLIN, 0},
                  {fd_of(shared.listener_wake), POLLIN, 0}};
    const auto timeout = longest ? *longest : shared.limits.idle_sleep;
    if (::poll(p, 3, woken && !longest ? -1 : static_cast<int>(timeout.count())) > 0 &&
        shared.listener_wake)
      shared.listener_wake->drain();
  };
  // A brief shortage (many idle clients under a low descriptor limit) passes
  // as connections close: the socket stays, and the clients waiting on it
  // are taken then. Said once per shortage.
  const auto wait_out_shortage = [&](int error_number) {
    if (!short_of) {
      shared.log(
          fmt::format("quorClip: accept error: {}; trying again", os_error_text(error_number)));
      short_of.emplace();
    }
    connections.reap();
    wait(false, short_of->next());
  };
  const auto start_connection = [&](UniqueFd& fd) {
    switch (connections.start(fd, shared)) {
      case ConnectionSet::Started::yes:
        if (short_of) {
          short_of.reset();
          shared.log("quorClip: accepting connections again");
        }
        break;
      case ConnectionSet::Started::no_descriptor:
        wait_out_shortage(EMFILE);
        break;
      case ConnectionSet::Started::no_thread:
        fd.reset();
        shared.log("quorClip: accept error: cannot start a client thread");
        socket.remove_file();
        socket.fd.reset();
        accepting = false;
        break;
    }
  };
  while (!shared.shutdown.load()) {
    if (auto fresh = shared.socket_watch.take_fresh()) {
      // The old socket's file is gone; clients reach the new one.
      socket = std::move(*fresh);
      set_blocking(socket.fd.get(), false);
      accepting = true;
    }
    if (held) {
      start_connection(held);
      continue;
    }
    if (!accepting) {
      connections.reap();
      wait(false, std::nullopt);
      continue;
    }
    UniqueFd fd(::accept4(socket.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
      const int error_number = errno;
      // A connection that failed while it waited is that connection's
      // problem, not the listener's: take the next one.
      if (error_number == EINTR || error_number == ECONNABORTED || error_number == EPROTO) continue;
      if (error_number == EAGAIN || error_number == EWOULDBLOCK) {
        connections.reap();
        wait(true, std::nullopt);
        continue;
      }
      if (is_resource_shortage(error_number)) {
        wait_out_shortage(error_number);
        continue;
      }
      shared.log(fmt::format("quorClip: accept error: {}", os_error_text(error_number)));
      // Open connections are still served; only new ones are no longer taken.
      socket.remove_file();
      socket.fd.reset();
      accepting = false;
      continue;
    }
    if (const auto uid = peer_uid(fd.get()); !uid || *uid != self) {
      if (shared.verbose)
        shared.log(fmt::format("quorClip: refused a connection from uid {}",
                               uid ? std::to_string(*uid) : std::string("unknown")));
      continue;
    }
    if (connections.reap() >= shared.limits.max_clients) {
      if (shared.verbose)
        shared.log(fmt::format("quorClip: refused a connection: {} clients already connected",
                               shared.limits.max_clients));
      continue;
    }
    start_connection(fd);
    if (fd) held = std::move(fd);
  }

  if (accepting) socket.remove_file();
  socket.fd.reset();
  connections.close_all();
}

}  // namespace quor::clip
