/*
 * Tests how takeInInbox brings the records that other members sent into a member's live plan. A
 * test writes records into the inbox of user "me" with `fill`, builds that user's plan with
 * `liveStore`, and has `takeIn` drive the dispatcher and the cloud in turn until the report
 * arrives. It then compares the report with what is left behind: the inbox keys, the plan's extras
 * and the processed ids kept in the user defaults. Cloud writes are not finished when they are
 * issued, so `inboxKeys` waits before it reads. The wording of a report is tested apart, without a
 * cloud.
 */
#include "sync/inbox_intake.h"

#include "platform/foundation/files.h"
#include "sync/message.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace mensaro::sync {
namespace {

using cloud::CloudValue;
using store::MealPlanPtr;

// The message is a CloudValue rather than text so that a case can send a wrong type, such as the
// integer 7. The default sender is one of the connections that `liveStore` sets.
CloudValue record(std::string type, CloudValue message, std::int64_t timestamp, std::string from = "bob") {
  return CloudValue::Map{{kTypeKey, std::move(type)},
                         {kMessageKey, std::move(message)},
                         {kTimestampKey, timestamp},
                         {kUserFromKey, std::move(from)}};
}

// Works on its own copy, which must hold a map, because map() is dereferenced unchecked.
CloudValue without(CloudValue value, const char* key) {
  value.map()->erase(key);
  return value;
}

class InboxIntakeTest : public testing::BackendSyncTest {
 protected:
  cloud::CloudRef inboxRef() { return cloudRoot().child(kMessagesNode).child("me"); }

  // The uid must match the child that `inboxRef` names. Bob and carol are the accepted senders,
  // which makes "mallory" a stranger.
  MealPlanPtr liveStore() {
    auto live = store::MealPlan::create();
    live->uid = "me";
    live->connections = {"bob", "carol"};
    live->firstDateOfWeek = 0;
    return live;
  }

  // Adds to what the inbox already holds and returns without waiting for the writes.
  void fill(const std::vector<std::pair<std::string, CloudValue>>& records) {
    for (const auto& [key, value] : records) inboxRef().child(key).setValue(value);
  }

  // Waits first, so that removals still under way count as done. An emptied inbox reads as no map
  // and gives an empty list.
  std::vector<std::string> inboxKeys() {
    waitForCloud();
    std::vector<std::string> keys;
    CloudValue value = readCloud(inboxRef());
    if (const auto* map = value.map()) {
      for (const auto& [key, _] : *map) keys.push_back(key);
    }
    return keys;
  }

  // A missing key and an empty array both give an empty list, so the tests accept either as
  // "nothing remembered".
  static std::vector<std::string> processedIds() {
    std::vector<std::string> ids;
    auto value = foundation::UserDefaults::standard().object(kProcessedMessageIdsKey);
    if (!value) return ids;
    for (const auto& id : std::get<foundation::DefaultsArray>(value->storage())) ids.push_back(*id.text());
    return ids;
  }

