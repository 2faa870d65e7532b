// End to end on a household server where every member signs in as itself:
// the owner provisions two members with `mealplan server`, each device then
// runs the built tools with its member's URL (the password comes from the
// password file only). A's save reaches B's widget and catch-up, A's backup
// restores on A's second device, B reads nothing of A's, and a record B
// forges in A's name is refused with one line. Needs the test server
// (MENSARO_TEST_PG_URL); skipped without it.

#include "sync_test_support.h"
#include "tool_runner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace mensaro::sync {
namespace {

using nlohmann::json;
using testing::ProcessRun;

class MemberRolesEndToEnd : public testing::ToolTest {
 protected:
  MemberRolesEndToEnd() : ToolTest("member-roles") {}

  void SetUp() override {
    ToolTest::SetUp();
    if (IsSkipped()) return;
    // libpq in every tool finds the members' passwords here.
    ::setenv("PGPASSFILE", (root_ / "pgpass").c_str(), 1);
    const std::string tag = runTag();
    alice_ = "alice-" + tag;
    bob_ = "bob-" + tag;
    mealplan("owner", {"server", "init"});
    for (const auto& uid : {alice_, bob_}) {
      ProcessRun added = mealplan("owner", {"server", "add-member", uid, "--household", "home-" + tag});
      ASSERT_EQ(added.out.rfind("postgresql://" + uid + "@", 0), 0u) << added.out;
      urls_[uid] = added.out.substr(0, added.out.find('\n'));
    }
  }
  void TearDown() override {
    for (const auto& [uid, url] : urls_) {
      mealplan("owner", {"server", "remove-member", uid});
      mealplan("owner", {"cloud", "remove", "/messages/" + uid});
      mealplan("owner", {"cloud", "remove", "/backups/" + uid});
    }
    ::unsetenv("PGPASSFILE");
    ToolTest::TearDown();
  }

  // Runs `program` on `device` signed in as member `uid`.
  ProcessRun as(const std::string& uid, const std::string& device, const std::string& program,
                std::vector<std::string> args, const std::string& input = "") {
    return testing::runTool(root_ / device, urls_[uid], root_, program, std::move(args), input);
  }
  ProcessRun mealplanAs(const std::string& uid, const std::string& device, std::vector<std::string> args,
                        const std::string& input = "") {
    ProcessRun result = as(uid, device, "apps/mealplan/mealplan", std::move(args), input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }
  static bool holdsMeal(const std::string& storeJson, const std::string& meal) {
    json store = json::parse(storeJson, nullptr, false);
    if (store.is_discarded() || !store.contains("mealPlan")) return false;
    for (const auto& [week, meals] : store["mealPlan"].items()) {
      for (const auto& text : meals) {
        if (text == meal) return true;
      }
    }
    return false;
  }

  std::string alice_, bob_;
  std::map<std::string, std::string> urls_;
};

TEST_P(MemberRolesEndToEnd, MembersShareMessagesAndKeepTheirBackupsToThemselves) {
  mealplanAs(alice_, "a", {"household", "set", "--uid", alice_, "--connections", bob_});
  mealplanAs(bob_, "b", {"household", "set", "--uid", bob_, "--connections", alice_});
  mealplanAs(alice_, "a", {"plan", "set", today(), "dinner", "Roast"});

  // Messages: B's widget and catch-up, reading B's inbox as B.
  ProcessRun timeline = as(bob_, "b", "apps/widget_host/widget-host", {"timeline", "day", "--json"});
  ASSERT_EQ(timeline.exitCode, 0) << timeline.err;
  json entries = json::parse(timeline.out, nullptr, false);
  ASSERT_FALSE(entries.is_discarded());
  EXPECT_EQ(entries["entries"][0]["entry"].value("dinner", ""), "Roast");
  EXPECT_TRUE(holdsMeal(mealplanAs(bob_, "b", {"catch-up"}).out, "Roast"));

  // Backups: A's copy is A's alone, and A's second device restores it.
  EXPECT_NE(mealplanAs(alice_, "a", {"cloud", "get", "/backups/" + alice_ + "/timestamp"}).out, "null\n");
  EXPECT_EQ(mealplanAs(bob_, "b", {"cloud", "get", "/backups/" + alice_}).out, "null\n");
  EXPECT_EQ(mealplanAs(bob_, "b", {"cloud", "get", "/messages/" + alice_}).out, "null\n");
  mealplanAs(alice_, "a2", {"household", "set", "--uid", alice_, "--connections", bob_});
  mealplanAs(alice_, "a2", {"sync"});
  EXPECT_TRUE(holdsMeal(mealplanAs(alice_, "a2", {"dump"}).out, "Roast"));

  // B forging a record in A's name: one clear line, nothing stored.
  const json forged = {{"message", "Extra+\nSnack+\nSnackDetail+\nWeekPlan+"},
                       {"timestamp", 9999999999999LL},
                       {"type", "FULL"},
                       {"user_from", alice_}};
  ProcessRun refused = as(bob_, "b", "apps/mealplan/mealplan",
                          {"cloud", "set", "/messages/" + alice_ + "/-forged", "-"}, forged.dump());
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("cloud: write to messages/" + alice_ + "/-forged refused by the server"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(mealplan("owner", {"cloud", "get", "/messages/" + alice_ + "/-forged"}).out, "null\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, MemberRolesEndToEnd, ::testing::Values(testing::Backend::server),
                         testing::backendName);

}  // namespace
}  // namespace mensaro::sync
