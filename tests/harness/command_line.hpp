#pragma once
// The start-up lines every dockapp shares through the settings kit, for the
// command-line tests: the kit's own test (examples/tests/example_cli_test.cpp)
// and each program's test of the options it knows.
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/program.hpp"

namespace quor::test {

// What start-up prints for an option the program does not know.
std::string unknown_option_text(std::string_view program, std::string_view option);

struct UnknownOption {
  std::vector<std::string> args;
  std::string option;  // the one start-up names
};

// Runs `program` with each argument list (in place of the arguments of
// `base`) and expects start-up to end at the option named: status 1, the
// two lines on standard error and nothing on standard output.
void expect_unknown_options(const std::string& program, const std::vector<UnknownOption>& cases,
                            const ProgramOptions& base = {});

}  // namespace quor::test
