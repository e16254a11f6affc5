#pragma once
// A socket server running in the test process against a real store, a real
// Unix socket and a clipboard that records what it was asked to do, and a
// client that talks to it the way quorClipDock and quorClipCtrl do.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clip/src/ipc_server/server.hpp"
#include "clip/src/ipc_server/shared.hpp"
#include "clip/src/ipc_server/socket_setup.hpp"
#include "runtime/files.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::clip::test {

using namespace std::chrono_literals;

// What a request or the housekeeping pass did to CLIPBOARD, in order.
struct ClipboardCall {
  bool release = false;
  TargetData targets;  // what was served
  bool operator==(const ClipboardCall&) const = default;
};
ClipboardCall Served(TargetData targets);
ClipboardCall Released();
std::ostream& operator<<(std::ostream& out, const ClipboardCall& call);

class RecordingClipboard : public Clipboard {
 public:
  Result<> serve(TargetData targets) override;
  Result<> release() override;

  std::vector<ClipboardCall> calls();
  void fail_serving(std::optional<std::string> message);

 private:
  std::mutex lock_;
  std::vector<ClipboardCall> calls_;
  std::optional<std::string> failure_;
};

// Ids 00000001, 00000002, … so that replies can be compared whole.
IdSource counting_ids();

// A client connection with a read time-out.
class Client {
 public:
  explicit Client(const std::string& path);
  bool connected() const { return static_cast<bool>(fd_); }

  void send(std::string_view bytes);
  // One line without its line feed; nothing at the end of the stream or
  // when nothing came within `timeout`.
  std::optional<std::string> line(std::chrono::milliseconds timeout = 10s);
  // One request line and its reply.
  std::string ask(std::string_view request);
  // True when the server ended the connection (end of stream) in time.
  bool closed(std::chrono::milliseconds timeout = 10s);
  // True when nothing arrives within `quiet` (the connection stays open).
  bool silent(std::chrono::milliseconds quiet = 300ms);
  void shut_write();
  int fd() const { return fd_.get(); }

 private:
  // Reads more; false at the end of the stream or the deadline.
  bool fill(std::chrono::steady_clock::time_point deadline);

  UniqueFd fd_;
  std::string pending_;
  bool eof_ = false;
};

struct ServerOptions {
  explicit ServerOptions(std::string config = {}) : config_text(std::move(config)) {}
  std::string config_text;  // the daemon's configuration file
  ServerLimits limits{128, std::chrono::milliseconds(1000), std::chrono::milliseconds(20)};
  bool verbose = true;
};

class ServerTest : public ::testing::Test {
 protected:
  // Builds the store from the configuration text (written to a file in the
  // test's directory, which `reload` reads again), claims the socket and
  // starts the listener.
  void start(ServerOptions options = ServerOptions());
  void TearDown() override { stop(); }
  // Sets shutdown and joins the listener.
  void stop();

  std::string socket_path() const { return (dir.path() / "run" / "quorClip.sock").string(); }
  std::filesystem::path state_dir() const { return dir.path() / "state"; }
  std::filesystem::path config_file() const { return dir.path() / "config"; }
  std::unique_ptr<Client> connect() { return std::make_unique<Client>(socket_path()); }
  std::string ask(std::string_view request) { return connect()->ask(request); }
  // A client that subscribed and read its {"ok":true}.
  std::unique_ptr<Client> subscriber();
  std::vector<std::string> log_lines();
  std::string history_file(const std::string& context) const;

  quor::test::TempDir dir{"clip-ipc"};
  RecordingClipboard clipboard;
  std::unique_ptr<DaemonShared> shared;
  std::thread listener;

 private:
  std::mutex log_lock_;
  std::vector<std::string> log_;
};

// Uses up every descriptor of the process for its lifetime (a low limit
// and descriptors up to it), then puts the limit back.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors();
  ~NoFreeDescriptors();
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
  bool made() const { return !fillers_.empty(); }

 private:
  rlimit saved_{};
  std::vector<UniqueFd> fillers_;
};

// Reads a whole file; empty when missing.
std::string slurp(const std::filesystem::path& path);

}  // namespace quor::clip::test
