/*
 * Checks three things about a plan: its starting values, which members makeSnapshot carries over,
 * and when change observers run. The snapshot case fills a plan, copies it and then alters the
 * source, so its checks can tell a real copy from a shared list. The observer case makes its
 * changes through assign, which calls the registered observers before it stores the new value.
 */
#include "store_test_support.h"

namespace mensaro::store {
namespace {

TEST(MealPlan, NewStoreHasItsInitialValues) {
  MealPlan plan;
  EXPECT_TRUE(plan.mealPlan.empty());
  EXPECT_TRUE(plan.shoppingList.empty());
  EXPECT_TRUE(plan.shoppingPricing.empty());
  // This and dbTimestamp start at -1 but internalTimestamp starts at 0, so one shared comparison
  // cannot recognise a fresh plan by all three.
  EXPECT_EQ(plan.firstDateOfWeek, -1);
  EXPECT_EQ(plan.dbTimestamp, -1);
  EXPECT_EQ(plan.internalTimestamp, 0);
  EXPECT_EQ(plan.regeneratedMealIndex, -1);
  EXPECT_EQ(std::string(MealPlan::lineSeparator), "\n");
  EXPECT_FALSE(plan.isDownloading);
}

TEST(MealPlan, SnapshotCopiesPlanAndSyncStateButNotFlagsEmailOrStack) {
  auto plan = MealPlan::create();
  plan->mealPlan[7] = TextList(21, "x");
  plan->snackSuggestions = {"Apple"};
  plan->shoppingPricing = {{"Milk", "l", 1.0}};
  plan->uid = "u1";
  plan->email = "a@b";
  plan->connections = {"c1"};
  plan->firstDateOfWeek = 3;
  plan->internalTimestamp = 10;
  plan->dbTimestamp = 20;
  plan->messageCounter = 5;
  plan->noMessages = true;
  plan->isDownloading = true;
  plan->shoppingUpdated = true;
  plan->connectionMailMapping["c1"] = "c@d";
  plan->mealPlanStack.items.push_back(MealPlan::create());
  plan->queuedSave = true;

  MealPlanPtr snapshot = plan->makeSnapshot();
  // These edits come after the copy on purpose. If the snapshot shared its lists with the plan,
  // slot 0 would read "changed" and the suggestions would be empty.
  plan->mealPlan[7][0] = "changed";
  plan->snackSuggestions.clear();

  EXPECT_EQ(snapshot->mealPlan.at(7)[0], "x");
  EXPECT_EQ(snapshot->snackSuggestions, (TextList{"Apple"}));
  EXPECT_EQ(snapshot->shoppingPricing, plan->shoppingPricing);
  EXPECT_EQ(snapshot->uid, "u1");
  EXPECT_EQ(snapshot->connections, (TextList{"c1"}));
  EXPECT_EQ(snapshot->firstDateOfWeek, 3);
  EXPECT_EQ(snapshot->internalTimestamp, 10);
  EXPECT_EQ(snapshot->dbTimestamp, 20);
  EXPECT_EQ(snapshot->messageCounter, 5);
  EXPECT_TRUE(snapshot->noMessages);

  // Each member from here on was given a non-default value above, so a default here proves that
  // makeSnapshot left it out.
  EXPECT_FALSE(snapshot->email.has_value());
  EXPECT_FALSE(snapshot->isDownloading);
  EXPECT_FALSE(snapshot->shoppingUpdated);
  EXPECT_FALSE(snapshot->queuedSave);
  EXPECT_TRUE(snapshot->connectionMailMapping.empty());
  EXPECT_TRUE(snapshot->mealPlanStack.items.empty());
}

TEST(MealPlan, ObserversHearOfAChangeBeforeItAndCanLeave) {
  MealPlan plan;
  std::vector<std::size_t> seen;
  // The observer records the size at the moment of the call. A call after the change would record
  // 2 instead of 0, and a failed removal would add a second entry for the later assign.
  int token = plan.addWillChangeObserver([&](const MealPlan& p) { seen.push_back(p.stores.size()); });
  plan.assign(&MealPlan::stores, TextList{"a", "b"});
  plan.removeWillChangeObserver(token);
  plan.assign(&MealPlan::stores, TextList{});
  EXPECT_EQ(seen, (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace mensaro::store
