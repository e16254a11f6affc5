#pragma once
// Process-level services: detaching into the background, the SIGHUP reload
// flag, click commands, running a program and capturing its output, and the
// data-daemon check of the data dockapps.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/log.hpp"

namespace quor {

// Every program calls this first thing in main: a closed stderr pipe must not
// kill a daemon or a dockapp at its next message. Every child started through
// this module gets the default action back before exec.
void ignore_sigpipe();

// For code that forks and execs by itself: call in the child, before exec,
// to give it default signal dispositions and an empty signal mask.
void reset_signals_for_child();

struct DaemonizeOptions {
  // Printed by the parent with the child's pid unless quiet, after the
  // logger's prefix ("backgrounded (pid {})" gives
  // "quorEarth: backgrounded (pid 1234)"; quorData: "daemon started (pid {})").
  std::string parent_message = "backgrounded (pid {})";
  // Most programs stop when fork fails ("fork failed", shown even when
  // quiet, exit status 1); quorClipDock goes on in the foreground silently.
  bool exit_on_fork_failure = true;
};

// One fork. The child calls setsid(); the parent waits only for that, then
// prints its message (unless `quiet`) and exits 0; the child returns once
// the parent has printed. So when the caller sees the parent end, the child
// is out of the caller's process group and session, and the parent's line
// comes before anything the child writes. No second fork, no change of
// directory or umask, the standard streams stay as they are.
// Returns false only when fork failed and exit_on_fork_failure is off.
bool daemonize(const Logger& log, bool quiet, const DaemonizeOptions& options = {});

// The SIGHUP handler: sets the reload flag, nothing else.
extern "C" void on_sighup(int signal_number);
// Installs on_sighup for SIGHUP (after the dock window is mapped; before
// that SIGHUP keeps its default action and ends the process).
void install_sighup_handler();
// Readable (an eventfd, see runtime/wake.hpp) from a SIGHUP until drained, so
// that a loop sleeping in poll() takes the reload at once; -1 before
// install_sighup_handler().
int sighup_wake_fd();
// The process-wide flag, false at start; set only by on_sighup.
std::atomic<bool>& reload_requested();
// Takes the flag (exchanges it with false) and says whether it was set. The
// main loop calls this once per pass.
bool take_reload_request();

// Runs a configured click command detached: `sh -c 'sh -c "$1" &' sh CMD`,
// waiting only for the outer shell, which exits at once. The command reaches
// the inner shell as its $1, so the user's text is parsed exactly once, as
// typed; it outlives the program and leaves no zombie. Absent or empty does
// nothing; failures are ignored.
//
// The command keeps the program's standard streams (a click command's
// messages reach the terminal that started the dockapp), or with
// ChildStreams::null has /dev/null on all three: a mixer change that runs
// on every click and wheel step has nothing to tell.
enum class ChildStreams { inherit, null };
void spawn_click_command(const std::optional<std::string>& command,
                         ChildStreams streams = ChildStreams::inherit);

// Runs `program` (shell words as the user wrote them: a name, options) with
// one more argument, detached: `sh -c 'sh -c "$1" "$2" "$3" &' sh
// 'PROGRAM "$1"' sh ARGUMENT`. The argument reaches the inner shell as its
// $1 and the program as one word, whatever it holds (spaces, quotes, '$',
// newlines); it is never pasted into shell text. Waits only for the outer
// shell; failures are ignored. The viewer and player clicks of the picture
// dockapps.
void spawn_program_with_arg(std::string_view program, std::string_view argument);

// Whether `which NAME` (found through PATH) exits with status 0; a `which`
// that cannot be started finds nothing. Its output is discarded.
bool command_exists(std::string_view name);
// The first line `which NAME` prints, when it exits with status 0 and prints
// one.
std::optional<std::string> command_path(std::string_view name);
// The first of `names` that command_exists finds, checked in order each
// call (nothing is cached: a program installed meanwhile is found).
std::optional<std::string> first_installed(std::span<const std::string_view> names);

// Starts a program with an argument vector (found through PATH) fully
// detached: a double fork, so it is never the caller's child and never
// waited on. Standard input is /dev/null; output and error are inherited.
// Fails only when the program cannot be started.
Result<void> spawn_detached(const std::vector<std::string>& argv);

struct RunOptions {
  // Killed (SIGKILL, whole process group) after this long; zero means no limit.
  std::chrono::milliseconds timeout{0};
  // Written to the child's standard input, which is then closed. Absent:
  // standard input is /dev/null.
  std::optional<std::string> input;
  // A program whose output on either stream passes this many bytes is
  // killed at once (SIGKILL, whole process group) and the run fails
  // (output_overflow): what it printed up to the cap is kept.
  std::size_t max_output = 16 * 1024 * 1024;
  // When false the child's standard error goes to ours instead of being
  // captured.
  bool capture_stderr = true;
  // Sent to the child by the kernel when the thread that started it ends:
  // the program exiting, crashing or killed (SIGKILL included), so that the
  // child never outlives it. 0: none. Survives the child's exec, not its own
  // children (a shell's commands); a program that starts children from a
  // thread that ends before them must not ask for it.
  int parent_death_signal = 0;
};

struct RunResult {
  // The exit status when the program exited; absent when a signal ended it
  // (or the timeout killed it).
  std::optional<int> exit_status;
  std::optional<int> signal;
  bool timed_out = false;
  // Killed for printing more than max_output; never a success.
  bool output_overflow = false;
  std::string out;
  std::string err;