  // Runs the intake to its end; `meanwhile` runs once the inbox has been read.
  IntakeReport takeIn(const MealPlanPtr& live, const std::function<void()>& meanwhile = {}) {
    // The callback writes to this local by reference, so the whole intake has to finish before the
    // function returns.
    std::optional<IntakeReport> report;
    dispatch::mainQueue().async([&] {
      takeInInbox(live, cloudRoot(), [&](IntakeReport r) {
        EXPECT_TRUE(dispatch::current().isMainThread());
        EXPECT_FALSE(report.has_value()) << "done ran twice";
        report = std::move(r);
      });
    });
    dispatcher_->drain();
    waitForCloud();
    if (meanwhile) meanwhile();
    // Each round runs the queued work and then waits for the cloud, whose answer may queue the
    // next step. The limit of 50 turns an intake that does not report into a failed check instead
    // of an endless loop.
    for (int round = 0; round < 50 && !report; ++round) {
      dispatcher_->drain();
      waitForCloud();
    }
    // One more drain after the report gives a second call of done the chance to show up.
    dispatcher_->drain();
    EXPECT_TRUE(report.has_value());
    return report.value_or(IntakeReport());
  }
};

TEST_P(InboxIntakeTest, TakesInRemovesAndCounts) {
  const std::string brokenFull = "Extra+\nPie;\nWeekPlan+\n5;C";  // no snack sections
  // These four sections would do for a full payload, but an initial one also needs those from
  // Rules+ to FridgeItems+.
  const std::string brokenInitial = "Extra+\nSnack+\nSnackDetail+\nWeekPlan+\n5;C";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, CloudValue>> inbox;
    std::vector<std::string> processedBefore;
    std::vector<std::pair<std::string, long long>> takenIn;
    long long unusable;
    std::vector<std::string> remaining;
    store::TextList extras;  // of the live store afterwards
  };
  // In the first row key order and time order differ: k1 carries Stew at 200 and k2 carries Pie at
  // 100, so extras of Pie, Stew prove that the timestamp decides. In the last row k1 is already
  // listed as processed, so it leaves the inbox but adds neither Pie nor a count.
  const Case cases[] = {
      {"members' records, oldest first, counted per sender",
       {{"k1", record(kExtrasModif, "Extra+Stew", 200, "carol")},
        {"k2", record(kExtrasModif, "Extra+Pie", 100)},
        {"k3", record(kWeekPlanModif, "WeekPlan+19723+Soup", 300)}},
       {},
       {{"bob", 2}, {"carol", 1}},
       0,
       {},
       {"Pie", "Stew"}},
      {"records that can never be used are removed and counted",
       {{"k1", record("BOGUS", "Extra+Pie", 100)},
        {"k2", record(kFull, brokenFull, 110)},
        {"k3", record(kInitial, brokenInitial, 120)},
        {"k4", without(record(kExtrasModif, "Extra+Pie", 130), kTimestampKey)},
        {"k5", record(kExtrasModif, "", 140)},
        {"k6", CloudValue("not a record")},
        {"k7", without(record(kExtrasModif, "Extra+Pie", 150), kUserFromKey)},
        {"k8", record(kExtrasModif, CloudValue(std::int64_t{7}), 160)},
        {"k9", record("", "Extra+Pie", 170)}},
       {},
       {},
       9,
       {},
       {}},
      {"a stranger's record stays where it is",
       {{"k1", record(kExtrasModif, "Extra+Evil", 100, "mallory")},
        {"k2", record(kExtrasModif, "Extra+Pie", 200)}},
       {},
       {{"bob", 1}},
       0,
       {"k1"},
       {"Pie"}},
      {"a record applied before (its removal failed) is removed, not applied again",
       {{"k1", record(kExtrasModif, "Extra+Pie", 100)}, {"k2", record(kExtrasModif, "Extra+Stew", 200)}},
       {"k1", "gone-long-ago"},
       {{"bob", 1}},
       0,
       {},
       {"Stew"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stranger's row leaves k1 in the inbox on purpose, so each row starts by clearing it.
    inboxRef().removeValue();
    foundation::UserDefaults::standard().set(
        kProcessedMessageIdsKey, foundation::DefaultsArray(c.processedBefore.begin(), c.processedBefore.end()));
    fill(c.inbox);
    waitForCloud();
    MealPlanPtr live = liveStore();

    IntakeReport report = takeIn(live);
    EXPECT_FALSE(report.problem) << *report.problem;
    EXPECT_EQ(report.takenIn, c.takenIn);
    EXPECT_EQ(report.unusable, c.unusable);
    EXPECT_EQ(inboxKeys(), c.remaining);
    EXPECT_EQ(live->extras, c.extras);
    // Ids are dropped once their records are gone, even "gone-long-ago", which matches no record
    // in the inbox.
    EXPECT_TRUE(processedIds().empty());
    EXPECT_FALSE(live->noMessages);
    if (c.takenIn.empty()) {
      EXPECT_TRUE(live->mealPlan.empty());
    } else {
      // What was taken in was saved as the plan's own.
      const std::string reserve =
          store::testing::readText(store::MealPlan::documentsDirectory() / store::kReserveFile);
      for (const std::string& dish : c.extras) EXPECT_NE(reserve.find(dish), std::string::npos) << reserve;
    }
  }
}

// The intake may remove just the records it has read. K2 is written after the read, so clearing
// the whole inbox would lose it unseen.
TEST_P(InboxIntakeTest, ARecordArrivingMeanwhileStays) {
  fill({{"k1", record(kExtrasModif, "Extra+Pie", 100)}});
  MealPlanPtr live = liveStore();
  IntakeReport report = takeIn(live, [&] { fill({{"k2", record(kExtrasModif, "Extra+Late", 200)}}); });
  EXPECT_EQ(report.totalTakenIn(), 1);
  EXPECT_EQ(live->extras, store::TextList({"Pie"}));
  EXPECT_EQ(inboxKeys(), std::vector<std::string>({"k2"}));
}

// A save that fails must leave every record in the inbox, so nothing the
// other members sent is lost.
TEST_P(InboxIntakeTest, FailedSaveRemovesNothing) {
  fill({{"k1", record(kExtrasModif, "Extra+Pie", 100)}, {"k2", record("BOGUS", "x", 200)}});
  // EIO makes each write step fail, while 0 lets the other steps go ahead.
  foundation::setFileFaultInjector([](foundation::FileStep step, const std::filesystem::path&) {
    return step == foundation::FileStep::write ? EIO : 0;
  });
  MealPlanPtr live = liveStore();
  IntakeReport report = takeIn(live);
  // The injector stays in force until it is replaced, so it is reset before the checks touch the
  // cloud again.
  foundation::setFileFaultInjector({});
  EXPECT_TRUE(report.saveFailed);
  EXPECT_TRUE(report.problem.has_value());
  EXPECT_EQ(inboxKeys(), std::vector<std::string>({"k1", "k2"}));
  // A listed id means "remove without applying", so an id remembered here would make the next
  // intake drop a record that was not saved.
  EXPECT_TRUE(processedIds().empty());
  EXPECT_FALSE(live->noMessages);
}

TEST_P(InboxIntakeTest, WithoutUserNothingIsRead) {
  fill({{"k1", record(kExtrasModif, "Extra+Pie", 100)}});
  auto live = store::MealPlan::create();
  bool done = false;
  // Called directly, with no drain before `done` is checked: without a uid the callback has to run
  // before takeInInbox returns.
  takeInInbox(live, cloudRoot(), [&](IntakeReport report) {
    done = true;
    EXPECT_EQ(report.totalTakenIn(), 0);
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(inboxKeys(), std::vector<std::string>({"k1"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, InboxIntakeTest,
                         ::testing::Values(testing::Backend::embedded, testing::Backend::server),
                         testing::backendName);

TEST(DescribeIntake, Lines) {
  struct Case {
    IntakeReport report;
    std::vector<std::string> lines;
  };
  // An empty report gives no lines at all, the skipped line appears only for a count above zero,
  // and 1 takes the singular.
  const Case cases[] = {
      {{}, {}},
      {{{{"bob", 3}}, 0, {}, false}, {"took in 3 messages from bob"}},
      {{{{"bob", 1}, {"carol", 2}}, 1, {}, false},
       {"took in 1 message from bob, 2 messages from carol", "skipped 1 message that could never be used"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describeIntake(c.report), c.lines);
}

}  // namespace
}  // namespace mensaro::sync
