// End to end: three devices of one user on one machine, each with a root of
// its own, share one cloud database and run the built `mealplan`. A device
// with an empty week plan never writes a backup; device A's save uploads one
// before the command exits; device B, behind, restores it on its next
// `mealplan sync`, then holds A's plan and does not upload it back; B's next
// edit goes up and A restores it in turn. Runs on the embedded file and, when
// MENSARO_TEST_PG_URL is set, PostgreSQL.

#include "sync_test_support.h"
#include "tool_runner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace mensaro::sync {
namespace {

using nlohmann::json;
using testing::ProcessRun;

class CloudBackupEndToEnd : public testing::ToolTest {
 protected:
  CloudBackupEndToEnd() : ToolTest("backup-e2e") {}

  void SetUp() override {
    ToolTest::SetUp();
    // A user id of its own, so a shared server keeps test runs apart.
    uid_ = "user-" + runTag();
  }
  void TearDown() override {
    if (!uid_.empty() && !cloudUrl_.empty()) {
      run("a", "apps/mealplan/mealplan", {"cloud", "remove", "/backups/" + uid_});
    }
    ToolTest::TearDown();
  }

  void signIn(const std::string& device) {
    mealplan(device, {"household", "set", "--uid", uid_, "--connections", "nobody-" + uid_});
  }
  json cloudBackupTime() {
    return json::parse(mealplan("a", {"cloud", "get", "/backups/" + uid_ + "/timestamp"}).out, nullptr, false);
  }
  bool holdsMeal(const std::string& device, const std::string& meal) {
    json store = json::parse(mealplan(device, {"dump"}).out, nullptr, false);
    if (store.is_discarded()) return false;
    for (const auto& [week, meals] : store["mealPlan"].items()) {
      for (const auto& text : meals) {
        if (text == meal) return true;
      }
    }
    return false;
  }

  std::string uid_;
};

TEST_P(CloudBackupEndToEnd, DeviceBehindRestoresAndNothingGoesBackUp) {
  // No cloud copy and no meals: nothing to do, and a shopping save writes no
  // backup of an empty week plan.
  signIn("c");
  EXPECT_EQ(mealplan("c", {"sync"}).out, "up to date\n");
  mealplan("c", {"shop", "add", "Milk"});
  EXPECT_TRUE(cloudBackupTime().is_null());

  // A's save has uploaded by the time the command exits.
  signIn("a");
  mealplan("a", {"plan", "set", today(), "dinner", "Roast"});
  const json uploaded = cloudBackupTime();
  ASSERT_TRUE(uploaded.is_number_integer()) << uploaded.dump();

  // B is behind: its next load restores A's copy.
  signIn("b");
  const std::string restored = mealplan("b", {"sync"}).out;
  EXPECT_EQ(restored.rfind("restored the cloud backup of ", 0), 0u) << restored;
  EXPECT_EQ(std::count(restored.begin(), restored.end(), '\n'), 1);
  EXPECT_TRUE(holdsMeal("b", "Roast"));
  const json bTime = json::parse(
      mealplan("b", {"defaults", "read", "mensaro.app", "databaseTimestamp"}).out, nullptr, false);
  EXPECT_EQ(bTime, uploaded);

  // Nothing went back up, and B is now up to date.
  EXPECT_EQ(mealplan("b", {"sync"}).out, "up to date\n");
  EXPECT_EQ(cloudBackupTime(), uploaded);

  // B's edit goes up; A restores it on its next load and keeps its own meal.
  mealplan("b", {"plan", "set", today(), "lunch", "Salad"});
  const json second = cloudBackupTime();
  ASSERT_TRUE(second.is_number_integer());
  // B's save is stamped newer than the copy it restored, even in its second.
  EXPECT_GT(second.get<long long>(), uploaded.get<long long>());
  EXPECT_EQ(mealplan("a", {"sync"}).out.rfind("restored", 0), 0u);
  EXPECT_TRUE(holdsMeal("a", "Salad"));
  EXPECT_TRUE(holdsMeal("a", "Roast"));
}

// A `sync` without a user fails with one line and writes nothing.
TEST_P(CloudBackupEndToEnd, SyncNeedsAUser) {
  ProcessRun result = run("x", "apps/mealplan/mealplan", {"sync"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("no user id"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, CloudBackupEndToEnd,
                         ::testing::Values(testing::Backend::embedded, testing::Backend::server),
                         testing::backendName);

}  // namespace
}  // namespace mensaro::sync