  bool succeeded() const { return exit_status && *exit_status == 0 && !output_overflow; }
};

// A program started by start_capture, its output not yet read. Dropped
// unfinished, it is killed (with its process group) and reaped.
class RunningCapture {
 public:
  RunningCapture(RunningCapture&& other) noexcept;
  RunningCapture& operator=(RunningCapture&& other) noexcept;
  RunningCapture(const RunningCapture&) = delete;
  RunningCapture& operator=(const RunningCapture&) = delete;
  ~RunningCapture();

  // Feeds its input, reads its output and waits for it, the time-out
  // counted from the start; once only.
  Result<RunResult> finish();

 private:
  friend Result<RunningCapture> start_capture(const std::vector<std::string>&, const RunOptions&);
  RunningCapture() = default;
  void abandon();

  std::string name_;
  RunOptions options_;
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int in_ = -1;
  std::chrono::steady_clock::time_point deadline_;
};

// Starts `argv` (argv[0] looked up in PATH, never through a shell) and
// returns at once, so that start-up can do other work (connect to X) while
// it runs. Fails only when the program cannot be started ("cannot run {}:
// {}").
Result<RunningCapture> start_capture(const std::vector<std::string>& argv,
                                     const RunOptions& options = {});

// Runs `argv` (argv[0] looked up in PATH, never through a shell), captures
// its standard output and error, and waits for it. Fails only when the
// program cannot be started ("cannot run {}: {}"); every way it ends is in
// the result.
Result<RunResult> run_capture(const std::vector<std::string>& argv, const RunOptions& options = {});

// What one standard stream of a started child is: a descriptor of ours
// (put in its place), or one of these.
inline constexpr int kInheritStream = -1;
inline constexpr int kNullStream = -2;

struct ChildSetup {
  // Standard input, output and error, in that order.
  int streams[3] = {kInheritStream, kInheritStream, kInheritStream};
  // As RunOptions::parent_death_signal.
  int parent_death_signal = 0;
};

struct SpawnedChild {
  pid_t pid = -1;
  // Readable once the child has exited; -1 when the kernel has no pidfds.
  int pidfd = -1;
};

// Starts `argv` (argv[0] looked up in PATH, never through a shell) as a
// child of ours leading a process group of its own (a Ctrl-C meant for the
// program spares it), with default signal dispositions and an empty mask.
// Nothing more is done to it: the caller reaps the pid and closes the
// pidfd, and nothing kills it nor what it leaves running in its group
// (quorVolume's changes). Fails with the system's reason (strerror text)
// when it cannot start; no child is then left.
Result<SpawnedChild> spawn_child(const std::vector<std::string>& argv,
                                 const ChildSetup& setup = {});

// A child the program keeps and looks after itself (quorTimer's sound
// player): started by spawn_child, standard output and error on /dev/null,
// standard input inherited. Its exit is noticed without blocking (exited(),
// or the pidfd becoming readable in a poll loop); kill() ends the whole
// group and reaps the child. Dropped while it runs, it is killed and reaped,
// so it never outlives its handle nor stays a zombie.
struct ChildOptions {
  // As RunOptions::parent_death_signal.
  int parent_death_signal = 0;
  // Standard output to a pipe read through output_fd() (non-blocking), in
  // place of /dev/null.
  bool pipe_output = false;
};

class ChildProcess {
 public:
  // Fails with the system's reason (strerror text) when it cannot start.
  static Result<ChildProcess> start(const std::vector<std::string>& argv,
                                    const ChildOptions& options = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Readable once the child has exited; -1 when the kernel has no pidfds or
  // the child is reaped.
  int pidfd() const { return pidfd_; }
  // The read end of its standard output with pipe_output, else -1; closed
  // when the child is reaped.
  int output_fd() const { return output_; }
  // True once the child has exited (it is then reaped, and what is left of
  // its process group is killed). Never blocks; an error counts as exited.
  bool exited();
  // SIGKILL to the child's process group, then reaped; nothing once reaped.
  void kill();

 private:
  ChildProcess() = default;
  void reap();

  pid_t pid_ = -1;  // -1 once reaped
  int pidfd_ = -1;
  int output_ = -1;
};

// One row of a table of programs a dockapp looks for (mail clients, lock
// commands): `probe` is looked up; the row counts as found when it is and,
// when `needs` is set (the terminal of an "xterm -e mutt" row), that is
// found too. `command` is what the click then runs.
struct ProbedCommand {
  std::string_view probe;
  std::string_view command;
  std::string_view needs = {};
};
using ProbeFn = std::function<bool(std::string_view name)>;

// The command of the first row found, in table order.
std::optional<std::string> find_first_command(std::span<const ProbedCommand> rows,
                                              const ProbeFn& found = command_exists);
// The commands of every row found, in table order.
std::vector<std::string> find_commands(std::span<const ProbedCommand> rows,
                                       const ProbeFn& found = command_exists);

// A click command fixed at start-up (quorMail's and quorPowerControl's left
// and right clicks): the configured one, an empty one included, without a
// probe; else the first row found, said unless quiet as
// "auto-detected {what}: {command}", or `none` when no row is.
std::optional<std::string> resolve_click_command(const std::optional<std::string>& configured,
                                                 std::span<const ProbedCommand> rows,
                                                 std::string_view what, std::string_view none,
                                                 const Logger& log,
                                                 const ProbeFn& found = command_exists);

// The start-up check of the data dockapps: runs `pidof quorData`; when it
// cannot run or finds nothing, prints the program's hint with the logger's
// prefix, also when quiet ("quorData not running -- start quorData for sun
// data" for quorEarth) unless `hint_when_quiet` is off (quorWeather still
// runs the check then, but says nothing). Never stops start-up.
void check_data_daemon(const Logger& log, std::string_view hint, bool hint_when_quiet = true);

// The same check in two steps: start() runs pidof and returns at once,
// report() waits for it and prints the hint as check_data_daemon does, so
// that the X connection and the font search happen while pidof runs.
// report_later() instead marks the hint's place among the start-up lines:
// the logger holds every later line until finish() (or the check's end)
// waits for pidof and prints the hint and then those lines, so that the
// tile can be shown before pidof has answered and the lines keep their
// order.
class DataDaemonCheck {
 public:
  static DataDaemonCheck start();
  DataDaemonCheck() = default;
  DataDaemonCheck(DataDaemonCheck&& other) noexcept;
  DataDaemonCheck& operator=(DataDaemonCheck&&) = delete;
  ~DataDaemonCheck() { finish(); }

  void report(const Logger& log, std::string_view hint, bool hint_when_quiet = true);
  void report_later(Logger& log, std::string_view hint, bool hint_when_quiet = true);
  void finish();

 private:
  std::optional<RunningCapture> run_;
  Logger* held_log_ = nullptr;
  std::string hint_;
  bool hint_when_quiet_ = true;
};

}  // namespace quor
