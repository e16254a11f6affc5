/*
 * Answers HTTP requests with prepared replies from background threads: one accepts connections,
 * and each connection gets its own thread, which reads a request, records its target, replies and
 * closes. mutex_ guards the reply table, the request log and stopping_, which the test's thread
 * shares with the server's. Once the constructor returns, the port is listening and a client can
 * connect. Shutdown uses two signals: a pipe wakes the acceptor from poll, and a condition
 * variable cuts short a delayed reply.
 */
#include "data/tests/loopback_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace quor::data {

namespace {

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, a client that hangs up early would raise SIGPIPE and by default end
    // the whole test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

LoopbackHttp::LoopbackHttp() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one; getsockname below reads back which.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_pipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("loopback server cannot listen");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttp::~LoopbackHttp() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a handler between testing the flag and going to sleep cannot
    // miss the notification.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  (void)!::write(wake_pipe_[1], "x", 1);
  // The acceptor is joined first because it alone adds to connections_; after that the vector can
  // be walked without the lock.
  acceptor_.join();
  for (auto& t : connections_) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string LoopbackHttp::base() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

void LoopbackHttp::serve(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

std::vector<std::string> LoopbackHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttp::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      handle(fd);
      ::close(fd);
    });
  }
}

void LoopbackHttp::handle(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // "GET /path?query HTTP/1.1"
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  const std::string target = head.substr(first_space + 1, second_space - first_space - 1);
  const std::string path = target.substr(0, target.find('?'));

  Reply reply;
  {
    std::unique_lock lock(mutex_);
    // Logged before the lookup and before anything is sent, so paths that get 404 are listed too,
    // and a client that has its answer is sure to be in the log.
    requests_.push_back(target);
    auto it = replies_.find(path);
    if (it == replies_.end()) {
      reply.status = 404;
      reply.body = R"({"error": "no such path"})";
    } else {
      reply = it->second;
    }
    // Waiting releases the mutex, so a slow reply does not hold up other requests. A true result
    // means shutdown, and the connection closes unanswered.
    if (stopping_cv_.wait_for(lock, reply.delay, [this] { return stopping_; })) return;
  }

  // With a 3-byte body and stream_bytes of 100000, the length is 100000 and 99997 filler bytes
  // follow, sent as 65536 and then 34461.
  const std::uint64_t length = std::max<std::uint64_t>(reply.stream_bytes, reply.body.size());
  const std::string header = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
      reply.status, reason(reply.status), reply.content_type, length);
  if (!send_all(fd, header) || !send_all(fd, reply.body)) return;
  const std::string filler(64 * 1024, 'x');
  for (std::uint64_t left = length - reply.body.size(); left > 0;) {
    const auto chunk = std::min<std::uint64_t>(left, filler.size());
    if (!send_all(fd, std::string_view(filler).substr(0, chunk))) return;
    left -= chunk;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
}

}  // namespace quor::data
