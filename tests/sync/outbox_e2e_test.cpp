// End to end: a member who saves while the cloud is unreachable loses
// nothing. The save succeeds with one line about the kept changes, the
// outbox's length shows in `household show`, and the next command that
// reaches the cloud sends the kept changes first, in order, so the partner's
// catch-up shows the offline edits. The unreachable cloud is a file below a
// regular file, or a closed loopback port. Runs on the embedded file and,
// when MENSARO_TEST_PG_URL is set, PostgreSQL.

#include "sync_test_support.h"
#include "tool_runner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace mensaro::sync {
namespace {

using testing::ProcessRun;
using testing::runTool;

class OutboxEndToEnd : public testing::ToolTest {
 protected:
  OutboxEndToEnd() : ToolTest("outbox") {}

  void SetUp() override {
    ToolTest::SetUp();
    if (IsSkipped()) return;
    const std::string tag = runTag();
    alice_ = "alice-" + tag;
    bob_ = "bob-" + tag;
    if (GetParam() == testing::Backend::server) {
      unreachableUrl_ = "postgresql://127.0.0.1:1/mensaro";
    } else {
      std::ofstream(root_ / "not-a-folder") << "x";
      unreachableUrl_ = "sqlite:" + (root_ / "not-a-folder" / "cloud.sqlite").string();
    }
    mealplan("a", {"household", "set", "--uid", alice_, "--connections", bob_});
    mealplan("b", {"household", "set", "--uid", bob_, "--connections", alice_});
  }

  // Runs `mealplan` as alice with the cloud away.
  ProcessRun offline(std::vector<std::string> args) {
    return runTool(root_ / "a", unreachableUrl_, root_, "apps/mealplan/mealplan", std::move(args));
  }

  // The dinners bob's catch-up shows, in week-key order.
  std::vector<std::string> bobsDinners() {
    auto caughtUp = nlohmann::json::parse(mealplan("b", {"catch-up"}).out, nullptr, false);
    std::vector<std::string> dinners;
    if (caughtUp.is_discarded()) return dinners;
    for (const auto& [key, meals] : caughtUp["mealPlan"].items()) {
      for (const auto& meal : meals) {
        if (meal.is_string() && !meal.get<std::string>().empty()) dinners.push_back(meal);
      }
    }
    return dinners;
  }

  // The "FULL" payloads in bob's inbox, in push-key order.
  std::vector<std::string> bobsFullMessages() {
    auto inbox = nlohmann::json::parse(mealplan("b", {"cloud", "get", "/messages/" + bob_}).out, nullptr, false);
    std::vector<std::string> payloads;
    if (!inbox.is_object()) return payloads;
    for (const auto& [key, record] : inbox.items()) {
      if (record.value("type", "") == "FULL") payloads.push_back(record.value("message", ""));
    }
    return payloads;
  }

  long long outboxLength(const std::string& device) {
    ProcessRun shown = mealplan(device, {"household", "show"});
    std::smatch match;
    static const std::regex line("outbox: ([0-9]+) unsent cloud writes?\n");
    if (!std::regex_search(shown.out, match, line)) return -1;
    return std::stoll(match[1]);
  }

  std::string alice_, bob_, unreachableUrl_;
};

TEST_P(OutboxEndToEnd, OfflineSavesReachThePartnerInOrderOnceTheCloudIsBack) {
  const std::vector<std::string> dinners = {"Offline soup", "Offline stew", "Offline curry"};
  for (const std::string& dinner : dinners) {
    ProcessRun saved = offline({"plan", "set", today(), "dinner", dinner});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    // One line, whatever the number of writes the save made.
    EXPECT_TRUE(std::regex_match(
        saved.err, std::regex("cloud unreachable: [0-9]+ changes kept in the outbox and sent on the next run\n")))
        << saved.err;
  }
  const long long kept = outboxLength("a");
  EXPECT_GE(kept, 3);
  EXPECT_TRUE(bobsFullMessages().empty());

  // The cloud is back: any command that reaches it sends the outbox first.
  mealplan("a", {"sync"});
  EXPECT_EQ(outboxLength("a"), 0);
  const std::vector<std::string> fulls = bobsFullMessages();
  ASSERT_EQ(fulls.size(), dinners.size());
  for (size_t i = 0; i < dinners.size(); ++i) {
    EXPECT_NE(fulls[i].find(dinners[i]), std::string::npos) << i;
  }
  EXPECT_EQ(bobsDinners(), std::vector<std::string>{"Offline curry"});

  // A later online save goes straight out, behind them.
  mealplan("a", {"plan", "set", today(), "lunch", "Online salad"});
  EXPECT_EQ(outboxLength("a"), 0);
  EXPECT_EQ(bobsFullMessages().size(), dinners.size() + 1);
}

TEST_P(OutboxEndToEnd, AMalformedCloudUrlIsStillRefused) {
  ProcessRun refused = runTool(root_ / "a", "bogus://nowhere", root_, "apps/mealplan/mealplan",
                               {"plan", "set", today(), "dinner", "Soup"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_EQ(outboxLength("a"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, OutboxEndToEnd,
                         ::testing::Values(testing::Backend::embedded, testing::Backend::server),
                         testing::backendName);

}  // namespace
}  // namespace mensaro::sync
