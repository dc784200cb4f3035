// Running twacquire as a user does, for the tests of the program.
#pragma once

#include <string>

#include "tests/common/fixtures.h"

using Outcome = ShellOutcome;

// twacquire in `dir` with its own Windows directory (dir/win); stdout and
// stderr together.
Outcome Twacquire(const TempDir& dir, const std::string& args);
