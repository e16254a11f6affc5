#pragma once
// The real-X test kit; see tests/harness/README.md.
#include "tests/harness/command_line.hpp"
#include "tests/harness/program.hpp"
#include "tests/harness/spawn.hpp"
#include "tests/harness/stand_ins.hpp"
#include "tests/harness/temp_home.hpp"
#include "tests/harness/wait.hpp"
#include "tests/harness/x_client.hpp"
#include "tests/harness/x_server.hpp"
