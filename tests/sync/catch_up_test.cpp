/*
 * Checks the way from records waiting in a user's inbox to a changed meal plan. The first tests
 * build inbox maps by hand, turn them into a batch with buildMessageBatch and replay it; others
 * apply single records, fetch from a cloud tree on two backends, or start from the user id and
 * connections kept in the shared defaults. Senders are matched against the connections, so these
 * must be set before a fetch. Where a cloud answer is needed, the test waits for the cloud and
 * then drains the dispatcher before it looks at the result.
 */
#include "sync/catch_up.h"

#include "sync/appliers.h"
#include "sync/message.h"
#include "sync/sending.h"
#include "store/store_json.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace mensaro::sync {
namespace {

using cloud::CloudValue;
using store::MealPlan;
using store::MealPlanPtr;

constexpr long long kWeek = 19723;

CloudValue record(std::string type, std::string message, std::int64_t timestamp,
                  std::string from = "you") {
  return CloudValue::Map{{kTypeKey, std::move(type)},
                         {kMessageKey, std::move(message)},
                         {kTimestampKey, timestamp},
                         {kUserFromKey, std::move(from)}};
}

// Works on its own copy, so one good record can serve a whole table of cases. The value must be a
// map, as the result of map() is dereferenced straight away.
CloudValue with(CloudValue value, const char* key, CloudValue field) {
  (*value.map())[key] = std::move(field);
  return value;
}

CloudValue without(CloudValue value, const char* key) {
  value.map()->erase(key);
  return value;
}

MessageBatch batchOf(CloudValue::Map inbox, store::TextList connections) {
  return buildMessageBatch(std::make_shared<const CloudValue>(std::move(inbox)), connections);
}

// The completion has to run inside applyMessageBatch: no dispatcher is driven here, and a late
// call would leave the result null.
MealPlanPtr replay(const MealPlan& plan, const MessageBatch& batch) {
  MealPlanPtr result;
  applyMessageBatch(plan, batch, [&](MealPlanPtr store, bool failed) {
    EXPECT_FALSE(failed);
    result = std::move(store);
  });
  return result;
}

TEST(MessageBatch, AppliesOldestFirstWhateverThePushKeys) {
  // By timestamp the order is b, c, a, so slot 0 ends as Third. Slot 1 keeps One because the later
  // messages carry a single entry and leave the other slots alone.
  auto batch = batchOf({{"a", record(kWeekPlanModif, "WeekPlan+5+Third", 300)},
                        {"b", record(kWeekPlanModif, "WeekPlan+5+First;One", 100)},
                        {"c", record(kWeekPlanModif, "WeekPlan+5+Second", 200)}},
                       {"you"});
  MealPlan plan;
  auto result = replay(plan, batch);
  EXPECT_EQ(result->mealPlan.at(5)[0], "Third");
  EXPECT_EQ(result->mealPlan.at(5)[1], "One");
  EXPECT_TRUE(plan.mealPlan.empty());  // the store itself is not changed
}

// Only the last well-formed "FULL" is parsed; the result must be the same as
// applying every record in turn.
TEST(MessageBatch, SkippingEarlierFullStatesChangesNothing) {
  const std::string fullA = "Extra+\nPie;\nSnack+\n5;1.0.0;Apple\nSnackDetail+\nWeekPlan+\n5;A";
  const std::string fullB = "Extra+\nStew;\nSnack+\nSnackDetail+\nWeekPlan+\n12;B";
  // Has no Snack+ and SnackDetail+ sections, unlike the two above; the cases use it as the
  // malformed full state.
  const std::string broken = "Extra+\nTart;\nWeekPlan+\n5;C";
  const std::string initial =
      "Extra+\nCake;\nSnack+\nSnackDetail+\nWeekPlan+\n19;I\nRules+\nShoppingItems+\nEgg;1"
      "\nStores+\nAldi\nFridgeItems+";
  struct Case {
    const char* name;
    std::vector<CloudValue> records;
  };
  // Records between two full states count too: the notes and the initial state bring sections that
  // fullB lacks, so dropping everything before the last full state could lose them.
  const Case cases[] = {
      {"two full states with changes between and after",
       {record(kFull, fullA, 100), record(kWeekPlanModif, "WeekPlan+5+X", 150),
        record(kInitial, initial, 160), record(kNotes, "Notes+\n5;n", 170), record(kFull, fullB, 200),
        record(kExtrasModif, "Extra+Late", 300)}},
      {"the last full state is broken", {record(kFull, fullA, 100), record(kFull, broken, 200)}},
      {"only broken ones", {record(kFull, broken, 100), record(kExtrasModif, "Extra+Late", 300)}},
      {"same timestamp", {record(kFull, fullB, 100), record(kFull, fullA, 100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloudValue::Map inbox;
    MealPlan oneByOne;
    // Old content in a week that no message names shows whether a replay clears or keeps it, and
    // both ways must agree.
    oneByOne.mealPlan[1] = store::TextList(21, "old");
    // Keys k0, k1 and so on follow the order of the table, in which the reference store is filled.
    // With equal timestamps the batch has to keep this order to match it.
    int key = 0;
    for (const CloudValue& value : c.records) {
      std::string name = "k";  // appended: "k" + std::string upsets GCC 12 at -O3
      inbox.emplace(name.append(std::to_string(key++)), value);
      applyMessage(value, oneByOne);
    }
    MealPlan base;
    base.mealPlan[1] = store::TextList(21, "old");
    auto batched = replay(base, batchOf(inbox, {"you"}));
    EXPECT_EQ(store::storeJson(*batched), store::storeJson(oneByOne));

    // The same records read without their messages, which are then asked
    // for one at a time: the same result, each message asked for at most
    // once, and no "FULL" but the one applied.
    CloudValue::Map skeleton;
    // Leaves type, timestamp and sender in place, enough for the batch to accept and sort the
    // records without their messages.
    for (const auto& [key, value] : inbox) skeleton.emplace(key, without(value, kMessageKey));
    MessageBatch fetched = batchOf(skeleton, {"you"});
    std::vector<std::string> asked;
    // Answers from the full inbox and notes the request. It holds inbox and asked by reference, so
    // both must outlive the replay.
    fetched.messages = [&](const std::string& pushKey) {
      asked.push_back(pushKey);
      return *inbox.at(pushKey).find(kMessageKey);
    };
    auto streamed = replay(base, fetched);
    EXPECT_EQ(store::storeJson(*streamed), store::storeJson(oneByOne));
    std::set<std::string> once(asked.begin(), asked.end());
    EXPECT_EQ(once.size(), asked.size());
    size_t fullsApplied = 0;
    for (const std::string& key : asked) {
      const CloudValue& value = inbox.at(key);
      // A malformed FULL has to be fetched before it can be recognised, so only well-formed ones
      // are counted.
      if (*value.find(kTypeKey) == CloudValue(kFull) &&
          carriesFullState(*value.find(kMessageKey)->text())) {
        ++fullsApplied;
      }
    }
    EXPECT_LE(fullsApplied, 1u);
  }
}

// A record removed between the read of the inbox and the read of its message
// is one without a message: the others still apply.
TEST(MessageBatch, MessagesGoneSinceTheInboxWasReadAreSkipped) {
  MessageBatch batch = batchOf({{"a", without(record(kExtrasModif, "", 100), kMessageKey)},
                                {"b", without(record(kExtrasModif, "", 200), kMessageKey)}},
                               {"you"});
  batch.messages = [](const std::string& pushKey) {
    return pushKey == "a" ? CloudValue() : CloudValue("Extra+Stew");
  };
  MealPlan plan;
  EXPECT_EQ(replay(plan, batch)->extras, store::TextList({"Stew"}));
}

// Inbox records are written by other people's devices: only well-formed
// records from a connection are accepted.
TEST(MessageBatch, SkipsRecordsThatAreNotAccepted) {
  // The map cases differ from this record in a single field, and the check after the loop shows
  // that it is accepted as it stands, so a refusal comes from that field.
  const CloudValue good = record(kRulesModif, "Rules+\n1;2;3;4;5;6;7;8", 100);
  struct Case {
    const char* name;
    CloudValue value;
    store::TextList connections;
  };
  // An empty sender is refused even with an empty connection listed. That matters because
  // splitting the stored connections can leave an empty piece, as in
  // SignsTheLoadedStoreInAndReplays.
  const Case cases[] = {
      {"no timestamp", without(good, kTimestampKey), {"you"}},
      {"timestamp as text", with(good, kTimestampKey, "100"), {"you"}},
      {"timestamp as a map", with(good, kTimestampKey, CloudValue::Map{{"a", 1}}), {"you"}},
      {"no sender", without(good, kUserFromKey), {"you"}},
      {"sender is not a connection", with(good, kUserFromKey, "stranger"), {"you"}},
      {"sender differs in case", with(good, kUserFromKey, "YOU"), {"you"}},
      {"empty sender and an empty connection", with(good, kUserFromKey, ""), {"you", ""}},
      {"sender as a number", with(good, kUserFromKey, 5), {"you", "5"}},
      {"no type", without(good, kTypeKey), {"you"}},
      {"empty type", with(good, kTypeKey, ""), {"you"}},
      {"record is a text", CloudValue("FULL"), {"you"}},
      {"record is a number", CloudValue(7), {"you"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(batchOf({{"k", c.value}}, c.connections).empty());
  }
  EXPECT_FALSE(batchOf({{"k", good}}, {"you"}).empty());
  // Inbox values that are not maps give an empty batch.
  EXPECT_TRUE(buildMessageBatch(std::make_shared<const CloudValue>("text"), {"you"}).empty());
  EXPECT_TRUE(buildMessageBatch(nullptr, {"you"}).empty());
}

TEST(ApplyMessage, UnusableRecordsChangeNothing) {
  MealPlan plan;
  plan.mealRules = {{"1", "2", "3", "4", "5", "6", "7", "8"}};
  applyMessage(record(kRulesModif, "", 1), plan);
  applyMessage(record("RULES", "Rules+\n", 1), plan);
  applyMessage(record("rulesmodif", "Rules+\n", 1), plan);
  applyMessage(with(record(kRulesModif, "Rules+\n", 1), kMessageKey, 12), plan);
  EXPECT_EQ(plan.mealRules.size(), 1u);
  // The counterpart: a usable record does clear the rules, so the rule still there before shows
  // that the four records were refused.
  applyMessage(record(kRulesModif, "Rules+\nnull", 1), plan);
  EXPECT_TRUE(plan.mealRules.empty());
}

TEST(ApplyMessage, FirstDayOfWeekOfTheRecord) {
  struct Case {
    const char* name;
    std::optional<CloudValue> firstDay;
    size_t slot;  // where Monday's breakfast lands for a Sunday-first store
  };
  const Case cases[] = {
      {"absent: the store's own", std::nullopt, 0},
      {"Monday first", CloudValue(0), 3},
      {"Sunday first", CloudValue(6), 0},
      {"not a number", CloudValue("0"), 0},
      {"out of range", CloudValue(12), 0},
      {"far out of range", CloudValue(std::int64_t{-9223372036854775807LL}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MealPlan plan;
    // The store begins its week on Sunday. A Monday-first message puts Oats on Monday, which moves
    // on by weekShift(0, 6) = 1 day, three slots, to slot 3. Without a usable first day the
    // store's own setting is taken, nothing moves and Oats stays in slot 0.
    plan.firstDateOfWeek = 6;
    CloudValue value = record(kWeekPlanModif, "WeekPlan+19723+Oats", 1);
    if (c.firstDay) value = with(value, kFirstDayOfWeekKey, *c.firstDay);
    applyMessage(value, plan);
    EXPECT_EQ(plan.mealPlan.at(kWeek)[c.slot], "Oats");
  }
}

// Fetches against a tree of the test's own, on either backend.
class FetchTest : public testing::BackendSyncTest {
 protected:
  cloud::CloudRef inboxOf(const std::string& user) {
    return cloudRoot().child(kMessagesNode).child(user);
  }
  // Runs a fetch to its completion.
  MealPlanPtr fetch(MealPlanPtr plan) {
    MealPlanPtr result;
    int calls = 0;
    fetchPendingMessages(plan, cloudRoot(), [&](MealPlanPtr store, bool failed) {
      EXPECT_FALSE(failed);
      result = std::move(store);
      ++calls;
    });
    // The read has to be answered first; drain then runs what the answer queued. The lambda writes
    // to locals, so the completion must have run before this method returns, and exactly once.
    waitForCloud();
    dispatcher_->drain();
    EXPECT_EQ(calls, 1);
    return result;
  }
};

TEST_P(FetchTest, WithoutUserTheStoreComesBackAtOnce) {
  for (std::optional<std::string> uid : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto plan = MealPlan::create();
    plan->uid = uid;
    MealPlanPtr result;
    // Neither the cloud nor the dispatcher is waited for, so the completion must run within the
    // call.
    fetchPendingMessages(plan, cloudRoot(), [&](MealPlanPtr store, bool) { result = store; });
    EXPECT_EQ(result, plan);
  }
}

TEST_P(FetchTest, EmptyInboxGivesTheStoreItself) {
  auto plan = MealPlan::create();
  plan->uid = "me";
  plan->connections = {"you"};
  EXPECT_EQ(fetch(plan), plan);
}

TEST_P(FetchTest, ReplaysOntoASnapshotEveryTime) {
  inboxOf("me").child("k1").setValue(record(kExtrasModif, "Extra+Pie", 100));
  inboxOf("me").child("k2").setValue(record(kExtrasModif, "Extra+Stew", 50, "stranger"));
  auto plan = MealPlan::create();
  plan->uid = "me";
  plan->connections = {"you"};
  auto first = fetch(plan);
  // The second fetch finds the same record again, since fetching leaves the inbox as it is. One
  // Pie and not two shows that the first replay did not touch the plan.
  auto second = fetch(plan);
  ASSERT_NE(first, plan);
  EXPECT_EQ(first->extras, store::TextList({"Pie"}));
  EXPECT_EQ(second->extras, store::TextList({"Pie"}));
  EXPECT_TRUE(plan->extras.empty());
}

// What one member sends, another member's fetch replays into the same
// collections, whatever their first days of the week.
TEST_P(FetchTest, SentMessagesReplayIntoTheSameCollections) {
  auto sender = MealPlan::create();
  sender->uid = "you";
  sender->connections = {"me"};
  sender->firstDateOfWeek = 0;
  sender->mealPlan[kWeek] = store::TextList(21);
  sender->mealPlan[kWeek][0] = "Oats";
  sender->mealPlan[kWeek][20] = "Roast";
  sender->detailPlan[kWeek] = store::TextList(21);
  sender->snackPlan[kWeek] = {{"7.0.0", "Tea"}};
  // Looks like a section heading of a message, and must still arrive as an ordinary extra.
  sender->extras = {"Snack+Cake"};
  sender->extraDetails = {"sweet"};
  sender->dailyNotes[kWeek] = {"", "Tuesday", "", "", "", "", ""};
  sender->shoppingList = {{"Milk", "2"}};
  sender->stores = {"Aldi"};
  sender->recipeChange = true;
  sender->recipeMapping = {{"Soup", {"water", "salt"}}};
  sendMessages(*sender, false, cloudRoot());

  auto receiver = MealPlan::create();
  receiver->uid = "me";
  receiver->connections = {"you"};
  receiver->firstDateOfWeek = 6;  // Sunday first
  auto result = fetch(receiver);
  // Monday 1 January 2024 is day 2 of the receiver's week 19723; Sunday
  // 7 January is day 1 of its week 19730.
  EXPECT_EQ(result->mealPlan.at(kWeek)[3], "Oats");
  // One day is three slots: 0 becomes 3, while 20 becomes 23, slot 2 of the next week. The snack
  // of day 7 likewise wraps to day 1 there, and the note moves from index 1 to 2 within its week.
  EXPECT_EQ(result->mealPlan.at(kWeek + 7)[2], "Roast");
  EXPECT_EQ(result->snackPlan.at(kWeek + 7), (store::SnackWeek{{"1.0.0", "Tea"}}));
  EXPECT_EQ(result->dailyNotes.at(kWeek)[2], "Tuesday");
  EXPECT_EQ(result->extras, store::TextList({"Snack+Cake"}));
  EXPECT_EQ(result->shoppingList, (store::Rows{{"Milk", "2"}}));
  EXPECT_EQ(result->stores, store::TextList({"Aldi"}));
  EXPECT_EQ(result->recipeMapping.at("Soup"), store::TextList({"water", "salt"}));
  // The sender set no suggestions; Soup comes from the recipe it sent.
  EXPECT_EQ(result->suggestions, store::TextList({"Soup"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, FetchTest,
                         ::testing::Values(testing::Backend::embedded, testing::Backend::server),
                         testing::backendName);

// The catch-up uses the process-wide tree (the embedded file under the root).
class CatchUpTest : public testing::SyncTest {
 protected:
  cloud::CloudRef inboxOf(const std::string& user) {
    return cloudRoot().child(kMessagesNode).child(user);
  }
  // Leaves exactly these (nothing where absent) as the shared suite's user id
  // and connections.
  void storeSignIn(const std::optional<foundation::DefaultsValue>& uid,
                   const std::optional<foundation::DefaultsValue>& connections) {
    // Both keys are removed first, so that a value from the previous case cannot pass for an
    // absent one.
    sharedSuite().remove(store::kUidKey);
    sharedSuite().remove(store::kConnectionsKey);
    if (uid) sharedSuite().set(store::kUidKey, *uid);
    if (connections) sharedSuite().set(store::kConnectionsKey, *connections);
  }
};

TEST_F(CatchUpTest, DoesNotApplyWithoutAHousehold) {
  struct Case {
    const char* name;
    std::optional<foundation::DefaultsValue> uid, connections;
  };
  // The connections text is split at #, so #you starts with an empty piece, and that alone means
  // no household even though a member follows.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt},
      {"no connections", foundation::DefaultsValue("me"), std::nullopt},
      {"empty user id", foundation::DefaultsValue(""), foundation::DefaultsValue("you")},
      {"first connection empty", foundation::DefaultsValue("me"), foundation::DefaultsValue("#you")},
      {"user id not a text", foundation::DefaultsValue(42), foundation::DefaultsValue("you")},
      {"connections not a text", foundation::DefaultsValue("me"),
       foundation::DefaultsValue(foundation::DefaultsArray{"you"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSignIn(c.uid, c.connections);
    auto loaded = MealPlan::create();
    bool built = false;
    EXPECT_FALSE(catchUpHousehold(loaded, [&](MealPlanPtr, bool) { built = true; }));
    EXPECT_FALSE(built);
    EXPECT_FALSE(loaded->uid.has_value());
  }
}

TEST_F(CatchUpTest, SignsTheLoadedStoreInAndReplays) {
  sharedSuite().set(store::kUidKey, "me");
  // The closing # yields an empty last piece, which catchUpHousehold keeps in the connections.
  sharedSuite().set(store::kConnectionsKey, "you#them#");
  // Comes from the second member, so the whole list is matched and not just its first entry.
  inboxOf("me").child("k1").setValue(record(kExtrasModif, "Extra+Pie", 100, "them"));
  auto loaded = MealPlan::create();
  MealPlanPtr built;
  int calls = 0;
  EXPECT_TRUE(catchUpHousehold(loaded, [&](MealPlanPtr store, bool failed) {
    EXPECT_FALSE(failed);
    built = std::move(store);
    ++calls;
  }));
  waitForCloud();
  dispatcher_->drain();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(loaded->uid, "me");
  EXPECT_EQ(loaded->connections, store::TextList({"you", "them", ""}));
  // The replay went onto the loaded store itself: no copy of it was made.
  EXPECT_EQ(built, loaded);
  EXPECT_EQ(built->extras, store::TextList({"Pie"}));
}

// The companion's sign-in takes the user alone too (backups need no
// household); empty member ids are dropped.
TEST_F(CatchUpTest, SignInTakesTheUserWithOrWithoutAHousehold) {
  struct Case {
    const char* name;
    std::optional<foundation::DefaultsValue> uid, connections;
    bool signsIn;
    store::TextList members;
  };
  // The user id alone decides about signing in; connections that are missing or of the wrong type
  // merely leave the members empty. Here you#them# gives two members, where catchUpHousehold keeps
  // a third, empty one.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, false, {}},
      {"empty user id", foundation::DefaultsValue(""), foundation::DefaultsValue("you"), false, {}},
      {"user id not a text", foundation::DefaultsValue(42), foundation::DefaultsValue("you"), false, {}},
      {"user alone", foundation::DefaultsValue("me"), std::nullopt, true, {}},
      {"connections not a text", foundation::DefaultsValue("me"),
       foundation::DefaultsValue(foundation::DefaultsArray{"you"}), true, {}},
      {"household", foundation::DefaultsValue("me"), foundation::DefaultsValue("you#them#"), true,
       {"you", "them"}},
      {"empty pieces", foundation::DefaultsValue("me"), foundation::DefaultsValue("#you##"), true,
       {"you"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSignIn(c.uid, c.connections);
    auto live = MealPlan::create();
    EXPECT_EQ(signInFromSharedSuite(*live), c.signsIn);
    EXPECT_EQ(live->uid.has_value(), c.signsIn);
    // Without a sign-in the members stay empty too, even where connections are stored.
    EXPECT_EQ(live->connections, c.members);
  }
}

}  // namespace
}  // namespace mensaro::sync
