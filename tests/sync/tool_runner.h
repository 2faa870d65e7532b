#pragma once
// Runs a built tool as one device of a household: its own MENSARO_HOME, the
// shared cloud of MENSARO_CLOUD_URL, the rest of the environment as it is.
// For the end-to-end tests, with their fixture (ToolTest); waits for the
// process to exit.

#include "sync_test_support.h"
#include "tests/platform/foundation/run_program.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mensaro::sync::testing {

using ProcessRun = ::mensaro::testing::ProcessRun;

// Runs MENSARO_BINARY_DIR/`program` with `args` and `input` on its standard
// input; `scratch` holds the redirected streams.
inline ProcessRun runTool(const std::filesystem::path& home, const std::string& cloudUrl,
                          const std::filesystem::path& scratch, const std::string& program,
                          const std::vector<std::string>& args, const std::string& input = "") {
  std::filesystem::create_directories(home);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("MENSARO_HOME=") || text.starts_with("MENSARO_CLOUD_URL=")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("MENSARO_HOME=" + home.string());
  environment.push_back("MENSARO_CLOUD_URL=" + cloudUrl);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return ::mensaro::testing::runProgram(program, args, scratch, input, envp.data());
}

// An end-to-end test on the backend of its parameter: a root folder of its own
// (one MENSARO_HOME per device below it, named by the device) and the cloud
// every device shares: an embedded file under the root, or the test server
// (MENSARO_TEST_PG_URL; server cases are skipped without one).
class ToolTest : public ::testing::TestWithParam<Backend> {
 protected:
  // `rootName` names the test's folder under /tmp.
  explicit ToolTest(std::string rootName) : rootName_(std::move(rootName)) {}

  void SetUp() override {
    std::string pattern = "/tmp/mensaro-" + rootName_ + "-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    if (GetParam() == Backend::server) {
      if (serverUrl().empty()) GTEST_SKIP() << "MENSARO_TEST_PG_URL is not set";
      cloudUrl_ = serverUrl();
    } else {
      cloudUrl_ = "sqlite:" + (root_ / "cloud.sqlite").string();
    }
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Runs a built program as `device`, with `input` on its standard input.
  ProcessRun run(const std::string& device, const std::string& program, std::vector<std::string> args,
                 const std::string& input = "") {
    return runTool(root_ / device, cloudUrl_, root_, program, std::move(args), input);
  }
  // Runs `mealplan` as `device`; it is expected to succeed.
  ProcessRun mealplan(const std::string& device, std::vector<std::string> args, const std::string& input = "") {
    ProcessRun result = run(device, "apps/mealplan/mealplan", std::move(args), input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }

  // Unique to this run (process and second), so that test runs sharing a
  // server keep their user ids apart.
  static std::string runTag() { return std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr)); }
  static std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
  }

  std::filesystem::path root_;
  std::string cloudUrl_;

 private:
  std::string rootName_;
};

}  // namespace mensaro::sync::testing
