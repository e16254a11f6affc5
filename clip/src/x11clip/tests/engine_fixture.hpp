#pragma once
// An engine running its event loop on a thread of the test, against the
// binary's X server (tests/harness), with its verbose lines and its captures
// recorded; xclip, xsel and clip_peer run as the other clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clip/src/x11clip/engine.hpp"
#include "tests/harness/harness.hpp"

namespace quor::clip::test {

using namespace std::chrono_literals;
using quor::test::Program;
using quor::test::ProgramOptions;
using quor::test::run;
using quor::test::RunResult;
using quor::test::wait_until;

inline const std::string kXclip = "/usr/bin/xclip";
inline const std::string kXsel = "/usr/bin/xsel";
inline constexpr quor::test::ExitStatus kSuccess{.code = 0, .signal = 0};

// clip_peer, the test's own selection client, built beside the tests.
inline std::string clip_peer() {
  return quor::test::build_path("tests/clip_peer").string();
}

// The binary's X server, which the engine under test reaches by DISPLAY.
inline const quor::test::XServer& use_x_server() {
  const auto& server = quor::test::x_server();
  setenv("DISPLAY", server.display().c_str(), 1);
  return server;
}

class Lines {
 public:
  void add(std::string_view line) {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool has(const std::string& line) const {
    auto v = all();
    return std::find(v.begin(), v.end(), line) != v.end();
  }
  bool wait(const std::string& line, std::chrono::milliseconds timeout = 10s) const {
    return wait_until([&] { return has(line); }, timeout);
  }
  bool has_containing(const std::string& part) const {
    auto v = all();
    return std::any_of(v.begin(), v.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Stands in for the store: keeps every capture handed to it.
class RecordingSink : public CaptureSink {
 public:
  bool store_capture(const TargetMap& received) override {
    std::lock_guard lock(mu_);
    captures_.push_back(received);
    return true;
  }
  void capture_served() override { served_calls_.fetch_add(1); }
  std::vector<TargetMap> captures() const {
    std::lock_guard lock(mu_);
    return captures_;
  }
  std::size_t count() const { return captures().size(); }
  bool wait_count(std::size_t n, std::chrono::milliseconds timeout = 20s) const {
    return wait_until([&] { return count() >= n; }, timeout);
  }
  int served_calls() const { return served_calls_.load(); }

 private:
  mutable std::mutex mu_;
  std::vector<TargetMap> captures_;
  std::atomic<int> served_calls_{0};
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_x_server();
    auto connected = connect_engine();
    ASSERT_TRUE(connected) << connected.error().message;
    engine = *connected;
    engine->log = [this](std::string_view line) { lines.add(line); };
  }

  // Starts the loop; tests that change the engine's limits do so first.
  void start(CaptureSink* other = nullptr) {
    CaptureSink* target = other != nullptr ? other : &sink;
    loop = std::jthread(
        [this, target] { loop_result = run_event_loop(*engine, *target, shutdown, true); });
  }

  void TearDown() override {
    shutdown = true;
    if (engine) engine->wake_loop();
    if (loop.joinable()) loop.join();
    EXPECT_TRUE(loop_result) << loop_result.error().message;
  }

  // clip_peer owning CLIPBOARD with these options; waits until it owns it.
  // A peer that first builds a value of tens of MiB needs longer under a
  // loaded machine and the sanitizers.
  static std::unique_ptr<Program> start_peer(
      std::vector<std::string> args,
      std::chrono::milliseconds ready_within = std::chrono::seconds(10)) {
    args.insert(args.begin(), "own");
    auto peer = std::make_unique<Program>(clip_peer(), ProgramOptions{.args = std::move(args)});
    EXPECT_TRUE(peer->wait_for_stdout("ready", ready_within)) << peer->stderr_text();
    return peer;
  }

  // The owner's window id as the verbose lines print it.
  static std::string ready_window(const Program& peer) {
    std::string out = peer.stdout_text();
    auto at = out.find("ready ");
    if (at == std::string::npos) return {};
    auto end = out.find('\n', at);
    return out.substr(at + 6, end - at - 6);
  }

  std::shared_ptr<ClipboardEngine> engine;
  Lines lines;
  RecordingSink sink;
  std::atomic<bool> shutdown{false};
  Result<> loop_result;
  std::jthread loop;
};

}  // namespace quor::clip::test
