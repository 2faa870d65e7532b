// `mealplan demo`: the example household fills the current and next week and
// the shopping list through the save pipeline, and never overwrites a plan
// unless asked to.

#include "platform/foundation/paths.h"
#include "tests/apps/mealplan/run_mealplan.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mensaro::mealplan {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::TempDir;

class DemoCommandTest : public ::testing::Test {
 protected:
  testing::CommandResult run(const std::vector<std::string>& args) {
    return testing::runMealplan(args, scratch.path());
  }
  json dump(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"dump"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return json::parse(r.out);
  }

  TempDir scratch;
  TempDir root;
  ScopedEnv home{"MENSARO_HOME", root.path().c_str()};
  ScopedEnv resources{"MENSARO_RESOURCES", MENSARO_RESOURCE_DIR};
};

TEST_F(DemoCommandTest, FillsTwoWeeksAndTheShoppingListOnce) {
  const auto first = run({"demo"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("Example household loaded"), std::string::npos) << first.out;

  const json own = dump();
  ASSERT_EQ(own["mealPlan"].size(), 2u) << own["mealPlan"];  // this week and next
  for (const auto& [week, meals] : own["mealPlan"].items()) {
    ASSERT_EQ(meals.size(), 21u) << week;
    for (const auto& meal : meals) EXPECT_FALSE(meal.get<std::string>().empty()) << week;
    EXPECT_EQ(own["snackPlan"][week].size(), 17u) << week;  // the template week's snacks
  }
  EXPECT_EQ(own["shoppingList"].size(), 14u);
  EXPECT_EQ(own["shoppingList"][0][0], "Milk");

  // The widgets' containers see it through the shared backups.
  const json widget = dump({"--documents",
                            foundation::paths::documentsDirectory(foundation::kDayWidgetBundleId).string()});
  EXPECT_EQ(widget["mealPlan"], own["mealPlan"]);
  EXPECT_EQ(widget["snackPlan"], own["snackPlan"]);
  EXPECT_EQ(widget["shoppingList"], own["shoppingList"]);

  // A second run leaves the plan alone; --force writes the example again.
  ASSERT_EQ(run({"shop", "add", "Lemons"}).exitCode, 0);
  const auto again = run({"demo"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_EQ(dump()["shoppingList"].size(), 15u);
  ASSERT_EQ(run({"demo", "--force"}).exitCode, 0);
  EXPECT_EQ(dump()["shoppingList"].size(), 14u);
  EXPECT_EQ(dump()["mealPlan"], own["mealPlan"]);
}

}  // namespace
}  // namespace mensaro::mealplan
