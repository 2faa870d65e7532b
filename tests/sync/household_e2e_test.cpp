// End to end: two household members on one machine, each with a root of its
// own, share one cloud database. Member A saves with `mealplan plan set`;
// member B's day widget (through `widget-host`) shows the meal before B has
// any plan file; a record that a non-member writes into B's inbox is ignored;
// B sees the meal on its calendar date whatever its first day of the week.
// Runs on the embedded file and, when MENSARO_TEST_PG_URL is set, PostgreSQL.

#include "sync_test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

extern char** environ;

namespace mensaro::sync {
namespace {

struct ProcessRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class HouseholdEndToEnd : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mensaro-household-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    if (GetParam() == testing::Backend::server) {
      if (testing::serverUrl().empty()) GTEST_SKIP() << "MENSARO_TEST_PG_URL is not set";
      cloudUrl_ = testing::serverUrl();
    } else {
      cloudUrl_ = "sqlite:" + (root_ / "cloud.sqlite").string();
    }
    // Member ids of their own, so a shared server keeps test runs apart.
    const std::string run = std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
    alice_ = "alice-" + run;
    bob_ = "bob-" + run;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Runs a built program as `member` (its own MENSARO_HOME), with `input` on
  // its standard input.
  ProcessRun run(const std::string& member, const std::string& program, std::vector<std::string> args,
          const std::string& input = "") {
    const std::filesystem::path home = root_ / member;
    std::filesystem::create_directories(home);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      std::string_view text(*entry);
      if (text.starts_with("MENSARO_HOME=") || text.starts_with("MENSARO_CLOUD_URL=")) continue;
      environment.emplace_back(text);
    }
    environment.push_back("MENSARO_HOME=" + home.string());
    environment.push_back("MENSARO_CLOUD_URL=" + cloudUrl_);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const auto inFile = root_ / "stdin", outFile = root_ / "stdout", errFile = root_ / "stderr";
    std::ofstream(inFile) << input;
    const std::string binary = std::string(MENSARO_BINARY_DIR) + "/" + program;
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ProcessRun result;
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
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

  ProcessRun mealplan(const std::string& member, std::vector<std::string> args, const std::string& input = "") {
    ProcessRun result = run(member, "apps/mealplan/mealplan", std::move(args), input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }

  // The day entry B's widget shows now.
  nlohmann::json dayEntry(const std::string& member) {
    ProcessRun result = run(member, "apps/widget_host/widget-host", {"timeline", "day", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    auto json = nlohmann::json::parse(result.out, nullptr, false);
    if (json.is_discarded() || !json.contains("entries") || json["entries"].empty()) return {};
    return json["entries"][0]["entry"];
  }

  static std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
  }

  std::filesystem::path root_;
  std::string cloudUrl_, alice_, bob_;
};

TEST_P(HouseholdEndToEnd, MemberSeesTheOthersMealAndIgnoresStrangers) {
  mealplan("a", {"household", "set", "--uid", alice_, "--connections", bob_});
  mealplan("b", {"household", "set", "--uid", bob_, "--connections", alice_});
  mealplan("a", {"plan", "set", today(), "dinner", "Roast"});

  auto entry = dayEntry("b");
  EXPECT_EQ(entry.value("dinner", ""), "Roast");
  const auto bobsDocuments = root_ / "b" / "containers" / "mensaro.app.DayWidgetExtension" / "Documents";
  EXPECT_TRUE(!std::filesystem::exists(bobsDocuments) || std::filesystem::is_empty(bobsDocuments));

  // A stranger's "FULL" with an empty plan, dated after everything else.
  const nlohmann::json forged = {{"message", "Extra+\nSnack+\nSnackDetail+\nWeekPlan+"},
                                 {"timestamp", 9999999999999LL},
                                 {"type", "FULL"},
                                 {"user_from", "mallory"},
                                 {"firstDayOfWeek", 0}};
  mealplan("m", {"cloud", "set", "/messages/" + bob_ + "/-zzzzzzzzzzzzzzzzzzz", "-"}, forged.dump());
  EXPECT_EQ(dayEntry("b").value("dinner", ""), "Roast");

  for (int firstDay : {6, 3, 1}) {
    SCOPED_TRACE(firstDay);
    mealplan("b", {"defaults", "write", "group.mensaro.contents", "FirstDayOfWeekSetting", "-int",
                   std::to_string(firstDay)});
    EXPECT_EQ(dayEntry("b").value("dinner", ""), "Roast");
  }

  auto caughtUp = nlohmann::json::parse(mealplan("b", {"catch-up"}).out, nullptr, false);
  ASSERT_FALSE(caughtUp.is_discarded());
  bool found = false;
  for (const auto& [key, meals] : caughtUp["mealPlan"].items()) {
    for (const auto& meal : meals) found = found || meal == "Roast";
  }
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Backends, HouseholdEndToEnd,
                         ::testing::Values(testing::Backend::embedded, testing::Backend::server),
                         testing::backendName);

}  // namespace
}  // namespace mensaro::sync
