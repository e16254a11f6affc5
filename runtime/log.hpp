#pragma once
// One logger per program: its name (the message prefix) and the quiet and
// verbose flags. Everything goes to standard error, each line with one
// write(2), so lines from several threads never interleave inside a line.
//
//   quor::Logger log{"quorEarth"};
//   log.info("running ({}x{})", size, size);   // "quorEarth: running (96x96)"
//   log.error("fork failed");                  // shown even when quiet
//
// Which messages a program hides under `quiet` differs from program to
// program: use info() for the hidden ones and error() or always() for the
// ones that are shown whatever quiet says.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quor {

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}

  // The prefix, without ": " ("quorEarth"; quorData's status lines use
  // "quordata").
  const std::string& name() const { return name_; }

  bool quiet() const { return quiet_; }
  bool verbose() const { return verbose_ && !quiet_; }
  void set_quiet(bool quiet) { quiet_ = quiet; }
  void set_verbose(bool verbose) { verbose_ = verbose; }
  // Takes both flags from a settings record (anything with quiet and verbose).
  template <typename Config>
  void follow(const Config& config) {
    quiet_ = config.quiet;
    verbose_ = config.verbose;
  }

  // "name: text" unless quiet.
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    if (!quiet_) prefixed(fmt::format(format, std::forward<Args>(args)...));
  }
  // "name: text" when verbose and not quiet.
  template <typename... Args>
  void verbose(fmt::format_string<Args...> format, Args&&... args) const {
    if (verbose()) prefixed(fmt::format(format, std::forward<Args>(args)...));
  }
  // "name: text" always (errors, and the messages a program shows even when
  // quiet).
  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    prefixed(fmt::format(format, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void always(fmt::format_string<Args...> format, Args&&... args) const {
    prefixed(fmt::format(format, std::forward<Args>(args)...));
  }

  // While held, the prefixed lines wait in order and release() writes them
  // at once: start-up lines that must follow the answer of a step still
  // running (the data dockapps' pidof) while the tile is already shown.
  void hold() { held_.emplace(); }
  void release();

  // One line without the prefix (usage text, "Config written to {}").
  static void line(std::string_view text);
  // Text as it is, without a line end (prompts).
  static void raw(std::string_view text);

 private:
  void prefixed(std::string_view text) const;

  std::string name_;
  mutable std::optional<std::string> held_;
  bool quiet_ = false;
  bool verbose_ = false;
};

}  // namespace quor
