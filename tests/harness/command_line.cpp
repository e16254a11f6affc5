/*
 * Holds the expected complaint about an unknown option in one function and compares real runs of a
 * program against it, one run per case.
 */
#include "tests/harness/command_line.hpp"

#include <gtest/gtest.h>

namespace quor::test {

std::string unknown_option_text(std::string_view program, std::string_view option) {
  return std::string(program) + ": unknown option '" + std::string(option) + "'\nTry '" +
         std::string(program) + " --help' for usage information.\n";
}

void expect_unknown_options(const std::string& program, const std::vector<UnknownOption>& cases,
                            const ProgramOptions& base) {
  for (const UnknownOption& c : cases) {
    SCOPED_TRACE(program + " " + ::testing::PrintToString(c.args));
    // A fresh copy for each case: only the arguments differ, so a home or environment given in
    // `base` serves all the cases.
    ProgramOptions options = base;
    options.args = c.args;
    const RunResult r = run(program, options);
    EXPECT_EQ(r.status, (ExitStatus{.code = 1, .signal = 0}));
    EXPECT_EQ(r.err, unknown_option_text(program, c.option));
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace quor::test
