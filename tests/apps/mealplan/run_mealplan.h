#pragma once
// Runs the built `mealplan` binary as a child process and collects what it
// printed. The child inherits the test's environment (set MENSARO_HOME first).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mensaro::testing {

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline CommandResult runMealplan(const std::vector<std::string>& args,
                                 const std::filesystem::path& scratch) {
  const std::string binary = std::string(MENSARO_BINARY_DIR) + "/apps/mealplan/mealplan";
  const auto outFile = scratch / "stdout";
  const auto errFile = scratch / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  CommandResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  auto slurp = [](const std::filesystem::path& f) {
    std::ostringstream s;
    s << std::ifstream(f).rdbuf();
    return s.str();
  };
  result.out = slurp(outFile);
  result.err = slurp(errFile);
  return result;
}

}  // namespace mensaro::testing
