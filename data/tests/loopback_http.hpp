#pragma once
// A small HTTP/1.1 server on 127.0.0.1 and a port the kernel picks, serving
// recorded answers to the real curl. Each path (the request target before
// '?') has one reply: a status, a body, an optional delay before anything is
// sent, and optionally a huge body streamed without being held in memory.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quor::data {

class LoopbackHttp {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    // When set, the body is `body` followed by filler bytes up to this size.
    std::uint64_t stream_bytes = 0;
  };

  LoopbackHttp();
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base() const;

  // Replaces the reply for a path ("/v1/forecast"). Unknown paths get 404.
  void serve(const std::string& path, Reply reply);

  // Every request target received, in order.
  std::vector<std::string> requests() const;

 private:
  void accept_loop();
  void handle(int fd);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace quor::data
