// The save pipeline under virtual time: the order of its steps, the deferred
// slot, the shopping-only and hidden variants, failures and their reports, the
// bound of 8 concurrent writes, and the writing of a downloaded backup.

#include "platform/foundation/user_defaults.h"
#include "platform/widgetkit/widget_center.h"
#include "store/save_failure.h"
#include "store/serializers.h"
#include "store/store_hooks.h"
#include "tests/store/save_test_support.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <set>

namespace mensaro::store {
namespace {

using testing::errorReports;

using ::testing::ElementsAre;
using testing::SaveTest;

// The full-save test compares stamps with this value, so virtual time must still stand at its
// start when requestSave is called.
constexpr long long kStartSeconds = 1704276000;  // the ManualDispatcher's start

// What a shopping-only save must leave on disk. The daily notes belong to this group as well,
// while the week plan and the snacks do not.
const char* const kShoppingGroupFiles[] = {
    kOldShoppingListFile, kShoppingListFile, kFridgeItemsFile, kStoresFile,
    kShoppingSectionsFile, kFridgeSectionsFile, kShoppingSuggestionsFile,
    kShoppingSectionMappingFile, kShoppingImageMappingFile, kShoppingImageSyncMappingFile,
    kShoppingPricingFile, kFridgeSectionMappingFile, kDailyNotesFile};

// Fills a few collections and leaves the rest empty, so a full save of this plan also shows that
// files for empty collections are created.
MealPlanPtr samplePlan() {
  auto plan = MealPlan::create();
  TextList meals(21);
  meals[0] = "Oats";
  plan->mealPlan[19723] = meals;
  // The first slot is empty on purpose. Compacting moves Apple from 1.0.1 to 1.0.0 in the saved
  // text, while the plan in memory keeps both slots.
  plan->snackPlan[19723] = {{"1.0.0", ""}, {"1.0.1", "Apple"}};
  plan->dailyNotes[19723] = {"note", "", "", "", "", "", ""};
  plan->suggestions = {"Soup"};
  plan->shoppingList = {{"Milk", "dairy", "1 l"}};
  plan->fridgeList = {{"Eggs"}};
  plan->stores = {"Corner"};
  return plan;
}

// Records the sync attach points in the order the pipeline calls them.
class HookRecorder {
 public:
  // The lambdas hold a raw pointer to this recorder inside the process-wide hooks, so the recorder
  // must outlive every save that may call them. The tests declare it before the plan and drain the
  // dispatcher before it goes out of scope. The flag is shoppingOnly for count, send and settle,
  // but force for schedule.
  HookRecorder() {
    auto& hooks = storeHooks();
    hooks.countOutgoingMessages = [this](MealPlan&, bool shoppingOnly) { add("count", shoppingOnly); };
    hooks.sendMessages = [this](MealPlan&, bool shoppingOnly) { add("send", shoppingOnly); };
    hooks.scheduleCloudBackup = [this](MealPlan&, bool force) { add("schedule", force); };
    hooks.settleMessageCounter = [this](MealPlan&, bool shoppingOnly) { add("settle", shoppingOnly); };
  }
  // Puts default hooks back, not the ones installed before, so that no later test calls into a
  // destroyed recorder.
  ~HookRecorder() { storeHooks() = StoreHooks{}; }
  // Joins the name and the flag into one text, such as "send(true)", so that a single ElementsAre
  // checks both order and arguments. The lock lets hooks run on any thread.
  void add(const std::string& name, bool flag) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name + (flag ? "(true)" : "(false)"));
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};


// Gives nullopt for a key that was not set and "" for one set to an empty text. The tests use this
// to tell a backup left alone from a backup of an empty collection.
std::optional<std::string> sharedSuiteText(const char* key) {
  return foundation::UserDefaults::suite(foundation::kAppGroup).string(key);
}

class SavePipelineTest : public SaveTest {};

// Checks the save in two halves: what requestSave does before it returns, and what waits for the
// dispatcher. Without the checks ahead of drain(), work moved from one half to the other would go
// unnoticed.
TEST_F(SavePipelineTest, FullSaveRunsItsStepsInOrder) {
  HookRecorder hooks;
  auto plan = samplePlan();
  plan->recipeChange = true;
  const auto reloads = widgetkit::WidgetCenter::shared().reloadGeneration();
  std::vector<int> results;

  // The arguments are the retry count, shoppingOnly, ignoreBackup, hidden and the completion. The
  // completion must find isDownloading already cleared, as a request made while it is set would be
  // queued.
  plan->requestSave(0, false, false, false, [&](int result) {
    EXPECT_FALSE(plan->isDownloading);
    results.push_back(result);
  });
  // On the caller's turn: flags, timestamps and the counter, nothing written.
  EXPECT_TRUE(plan->isDownloading);
  EXPECT_EQ(plan->internalTimestamp, kStartSeconds);
  EXPECT_EQ(foundation::UserDefaults::standard().integer(kDatabaseTimestampKey), kStartSeconds);
  // Messages are counted before requestSave returns, while sending waits for the dispatcher.
  EXPECT_THAT(hooks.calls(), ElementsAre("count(false)"));
  EXPECT_FALSE(std::filesystem::exists(documents() / kWeekPlannerFile));

  dispatcher_->drain();
  EXPECT_THAT(results, ElementsAre(1));
  EXPECT_THAT(hooks.calls(), ElementsAre("count(false)", "send(false)", "schedule(false)", "settle(false)"));
  EXPECT_FALSE(plan->isDownloading);
  EXPECT_FALSE(plan->recipeChange);
  EXPECT_TRUE(plan->widgetReload);
  EXPECT_EQ(widgetkit::WidgetCenter::shared().reloadGeneration(), reloads + 1);
  // A successful full save puts one snapshot of the plan on the stack. Shopping-only and failed
  // saves leave the stack empty, as later tests check.
  ASSERT_EQ(plan->mealPlanStack.items.size(), 1u);
  EXPECT_EQ(plan->mealPlanStack.items[0]->suggestions, plan->suggestions);

  // Every file of both groups, the snacks compacted in the files only.
  for (const char* file : kRestoreFileOrder) {
    EXPECT_TRUE(std::filesystem::exists(documents() / file)) << file;
  }
  EXPECT_TRUE(std::filesystem::exists(documents() / kShoppingImageMappingFile));
  EXPECT_EQ(fileText(kSnacksFile), "\n19723;1.0.0;Apple");
  // Memory still has the empty slot and Apple, which shows that compacting worked on a copy.
  EXPECT_EQ(plan->snackPlan[19723].size(), 2u);
  EXPECT_EQ(fileText(kShoppingListFile), "\nMilk;dairy;1 l");
  // A fridge row is filled up to four fields, so the single text "Eggs" is followed by three
  // separators.
  EXPECT_EQ(fileText(kFridgeItemsFile), "\nEggs;;;");
  // The shared-suite backups, from the snapshot.
  EXPECT_EQ(sharedSuiteText(kMealPlanBackupKey), fileText(kWeekPlannerFile));
  EXPECT_EQ(sharedSuiteText(kSnackPlanBackupKey), "\n19723;1.0.0;Apple");
  // The plan has no snack details, yet the key is set, to an empty text, so an older backup under
  // it would be replaced.
  EXPECT_EQ(sharedSuiteText(kSnackPlanDetailBackupKey), "");
  EXPECT_EQ(sharedSuiteText(kShoppingListBackupKey), "\nMilk;dairy;1 l");
}

// A save stamps the store newer than the plan it changed, even within the
// second of a cloud copy it holds (or ahead of this clock): another device
// takes the newer copy only.
TEST_F(SavePipelineTest, SaveIsStampedNewerThanThePlanItChanged) {
  // The expected stamp is the larger of the clock and held + 1. A plan held at start + 30 gets
  // start + 31, and one held at start - 60 gets the start itself. The largest value stays as it
  // is, because adding one would overflow.
  struct Case {
    const char* name;
    long long held, stamped;
  } cases[] = {
      {"older plan", kStartSeconds - 60, kStartSeconds},
      {"same second", kStartSeconds, kStartSeconds + 1},
      {"ahead of this clock", kStartSeconds + 30, kStartSeconds + 31},
      {"largest stamp", std::numeric_limits<long long>::max(), std::numeric_limits<long long>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = samplePlan();
    plan->internalTimestamp = c.held;
    plan->requestSave(0, false, false, false, [](int) {});
    // Checked before the drain, because the stamp is set while requestSave runs, in the plan and
    // in the defaults alike.
    EXPECT_EQ(plan->internalTimestamp, c.stamped);
    EXPECT_EQ(foundation::UserDefaults::standard().integer(kDatabaseTimestampKey), c.stamped);
    dispatcher_->drain();
  }
}

TEST_F(SavePipelineTest, ShoppingOnlySaveWritesTheShoppingGroupAndItsBackup) {
  HookRecorder hooks;
  auto plan = samplePlan();
  // A marker text placed beforehand. If the shopping-only save refreshed the meal plan backup too,
  // the marker would be gone.
  foundation::UserDefaults::suite(foundation::kAppGroup).set(kMealPlanBackupKey, "\nkept");
  int result = -1;
  plan->requestSave(0, true, true, false, [&](int r) { result = r; });
  dispatcher_->drain();
  EXPECT_EQ(result, 1);
  for (const char* file : kShoppingGroupFiles) {
    EXPECT_TRUE(std::filesystem::exists(documents() / file)) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(documents() / kWeekPlannerFile));
  EXPECT_FALSE(std::filesystem::exists(documents() / kSnacksFile));
  EXPECT_EQ(sharedSuiteText(kShoppingListBackupKey), "\nMilk;dairy;1 l");
  EXPECT_EQ(sharedSuiteText(kMealPlanBackupKey), "\nkept");
  // This key was not set beforehand, so any value here would mean the save had written the snack
  // backup.
  EXPECT_FALSE(sharedSuiteText(kSnackPlanBackupKey));
  EXPECT_TRUE(plan->mealPlanStack.items.empty());
  // ignoreBackup: no cloud backup is scheduled.
  EXPECT_THAT(hooks.calls(), ElementsAre("count(true)", "send(true)", "settle(true)"));
}

TEST_F(SavePipelineTest, NoMessagesSuppressesOneSend) {
  HookRecorder hooks;
  auto plan = samplePlan();
  // The flag is used up by one save: that save leaves out the send and clears the flag, while
  // counting, scheduling and settling go on as usual.
  plan->noMessages = true;
  plan->requestSave(0, false, false, false, {});
  dispatcher_->drain();
  EXPECT_FALSE(plan->noMessages);
  EXPECT_THAT(hooks.calls(), ElementsAre("count(false)", "schedule(false)", "settle(false)"));
}

// There is one waiting slot for requests. The second request replaces the first in it, and the
// first completion is then not called at all.
TEST_F(SavePipelineTest, RequestsDuringALoadWaitAndOnlyTheNewestRuns) {
  auto plan = samplePlan();
  plan->isDownloading = true;  // a load is running
  std::vector<std::string> completions;
  plan->requestSave(0, false, false, false, [&](int r) { completions.push_back("first " + std::to_string(r)); });
  plan->requestSave(0, true, false, false, [&](int r) { completions.push_back("second " + std::to_string(r)); });
  EXPECT_TRUE(plan->queuedSave);
  ASSERT_TRUE(plan->pendingSaveRequest);
  EXPECT_TRUE(plan->pendingSaveRequest->shoppingOnly);
  // Running the dispatcher dry shows that a waiting request does not start by itself while the
  // flag stays set.
  dispatcher_->runUntilIdle();
  EXPECT_TRUE(completions.empty());
  EXPECT_FALSE(std::filesystem::exists(documents() / kShoppingListFile));

  // The load ends (it does not start the waiting save); the next save's end does.
  plan->isDownloading = false;
  int third = -1;
  // This save runs at once because the flag is down. When it ends it takes the request from the
  // slot, so one drain() completes the third save and then the second request.
  plan->requestSave(0, false, false, false, [&](int r) { third = r; });
  dispatcher_->drain();
  EXPECT_EQ(third, 1);
  EXPECT_THAT(completions, ElementsAre("second 1"));
  EXPECT_FALSE(plan->queuedSave);
  EXPECT_FALSE(plan->pendingSaveRequest);
}

TEST_F(SavePipelineTest, ThirtiethRetryRunsDespiteARunningLoad) {
  auto plan = samplePlan();
  plan->isDownloading = true;
  int result = -1;
  // Retry 29 still respects the running load and goes into the slot, while 30 is the first count
  // that goes ahead regardless.
  plan->requestSave(29, false, false, false, [&](int r) { result = r; });
  EXPECT_TRUE(plan->queuedSave);
  // Empties the slot by hand. Otherwise the request with count 29 would run after the next save
  // and write to result as well.
  plan->pendingSaveRequest.reset();
  plan->queuedSave = false;
  plan->requestSave(30, false, false, false, [&](int r) { result = r; });
  EXPECT_FALSE(plan->queuedSave);
  dispatcher_->drain();
  EXPECT_EQ(result, 1);

  plan->isDownloading = true;
  // The same limit holds for the save without messages. The flag set by hand above is down after
  // the drain, which shows that this save ran to its end.
  plan->requestSaveWithoutMessages(30);
  EXPECT_FALSE(plan->pendingSaveWithoutMessages);
  dispatcher_->drain();
  EXPECT_FALSE(plan->isDownloading);
}

// The two kinds of save wait in separate slots, so neither replaces the other. Each finished save
// starts the next waiting one.
TEST_F(SavePipelineTest, ProcessNextSaveRunsTheSaveWithoutMessagesFirst) {
  HookRecorder hooks;
  auto plan = samplePlan();
  plan->isDownloading = true;
  int result = -1;
  plan->requestSave(0, false, true, false, [&](int r) { result = r; });
  plan->requestSaveWithoutMessages(0);
  EXPECT_TRUE(plan->pendingSaveWithoutMessages);

  plan->isDownloading = false;
  // Starts one save, not both. The flag goes up again before the call returns, and the request
  // stays in its slot until the first save has ended.
  plan->processNextSave();
  EXPECT_FALSE(plan->pendingSaveWithoutMessages);
  EXPECT_TRUE(plan->queuedSave);  // the request still waits
  EXPECT_TRUE(plan->isDownloading);
  EXPECT_EQ(result, -1);
  dispatcher_->drain();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(plan->queuedSave);
  // Both are full saves and both succeed, so each adds its own snapshot.
  EXPECT_EQ(plan->mealPlanStack.items.size(), 2u);
  // The save without messages schedules a cloud backup but counts and sends
  // nothing; the request (ignoring the backup) counts, sends and settles.
  EXPECT_THAT(hooks.calls(),
              ElementsAre("schedule(false)", "count(false)", "send(false)", "settle(false)"));

  // With both slots empty the call must leave isDownloading down, or later requests would wait for
  // a save that does not exist.
  plan->processNextSave();
  EXPECT_FALSE(plan->queuedSave);
  EXPECT_FALSE(plan->isDownloading);
}

TEST_F(SavePipelineTest, HiddenSaveDoesNotHoldBackOtherRequests) {
  auto plan = samplePlan();
  std::vector<int> results;
  // A hidden save leaves isDownloading down, so the request after it is not queued. Adding 10 to
  // the second result tells the two apart: 11 is the second save with result 1.
  plan->requestSave(0, false, false, true, [&](int r) { results.push_back(r); });
  EXPECT_FALSE(plan->isDownloading);
  plan->requestSave(0, true, false, false, [&](int r) { results.push_back(10 + r); });
  EXPECT_FALSE(plan->queuedSave);
  dispatcher_->drain();
  EXPECT_THAT(results, ElementsAre(1, 11));
}

// A fault injector that fails one step of the writes of some files.
void failWrites(std::set<std::string> files, int error, foundation::FileStep failing) {
  // Replaces any injector set before. It stays in place until a test sets an empty one or TearDown
  // does, so later saves in the same test fail too.
  foundation::setFileFaultInjector(
      [files = std::move(files), error, failing](foundation::FileStep step, const std::filesystem::path& file) {
        // Matches the bare file name, whatever the folder. Zero lets the step go on, and any other
        // value is the errno it fails with.
        return step == failing && files.count(file.filename().string()) ? error : 0;
      });
}

TEST_F(SavePipelineTest, FailedWriteReportsKeepsOldFilesAndCompletesWithZero) {
  auto plan = samplePlan();
  // Old contents for the two files that will fail, so that a partly written or emptied file would
  // show.
  ASSERT_TRUE(foundation::writeFileAtomically(documents() / kFridgeItemsFile, "\nold;;;"));
  ASSERT_TRUE(foundation::writeFileAtomically(documents() / kRecipesFile, "\nOld;entry"));
  plan->recipeMapping = {{"New", {"entry"}}};
  failWrites({kFridgeItemsFile, kRecipesFile}, ENOSPC, foundation::FileStep::write);
  // A request waiting behind the save runs when it fails.
  std::vector<int> results;
  plan->requestSave(0, false, false, false, [&](int r) { results.push_back(r); });
  // Waits in the slot because the first save has set isDownloading. It fails as well, since the
  // fridge file is in the shopping group, and so gives 10 + 0.
  plan->requestSave(0, true, false, false, [&](int r) { results.push_back(10 + r); });

  dispatcher_->drain();
  EXPECT_THAT(results, ElementsAre(0, 10));
  EXPECT_FALSE(plan->isDownloading);
  EXPECT_TRUE(plan->mealPlanStack.items.empty());
  // Old files stay, the others are written, memory is untouched.
  EXPECT_EQ(fileText(kFridgeItemsFile), "\nold;;;");
  EXPECT_EQ(fileText(kRecipesFile), "\nOld;entry");
  EXPECT_EQ(fileText(kShoppingListFile), "\nMilk;dairy;1 l");
  EXPECT_EQ(plan->recipeMapping.at("New"), TextList{"entry"});
  EXPECT_EQ(plan->fridgeList, (Rows{{"Eggs"}}));
  // The backups are still refreshed from the snapshot.
  EXPECT_EQ(sharedSuiteText(kShoppingListBackupKey), "\nMilk;dairy;1 l");

  auto reports = errorReports();
  // Sorting makes the checks independent of the order in which the reports were stored.
  // "recipes.csv" then comes before both "shoppingList.csv" entries.
  std::sort(reports.begin(), reports.end());
  // The first save fails on two files (the fridge under the list's name), the
  // second, shopping-only one on the fridge again.
  ASSERT_EQ(reports.size(), 3u);
  const std::string prefix = "iOS version1.0.0 unable to save ";
  EXPECT_THAT(reports[0], ::testing::StartsWith(prefix + "recipes.csv - \""));
  EXPECT_THAT(reports[1], ::testing::StartsWith(prefix + "shoppingList.csv - \""));
  EXPECT_THAT(reports[2], ::testing::StartsWith(prefix + "shoppingList.csv - \""));
  // Checks just the closing quote, so the wording of the error in between is left open.
  EXPECT_THAT(reports[1], ::testing::EndsWith("\""));
}

TEST_F(SavePipelineTest, FailedRenameLeavesNoTemporaryFileBehind) {
  auto plan = samplePlan();
  // Failing at the rename, after the content has been written, is the case in which a temporary
  // file could stay behind.
  failWrites({kWeekPlannerFile}, EIO, foundation::FileStep::rename);
  int result = -1;
  plan->requestSave(0, false, false, false, [&](int r) { result = r; });
  dispatcher_->drain();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(std::filesystem::exists(documents() / kWeekPlannerFile));
  // Collects every name that may be in the folder, so any other entry counts as left behind. The
  // three names inserted next are plan files that kRestoreFileOrder lacks.
  std::set<std::string> planFiles(std::begin(kRestoreFileOrder), std::end(kRestoreFileOrder));
  planFiles.insert({kImportedRecipesFile, kShoppingImageMappingFile, kShoppingImageSyncMappingFile});
  for (const auto& entry : std::filesystem::directory_iterator(documents())) {
    EXPECT_TRUE(planFiles.count(entry.path().filename().string())) << "left behind: " << entry.path();
  }
}

TEST_F(SavePipelineTest, SaveWithoutMessagesFailureRunsTheNextSave) {
  HookRecorder hooks;
  auto plan = samplePlan();
  // The meal rules are part of a full save but not of the shopping group. Both saves below are
  // full ones, so both fail.
  failWrites({kMealRulesFile}, EACCES, foundation::FileStep::open);
  plan->requestSaveWithoutMessages(0);
  plan->requestSave(0, false, true, false, {});  // waits
  EXPECT_TRUE(plan->queuedSave);
  dispatcher_->drain();
  EXPECT_FALSE(plan->isDownloading);
  EXPECT_FALSE(plan->queuedSave);
  EXPECT_TRUE(plan->mealPlanStack.items.empty());
  // Both entries come from the second save, as the first one calls neither. Sending does not
  // depend on the outcome of the writes, but settling does: it is missing after a failure.
  EXPECT_THAT(hooks.calls(), ElementsAre("count(false)", "send(false)"));
  EXPECT_EQ(sharedSuiteText(kMealPlanBackupKey), fileText(kWeekPlannerFile));
}

TEST_F(SavePipelineTest, FailedSaveWithoutMessagesLetsTheNextSaveSend) {
  // A save made with noMessages (taking in the household's changes) fails; the
  // user's next edit must reach the household all the same.
  HookRecorder hooks;
  auto plan = samplePlan();
  plan->noMessages = true;
  failWrites({kMealRulesFile}, ENOSPC, foundation::FileStep::write);
  int first = -1, second = -1;
  plan->requestSave(0, false, false, false, [&](int r) { first = r; });
  dispatcher_->drain();
  EXPECT_EQ(first, 0);
  // The flag must be cleared on failure too. If it stayed set, the next save would be the one to
  // leave out its send.
  EXPECT_FALSE(plan->noMessages);
  foundation::setFileFaultInjector({});
  plan->requestSave(0, false, false, false, [&](int r) { second = r; });
  dispatcher_->drain();
  EXPECT_EQ(second, 1);
  // The first count belongs to the failed save, which neither sent nor settled. The other four
  // entries are the complete second save.
  EXPECT_THAT(hooks.calls(), ElementsAre("count(false)", "count(false)", "send(false)",
                                         "schedule(false)", "settle(false)"));
}

TEST_F(SavePipelineTest, AtMostEightWritesAtOnce) {
  // Each write holds its slot until eight are in flight, then all go on.
  std::mutex mutex;
  // The waiting writers sleep on this, which frees the mutex so that further writers can enter the
  // injector and be counted.
  std::condition_variable changed;
  int active = 0, most = 0;
  bool released = false;
  foundation::setFileFaultInjector([&](foundation::FileStep step, const std::filesystem::path&) {
    std::unique_lock lock(mutex);
    if (step == foundation::FileStep::open) {
      // A write counts as active from its open step to its rename step, and the highest number
      // seen is kept. A ninth writer at the same time would raise it to 9, so the test catches a
      // limit that is too high as well as one that is too low.
      most = std::max(most, ++active);
      if (active == 8) released = true;
      changed.notify_all();
      // Bounded wait, not a sleep: with fewer than eight writers it gives up.
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    } else if (step == foundation::FileStep::rename) {
      --active;
    }
    return 0;
  });
  auto plan = samplePlan();
  // Called directly, without the dispatcher, and the count is read as soon as it returns. The
  // injector lets all steps pass, so false here stands for a save without failed writes.
  EXPECT_FALSE(plan->saveAllFiles(false, false));
  EXPECT_EQ(most, 8);
}

TEST_F(SavePipelineTest, WriteFilesFromTextsWritesNonEmptyTextsInOrder) {
  auto plan = MealPlan::create();
  ASSERT_TRUE(foundation::writeFileAtomically(documents() / kRecipesFile, "\nkept;1"));
  // Position i belongs to the i-th file of the restore order: 7 is the recipes, 12 the daily notes
  // and 15 the shopping list. The number in each text shows which position reached a file.
  std::array<std::string, 23> texts;
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = "\nfile" + std::to_string(i);
  texts[7] = "";  // recipes.csv stays as it is
  std::vector<std::filesystem::path> order;
  foundation::setFileFaultInjector([&](foundation::FileStep step, const std::filesystem::path& file) {
    // The rename is the last step of a write, so each finished file is recorded once. Of 23 texts
    // one is empty, which leaves 22 entries.
    if (step == foundation::FileStep::rename) order.push_back(file.filename());
    return 0;
  });
  std::optional<bool> done;
  plan->writeFilesFromTexts(texts, [&](bool ok) { done = ok; });
  EXPECT_FALSE(done);
  dispatcher_->drain();
  EXPECT_EQ(done, true);
  EXPECT_EQ(fileText(kRecipesFile), "\nkept;1");
  EXPECT_EQ(fileText(kShoppingListFile), "\nfile15");
  ASSERT_EQ(order.size(), 22u);
  EXPECT_EQ(order.front(), kWeekPlannerFile);
  EXPECT_EQ(order.back(), kShoppingPricingFile);
  // The imported recipes have no position among the 23 texts, so this call does not create their
  // file.
  EXPECT_FALSE(std::filesystem::exists(documents() / kImportedRecipesFile));

  // The first failure stops the writing and reports nothing.
  failWrites({kMealRulesFile}, ENOSPC, foundation::FileStep::write);
  // Every file now has old content from the first run, except the recipes with their "kept" text,
  // so the content shows how far the second run got.
  for (auto& text : texts) text = "\nsecond";
  done.reset();
  plan->writeFilesFromTexts(texts, [&](bool ok) { done = ok; });
  dispatcher_->drain();
  EXPECT_EQ(done, false);
  EXPECT_EQ(fileText(kIngredientsFile), "\nsecond");
  // The daily notes come after the meal rules in the order, so they keep the text of the first
  // run, while the ingredients before them already have the new one.
  EXPECT_EQ(fileText(kDailyNotesFile), "\nfile12");
  EXPECT_TRUE(errorReports().empty());
}

TEST(SaveFailureReportTest, DebugFormOfTheError) {
  struct Case {
    const char* error;
    const char* quoted;
  };
  const Case cases[] = {
      {"No space left on device", "\"No space left on device\""},
      {"The file “snacks.csv” couldn’t be saved.", "\"The file “snacks.csv” couldn’t be saved.\""},
      {"say \"hi\"\\now", "\"say \\\"hi\\\"\\\\now\""},
      {"it's\n\tx\r", "\"it\\'s\\n\\tx\\r\""},
      {"bell\x07", "\"bell\\u{7}\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debugQuoted(c.error), c.quoted) << c.error;
  // No space stands between "version" and the number.
  EXPECT_EQ(saveFailureReport("2.1", "snacks.csv", "disk full"),
            "iOS version2.1 unable to save snacks.csv - \"disk full\"");
}

}  // namespace
}  // namespace mensaro::store
