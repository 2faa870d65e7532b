#pragma once
// Runs the built `mealplan` binary as a child process and collects what it
// printed. The child inherits the test's environment (set MENSARO_HOME first).

#include "tests/platform/foundation/run_program.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mensaro::testing {

using CommandResult = ProcessRun;

inline CommandResult runMealplan(const std::vector<std::string>& args,
                                 const std::filesystem::path& scratch) {
  return runProgram("apps/mealplan/mealplan", args, scratch);
}

}  // namespace mensaro::testing
