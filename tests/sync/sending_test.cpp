/*
 * Checks what a save sends to the other members and how the message counter follows it. The order
 * under test is count, send, settle: countOutgoingMessages raises the counter, sendMessages writes
 * the records and empties the inboxes first when the counter is high enough, and
 * settleMessageCounter then restarts the counter. The sending tests run on both cloud backends,
 * and one test drives the same path through the store's save hooks. The last tests pin the text of
 * the payloads.
 */
#include "sync/sending.h"

#include "store/store_hooks.h"
#include "sync/message.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace mensaro::sync {
namespace {

using cloud::CloudValue;
using store::MealPlan;

// A store signed in as "me" with the given members.
store::MealPlanPtr signedIn(store::TextList members) {
  // Both conditions for sending are met here, a user id and at least one member, unless the caller
  // passes an empty list.
  auto plan = MealPlan::create();
  plan->uid = "me";
  plan->connections = std::move(members);
  return plan;
}

TEST(CountOutgoingMessages, AddsWhatTheSaveWillSend) {
  struct Case {
    const char* name;
    bool shoppingOnly;
    bool recipeChange;
    bool optionalRecipes;
    long long added;
  };
  // A shopping-only save adds 4 even when recipes changed. A plan save adds 5, a recipe change one
  // more, and each filled optional map another one: 5 + 1 + 3 = 9. Without a recipe change the
  // filled maps do not count.
  const Case cases[] = {
      {"shopping only", true, true, true, 4},
      {"plan save", false, false, true, 5},
      {"recipe change, no optional recipe maps", false, true, false, 6},
      {"recipe change with all three optional maps", false, true, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = signedIn({"you"});
    plan->messageCounter = 10;
    plan->recipeChange = c.recipeChange;
    if (c.optionalRecipes) {
      plan->recipeInstructions = {{"Soup", "Boil"}};
      plan->categoriesMapping = {{"Soup", "Lunch"}};
      plan->recipeRatings = {{"Soup", 4}};
    }
    countOutgoingMessages(*plan, c.shoppingOnly);
    EXPECT_EQ(plan->messageCounter, 10 + c.added);
  }
}

TEST(CountOutgoingMessages, NothingWithoutUserOrMembers) {
  auto noUser = MealPlan::create();
  noUser->connections = {"you"};
  countOutgoingMessages(*noUser, false);
  auto noMembers = signedIn({});
  countOutgoingMessages(*noMembers, false);
  EXPECT_EQ(noUser->messageCounter, 0);
  EXPECT_EQ(noMembers->messageCounter, 0);
}

TEST(SettleMessageCounter, RestartsAfterAPurge) {
  auto plan = signedIn({"you"});
  plan->recipeRatings = {{"Soup", 4}};
  plan->messageCounter = 27;
  // A shopping-only save never purges, so it must not restart the counter either.
  settleMessageCounter(*plan, true);
  EXPECT_EQ(plan->messageCounter, 27);
  // The restart value depends on the plan: 7 with ratings stored, as here, and 6 in
  // SavePipelineSendsThroughTheHooks, which has none. Settling again must not change it.
  settleMessageCounter(*plan, false);
  EXPECT_EQ(plan->messageCounter, 7);
  settleMessageCounter(*plan, false);
  EXPECT_EQ(plan->messageCounter, 7);
}

class SendMessagesTest : public testing::BackendSyncTest {};

// installStoreHooks takes no database, so this fixture keeps the process-wide one, where inbox()
// then looks for the records.
class SaveHooksTest : public testing::SyncTest {};

// The counter of 30 is high enough for a full save to purge, yet the old record must survive: one
// old and six new make 7.
TEST_P(SendMessagesTest, ShoppingOnlySaveNeverPurges) {
  auto plan = signedIn({"you"});
  plan->messageCounter = 30;
  cloudRoot().child(kMessagesNode).child("you").child("old").setValue(CloudValue::Map{
      {"message", "x"}, {"type", "FULL"}});
  sendMessages(*plan, true, cloudRoot());
  auto records = inbox("you");
  ASSERT_EQ(records.size(), 7u);
  std::vector<std::string> prefixes;
  for (const CloudValue& record : records) {
    // The old record is of type FULL and is skipped here. The rest come in push-key order, so the
    // list below also pins the order of sending.
    if (textOf(record, kTypeKey) != kShoppingListModif) continue;
    prefixes.push_back(textOf(record, kMessageKey));
    EXPECT_EQ(record.map()->size(), 4u);  // no "firstDayOfWeek"
  }
  EXPECT_EQ(prefixes, (std::vector<std::string>{"ShoppingItems+", "FridgeItems+", "Stores+",
                                                "Sections+", "FridgeSections+",
                                                "ShoppingPricing+"}));
}

TEST_P(SendMessagesTest, FullSaveAtThePurgeThreshold) {
  auto plan = signedIn({"you", "them"});
  plan->messageCounter = 22;
  plan->firstDateOfWeek = 3;
  plan->dailyNotes[19723] = {"note", "", "", "", "", "", ""};
  plan->mealRules = {{"1", "2", "3", "4", "5", "6", "7", "8"}};
  plan->recipeMapping = {{"Soup", {"water"}}, {"Imported", {"x"}}};
  plan->recipeRatings = {{"Soup", 4}};
  plan->importedRecipes = {"Imported"};
  // With recipeChange off the count adds 5, from 22 to 27, which is enough for the purge. The
  // recipe payloads are still expected in the inboxes below.
  countOutgoingMessages(*plan, false);
  EXPECT_EQ(plan->messageCounter, 27);
  for (const char* member : {"you", "them"}) {
    cloudRoot().child(kMessagesNode).child(member).child("old").setValue(
        CloudValue::Map{{"message", "stale"}});
  }
  // The manual clock stands still, so every record must carry exactly this number of milliseconds.
  dispatcher_->setNow(dispatch::Time(std::chrono::milliseconds(1704276000123)));
  sendMessages(*plan, false, cloudRoot());

  for (const char* member : {"you", "them"}) {
    SCOPED_TRACE(member);
    auto records = inbox(member);
    // 6 shopping, FULL, NOTES, RULESMODIF, two recipe payloads; the stale one is gone.
    ASSERT_EQ(records.size(), 11u);
    // A multiset keeps repeated types, so the counts below would show a payload sent twice.
    std::multiset<std::string> types;
    for (const CloudValue& record : records) {
      types.insert(textOf(record, kTypeKey));
      EXPECT_EQ(*record.find(kTimestampKey)->integer(), 1704276000123);
      EXPECT_EQ(textOf(record, kUserFromKey), "me");
      if (textOf(record, kTypeKey) != kShoppingListModif) {
        EXPECT_EQ(*record.find(kFirstDayOfWeekKey)->integer(), 3);
      }
    }
    EXPECT_EQ(types.count(kShoppingListModif), 6u);
    EXPECT_EQ(types.count(kFull), 1u);
    EXPECT_EQ(types.count(kNotes), 1u);
    EXPECT_EQ(types.count(kRulesModif), 1u);
    EXPECT_EQ(types.count(kRecipeModif), 2u);
    std::set<std::string> recipePayloads;
    for (const CloudValue& record : records) {
      if (textOf(record, kTypeKey) == kRecipeModif) recipePayloads.insert(textOf(record, kMessageKey));
    }
    // The recipe named in importedRecipes is left out of what is sent.
    EXPECT_EQ(recipePayloads, (std::set<std::string>{"Recipe+\nSoup;water", "RecipeRatings+\nSoup;4"}));
  }
  settleMessageCounter(*plan, false);
  EXPECT_EQ(plan->messageCounter, 7);
}

TEST_P(SendMessagesTest, NothingWithoutUserOrMembers) {
  // The first plan has nobody to send to, the second has a member but no user id. Only the second
  // could have filled the inbox checked below.
  auto noMembers = signedIn({});
  sendMessages(*noMembers, false, cloudRoot());
  auto emptyUser = signedIn({"you"});
  emptyUser->uid = "";
  sendMessages(*emptyUser, false, cloudRoot());
  EXPECT_TRUE(inbox("you").empty());
}

// The installed hooks count, send and settle along the store's own save.
TEST_F(SaveHooksTest, SavePipelineSendsThroughTheHooks) {
  installStoreHooks();
  auto live = signedIn({"you"});
  live->messageCounter = 25;
  live->mealPlan[19723] = store::TextList(21, "");
  live->mealPlan[19723][0] = "Oats";
  int saved = -1;
  live->requestSave(0, false, true, false, [&](int result) { saved = result; });
  // The save runs on the dispatcher's queues and the sending finishes separately, so both waits
  // are needed before the counter and the inbox are read.
  dispatcher_->runUntilIdle();
  waitForOutgoingMessages();
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(live->messageCounter, 6);  // 30 after counting, settled after the purge
  auto records = inbox("you");
  // Six shopping payloads and one FULL; the plan has no notes, rules or recipes that would add
  // more.
  ASSERT_EQ(records.size(), 7u);
  bool sawFull = false;
  for (const CloudValue& record : records) {
    if (textOf(record, kTypeKey) != kFull) continue;
    sawFull = true;
    EXPECT_NE(textOf(record, kMessageKey).find("\n19723;Oats;"), std::string::npos);
  }
  EXPECT_TRUE(sawFull);
  // The hooks are process-wide and would make saves in later tests send messages too.
  store::storeHooks() = {};
}

INSTANTIATE_TEST_SUITE_P(Backends, SendMessagesTest,
                         ::testing::Values(testing::Backend::embedded, testing::Backend::server),
                         testing::backendName);

// Empty sections keep their markers because applyFullState rejects a payload that lacks one.
// Semicolons in names are escaped so that they do not split the line.
TEST(FullPayload, EmptyPlanKeepsEveryMarker) {
  MealPlan plan;
  EXPECT_EQ(fullPayload(plan), "Extra+\nSnack+\nSnackDetail+\nWeekPlan+");
  plan.extras = {"Pie;Tart"};
  plan.extraDetails = {"crust"};
  plan.snackPlan[5] = {{"1.0.0", "Apple"}};
  EXPECT_EQ(fullPayload(plan),
            "Extra+\nPie#SEMICOLON#Tart;crust\nSnack+\n5;1.0.0;Apple\nSnackDetail+\nWeekPlan+");
}

// Unlike the full payload, an empty map gives no marker either, so the caller can tell from the
// empty string that there is nothing to send.
TEST(RecipePayload, EmptyCollectionGivesNothing) {
  const store::ImportedRecipes none(store::TextList{});
  EXPECT_EQ(recipePayload("CatMap+", store::TextMap{}, none), "");
  EXPECT_EQ(recipePayload("CatMap+", store::TextMap{{"a;b", "c"}}, none), "CatMap+\na#SEMICOLON#b;c");
}

}  // namespace
}  // namespace mensaro::sync
