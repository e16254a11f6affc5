#pragma once
// A settings::Terminal whose answers come from a pipe and whose prompts go to
// another, for tests of the wizard and the overwrite question.
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/settings.hpp"

namespace quor::test {

struct PipedTerminal {
  int in[2];
  int out[2];
  settings::Terminal terminal;

  // No font detection: the wizard's font prompt shows no automatic choice.
  explicit PipedTerminal(const std::string& answers) {
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::write(in[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    ::close(in[1]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    terminal.in_fd = in[0];
    terminal.out_fd = out[1];
  }
  // `auto_font` stands in for what fc-match would find.
  PipedTerminal(const std::string& answers, std::optional<std::string> auto_font)
      : PipedTerminal(answers) {
    terminal.detect_font = [auto_font] { return auto_font; };
  }
  ~PipedTerminal() {
    for (int fd : {in[0], out[0], out[1]}) ::close(fd);
  }
  PipedTerminal(const PipedTerminal&) = delete;
  PipedTerminal& operator=(const PipedTerminal&) = delete;

  // Everything written to the terminal so far.
  std::string output() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
};

}  // namespace quor::test
