// The shared-suite backups a save writes: the recent weeks around the current
// week key only, the shopping list whole.

#include "platform/foundation/user_defaults.h"
#include "store/serializers.h"
#include "store/week_keys.h"
#include "tests/store/save_test_support.h"

namespace mensaro::store {
namespace {

using testing::SaveTest;

// The ManualDispatcher starts on Wednesday 3 January 2024.
constexpr long long kCurrentWeek = 19723;

std::optional<std::string> suiteText(const char* key) {
  return foundation::UserDefaults::suite(foundation::kAppGroup).string(key);
}

TEST(RecentWeeksTest, KeepsTwoWeeksBackAndThreeAhead) {
  std::map<long long, int> weeks;
  for (long long key = kCurrentWeek - 28; key <= kCurrentWeek + 35; key += 7) weeks[key] = 1;
  weeks[kCurrentWeek + 1] = 1;  // not a Monday of the window
  const auto recent = recentWeeks(weeks, kCurrentWeek);
  std::vector<long long> keys;
  for (const auto& [key, value] : recent) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<long long>{kCurrentWeek - 14, kCurrentWeek - 7, kCurrentWeek,
                                          kCurrentWeek + 7, kCurrentWeek + 14, kCurrentWeek + 21}));
  EXPECT_TRUE(recentWeeks(std::map<long long, int>{}, kCurrentWeek).empty());
}

class BackupsWriteTest : public SaveTest {};

TEST_F(BackupsWriteTest, WritersRestrictTheWeeksToTheCurrentWindow) {
  EXPECT_EQ(currentWeekKey(), kCurrentWeek);
  auto plan = MealPlan::create();
  for (long long key : {kCurrentWeek - 21, kCurrentWeek - 14, kCurrentWeek, kCurrentWeek + 21,
                        kCurrentWeek + 28}) {
    TextList meals(21);
    meals[0] = "meal " + std::to_string(key);
    plan->mealPlan[key] = meals;
    plan->snackPlan[key] = {{"1.0.0", "snack"}};
    plan->snackPlanDetail[key] = {{"1.0.0", "detail"}};
  }
  plan->detailPlan[kCurrentWeek] = TextList(21, "d");
  for (int i = 0; i < 300; ++i) plan->shoppingList.push_back({"item" + std::to_string(i), ""});

  plan->writeMealPlanBackup();
  plan->writeSnackBackups();

  const WeekTexts recentMeals{{kCurrentWeek - 14, plan->mealPlan[kCurrentWeek - 14]},
                              {kCurrentWeek, plan->mealPlan[kCurrentWeek]},
                              {kCurrentWeek + 21, plan->mealPlan[kCurrentWeek + 21]}};
  EXPECT_EQ(suiteText(kMealPlanBackupKey), serializeWeekPlan(recentMeals, plan->detailPlan));
  const SnackPlan recentSnacks{{kCurrentWeek - 14, {{"1.0.0", "snack"}}},
                               {kCurrentWeek, {{"1.0.0", "snack"}}},
                               {kCurrentWeek + 21, {{"1.0.0", "snack"}}}};
  EXPECT_EQ(suiteText(kSnackPlanBackupKey), serializeSnackPlan(recentSnacks));
  EXPECT_EQ(suiteText(kSnackPlanDetailBackupKey),
            "\n19709;1.0.0;detail\n19723;1.0.0;detail\n19744;1.0.0;detail");
  // The meal-plan writer also writes the whole shopping list.
  EXPECT_EQ(suiteText(kShoppingListBackupKey), serializeShoppingRows(plan->shoppingList));
}

// What the companion saves, an extension without plan files of its own finds
// through the shared suite.
TEST_F(BackupsWriteTest, AnExtensionLoadSeesTheSavedPlan) {
  auto companion = MealPlan::create();
  TextList meals(21);
  meals[8] = "Soup; hot";
  companion->mealPlan[kCurrentWeek] = meals;
  companion->snackPlan[kCurrentWeek] = {{"3.-1.0", "Apple"}};
  companion->shoppingList = {{"Milk", "dairy", "1 l", ""}};
  int result = -1;
  companion->requestSave(0, false, false, false, [&](int r) { result = r; });
  dispatcher_->runUntilIdle();
  ASSERT_EQ(result, 1);

  const auto extensionDocuments = foundation::paths::documentsDirectory(foundation::kDayWidgetBundleId);
  auto extension = MealPlan::create();
  MealPlanPtr loaded;
  extension->loadAll([&](LoadOutcome outcome) { loaded = outcome.loaded; }, extensionDocuments);
  dispatcher_->runUntilIdle();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->mealPlan, companion->mealPlan);
  EXPECT_EQ(loaded->snackPlan, companion->snackPlan);
  EXPECT_EQ(loaded->shoppingList, companion->shoppingList);
}

TEST_F(BackupsWriteTest, TheWindowFollowsTheWeekSetting) {
  // Sunday first: Wednesday 3 January belongs to the week of Monday 1 January,
  // but from Sunday 7 January on the key is that of Monday 8 January.
  foundation::UserDefaults::standard().set("FirstDayOfWeekSetting", 6);
  EXPECT_EQ(currentWeekKey(), kCurrentWeek);
  dispatcher_->advance(std::chrono::hours(24 * 4));
  EXPECT_EQ(currentWeekKey(), kCurrentWeek + 7);
}

}  // namespace
}  // namespace mensaro::store
