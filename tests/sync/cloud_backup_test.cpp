// Cloud backups: the record, when uploads happen (virtual time), what the
// watch decides, and the restore with its merge, retries and bad records;
// then two devices of one user on each cloud backend.

#include "sync/cloud_backup.h"

#include "backup_test_support.h"
#include "platform/foundation/files.h"
#include "store/serializers.h"
#include "store/week_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace mensaro::sync {
namespace {

using cloud::CloudValue;
using std::chrono::milliseconds;
using std::chrono::seconds;
using store::MealPlan;
using store::MealPlanPtr;

// Week keys are day numbers counted from 1970-01-01, so kWeek + 7 is the next Monday and kWeek - 7
// the one before. Store timestamps are in seconds instead, and kDay is in that unit; the two
// constants must not be mixed.
constexpr long long kWeek = 19723;  // a Monday
constexpr long long kDay = 86400;

// A missing file reads as an empty string, the same as an empty one, so tests that care whether a
// file is there ask std::filesystem::exists instead.
std::string fileText(const std::filesystem::path& file) {
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

std::filesystem::path documents() { return MealPlan::documentsDirectory(); }

// The fallback -99 matches no time used in these tests, so a key that was never written fails a
// comparison instead of passing as 0.
long long storedDatabaseTimestamp() {
  return foundation::UserDefaults::standard().integer(store::kDatabaseTimestampKey).value_or(-99);
}

class CloudBackupTest : public testing::BackupTestBase<testing::SyncTest> {
 protected:
  // A store of another device of the same user, as its upload would record it.
  static MealPlanPtr otherDevice(long long internalTimestamp) {
    // The plan is built in memory and not saved, so it leaves no files behind that a test could
    // mistake for the restoring device's own. It fills kWeek + 7 and kWeek + 14 but leaves kWeek
    // alone, so a test can put local meals there and see whether a restore keeps them.
    auto plan = signedInStore();
    plan->internalTimestamp = internalTimestamp;
    setMeal(*plan, kWeek + 7, 0, "Curry");
    plan->snackPlan[kWeek + 7]["1.0.0"] = "Apple";
    plan->dailyNotes[kWeek + 14] = store::TextList(7, "");
    plan->dailyNotes[kWeek + 14][3] = "Market day";
    plan->shoppingList = {{"Eggs", "", "6"}};
    plan->suggestions = {"Pancakes"};
    plan->recipeMapping = {{"Curry", {"rice", "spice"}}};
    // The imported recipe stands in the mapping as well as in importedRecipes. That overlap lets
    // the tests see that a record leaves it out of the mapping text while "Curry" stays in.
    plan->recipeMapping["Imported pie"] = {"crust"};
    plan->importedRecipes = {"Imported pie"};
    return plan;
  }
  static std::shared_ptr<const CloudValue> recordOf(const MealPlan& plan) {
    return std::make_shared<const CloudValue>(backupRecord(plan));
  }
};

// ---- The record ----

TEST_F(CloudBackupTest, RecordHoldsTheFileBodiesWithoutImportedRecipes) {
  auto plan = otherDevice(5000);
  plan->firstDateOfWeek = 6;
  const CloudValue record = backupRecord(*plan);
  ASSERT_TRUE(record.isMap());
  // The 26 entries are the 23 file texts read back below plus timestamp, shoppingTimestamp and
  // firstDayOfWeek. A new file in the backup has to change this count and the loop bound together.
  EXPECT_EQ(record.map()->size(), 26u);
  EXPECT_EQ(*record.find("timestamp")->integer(), 5000);
  EXPECT_EQ(*record.find("shoppingTimestamp")->integer(), 5000);
  EXPECT_EQ(*record.find("firstDayOfWeek")->integer(), 6);
  EXPECT_EQ(*record.find("weekPlan")->text(), *store::serializeFile(*plan, store::kWeekPlannerFile));
  EXPECT_EQ(*record.find("shoppingItems")->text(), *store::serializeFile(*plan, store::kShoppingListFile));
  EXPECT_EQ(record.find("recipeMapping")->text()->find("Imported pie"), std::string::npos);
  EXPECT_NE(record.find("recipeMapping")->text()->find("Curry"), std::string::npos);

  // The fallbacks are 0 and 0 while the plan holds 6 and 5000, so the values checked below can
  // only have come from the record. The texts are compared with serializeFile's third argument
  // set, the form that leaves imported recipes out.
  const BackupContents contents = readBackupRecord(*record.map(), 0, 0);
  for (size_t i = 0; i < 23; ++i) {
    EXPECT_EQ(contents.texts[i], *store::serializeFile(*plan, store::kRestoreFileOrder[i], true))
        << store::kRestoreFileOrder[i];
  }
  EXPECT_EQ(contents.firstDayOfWeek, 6);
  EXPECT_EQ(contents.timestamp, 5000);
}

// Each case reads with the fallbacks 3 and 77, so a result of 3 or 77 means the record's own value
// was refused. A first day of 7 is out of range and gives 3, but -1 is a legal "not set" and comes
// through as -1. A timestamp must be an integer: the text "1700000000" is not converted and gives
// 77.
TEST_F(CloudBackupTest, RecordValuesOfTheWrongKindReadAsAbsent) {
  struct Case {
    const char* name;
    CloudValue::Map record;
    std::string weekPlan;
    long long firstDay;
    long long timestamp;
  };
  const Case cases[] = {
      {"empty record", {}, "", 3, 77},
      {"text keys holding numbers", {{"weekPlan", 42}, {"timestamp", 9}}, "", 3, 9},
      {"timestamp as text", {{"weekPlan", "\n1;A"}, {"timestamp", "1700000000"}}, "\n1;A", 3, 77},
      {"timestamp as map", {{"timestamp", CloudValue::Map{{"x", 1}}}}, "", 3, 77},
      {"first day as text", {{"firstDayOfWeek", "Monday"}}, "", 3, 77},
      {"first day out of range", {{"firstDayOfWeek", 7}}, "", 3, 77},
      {"first day -1 (not set)", {{"firstDayOfWeek", -1}}, "", -1, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BackupContents contents = readBackupRecord(c.record, 3, 77);
    EXPECT_EQ(contents.texts[0], c.weekPlan);
    EXPECT_EQ(contents.firstDayOfWeek, c.firstDay);
    EXPECT_EQ(contents.timestamp, c.timestamp);
  }
}

// ---- Uploads ----

TEST_F(CloudBackupTest, NeverObservedUploadsOnePointFiveSecondsAfterTheSave) {
  // dbTimestamp is left as the new store has it, which stands for a cloud copy not yet observed.
  // The two steps of 1499 ms and 1 ms pin the upload to 1500 ms exactly: nothing is stored before,
  // and the record is there after.
  auto live = signedInStore();
  setMeal(*live, kWeek, 0, "Oats");
  ASSERT_EQ(save(live), 1);
  EXPECT_TRUE(live->backupScheduled);
  dispatcher_->advance(milliseconds(1499));
  EXPECT_TRUE(storedBackup().isNull());
  dispatcher_->advance(milliseconds(1));
  EXPECT_FALSE(live->backupScheduled);
  const CloudValue stored = storedBackup();
  ASSERT_TRUE(stored.isMap());
  EXPECT_EQ(*stored.find("timestamp")->integer(), live->internalTimestamp);
  EXPECT_EQ(count(BackupEvent::uploaded), 1u);
}

TEST_F(CloudBackupTest, CloudCopyMoreThanADayOlderUploadsAtOnce) {
  auto live = signedInStore();
  setMeal(*live, kWeek, 0, "Oats");
  // A gap of 172800 seconds is over the limit of 86400, so the record is stored with no step of
  // the virtual clock. The comparison is strict, as the second store shows: a gap of exactly 86400
  // still takes the delayed path.
  live->dbTimestamp = dispatch::nowSeconds() - 2 * kDay;
  ASSERT_EQ(save(live), 1);
  EXPECT_FALSE(live->backupScheduled);
  EXPECT_TRUE(storedBackup().isMap());

  // Exactly one day older still waits.
  auto second = signedInStore("other");
  setMeal(*second, kWeek, 0, "Oats");
  second->dbTimestamp = dispatch::nowSeconds() - kDay;
  ASSERT_EQ(save(second), 1);
  EXPECT_TRUE(second->backupScheduled);
}

// A second save during the wait adds no upload; the one upload carries the
// store as it is when it runs, changes made after the last save included.
TEST_F(CloudBackupTest, SavesDuringTheWaitShareOneUploadOfTheLatestStore) {
  // The saves fall at 0 and 500 ms, the unsaved change at 1000 ms and the upload at 1500 ms. A
  // second save must not restart the wait: if it did, the upload would move to 2000 ms and
  // backupScheduled would still be true at the check.
  auto live = signedInStore();
  setMeal(*live, kWeek, 0, "First");
  ASSERT_EQ(save(live), 1);
  dispatcher_->advance(milliseconds(500));
  setMeal(*live, kWeek, 0, "Second");
  ASSERT_EQ(save(live), 1);
  dispatcher_->advance(milliseconds(500));
  setMeal(*live, kWeek, 1, "Unsaved");
  dispatcher_->advance(milliseconds(500));  // 1.5 s after the first save
  EXPECT_FALSE(live->backupScheduled);
  const CloudValue stored = storedBackup();
  ASSERT_TRUE(stored.isMap());
  const std::string weekPlan = *stored.find("weekPlan")->text();
  // Slots 0 and 1 of the week stand next to each other in the text with a semicolon between, so
  // this one search proves both the replaced meal and the unsaved one.
  EXPECT_NE(weekPlan.find("Second;Unsaved"), std::string::npos) << weekPlan;
  // Longer than another full wait, so an upload scheduled by the second save would show up in the
  // count.
  dispatcher_->advance(seconds(5));
  EXPECT_EQ(count(BackupEvent::uploaded), 1u);
}

// Slots that hold only spaces, tabs or line breaks count as empty, and no other content makes up
// for that: shopping, recipes and extras alone do not cause an upload. This protects a cloud copy
// from a new or emptied device.
TEST_F(CloudBackupTest, BlankWeekPlanNeverUploads) {
  auto live = signedInStore();
  setMeal(*live, kWeek, 0, "  \t");
  setMeal(*live, kWeek, 5, "\n");
  live->shoppingList = {{"Milk"}};
  live->recipeMapping = {{"Soup", {"water"}}};
  live->extras = {"Pie"};
  live->extraDetails = {""};
  ASSERT_EQ(save(live), 1);
  ASSERT_EQ(save(live, /*shoppingOnly=*/true), 1);
  dispatcher_->runUntilIdle();
  // Zero is what the watch leaves in dbTimestamp when the cloud holds no copy. Scheduling again
  // from that state shows that the blank plan is still refused when its absence from the cloud is
  // known.
  live->dbTimestamp = 0;
  scheduleCloudBackup(*live, true);
  dispatcher_->runUntilIdle();
  EXPECT_TRUE(storedBackup().isNull());
  EXPECT_EQ(count(BackupEvent::uploaded), 0u);
  ASSERT_NE(last(BackupEvent::uploadSkipped), nullptr);
  EXPECT_EQ(last(BackupEvent::uploadSkipped)->detail, "the week plan is empty");
  EXPECT_FALSE(live->backupScheduled);
}

TEST_F(CloudBackupTest, NoUploadWithoutUserOrOverANewerCopy) {
  auto anonymous = MealPlan::create();
  setMeal(*anonymous, kWeek, 0, "Oats");
  ASSERT_EQ(save(anonymous), 1);
  EXPECT_FALSE(anonymous->backupScheduled);

  auto behind = signedInStore();
  setMeal(*behind, kWeek, 0, "Oats");
  behind->internalTimestamp = 100;
  behind->dbTimestamp = 200;
  // Called directly, without a save or a schedule, to show that the upload itself compares the
  // times: local data of time 100 must not replace a copy of time 200. Running until idle
  // afterwards rules out a delayed write.
  const UploadResult result = uploadCloudBackup(*behind);
  EXPECT_FALSE(result.written);
  dispatcher_->runUntilIdle();
  EXPECT_TRUE(storedBackup().isNull());
}

// ---- The watch ----

// What one observed "timestamp" leads to, through the cloud: the store's
// local data is of time 1000.
TEST_F(CloudBackupTest, WatchRestoresOnlyANewerCopy) {
  // The copy is restored only when its time is greater than the store's 1000, so 1001 restores and
  // 1000 does not. In each case dbTimestamp ends as the observed time, with 0 for no copy and -1
  // for a time that is not an integer.
  struct Case {
    const char* name;
    std::optional<CloudValue> stored;  // at backups/me; none: nothing stored
    long long dbTimestamp;
    bool restores;
    BackupEvent event;
  };
  auto newer = otherDevice(1001);
  auto same = otherDevice(1000);
  const Case cases[] = {
      {"no cloud copy", std::nullopt, 0, false, BackupEvent::upToDate},
      {"same time", backupRecord(*same), 1000, false, BackupEvent::upToDate},
      {"one second newer", backupRecord(*newer), 1001, true, BackupEvent::restored},
      {"timestamp as text", CloudValue::Map{{"timestamp", "1001"}, {"weekPlan", "\n1;X"}}, -1, false,
       BackupEvent::unusableTime},
      {"timestamp as map", CloudValue::Map{{"timestamp", CloudValue::Map{{"a", 1}}}}, -1, false,
       BackupEvent::unusableTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so events and files of the case before must go first; otherwise
    // an earlier restore could satisfy the checks of a later case.
    events_.clear();
    std::filesystem::remove_all(documents());
    auto place = cloudRoot().child(kBackupsNode).child("me");
    if (c.stored) {
      place.setValue(*c.stored);
    } else {
      place.removeValue();
    }
    // The cloud must hold this case's value before the watch starts, or the watch could first see
    // the value of the case before.
    waitForCloud();
    auto live = signedInStore();
    live->internalTimestamp = 1000;
    watchCloudBackup(*live);
    EXPECT_TRUE(live->loadingBackup);
    ASSERT_TRUE(settle(*live));
    EXPECT_EQ(live->dbTimestamp, c.dbTimestamp);
    EXPECT_FALSE(live->loadingBackup);
    EXPECT_EQ(live->internalTimestamp, c.restores ? 1001 : 1000);
    // The store starts without meals, so any week in mealPlan can only have come from the copy.
    EXPECT_EQ(!live->mealPlan.empty(), c.restores);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().event, c.event);
    // Without this, the observer of this case's store would still be there when the next case
    // changes the value, and could start a restore or add events of its own.
    place.child(kBackupTimestampKey).removeAllObservers();
  }
}

// ---- The restore ----

TEST_F(CloudBackupTest, RestoreMergesWeeksReplacesTheRestAndSavesWithTheCopysTime) {
  // The three merge rules in one run: a week only the device has is kept, a week both have is
  // taken whole from the copy, and lists such as shopping and suggestions are replaced.
  // siteRecipes is not part of the record and so stays as it was.
  auto source = otherDevice(5000);
  auto live = signedInStore();
  setMeal(*live, kWeek, 0, "Only here");
  setMeal(*live, kWeek + 7, 0, "Mine");
  setMeal(*live, kWeek + 7, 4, "Mine too");
  live->shoppingList = {{"Milk"}};
  live->siteRecipes = {{"site", {{"name", "kept"}}}};
  live->breakfastSuggestions = {"Stale"};
  live->internalTimestamp = 1000;
  live->dbTimestamp = 5000;
  // Set by hand because the restore is called directly; in normal use watchCloudBackup raises this
  // flag before the restore starts.
  live->loadingBackup = true;

  applyCloudBackup(live, recordOf(*source), 0);
  EXPECT_TRUE(live->isDownloading);
  dispatcher_->drain();

  EXPECT_FALSE(live->isDownloading);
  EXPECT_FALSE(live->loadingBackup);
  EXPECT_FALSE(live->backupScheduled);  // the restore's save uploads nothing
  EXPECT_EQ(live->mealPlan.at(kWeek)[0], "Only here");
  EXPECT_EQ(live->mealPlan.at(kWeek + 7)[0], "Curry");
  EXPECT_EQ(live->mealPlan.at(kWeek + 7)[4], "");  // the week is replaced whole
  EXPECT_EQ(live->snackPlan.at(kWeek + 7).at("1.0.0"), "Apple");
  EXPECT_EQ(live->dailyNotes.at(kWeek + 14)[3], "Market day");
  ASSERT_EQ(live->shoppingList.size(), 1u);
  EXPECT_EQ(live->shoppingList[0][0], "Eggs");
  EXPECT_EQ(live->suggestions, store::TextList{"Pancakes"});
  EXPECT_EQ(std::count(live->breakfastSuggestions.begin(), live->breakfastSuggestions.end(), "Stale"), 0);
  EXPECT_EQ(live->recipeMapping.count("Curry"), 1u);
  EXPECT_EQ(live->recipeMapping.count("Imported pie"), 0u);
  EXPECT_EQ(live->siteRecipes.at("site").at("name"), "kept");
  // The store takes the copy's time, not the time of the restore. A later stamp would make the
  // device look newer than the cloud and send the same data back up.
  EXPECT_EQ(live->internalTimestamp, 5000);
  EXPECT_EQ(storedDatabaseTimestamp(), 5000);
  ASSERT_NE(last(BackupEvent::restored), nullptr);
  EXPECT_EQ(last(BackupEvent::restored)->time, 5000);
  // The save wrote the merged store.
  const std::string weekPlanner = fileText(documents() / store::kWeekPlannerFile);
  EXPECT_NE(weekPlanner.find("Only here"), std::string::npos);
  EXPECT_NE(weekPlanner.find("Curry"), std::string::npos);

  // The shopping flag is raised for one second only. The five seconds that follow go well past the
  // 1.5 s upload wait, and since the record was passed in directly and never stored, any upload
  // would show in storedBackup().
  EXPECT_TRUE(live->shoppingUpdated);
  dispatcher_->advance(seconds(1));
  EXPECT_FALSE(live->shoppingUpdated);
  dispatcher_->advance(seconds(5));
  EXPECT_TRUE(storedBackup().isNull());
}

// A backup written with Monday first restored into a store with Sunday
// first: every entry stays on its calendar date.
TEST_F(CloudBackupTest, RestoreKeepsEntriesOnTheirDatesAcrossFirstDays) {
  auto source = signedInStore();
  source->firstDateOfWeek = 0;
  source->internalTimestamp = 5000;
  // Three meals a day give slot 2 * 3 + 2 = 8: day position 2 is Wednesday and meal 2 is dinner.
  // With Sunday first, Wednesday is position 3, so the same meal must end in slot 3 * 3 + 2 = 11.
  setMeal(*source, kWeek, 2 * 3 + 2, "Stew");  // Wednesday's dinner
  source->snackPlan[kWeek]["7.0.0"] = "Plum";  // Sunday's snack
  auto live = signedInStore();
  live->firstDateOfWeek = 6;

  applyCloudBackup(live, recordOf(*source), 0);
  dispatcher_->drain();

  const long long wednesday = store::epochDayOfAddress({kWeek, 2}, 0);
  const store::WeekAddress stew = store::addressOfDay(wednesday, 6);
  EXPECT_EQ(live->mealPlan.at(stew.weekKey).at(stew.position * 3 + 2), "Stew");
  // Snack keys count days from 1, so "7.0.0" is the last day of a Monday-first week. With Sunday
  // first that day opens the following week, so the snack moves to "1.0.0" under another week key
  // than the stew.
  const long long sunday = store::epochDayOfAddress({kWeek, 6}, 0);
  const store::WeekAddress plum = store::addressOfDay(sunday, 6);
  EXPECT_EQ(live->snackPlan.at(plum.weekKey).at(std::to_string(plum.position + 1) + ".0.0"), "Plum");
}

// A record a writer of this system would never produce: the restore applies
// what is well formed, or changes nothing, and the store goes on working.
TEST_F(CloudBackupTest, MalformedRecordsLeaveAUsableStore) {
  struct Case {
    const char* name;
    CloudValue record;
    bool applied;                 // the restore ran to its save
    std::string shoppingName;     // the first shopping row afterwards
    long long internalTimestamp;  // afterwards
  };
  const Case cases[] = {
      {"a text", CloudValue("garbage"), false, "Milk", 1000},
      {"a number", CloudValue(12), false, "Milk", 1000},
      {"no known key", CloudValue::Map{{"unrelated", "x"}}, true, "Milk", 7000},
      {"wrong kinds, one good text",
       CloudValue::Map{{"weekPlan", 42},
                       {"shoppingItems", "\nBread"},
                       {"timestamp", "soon"},
                       {"firstDayOfWeek", "Monday"},
                       {"snackPlan", CloudValue::Map{{"a", "b"}}}},
       true, "Bread", 7000},
      {"garbled texts",
       CloudValue::Map{{"weekPlan", "no;numbers;here\n;;;\n"}, {"shoppingPricing", "x;y;z;w"},
                       {"timestamp", 7100}},
       true, "Milk", 7100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    std::filesystem::remove_all(documents());
    auto live = signedInStore();
    live->shoppingList = {{"Milk"}};
    ASSERT_EQ(save(live), 1);  // the files the live store came from
    live->internalTimestamp = 1000;
    // The time to fall back on when the record has no usable one: the cases without a timestamp or
    // with the text "soon" end at 7000, while the one holding 7100 keeps its own. A record that is
    // no map applies nothing and leaves 1000.
    live->dbTimestamp = 7000;
    live->loadingBackup = true;
    applyCloudBackup(live, std::make_shared<const CloudValue>(c.record), 0);
    dispatcher_->drain();
    EXPECT_FALSE(live->isDownloading);
    EXPECT_FALSE(live->loadingBackup);
    EXPECT_EQ(count(BackupEvent::restored), c.applied ? 1u : 0u);
    ASSERT_FALSE(live->shoppingList.empty());
    EXPECT_EQ(live->shoppingList[0][0], c.shoppingName);
    EXPECT_EQ(live->internalTimestamp, c.internalTimestamp);
    // The flags must be clear after a refused record too, since a save asked for during a restore
    // is only queued. A save that returns 1 shows the store is free.
    setMeal(*live, kWeek, 0, "Afterwards");
    EXPECT_EQ(save(live), 1);
  }
}

// A write that fails part way: every file is wholly old or wholly new, the
// store is free again and a save that waited behind the restore runs.
TEST_F(CloudBackupTest, FailedWriteEndsTheRestoreCleanly) {
  std::filesystem::create_directories(documents());
  std::ofstream(documents() / store::kShoppingListFile) << "\nMilk";
  auto source = otherDevice(5000);
  auto live = signedInStore();
  live->internalTimestamp = 1000;
  // The injector returns an errno value to fail a step and 0 to let it go on. Only the rename of
  // the snacks file fails, so the files written before it are new and those after it are old.
  foundation::setFileFaultInjector([](foundation::FileStep step, const std::filesystem::path& file) {
    return step == foundation::FileStep::rename && file.filename() == store::kSnacksFile ? ENOSPC : 0;
  });
  live->loadingBackup = true;
  applyCloudBackup(live, recordOf(*source), 0);
  dispatcher_->drain();

  ASSERT_NE(last(BackupEvent::restoreFailed), nullptr);
  EXPECT_EQ(last(BackupEvent::restoreFailed)->detail, "a plan file could not be written");
  EXPECT_FALSE(live->loadingBackup);
  EXPECT_FALSE(live->isDownloading);
  // Keeping the old time matters: the copy at 5000 still counts as newer than 1000, so a later
  // watch will try the restore again.
  EXPECT_EQ(live->internalTimestamp, 1000);
  // The week plan comes before the snacks in the write order and is therefore complete and new,
  // while the shopping list comes after them and still holds its old text.
  EXPECT_EQ(fileText(documents() / store::kWeekPlannerFile), *backupRecord(*source).find("weekPlan")->text());
  EXPECT_FALSE(std::filesystem::exists(documents() / store::kSnacksFile));
  EXPECT_EQ(fileText(documents() / store::kShoppingListFile), "\nMilk");
  for (const auto& entry : std::filesystem::directory_iterator(documents())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }

  live->loadingBackup = true;
  applyCloudBackup(live, recordOf(*source), 0);
  // -1 means the callback has not run. The injector is still set, so the second restore fails too,
  // and the queued save must then run and report 0 instead of being dropped.
  int waited = -1;
  live->requestSave(0, false, false, false, [&](int result) { waited = result; });
  EXPECT_TRUE(live->queuedSave);
  dispatcher_->drain();
  EXPECT_EQ(waited, 0);  // it ran, and met the same fault
  // The injector is set through a free function and outlives the call that set it, so it is
  // cleared here before the last save is expected to succeed.
  foundation::setFileFaultInjector({});
  EXPECT_FALSE(live->loadingBackup);
  EXPECT_EQ(save(live), 1);
}

// A restore that finds a save running tries again every second and goes on
// at the first try after the save has finished.
TEST_F(CloudBackupTest, RestoreWaitsForARunningSave) {
  auto source = otherDevice(5000);
  auto live = signedInStore();
  setMeal(*live, kWeek, 0, "Saving");
  live->internalTimestamp = 1000;
  waking_->hold();  // the save's writing stays queued
  int saved = -1;
  live->requestSave(0, false, true, false, [&](int result) { saved = result; });
  live->loadingBackup = true;
  applyCloudBackup(live, recordOf(*source), 0);
  // The restore tries at once and then after 1, 2 and 3 seconds, each time finding the save
  // unfinished. The save ends just after the third second, but its end does not wake the restore:
  // that happens at the next try, at 4 seconds, hence the 999 ms and 1 ms steps.
  for (int second = 1; second <= 3; ++second) {
    dispatcher_->advance(seconds(1));
    EXPECT_TRUE(live->loadingBackup) << second;
    EXPECT_EQ(saved, -1);
  }
  waking_->release();
  dispatcher_->drain();  // the save finishes
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(live->loadingBackup);
  dispatcher_->advance(milliseconds(999));
  EXPECT_TRUE(live->loadingBackup);
  dispatcher_->advance(milliseconds(1));
  EXPECT_FALSE(live->loadingBackup);
  EXPECT_EQ(live->mealPlan.at(kWeek)[0], "Saving");
  EXPECT_EQ(live->mealPlan.at(kWeek + 7)[0], "Curry");
  EXPECT_EQ(live->internalTimestamp, 5000);
  EXPECT_EQ(count(BackupEvent::restored), 1u);
}

TEST_F(CloudBackupTest, RestoreGivesUpAfterThirtyRetries) {
  auto live = signedInStore();
  // Raised by hand and not lowered, so every try fails. Thirty retries one second apart end at
  // 30000 ms: at 29999 ms the restore is still waiting, and one millisecond later it reports
  // failure and leaves no further try pending.
  live->isDownloading = true;  // a load or save that does not end
  live->loadingBackup = true;
  applyCloudBackup(live, recordOf(*otherDevice(5000)), 0);
  dispatcher_->advance(milliseconds(29999));
  EXPECT_TRUE(live->loadingBackup);
  dispatcher_->advance(milliseconds(1));
  EXPECT_FALSE(live->loadingBackup);
  EXPECT_EQ(dispatcher_->pendingCount(), 0u);
  EXPECT_EQ(count(BackupEvent::restoreFailed), 1u);
  EXPECT_FALSE(std::filesystem::exists(documents() / store::kWeekPlannerFile));
  live->isDownloading = false;
  EXPECT_EQ(save(live), 1);
}

// ---- Two devices of one user on each backend ----

class TwoDevices : public testing::BackupTestBase<testing::BackendSyncTest> {
 protected:
  // Each device has a root of its own; the cloud is shared.
  void as(const char* device) {
    // The environment belongs to the whole process, so this moves every store in it, not just one.
    // Call it before any step that reads or writes a device's files, and again when going back to
    // an earlier device.
    const auto home = root_ / device;
    std::filesystem::create_directories(home);
    ::setenv("MENSARO_HOME", home.c_str(), 1);
  }
};

TEST_P(TwoDevices, DeviceBehindRestoresAndDoesNotUploadItBack) {
  // An empty plan never overwrites the cloud copy.
  as("c");
  // Device C saves first, while the cloud is still empty, so a record found after its two seconds
  // could only be its own.
  auto empty = signedInStore();
  empty->shoppingList = {{"Milk"}};
  ASSERT_EQ(save(empty), 1);
  dispatcher_->advance(seconds(2));
  EXPECT_TRUE(storedBackup().isNull());

  as("a");
  auto a = signedInStore();
  setMeal(*a, kWeek, 2, "Roast");
  ASSERT_EQ(save(a), 1);
  dispatcher_->advance(seconds(2));
  const long long uploaded = a->internalTimestamp;
  ASSERT_TRUE(storedBackup().isMap());

  as("b");
  dispatcher_->advance(seconds(10));
  auto b = signedInStore();
  setMeal(*b, kWeek - 7, 0, "Old week");
  // B's save is still writing when the restore arrives.
  waking_->hold();
  int bSaved = -1;
  b->requestSave(0, false, true, false, [&](int result) { bSaved = result; });
  b->internalTimestamp = uploaded - 100;  // B's data predates A's upload
  watchCloudBackup(*b);
  // The download's answer finds the save running and waits.
  ASSERT_TRUE(waking_->pumpUntil([&] { return count(BackupEvent::restoreWaiting) > 0; }));
  dispatcher_->advance(seconds(2));
  // One wait when the answer arrived, then one after each of the two seconds. The next try falls a
  // second later, after the save has been released.
  EXPECT_EQ(count(BackupEvent::restoreWaiting), 3u);
  EXPECT_TRUE(b->loadingBackup);
  waking_->release();
  dispatcher_->advance(seconds(1));
  ASSERT_TRUE(settle(*b));
  EXPECT_EQ(bSaved, 1);
  EXPECT_EQ(b->mealPlan.at(kWeek)[2], "Roast");
  EXPECT_EQ(b->mealPlan.at(kWeek - 7)[0], "Old week");
  // Equal times on both sides are what keep B from uploading: its data is now as old as the copy,
  // not newer.
  EXPECT_EQ(b->internalTimestamp, uploaded);
  EXPECT_EQ(b->dbTimestamp, uploaded);

  // Nothing goes back up: the cloud copy keeps A's time.
  dispatcher_->advance(seconds(5));
  ASSERT_TRUE(settle(*b));
  // All devices run in one process and share one event list, so this count covers A, B and C
  // together.
  EXPECT_EQ(count(BackupEvent::uploaded), 1u);  // A's
  EXPECT_EQ(*storedBackup().find("timestamp")->integer(), uploaded);

  // B's next save uploads, and A's watch restores it.
  setMeal(*b, kWeek, 5, "Pasta");
  ASSERT_EQ(save(b), 1);
  dispatcher_->advance(seconds(2));
  EXPECT_GT(*storedBackup().find("timestamp")->integer(), uploaded);
  as("a");
  watchCloudBackup(*a);
  // The list is not cleared during the test, so B's restore is already in the count and A's is the
  // second.
  ASSERT_TRUE(waking_->pumpUntil([&] { return count(BackupEvent::restored) >= 2; }));
  EXPECT_EQ(a->mealPlan.at(kWeek)[5], "Pasta");
  // B uploaded its whole merged store and not only the edit, so a week that was once on B alone
  // reaches A as well.
  EXPECT_EQ(a->mealPlan.at(kWeek - 7)[0], "Old week");
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoDevices,
                         ::testing::Values(testing::Backend::embedded, testing::Backend::server),
                         testing::backendName);

}  // namespace
}  // namespace mensaro::sync
