#pragma once
// A listening socket that plays the daemon's part in tests of the clients:
// each accepted connection is handed to a handler on the server's thread,
// one connection after another.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/files.hpp"

namespace quor::clip::test {

class StandInDaemon {
 public:
  using Handler = std::function<void(StandInDaemon& daemon, int fd)>;

  // Listens at `path` (which must not exist yet).
  StandInDaemon(std::string path, Handler handler);
  ~StandInDaemon();
  StandInDaemon(const StandInDaemon&) = delete;
  StandInDaemon& operator=(const StandInDaemon&) = delete;

  const std::string& path() const { return path_; }

  // The request lines read by read_request(), newline included, in order.
  std::vector<std::string> requests() const;
  int connections() const { return connections_.load(); }

  // Handler helpers: one line (up to its newline or the end of the stream),
  // recorded; all of `bytes` written.
  std::string read_request(int fd);
  static void write_all(int fd, const std::string& bytes);

  // A handler that reads the request and writes `reply` as it stands.
  static Handler answer(std::string reply);

 private:
  void serve(std::stop_token stop);

  std::string path_;
  Handler handler_;
  UniqueFd listener_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::atomic<int> connections_{0};
  std::jthread thread_;
};

}  // namespace quor::clip::test
