// End to end: two household members on one machine, each with a root of its
// own, share one cloud database. Member A saves with `mealplan plan set`;
// member B's day widget (through `widget-host`) shows the meal before B has
// any plan file; a record that a non-member writes into B's inbox is ignored;
// B sees the meal on its calendar date whatever its first day of the week.
// Runs on the embedded file and, when MENSARO_TEST_PG_URL is set, PostgreSQL.

#include "sync_test_support.h"
#include "tool_runner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace mensaro::sync {
namespace {

using testing::ProcessRun;

class HouseholdEndToEnd : public testing::ToolTest {
 protected:
  HouseholdEndToEnd() : ToolTest("household") {}

  void SetUp() override {
    ToolTest::SetUp();
    // Member ids of their own, so a shared server keeps test runs apart.
    const std::string tag = runTag();
    alice_ = "alice-" + tag;
    bob_ = "bob-" + tag;
  }

  // The day entry B's widget shows now.
  nlohmann::json dayEntry(const std::string& member) {
    ProcessRun result = run(member, "apps/widget_host/widget-host", {"timeline", "day", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    auto json = nlohmann::json::parse(result.out, nullptr, false);
    if (json.is_discarded() || !json.contains("entries") || json["entries"].empty()) return {};
    return json["entries"][0]["entry"];
  }

  // The member's inbox as `mealplan cloud get` prints it ("null" when empty).
  std::string inboxOf(const std::string& device, const std::string& member) {
    std::string out = mealplan(device, {"cloud", "get", "/messages/" + member}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  std::string alice_, bob_;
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

// Fault: the companion sent a "FULL" of its own store on every save but never
// took in what the other member sent, so each member's day widget replayed the
// partner's old full state over the member's own newer edit.
TEST_P(HouseholdEndToEnd, MembersEditingInTurnBothSeeBothEdits) {
  mealplan("a", {"household", "set", "--uid", alice_, "--connections", bob_});
  mealplan("b", {"household", "set", "--uid", bob_, "--connections", alice_});
  mealplan("a", {"plan", "set", today(), "dinner", "Alice lasagne"});
  mealplan("b", {"plan", "set", today(), "breakfast", "Bob pancakes"});
  EXPECT_EQ(inboxOf("b", bob_), "null");  // B took in A's messages before editing

  struct Edit {
    const char* member;
    const char* meal;
    const char* text;
  };
  const Edit edits[] = {{nullptr, nullptr, nullptr},  // as they are after the two edits
                        {"a", "lunch", "Alice soup"},
                        {"b", "lunch", "Bob salad"}};
  std::string lunch;
  for (const Edit& edit : edits) {
    if (edit.member) {
      mealplan(edit.member, {"plan", "set", today(), edit.meal, edit.text});
      lunch = edit.text;
      EXPECT_EQ(inboxOf(edit.member, edit.member == std::string("a") ? alice_ : bob_), "null");
    }
    for (const char* member : {"a", "b"}) {
      SCOPED_TRACE(std::string(member) + " after " + (edit.member ? edit.text : "the first two edits"));
      auto entry = dayEntry(member);
      EXPECT_EQ(entry.value("breakfast", ""), "Bob pancakes");
      EXPECT_EQ(entry.value("dinner", ""), "Alice lasagne");
      EXPECT_EQ(entry.value("lunch", ""), lunch);
    }
  }

  // B's last edit waits in A's inbox until A's companion runs.
  ProcessRun sync = mealplan("a", {"sync"});
  EXPECT_NE(sync.out.find("took in "), std::string::npos) << sync.out;
  EXPECT_NE(sync.out.find(" from " + bob_), std::string::npos) << sync.out;
  EXPECT_EQ(inboxOf("a", alice_), "null");
  EXPECT_EQ(inboxOf("b", bob_), "null");
  EXPECT_EQ(dayEntry("a").value("lunch", ""), "Bob salad");
}

INSTANTIATE_TEST_SUITE_P(Backends, HouseholdEndToEnd,
                         ::testing::Values(testing::Backend::embedded, testing::Backend::server),
                         testing::backendName);

}  // namespace
}  // namespace mensaro::sync
