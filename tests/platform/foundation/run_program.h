#pragma once
// Runs a built program of this tree as a child process, waits for it and
// collects what it printed. For the tests that drive the command lines.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace mensaro::testing {

struct ProcessRun {
  int exitCode = -1;  // -1 when it could not start or did not exit normally
  std::string out;
  std::string err;
};

// Runs MENSARO_BINARY_DIR/`program` with `args`, `input` on its standard
// input and `environment` as its environment (the test's own by default).
// `scratch` holds the redirected streams.
inline ProcessRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& scratch, const std::string& input = "",
                             char* const* environment = environ) {
  const auto inFile = scratch / "stdin", outFile = scratch / "stdout", errFile = scratch / "stderr";
  std::ofstream(inFile) << input;
  const std::string binary = std::string(MENSARO_BINARY_DIR) + "/" + program;
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProcessRun result;
  pid_t pid = 0;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environment) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  auto slurp = [](const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  };
  result.out = slurp(outFile);
  result.err = slurp(errFile);
  return result;
}

}  // namespace mensaro::testing
