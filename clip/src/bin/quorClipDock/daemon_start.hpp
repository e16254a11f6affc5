#pragma once
// Starting quorClip when nothing answers on the socket.
//
// The daemon beside the dock's own binary is preferred, but only when
// nobody else could have put it there: its directory must not be writable by
// group or others, and the file must belong to root or to us and not be
// writable by group or others. Otherwise "quorClip" is looked up through
// PATH, as a user running it by name would get it.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/log.hpp"

namespace quor::clipdock {

inline constexpr std::string_view kDaemonName = "quorClip";

// The program to start, given the path of the running binary (absent when
// /proc/self/exe cannot be read): the full path of the trusted candidate, or
// the bare name.
std::string choose_daemon_program(const std::optional<std::filesystem::path>& own_binary,
                                  uid_t uid);

// The running binary's path, from /proc/self/exe.
std::optional<std::filesystem::path> own_binary_path();

// The arguments a started daemon gets: it must listen where the dock looks.
std::vector<std::string> daemon_arguments(const std::string& program,
                                          const std::string& socket_path);

struct EnsureOptions {
  std::string socket_path;
  bool auto_start = true;
  // The messages: "daemon not running, starting {}" through info (hidden
  // when quiet); the failure lines through error (always shown).
  Logger log{"quorClipDock"};
  std::string program;  // choose_daemon_program's answer
};

// Connects once; when that fails and auto-start is on, starts the program
// with --background --socket PATH, waits for that process to end, then
// tries every 50 ms for 2 seconds. Never fails toward the caller. A stop
// request (the subscription thread at exit) ends the wait early.
void ensure_daemon(const EnsureOptions& options, std::stop_token stop = {});

}  // namespace quor::clipdock
