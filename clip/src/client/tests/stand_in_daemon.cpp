/*
 * Serves a Unix socket from one background thread, so that client tests can talk to a scripted
 * daemon. The constructor binds and listens before the thread starts, so a client may connect as
 * soon as it returns. The thread then accepts one connection at a time, counts it and runs the
 * handler to its end before taking the next. Recorded requests are shared with the test thread
 * under a mutex, and the connection count is atomic.
 */
#include "clip/src/client/tests/stand_in_daemon.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quor::clip::test {

StandInDaemon::StandInDaemon(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!listener_ || path_.size() >= sizeof addr.sun_path)
    throw std::runtime_error("stand-in daemon: no socket for " + path_);
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_.get(), 16) != 0)
    throw std::runtime_error("stand-in daemon: cannot listen at " + path_ + ": " +
                             std::strerror(errno));
  // Started last, since serve() uses the listener and the handler at once.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

StandInDaemon::~StandInDaemon() {
  thread_.request_stop();
  // Waits for a running handler to return, so a handler must end once its client hangs up.
  thread_.join();
  ::unlink(path_.c_str());
}

void StandInDaemon::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd p{.fd = listener_.get(), .events = POLLIN, .revents = 0};
    // The 20 ms limit lets an idle loop notice a stop request; a time-out or an error just goes
    // round again.
    if (::poll(&p, 1, 20) <= 0) continue;
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    ++connections_;
    handler_(*this, client.get());
  }
}

std::vector<std::string> StandInDaemon::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string StandInDaemon::read_request(int fd) {
  // Clients send one line per connection, so whatever follows it is dropped.
  std::string line;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto* end =
        static_cast<const char*>(std::memchr(chunk, '\n', static_cast<std::size_t>(n)));
    if (end) {
      line.append(chunk, static_cast<std::size_t>(end - chunk) + 1);
      break;
    }
    line.append(chunk, static_cast<std::size_t>(n));
  }
  // Recorded even when the stream ended without a byte, as an empty string.
  std::lock_guard lock(mutex_);
  requests_.push_back(line);
  return line;
}

void StandInDaemon::write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that would
    // end the test process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

StandInDaemon::Handler StandInDaemon::answer(std::string reply) {
  return [reply = std::move(reply)](StandInDaemon& daemon, int fd) {
    // The request is recorded before the reply goes out, so a test that has the reply also finds
    // the request in requests().
    daemon.read_request(fd);
    write_all(fd, reply);
  };
}

}  // namespace quor::clip::test
