// loadAll: the 26 steps, their fallbacks to the shared suite, and the
// main-queue hand-over.

#include "store/store_hooks.h"
#include "store/store_json.h"
#include "store_test_support.h"

#include <fstream>
#include <sstream>

namespace mensaro::store {
namespace {

using testing::StoreTest;

// Compared element by element with the loaded sections, so the order counts as much as the names.
const TextList kDefaultShopping = {"[none]", "Deli", "Bakery", "Meat", "Fish", "Vegetables",
                                   "Fruits", "Condiments", "Diet", "Dairy", "Frozen", "Sweets",
                                   "Chips", "Drinks", "Baby", "Pets", "Non-food", "Other"};
const TextList kDefaultFridge = {"[none]", "Fridge", "Freezer", "Pantry"};

// Builds one week record of 43 fields: the key, 21 meals and 21 details, with just the first of
// each group filled. A text plus 20 semicolons makes 21 fields, and the single semicolon between
// them separates the groups. The leading line break lets records be joined by plain concatenation.
std::string weekRecord(long long key, const std::string& firstMeal, const std::string& firstDetail) {
  std::string record = "\n" + std::to_string(key) + ";" + firstMeal + std::string(20, ';') + ";" +
                       firstDetail + std::string(20, ';');
  return record;
}

class LoadTest : public StoreTest {
 protected:
  void TearDown() override {
    // The hooks outlive a test, while those set below capture its local variables by reference.
    // Left in place, they would be called by a later load with references to variables that are
    // gone.
    storeHooks() = StoreHooks{};
    StoreTest::TearDown();
  }
};

TEST_F(LoadTest, EmptyFolderWithoutBackupsGivesOnlyTheDefaultSections) {
  std::filesystem::create_directories(documents());
  MealPlanPtr l = load();
  ASSERT_TRUE(l);
  nlohmann::json json = storeJson(*l);
  // Walks whatever keys the store's JSON has instead of a fixed list, so a collection added there
  // later is checked too. The two section lists are compared below; firstDateOfWeek is skipped
  // without a check.
  for (auto& [key, value] : json.items()) {
    if (key == "shoppingSections" || key == "fridgeSections" || key == "firstDateOfWeek") continue;
    EXPECT_TRUE(value.empty()) << key;
  }
  EXPECT_EQ(l->shoppingSections, kDefaultShopping);
  EXPECT_EQ(l->fridgeSections, kDefaultFridge);
}

TEST_F(LoadTest, MissingFilesFallBackToTheSharedSuiteBackups) {
  const long long w = 19723;
  // The record between the two weeks has a key that is not a number. It is dropped alone: the
  // weeks before and after it, 19716 and 19723, must both arrive.
  ASSERT_TRUE(sharedSuite().set(kMealPlanBackupKey, weekRecord(w - 7, "Soup", "#MAIN{Rice}") +
                                                        "\nweek;lost" + weekRecord(w, "Curry", ""))
                  .ok);
  ASSERT_TRUE(sharedSuite().set(kSnackPlanBackupKey, "\n19723;1.0.0;Apple").ok);
  ASSERT_TRUE(sharedSuite().set(kSnackPlanDetailBackupKey, "\n19723;1.0.0;#MAIN{Nuts}").ok);
  // The blank line gives no row, and the carriage return after "Salt" stays in the name as a line
  // feed. Each row also ends in an added empty field, so three fields become four and one becomes
  // two.
  ASSERT_TRUE(sharedSuite().set(kShoppingListBackupKey, "\nMilk;Dairy;2 l\n\nSalt\r").ok);

  MealPlanPtr l = load();
  ASSERT_EQ(l->mealPlan.size(), 2u);
  EXPECT_EQ(l->mealPlan.at(w - 7).size(), 21u);
  EXPECT_EQ(l->mealPlan.at(w - 7)[0], "Soup");
  EXPECT_EQ(l->detailPlan.at(w - 7)[0], "#MAIN{Rice}");
  EXPECT_EQ(l->detailPlan.at(w).size(), 21u);
  EXPECT_EQ(l->mealPlan.at(w)[0], "Curry");
  EXPECT_EQ(l->snackPlan.at(19723).at("1.0.0"), "Apple");
  EXPECT_EQ(l->shoppingList, (Rows{{"Milk", "Dairy", "2 l", ""}, {"Salt\n", ""}}));
}

// Step 2 restored the snack details, and the reader of step 3 emptied them
// again before it failed on the missing "snackdetails.csv".
TEST_F(LoadTest, SnackDetailsRestoredFromTheSuiteSurviveAMissingDetailsFile) {
  // Just the details have a backup here, which shows that they are restored even when no snacks
  // come with them.
  ASSERT_TRUE(sharedSuite().set(kSnackPlanDetailBackupKey, "\n19723;1.0.0;#MAIN{Nuts}").ok);
  MealPlanPtr l = load();
  EXPECT_TRUE(l->snackPlan.empty());
  EXPECT_EQ(l->snackPlanDetail.at(19723).at("1.0.0"), "#MAIN{Nuts}");
}

TEST_F(LoadTest, SnackDetailsFileReplacesRestoredDetailsWhenPresent) {
  ASSERT_TRUE(sharedSuite().set(kSnackPlanBackupKey, "\n19723;1.0.0;Apple").ok);
  ASSERT_TRUE(sharedSuite().set(kSnackPlanDetailBackupKey, "\n19723;1.0.0;restored").ok);
  writePlanFile(kSnackDetailsFile, "\n19730;2.0.0;from file");
  MealPlanPtr l = load();
  EXPECT_EQ(l->snackPlan.at(19723).at("1.0.0"), "Apple");
  // The file's details take the place of the restored ones as a whole and are not merged: day
  // 19723 loses its detail although its snack "Apple" stays.
  EXPECT_EQ(l->snackPlanDetail, (SnackPlan{{19730, {{"2.0.0", "from file"}}}}));
}

// A file that can be read decides, whatever it holds: an empty week planner or shopping list means
// an empty collection, not a reason to take the backup.
TEST_F(LoadTest, FilesThatExistWinOverBackupsEvenWhenEmpty) {
  ASSERT_TRUE(sharedSuite().set(kMealPlanBackupKey, weekRecord(7, "Backup", "")).ok);
  ASSERT_TRUE(sharedSuite().set(kSnackPlanBackupKey, "\n7;1.0.0;Backup").ok);
  ASSERT_TRUE(sharedSuite().set(kShoppingListBackupKey, "\nBackup").ok);
  writePlanFile(kWeekPlannerFile, "");
  writePlanFile(kSnacksFile, "\n14;1.0.0;File");
  writePlanFile(kShoppingListFile, "");
  MealPlanPtr l = load();
  EXPECT_TRUE(l->mealPlan.empty());
  EXPECT_EQ(l->snackPlan.count(7), 0u);
  EXPECT_TRUE(l->shoppingList.empty());
}

// Being present is not enough to win over the backup. The path exists, but reading it as a file
// fails, so the load goes on to the shared suite as if nothing were there.
TEST_F(LoadTest, UnreadableFileCountsAsMissing) {
  std::filesystem::create_directories(documents() / kShoppingListFile);  // a folder, not a file
  ASSERT_TRUE(sharedSuite().set(kShoppingListBackupKey, "\nBackup").ok);
  MealPlanPtr l = load();
  EXPECT_EQ(l->shoppingList, (Rows{{"Backup", ""}}));
}

// A number or a boolean must not be turned into text first, or the shopping list would gain a row
// made from the value true.
TEST_F(LoadTest, BackupValuesThatAreNotTextCountAsAbsent) {
  ASSERT_TRUE(sharedSuite().set(kMealPlanBackupKey, 42).ok);
  ASSERT_TRUE(sharedSuite().set(kShoppingListBackupKey, true).ok);
  MealPlanPtr l = load();
  EXPECT_TRUE(l->mealPlan.empty());
  EXPECT_TRUE(l->shoppingList.empty());
}

// The restore treats a plan as empty when it holds a single week of blank meals, since week 14
// then arrives beside week 7. One filled meal blocks it, and so do two weeks even if both are
// blank.
TEST_F(LoadTest, MealPlanRestoreOnlyFillsAnEmptyPlan) {
  ASSERT_TRUE(sharedSuite().set(kMealPlanBackupKey, weekRecord(14, "Backup", "")).ok);
  MealPlan blank;
  blank.mealPlan[7] = TextList(21);
  blank.restoreMealPlanBackup();
  EXPECT_EQ(blank.mealPlan.at(14)[0], "Backup");

  MealPlan planned;
  planned.mealPlan[7] = TextList(21);
  planned.mealPlan[7][3] = "Soup";
  planned.restoreMealPlanBackup();
  EXPECT_EQ(planned.mealPlan.count(14), 0u);

  MealPlan twoBlankWeeks;
  twoBlankWeeks.mealPlan[7] = TextList(21);
  twoBlankWeeks.mealPlan[21] = TextList(21);
  twoBlankWeeks.restoreMealPlanBackup();
  EXPECT_EQ(twoBlankWeeks.mealPlan.count(14), 0u);
}

// The snack plan guards both snack backups: the plan's own details are empty, yet they stay so
// because a snack is already there. Otherwise the plan would get details for a day without its
// snack.
TEST_F(LoadTest, RestoresLeaveFilledCollectionsAlone) {
  ASSERT_TRUE(sharedSuite().set(kSnackPlanBackupKey, "\n7;1.0.0;Backup").ok);
  ASSERT_TRUE(sharedSuite().set(kSnackPlanDetailBackupKey, "\n7;1.0.0;Backup").ok);
  ASSERT_TRUE(sharedSuite().set(kShoppingListBackupKey, "\nBackup").ok);
  MealPlan plan;
  plan.snackPlan[14]["1.0.0"] = "Own";
  plan.shoppingList = {{"Own", ""}};
  plan.restoreSnackBackups();
  plan.restoreShoppingListBackup();
  EXPECT_EQ(plan.snackPlan.count(7), 0u);
  EXPECT_TRUE(plan.snackPlanDetail.empty());
  EXPECT_EQ(plan.shoppingList, (Rows{{"Own", ""}}));
}

TEST_F(LoadTest, RestoredShoppingRowsArePricedWithTheStoresTable) {
  ASSERT_TRUE(sharedSuite().set(kShoppingListBackupKey, "\nMilk;;2 l").ok);
  MealPlan plan;
  // The row matches by name and unit, so "2 l" at 1.5 gives 2 * 1.5 = "3.0" in the sixth field;
  // the fields between are filled with empty texts.
  plan.shoppingPricing = {{"Milk", "l", 1.5}};
  plan.restoreShoppingListBackup();
  EXPECT_EQ(plan.shoppingList, (Rows{{"Milk", "", "2 l", "", "", "3.0"}}));
}

TEST_F(LoadTest, MainQueueStepsRunInOrderAndLeaveTheCallersCollectionsAlone) {
  ASSERT_TRUE(foundation::UserDefaults::standard().set(kDatabaseTimestampKey, 1700000000).ok);
  writePlanFile(kStoresFile, "\nMarket");
  std::vector<std::string> events;
  // Records the state at the moment of the call, because the order of the steps is what is tested.
  // The completion sees the new store already on the stack while isDownloading is still set; the
  // watch comes after it, with the flag cleared and the timestamp read.
  storeHooks().watchCloudBackup = [&](MealPlan& s) {
    events.push_back("watch downloading=" + std::to_string(s.isDownloading) +
                     " timestamp=" + std::to_string(s.internalTimestamp));
  };
  auto s = MealPlan::create();
  s->stores = {"Own"};
  MealPlanPtr loaded;
  s->loadAll(
      [&](LoadOutcome outcome) {
        ASSERT_TRUE(outcome.ok());
        loaded = outcome.loaded;
        events.push_back("completion stack=" + std::to_string(s->mealPlanStack.items.size()) +
                         " downloading=" + std::to_string(s->isDownloading));
        EXPECT_EQ(s->mealPlanStack.items.front(), outcome.loaded);
      },
      documents());
  // Set before loadAll returns, so a caller can tell at once that a load is under way, although no
  // callback has run yet.
  EXPECT_TRUE(s->isDownloading);
  EXPECT_TRUE(events.empty());  // nothing runs before the queues do
  dispatcher_->drain();
  EXPECT_EQ(events, (std::vector<std::string>{"completion stack=1 downloading=1",
                                              "watch downloading=0 timestamp=1700000000"}));
  // The load fills a store of its own. The one it was called on gets the stack entry, the flag and
  // the timestamp, but keeps its collections.
  EXPECT_EQ(loaded->stores, (TextList{"Market"}));
  EXPECT_EQ(s->stores, (TextList{"Own"}));
}

TEST_F(LoadTest, EveryLoadPushesItsStoreInFront) {
  auto s = MealPlan::create();
  std::vector<MealPlanPtr> loaded;
  s->loadAll([&](LoadOutcome o) { loaded.push_back(o.loaded); }, documents());
  // Started before the first load has been drained, so both are pending together. The second
  // result still ends up in front, and the flag is clear once both are done.
  s->loadAll([&](LoadOutcome o) { loaded.push_back(o.loaded); }, documents());
  dispatcher_->drain();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(s->mealPlanStack.items, (std::vector<MealPlanPtr>{loaded[1], loaded[0]}));
  EXPECT_FALSE(s->isDownloading);
  EXPECT_EQ(s->internalTimestamp, 0);  // no "databaseTimestamp"
}

TEST_F(LoadTest, ShoppingAndFridgeTextsGoToTheWatchOnTheMainQueue) {
  writePlanFile(kShoppingListFile, "\nMilk;Dairy\r\nSalt");
  std::vector<std::string> texts;
  // The text handed over is normalized, not the raw file: the leading line break goes, "\r\n"
  // becomes one line feed, and the last line gets a closing one.
  storeHooks().initialShoppingLoad = [&](std::string text) {
    EXPECT_TRUE(dispatcher_->isMainThread());
    texts.push_back("shopping:" + text);
  };
  storeHooks().initialFridgeLoad = [&](std::string text) { texts.push_back("fridge:" + text); };
  MealPlanPtr l = load();
  // No fridge file: nothing is handed over for it.
  EXPECT_EQ(texts, (std::vector<std::string>{"shopping:Milk;Dairy\nSalt\n"}));

  texts.clear();
  // An empty file differs from a missing one: the hook is called, with an empty text.
  writePlanFile(kFridgeItemsFile, "");
  load();
  EXPECT_EQ(texts, (std::vector<std::string>{"shopping:Milk;Dairy\nSalt\n", "fridge:"}));
}

TEST_F(LoadTest, HouseholdFolderLoadsIntoTheExpectedStore) {
  std::filesystem::copy(testing::fixturePath("household"), documents(),
                        std::filesystem::copy_options::recursive);
  MealPlanPtr l = load();
  std::ifstream expectedFile(testing::fixturePath("household.json"));
  nlohmann::json expected = nlohmann::json::parse(expectedFile);
  nlohmann::json actual = storeJson(*l);
  // Comparing key by key names the collection that differs. Indexing adds a null for a key the
  // store lacks, so that shows up here as a mismatch; the size check below catches keys that only
  // the store has.
  for (auto& [key, value] : expected.items()) EXPECT_EQ(actual[key], value) << key;
  EXPECT_EQ(actual.size(), expected.size());
}

}  // namespace
}  // namespace mensaro::store
